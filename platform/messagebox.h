// Message boxes: the one function through which every box of the system is shown, and its test seam.
#pragma once

#include "platform_export.h"

#include <QString>

#include <functional>

class QWidget;

namespace platform {

// The kinds of box the system shows. Each standard kind brings its caption and icon; Custom boxes
// (questions that name their own caption) take the caption and icon given in the request.
enum class BoxKind { Error, Warning, Information, Confirmation, Custom };

enum class BoxButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };

enum class BoxIcon { None, Error, Warning, Information, Question };

// The button pressed, numbered as the suite's callers expect (4 is Retry, 6 Yes, 7 No).
enum class BoxAnswer { None = 0, Ok = 1, Cancel = 2, Retry = 4, Yes = 6, No = 7 };

struct MessageBoxRequest
{
    QWidget* owner = nullptr; // may be null: the box is then owned by the active window
    BoxKind kind = BoxKind::Information;
    QString caption; // filled from the kind unless the kind is Custom
    QString text;
    BoxButtons buttons = BoxButtons::Ok;
    BoxIcon icon = BoxIcon::Information; // filled from the kind unless the kind is Custom
    bool systemModal = false;            // modal for the whole program, not just the owner
};

// Shows the box modally (or hands it to the installed responder) and returns the button pressed.
// Closing a box with the window's close button answers Cancel where the box has one, No on a Yes/No
// box and Ok on an Ok box.
PLATFORM_EXPORT BoxAnswer showMessageBox(MessageBoxRequest request);

// How many boxes are showing right now (nested boxes count each). A window under an open box does not
// take the user's input, as a window disabled by a modal box would not.
PLATFORM_EXPORT int messageBoxesOpen();

// The standard kinds: captions "Error", "Warning", "Information" and "Confirm".
PLATFORM_EXPORT BoxAnswer errorBox(QWidget* owner, const QString& text, BoxButtons buttons = BoxButtons::Ok);
PLATFORM_EXPORT BoxAnswer warningBox(QWidget* owner, const QString& text,
                                     BoxButtons buttons = BoxButtons::Ok);
PLATFORM_EXPORT BoxAnswer informationBox(QWidget* owner, const QString& text,
                                         BoxButtons buttons = BoxButtons::Ok);
PLATFORM_EXPORT BoxAnswer confirmBox(QWidget* owner, const QString& text,
                                     BoxButtons buttons = BoxButtons::YesNo);
// A question with a caption of its own (for instance "Clinical Record").
PLATFORM_EXPORT BoxAnswer questionBox(QWidget* owner, const QString& caption, const QString& text,
                                      BoxButtons buttons = BoxButtons::YesNo);

// The caption, icon and button texts that a request resolves to; exposed for tests and for the
// responder, which sees requests already resolved.
PLATFORM_EXPORT MessageBoxRequest resolvedRequest(MessageBoxRequest request);

// Test seam: while a responder is installed no box is shown; the responder receives every request
// (already resolved) and returns the answer. Installing an empty function restores real boxes.
using MessageBoxResponder = std::function<BoxAnswer(const MessageBoxRequest&)>;
PLATFORM_EXPORT void setMessageBoxResponder(MessageBoxResponder responder);

// The answer of a box closed without pressing a button: Cancel where the box has one, No on a
// Yes/No box, Ok on an Ok box.
PLATFORM_EXPORT BoxAnswer escapeAnswer(BoxButtons buttons);

PLATFORM_EXPORT QString boxKindName(BoxKind kind);
PLATFORM_EXPORT QString boxButtonsName(BoxButtons buttons);

} // namespace platform
