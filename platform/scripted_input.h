// Scripted input for tests that drive a real program from outside: clicks, typing and answers to
// message boxes, found by object name or button text, run on the program's own event loop.
#pragma once

#include "platform_export.h"

#include <QString>

namespace platform {

// Runs `script` step by step on the event loop, also inside modal loops (boxes, dialogs) that open on
// the way. One step a line:
//   click NAME        clicks the visible, enabled button whose object name is NAME
//   type NAME TEXT    types TEXT (the rest of the line; "\n" for a line break) into the visible text
//                     control NAME at its end
//   key NAME KEYS     sends the key combination KEYS ("Ctrl+Tab", "Esc"; QKeySequence's text form) to the
//                     visible widget NAME
//   press TEXT        clicks the button reading TEXT (mnemonics left out) of the message box on screen,
//                     and prints "pellara: box " + the box's text on standard output first
// Each step waits for its target (looking again every 50 ms, for at most 60 s); after the last step
// "pellara: input done" is printed. A step whose target never comes, or a line that is not a step,
// prints "pellara: input failed: " + the line and ends the script. Returns at once.
PLATFORM_EXPORT void runScriptedInput(const QString& script);

} // namespace platform
