// Message boxes on QMessageBox, with the responder seam used by tests.
#include "messagebox.h"

#include "zoom.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace platform {
namespace {

// Turns a request into a modal QMessageBox and the pressed button back into a BoxAnswer. The
// helpers for the single kinds only fill in a MessageBoxRequest; showMessageBox() resolves caption
// and icon, counts the box as open, and then either asks the installed responder or runs a real
// box. The table from buttonsOf() serves twice, first to add the buttons and later to translate
// the click. The responder and the open count are shared by the whole process and kept without
// locking.
MessageBoxResponder& responder()
{
    static MessageBoxResponder r;
    return r;
}

QMessageBox::Icon toQtIcon(BoxIcon icon)
{
    switch (icon) {
    case BoxIcon::Error:
        return QMessageBox::Critical;
    case BoxIcon::Warning:
        return QMessageBox::Warning;
    case BoxIcon::Information:
        return QMessageBox::Information;
    case BoxIcon::Question:
        return QMessageBox::Question;
    case BoxIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// Pairs Qt's button with the answer callers get, since the two enums number them differently.
struct ButtonSpec
{
    QMessageBox::StandardButton button;
    BoxAnswer answer;
};

// The order matters: showMessageBox() makes the first entry the default button, so that is Yes on
// a Yes/No box and Retry on a Retry/Cancel box. A list must never be empty, because the caller
// takes front() unchecked.
std::vector<ButtonSpec> buttonsOf(BoxButtons buttons)
{
    switch (buttons) {
    case BoxButtons::Ok:
        return {{QMessageBox::Ok, BoxAnswer::Ok}};
    case BoxButtons::OkCancel:
        return {{QMessageBox::Ok, BoxAnswer::Ok}, {QMessageBox::Cancel, BoxAnswer::Cancel}};
    case BoxButtons::YesNo:
        return {{QMessageBox::Yes, BoxAnswer::Yes}, {QMessageBox::No, BoxAnswer::No}};
    case BoxButtons::YesNoCancel:
        return {{QMessageBox::Yes, BoxAnswer::Yes},
                {QMessageBox::No, BoxAnswer::No},
                {QMessageBox::Cancel, BoxAnswer::Cancel}};
    case BoxButtons::RetryCancel:
        return {{QMessageBox::Retry, BoxAnswer::Retry}, {QMessageBox::Cancel, BoxAnswer::Cancel}};
    }
    return {{QMessageBox::Ok, BoxAnswer::Ok}};
}

} // namespace

BoxAnswer escapeAnswer(BoxButtons buttons)
{
    switch (buttons) {
    case BoxButtons::Ok:
        return BoxAnswer::Ok;
    case BoxButtons::YesNo:
        return BoxAnswer::No;
    case BoxButtons::OkCancel:
    case BoxButtons::YesNoCancel:
    case BoxButtons::RetryCancel:
        return BoxAnswer::Cancel;
    }
    return BoxAnswer::Cancel;
}

// The request comes by value, so the caller's own copy stays as it was. A standard kind overwrites
// whatever caption and icon were set: kind Error with caption "Disk" comes out captioned "Error"
// with the Error icon. The kind is left alone, so resolving a second time changes nothing.
MessageBoxRequest resolvedRequest(MessageBoxRequest request)
{
    switch (request.kind) {
    case BoxKind::Error:
        request.caption = QStringLiteral("Error");
        request.icon = BoxIcon::Error;
        break;
    case BoxKind::Warning:
        request.caption = QStringLiteral("Warning");
        request.icon = BoxIcon::Warning;
        break;
    case BoxKind::Information:
        request.caption = QStringLiteral("Information");
        request.icon = BoxIcon::Information;
        break;
    case BoxKind::Confirmation:
        request.caption = QStringLiteral("Confirm");
        request.icon = BoxIcon::Question;
        break;
    case BoxKind::Custom:
        break;
    }
    return request;
}

namespace {

int g_boxesOpen = 0;

// Counts a box as open for as long as it is shown (or answered by the responder).
struct OpenBox
{
    OpenBox() { ++g_boxesOpen; }
    ~OpenBox() { --g_boxesOpen; }
    // A copy would lower the count a second time for a single increment.
    OpenBox(const OpenBox&) = delete;
    OpenBox& operator=(const OpenBox&) = delete;
};

} // namespace

int messageBoxesOpen()
{
    return g_boxesOpen;
}

BoxAnswer showMessageBox(MessageBoxRequest request)
{
    request = resolvedRequest(std::move(request));
    // Counted before the responder is asked, so messageBoxesOpen() is at least 1 inside it; the
    // destructor lowers the count again on whichever return is taken.
    const OpenBox open;
    if (responder())
        return responder()(request);

    QWidget* owner = request.owner ? request.owner : QApplication::activeWindow();
    QMessageBox box(toQtIcon(request.icon), request.caption, request.text, QMessageBox::NoButton, owner);
    if (request.systemModal)
        box.setWindowModality(Qt::ApplicationModal);
    const auto specs = buttonsOf(request.buttons);
    for (const auto& spec : specs)
        box.addButton(spec.button);
    box.setDefaultButton(specs.front().button);
    zoomWindow(&box);
    box.exec();
    const auto clicked = box.standardButton(box.clickedButton());
    for (const auto& spec : specs) {
        if (spec.button == clicked)
            return spec.answer;
    }
    // Reached when no button of the table was recorded as clicked: clickedButton() is then null
    // and standardButton() gives NoButton, which matches no entry.
    return escapeAnswer(request.buttons);
}

// Leaves caption and icon at their defaults because resolvedRequest() fills them from the kind. A
// Custom kind passed here would get an empty caption and the Information icon.
static BoxAnswer showKind(BoxKind kind, QWidget* owner, const QString& text, BoxButtons buttons)
{
    MessageBoxRequest r;
    r.owner = owner;
    r.kind = kind;
    r.text = text;
    r.buttons = buttons;
    return showMessageBox(std::move(r));
}

BoxAnswer errorBox(QWidget* owner, const QString& text, BoxButtons buttons)
{
    return showKind(BoxKind::Error, owner, text, buttons);
}

BoxAnswer warningBox(QWidget* owner, const QString& text, BoxButtons buttons)
{
    return showKind(BoxKind::Warning, owner, text, buttons);
}

BoxAnswer informationBox(QWidget* owner, const QString& text, BoxButtons buttons)
{
    return showKind(BoxKind::Information, owner, text, buttons);
}

BoxAnswer confirmBox(QWidget* owner, const QString& text, BoxButtons buttons)
{
    return showKind(BoxKind::Confirmation, owner, text, buttons);
}

BoxAnswer questionBox(QWidget* owner, const QString& caption, const QString& text, BoxButtons buttons)
{
    MessageBoxRequest r;
    r.owner = owner;
    // Custom keeps resolvedRequest() from replacing the caption, so the icon has to be set here
    // too, or the default Information icon would show.
    r.kind = BoxKind::Custom;
    r.caption = caption;
    r.icon = BoxIcon::Question;
    r.text = text;
    r.buttons = buttons;
    return showMessageBox(std::move(r));
}

void setMessageBoxResponder(MessageBoxResponder r)
{
    responder() = std::move(r);
}

QString boxKindName(BoxKind kind)
{
    switch (kind) {
    case BoxKind::Error:
        return QStringLiteral("error");
    case BoxKind::Warning:
        return QStringLiteral("warning");
    case BoxKind::Information:
        return QStringLiteral("information");
    case BoxKind::Confirmation:
        return QStringLiteral("confirmation");
    case BoxKind::Custom:
        return QStringLiteral("custom");
    }
    // A value outside the enum gives a null string, here and in boxButtonsName().
    return {};
}

QString boxButtonsName(BoxButtons buttons)
{
    switch (buttons) {
    case BoxButtons::Ok:
        return QStringLiteral("OK");
    case BoxButtons::OkCancel:
        return QStringLiteral("OK/Cancel");
    case BoxButtons::YesNo:
        return QStringLiteral("Yes/No");
    case BoxButtons::YesNoCancel:
        return QStringLiteral("Yes/No/Cancel");
    case BoxButtons::RetryCancel:
        return QStringLiteral("Retry/Cancel");
    }
    return {};
}

} // namespace platform
