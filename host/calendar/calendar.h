// The month calendar "LB_Calendar": a modeless pop-up that lets the user pick a day and hands it to its
// parent window as command 1124.
#pragma once

#include <cstdint>

class QWidget;

// The command the calendar posts to its parent when the user accepts a day.
constexpr int kCalendarDayCommand = 1124;
// The window message that carries commands (the number the suite's windows know as WM_COMMAND).
constexpr uint32_t kWmCommand = 0x0111;

// Opens the calendar over `parent` with `initialDay` (a day number; 0 means today) selected.
// Returns 1 when the calendar is shown, 0 when it is not: the day lies outside the years 1970 to
// 2099, or a calendar is already open (one per process). `moduleInstance` is kept for the caller's
// reference only; `reserved` must be 0.
//
// The calendar is a top-level window owned by `parent` (destroyed with it) and does not block it;
// CalendarOpen returns at once. When the user accepts a day (Enter, OK, or a double click on a day)
// the calendar posts to `parent` a platform::WindowMessageEvent (winmsg.h) with
//   message = kWmCommand, wParam = kCalendarDayCommand, lParam = the day number,
// through QCoreApplication::postEvent, and closes itself; the parent receives it later in its
// event() like any posted window message. Escape, Cancel and the window's close button close it
// without a message. By the time the event arrives the calendar counts as closed, so the parent may
// open another one while handling it.
int CalendarOpen(QWidget* parent, void* moduleInstance, int32_t initialDay, int32_t reserved);

// The open calendar window (objectName "LB_Calendar"), or null when none is open. Its buttons are
// children named "1" (OK), "2" (Cancel), "210" ("<<") and "211" (">>"). The window is owned by its
// parent; callers must not delete it.
QWidget* CalendarWindow();

// The shown year, month and selected day of the open calendar; false when none is open.
bool CalendarSelection(int& year, int& month, int& day);
