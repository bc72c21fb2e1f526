// Message boxes: kinds resolve to their captions and icons; the responder sees and answers every box.
#include "messagebox.h"
#include "modal.h"
#include "scripted_boxes.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

using namespace platform;

// Checks message boxes at three levels: resolving a request without showing anything, calls
// answered by a responder in place of a box, and real QMessageBox widgets operated from a timer.
// The last test covers the modal runner, which has a similar seam in its driver. Responder and
// driver outlive the test that sets them, so a test that installs one directly also takes it out
// before its local variables go.
TEST(MessageBox, KindsResolveToCaptionAndIcon)
{
    struct Case
    {
        BoxKind kind;
        const char* caption;
        BoxIcon icon;
    };
    const Case cases[] = {
        {BoxKind::Error, "Error", BoxIcon::Error},
        {BoxKind::Warning, "Warning", BoxIcon::Warning},
        {BoxKind::Information, "Information", BoxIcon::Information},
        {BoxKind::Confirmation, "Confirm", BoxIcon::Question},
    };
    for (const auto& c : cases) {
        MessageBoxRequest r;
        r.kind = c.kind;
        // A standard kind must overwrite this caption, so it differs from every expected one.
        r.caption = QStringLiteral("ignored");
        const auto resolved = resolvedRequest(r);
        EXPECT_EQ(resolved.caption, QString::fromLatin1(c.caption));
        EXPECT_EQ(resolved.icon, c.icon);
    }
    MessageBoxRequest custom;
    custom.kind = BoxKind::Custom;
    custom.caption = QStringLiteral("Clinical Record");
    // Warning differs from the request's default icon, Information, so a resolver that reset the
    // icon of a Custom box would be caught.
    custom.icon = BoxIcon::Warning;
    const auto resolved = resolvedRequest(custom);
    EXPECT_EQ(resolved.caption, QStringLiteral("Clinical Record"));
    EXPECT_EQ(resolved.icon, BoxIcon::Warning);
}

TEST(MessageBox, ResponderAnswersAndRecordsEveryBox)
{
    testsupport::ScriptedBoxes boxes;
    // Answers are used in the order queued: Yes for confirmBox, Retry for questionBox, Ok for
    // showMessageBox.
    boxes.answer(BoxAnswer::Yes).answer(BoxAnswer::Retry).answer(BoxAnswer::Ok);

    EXPECT_EQ(confirmBox(nullptr, QStringLiteral("Save?"), BoxButtons::YesNoCancel), BoxAnswer::Yes);
    EXPECT_EQ(questionBox(nullptr, QStringLiteral("Clinical Record"), QStringLiteral("Locked"),
                          BoxButtons::RetryCancel),
              BoxAnswer::Retry);
    MessageBoxRequest r;
    r.kind = BoxKind::Error;
    r.text = QStringLiteral("Out of memory");
    r.systemModal = true;
    EXPECT_EQ(showMessageBox(r), BoxAnswer::Ok);

    // Asserted rather than expected, because the checks below index the recorded requests up to 2.
    ASSERT_EQ(boxes.count(), 3u);
    EXPECT_EQ(boxes.shown()[0].caption, QStringLiteral("Confirm"));
    EXPECT_EQ(boxes.shown()[0].buttons, BoxButtons::YesNoCancel);
    EXPECT_EQ(boxes.shown()[1].caption, QStringLiteral("Clinical Record"));
    EXPECT_EQ(boxes.shown()[1].icon, BoxIcon::Question);
    EXPECT_EQ(boxes.shown()[2].caption, QStringLiteral("Error"));
    EXPECT_TRUE(boxes.shown()[2].systemModal);
    EXPECT_EQ(boxes.unanswered(), 0u);
}

// A real box: the button pressed comes back as its answer, and closing it gives the escape answer.
TEST(MessageBox, CountsTheBoxesOpenWhileTheyShow)
{
    std::vector<int> seen;
    // The count is taken on entry, so the outer call records 1. Its informationBox call re-enters
    // this same lambda and records 2; the text "inner" does not match, which ends the recursion.
    setMessageBoxResponder([&seen](const MessageBoxRequest& request) {
        seen.push_back(messageBoxesOpen());
        // A box shown while another is open (a nested loop reaching code that asks again).
        if (request.text == QStringLiteral("outer"))
            informationBox(nullptr, QStringLiteral("inner"));
        return BoxAnswer::Ok;
    });
    EXPECT_EQ(messageBoxesOpen(), 0);
    informationBox(nullptr, QStringLiteral("outer"));
    // The lambda holds a reference to the local `seen`, so it must not stay installed after this
    // test.
    setMessageBoxResponder({});
    testsupport::installUnexpectedBoxGuard();
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
    EXPECT_EQ(messageBoxesOpen(), 0);
}

TEST(MessageBox, RealBoxReturnsTheButtonPressed)
{
    struct Case
    {
        BoxButtons buttons;
        QMessageBox::StandardButton press; // NoButton: close the box instead
        BoxAnswer expected;
    };
    const Case cases[] = {
        {BoxButtons::YesNoCancel, QMessageBox::No, BoxAnswer::No},
        {BoxButtons::RetryCancel, QMessageBox::Retry, BoxAnswer::Retry},
        {BoxButtons::OkCancel, QMessageBox::NoButton, BoxAnswer::Cancel},
        {BoxButtons::YesNo, QMessageBox::NoButton, BoxAnswer::No},
    };
    testsupport::RealBoxes real;
    for (const auto& c : cases) {
        // Queued before the box opens, because warningBox blocks until the box ends; the timer
        // fires inside the box's own event loop. Capturing `c` by reference works since the call
        // returns within the same loop pass.
        QTimer::singleShot(0, [&c] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (!box || !box->isVisible())
                    continue;
                // reject() ends the box with no button clicked, so the OkCancel row expects Cancel
                // and the YesNo row No.
                if (c.press == QMessageBox::NoButton)
                    box->reject();
                else
                    box->button(c.press)->click();
            }
        });
        EXPECT_EQ(warningBox(nullptr, QStringLiteral("text"), c.buttons), c.expected);
    }
}

TEST(ModalRunner, DriverFillsAndEndsTheDialog)
{
    QDialog dialog;
    int driven = 0;
    setModalDriver([&](QDialog& d) {
        ++driven;
        EXPECT_TRUE(d.isVisible());
        // done(7) hides the dialog and sets its result, so runModal ignores the 0 returned below
        // and reports 7.
        d.done(7);
        return 0;
    });
    EXPECT_EQ(runModal(dialog), 7);
    EXPECT_FALSE(dialog.isVisible());

    // A driver that leaves the dialog open ends it with its own answer.
    setModalDriver([&](QDialog&) {
        ++driven;
        return QDialog::Accepted;
    });
    // The dialog is reused: runModal resets the earlier result of 7 and shows it again before
    // calling the driver.
    EXPECT_EQ(runModal(dialog), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
    // The drivers capture locals by reference and must be removed before the test returns.
    setModalDriver({});
    EXPECT_FALSE(hasModalDriver());
    EXPECT_EQ(driven, 2);
}
