// Test helper: answers message boxes from a script and records every box shown.
#pragma once

#include "messagebox.h"

#include <QString>

#include <deque>
#include <vector>

namespace testsupport {

// Outside a ScriptedBoxes or RealBoxes scope every box fails the running test with its text and is
// answered with its escape answer, so a test never blocks on a box nobody will press. Test main()
// installs this guard.
void installUnexpectedBoxGuard();

// For the few tests that drive real QMessageBox windows: real boxes while alive, the guard after.
class RealBoxes
{
public:
    RealBoxes();
    ~RealBoxes();
    RealBoxes(const RealBoxes&) = delete;
    RealBoxes& operator=(const RealBoxes&) = delete;
};

// While alive, no real box is shown. Each box takes the next scripted answer; a box shown with no
// answer left fails the running test with its caption and text, and is answered with the box's
// escape answer (Cancel, No or Ok).
class ScriptedBoxes
{
public:
    ScriptedBoxes();
    ~ScriptedBoxes();
    ScriptedBoxes(const ScriptedBoxes&) = delete;
    ScriptedBoxes& operator=(const ScriptedBoxes&) = delete;

    // Queues the answer for the next box.
    ScriptedBoxes& answer(platform::BoxAnswer a);

    // Every box shown so far, in order, as the platform resolved it.
    const std::vector<platform::MessageBoxRequest>& shown() const { return m_shown; }
    std::size_t count() const { return m_shown.size(); }
    const platform::MessageBoxRequest& last() const;
    std::size_t unanswered() const { return m_script.size(); }

private:
    std::deque<platform::BoxAnswer> m_script;
    std::vector<platform::MessageBoxRequest> m_shown;
};

} // namespace testsupport
