// The scriptable stand-in for the wellness module that the binding and form tests load by name from a
// test folder (never from the program folder). Its entries follow what the test sets here and record
// how they were called.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

class QWidget;
struct ExamRecord;
struct HostServices;

struct WellnessTestModule
{
    enum class IndexBit { Keep, Set, Clear };

    // Answers.
    int32_t useDllResult = 0;
    int32_t displayResult = 0;
    uint8_t setFocusResult = 1;
    // What a display call does to the record before it answers.
    bool broadcastOnCalculate = true; // "RIRCalcComplete" while calculating
    IndexBit indexBit = IndexBit::Keep;
    // Called inside every display call, after the record is updated (to look at the caller's state).
    std::function<void(ExamRecord&, bool calculate)> duringDisplay;

    // Calls seen.
    std::vector<bool> displayCalls; // the calculate flag of each
    int useDllCalls = 0;
    int aboutCalls = 0;
    int exitCalls = 0;
    const HostServices* lastServices = nullptr;
    QWidget* lastOwner = reinterpret_cast<QWidget*>(1); // anything but null until a call
};

// The entry through which a test reaches the module's state: the same loaded copy that the binding
// uses, looked up by loading the module's file again.
using WellnessTestModuleStateFn = WellnessTestModule* (*)();
constexpr const char* kWellnessTestModuleStateEntry = "WellnessTestModuleState";

// Folders of the test modules below the program folder: every entry; neither "WellnessIndexDisplay"
// nor "WellnessIndexAbout"; no "WelUseDll". Each holds a libvitascore.so.
constexpr const char* kWellnessTestModuleFull = "testmodules/vitascore-full";
constexpr const char* kWellnessTestModuleNoDisplay = "testmodules/vitascore-nodisplay";
constexpr const char* kWellnessTestModuleNoUseDll = "testmodules/vitascore-nousedll";
