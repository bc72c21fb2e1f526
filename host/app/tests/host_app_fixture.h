// Test fixture of the host's start-up: a fresh practice with a logged-in practice user, and an exam
// library of three recording entries.
#pragma once

#include "host_window.h"
#include "practice_fixture.h"

#include <QList>

#include <cstdint>
#include <functional>
#include <vector>

namespace hostapptest {

// The practice user logged in by the fixture.
inline constexpr char kUserId[] = "DR1";
// The right that opens the exam module; the fixture's user holds it.
inline constexpr int kExamModuleRight = 58;

// One call that reached the recording exam library.
struct ExamCall
{
    enum Entry { Main, Update, Destroy } entry;
    void* window = nullptr;
    int32_t bringToFront = 0;
    int32_t patient = 0;
    int32_t examDate = 0;
};

// What the recording entries saw and how they answer. One per process; reset by the fixture.
struct ExamRecorder
{
    std::vector<ExamCall> calls;
    uint8_t updateAnswer = 255;
    int lockModeInClMain = -1;
    bool tableFilledInClMain = false;
    HostServices* table = nullptr; // the table ClMain was given, while it runs
    // Runs inside ClMain, as the exam form's modal loop would.
    std::function<void(void* window)> duringClMain;
    // Runs inside ClUpdate, as a box of the exam form would (with its own event loop).
    std::function<void(void* window)> duringClUpdate;
};
ExamRecorder& recorder();

// The three entries, recording into recorder().
examhost::ExamLibraryEntries recordingEntries();

} // namespace hostapptest

class HostAppFixture : public PracticeFixture
{
protected:
    // A practice with the user kUserId logged in, holding `rights`.
    void SetUp() override;
    void TearDown() override;

    // Replaces the logged-in user's rights.
    void setRights(const QList<int>& rights);
};
