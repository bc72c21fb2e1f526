// The modal runner: every modal dialog of the system runs through it, so tests can drive dialogs
// without blocking in a nested event loop.
#pragma once

#include "platform_export.h"

#include <functional>

class QDialog;

namespace platform {

// Runs the dialog modally and returns its result code (QDialog::exec's). Input controls without an
// accessible name get one first (nameInputControls), and the dialog follows the zoom (zoomWindow).
// With a driver installed the dialog is shown without a nested loop and handed to the driver, which
// fills it in and ends it (accept(), reject(), done(n) or a button click); the dialog's result is
// returned. A driver that returns while the dialog is still open ends it with the driver's answer.
PLATFORM_EXPORT int runModal(QDialog& dialog);

// Test seam. The driver gets the shown dialog and returns the result to use if it left it open.
// Drivers nest: a dialog that opens another dialog while driven reaches the same driver.
// Installing an empty function restores real modal loops.
using ModalDriver = std::function<int(QDialog&)>;
PLATFORM_EXPORT void setModalDriver(ModalDriver driver);
PLATFORM_EXPORT bool hasModalDriver();

} // namespace platform
