// The scriptable wellness module of the tests, built three times: with every entry, without the display
// and about entries (WELLNESS_TEST_NO_DISPLAY) and without the readiness entry (WELLNESS_TEST_NO_USEDLL).
#include "wellness_test_module.h"

#include "exam_record.h"
#include "winmsg.h"

#include <QtGlobal>

namespace {

// Plays the wellness module for the tests: its exports note calls in one static state and take
// their scripted answers from it. The test gets a pointer to that state through
// WellnessTestModuleState, sets it before a call and reads it afterwards. The two build macros
// leave exports out, so that the binding finds no such entry.
WellnessTestModule& state()
{
    static WellnessTestModule s;
    return s;
}

} // namespace

extern "C" {

Q_DECL_EXPORT WellnessTestModule* WellnessTestModuleState()
{
    return &state();
}

#ifndef WELLNESS_TEST_NO_USEDLL
Q_DECL_EXPORT int32_t WelUseDll()
{
    ++state().useDllCalls;
    return state().useDllResult;
}
#endif

#ifndef WELLNESS_TEST_NO_DISPLAY
Q_DECL_EXPORT int32_t WellnessIndexDisplay(QWidget* owner, ExamRecord* record, uint8_t calculate,
                                           const HostServices* services)
{
    WellnessTestModule& s = state();
    s.displayCalls.push_back(calculate != 0);
    s.lastOwner = owner;
    s.lastServices = services;
    // A scripted failure leaves the score status as it was, even when calculating.
    if (calculate && s.displayResult == 0)
        record->score.status = kScoreCalculated;
    if (s.indexBit == WellnessTestModule::IndexBit::Set)
        record->exam.flags |= kExamFlagIndexComplete;
    else if (s.indexBit == WellnessTestModule::IndexBit::Clear)
        record->exam.flags &= static_cast<uint8_t>(~kExamFlagIndexComplete);
    // Does not depend on displayResult, so a failing calculation also sends the completion
    // message.
    if (calculate && s.broadcastOnCalculate)
        platform::broadcastWindowMessage(platform::registerWindowMessage(QStringLiteral("RIRCalcComplete")),
                                         0, 0);
    // Runs after the broadcast and before displayResult is read, so the callback can still change
    // the answer.
    if (s.duringDisplay)
        s.duringDisplay(*record, calculate != 0);
    return s.displayResult;
}

Q_DECL_EXPORT int32_t WellnessIndexAbout(QWidget* owner)
{
    ++state().aboutCalls;
    state().lastOwner = owner;
    return 0;
}
#endif

Q_DECL_EXPORT void WelExitDLL()
{
    ++state().exitCalls;
}

Q_DECL_EXPORT uint8_t WelSetFocus()
{
    return state().setFocusResult;
}

} // extern "C"
