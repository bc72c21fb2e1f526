// Scripted input: clicks, typing and box answers reach their targets, also inside modal loops.
#include "scripted_input.h"

#include "messagebox.h"
#include "scripted_boxes.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Drives a window from a script through nested event loops: the Open click starts a dialog's loop,
// the Done click starts a message box's loop inside it, and the last step answers that box. It
// then checks both the answer that came back and the text the dialog held.
TEST(ScriptedInput, StepsReachTheirTargetsInsideModalLoops)
{
    testsupport::RealBoxes realBoxes;
    QWidget window;
    auto* open = new QPushButton(QStringLiteral("Open"), &window);
    open->setObjectName(QStringLiteral("OpenBtn"));
    window.show();

    QString typed;
    platform::BoxAnswer answer = platform::BoxAnswer::None;
    QObject::connect(open, &QPushButton::clicked, &window, [&] {
        QDialog dialog(&window);
        auto* text = new QPlainTextEdit(&dialog);
        text->setObjectName(QStringLiteral("Text"));
        text->setPlainText(QStringLiteral("start"));
        auto* done = new QPushButton(QStringLiteral("Done"), &dialog);
        done->setObjectName(QStringLiteral("DoneBtn"));
        QObject::connect(done, &QPushButton::clicked, &dialog, [&] {
            answer = platform::questionBox(&dialog, QStringLiteral("Test"), QStringLiteral("Keep it?"),
                                           platform::BoxButtons::YesNo);
            typed = text->toPlainText();
            dialog.accept();
        });
        auto* layout = new QVBoxLayout(&dialog);
        layout->addWidget(text);
        layout->addWidget(done);
        dialog.exec();
    });

    // The editor starts with "start"; typing adds " one", a line break and "two", Ctrl+End puts
    // the cursor at the end, and Backspace takes off the last "o", which leaves "tw" on the second
    // line.
    platform::runScriptedInput(
        QStringLiteral("click OpenBtn\ntype Text  one\\ntwo\nkey Text Ctrl+End\nkey Text Backspace\n"
                       "click DoneBtn\npress No\n"));
    const QDeadlineTimer deadline(30000);
    // The call that delivers the Open click returns only after the dialog has closed, so `answer`
    // and `typed` are both set by the next check.
    while (answer == platform::BoxAnswer::None && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(answer, platform::BoxAnswer::No);
    EXPECT_EQ(typed, QStringLiteral("start one\ntw"));
}

} // namespace
