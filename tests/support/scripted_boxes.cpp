// Scripted message-box responder for tests.
#include "scripted_boxes.h"

#include <gtest/gtest.h>

namespace testsupport {

using platform::BoxAnswer;
using platform::BoxButtons;

namespace {

BoxAnswer failUnexpected(const platform::MessageBoxRequest& r)
{
    ADD_FAILURE() << "unexpected message box \"" << r.caption.toStdString() << "\": " << r.text.toStdString();
    // ADD_FAILURE marks the test failed without ending it, so the code under test still needs an
    // answer to carry on.
    return platform::escapeAnswer(r.buttons);
}

} // namespace

void installUnexpectedBoxGuard()
{
    platform::setMessageBoxResponder(failUnexpected);
}

RealBoxes::RealBoxes()
{
    platform::setMessageBoxResponder({});
}

RealBoxes::~RealBoxes()
{
    installUnexpectedBoxGuard();
}

ScriptedBoxes::ScriptedBoxes()
{
    // The lambda holds this, so the destructor must replace it before the members go. Scopes don't
    // nest: when an inner one ends, the guard is installed, not the outer script.
    platform::setMessageBoxResponder([this](const platform::MessageBoxRequest& r) {
        // Recorded before the script is checked, so unanswered boxes count in shown() too.
        m_shown.push_back(r);
        if (m_script.empty())
            return failUnexpected(r);
        const BoxAnswer a = m_script.front();
        m_script.pop_front();
        return a;
    });
}

ScriptedBoxes::~ScriptedBoxes()
{
    installUnexpectedBoxGuard();
}

ScriptedBoxes& ScriptedBoxes::answer(BoxAnswer a)
{
    m_script.push_back(a);
    return *this;
}

const platform::MessageBoxRequest& ScriptedBoxes::last() const
{
    // Static, so the returned reference stays valid after the call.
    static const platform::MessageBoxRequest none;
    return m_shown.empty() ? none : m_shown.back();
}

} // namespace testsupport
