// Scripted input: the steps, their targets and the timer that runs them.
#include "scripted_input.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QStringList>
#include <QTextCursor>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

namespace platform {
namespace {

// Plays a text script against the program's own widgets, driven by timers. runScriptedInput() cuts
// the script into lines and starts the chain; tick() asks actionOf() for the current step's
// action, runs it if the target is on screen, and otherwise looks again later. Progress lives in
// one shared Run handed from timer to timer, until the steps run out or one fails. All of it needs
// a running event loop, be it the main one or that of a modal window.
constexpr int kLookAgainMs = 50;
// With a look every 50 ms, a step gets about 1200 tries (60000 / 50) before it fails.
constexpr int kStepTimeoutMs = 60000;

void say(const QString& line)
{
    std::fputs(("pellara: " + line + QLatin1Char('\n')).toLocal8Bit().constData(), stdout);
    // Output to a pipe is usually buffered in blocks, so without the flush a waiting reader could
    // miss the line until much later.
    std::fflush(stdout);
}

// The visible, enabled widget of that name and type, the one of the active modal window first.
template <typename Widget> Widget* findShown(const QString& name)
{
    // The same object name may also exist in a window behind the modal one, so the modal window is
    // searched first; only then does the search widen to the visible top-level windows.
    QWidget* modal = QApplication::activeModalWidget();
    if (modal) {
        for (Widget* w : modal->findChildren<Widget*>(name))
            if (w->isVisible() && w->isEnabled())
                return w;
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        for (Widget* w : top->findChildren<Widget*>(name))
            if (w->isVisible() && w->isEnabled())
                return w;
    }
    return nullptr;
}

QMessageBox* shownBox()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible())
            return box;
    return nullptr;
}

// What one step does, once its target is there; empty while it is not.
std::function<void()> actionOf(const QString& line)
{
    // The target is looked up anew on each call. The returned action holds plain widget pointers,
    // so it must run in the same tick, before the widget can be destroyed.
    const QString verb = line.section(QLatin1Char(' '), 0, 0);
    const QString name = line.section(QLatin1Char(' '), 1, 1);
    if (verb == QLatin1String("click")) {
        if (QAbstractButton* button = findShown<QAbstractButton>(name))
            return [button] { button->click(); };
        return {};
    }
    if (verb == QLatin1String("type")) {
        // section() splits at each single space, so extra spaces belong to the text: two spaces
        // after the name type one leading space.
        QString text = line.section(QLatin1Char(' '), 2);
        text.replace(QLatin1String("\\n"), QLatin1String("\n"));
        // A read-only control counts as not there yet, so the step waits until it can be edited.
        if (auto* edit = findShown<QPlainTextEdit>(name); edit && !edit->isReadOnly()) {
            return [edit, text] {
                QTextCursor end = edit->textCursor();
                end.movePosition(QTextCursor::End);
                edit->setTextCursor(end);
                edit->insertPlainText(text);
            };
        }
        if (auto* edit = findShown<QLineEdit>(name); edit && !edit->isReadOnly()) {
            return [edit, text] {
                edit->end(false);
                edit->insert(text);
            };
        }
        return {};
    }
    if (verb == QLatin1String("key")) {
        const QKeySequence keys(line.section(QLatin1Char(' '), 2), QKeySequence::PortableText);
        QWidget* target = findShown<QWidget>(name);
        if (!target || keys.isEmpty())
            return {};
        const QKeyCombination combination = keys[0];
        return [target, combination] {
            QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
            QApplication::sendEvent(target, &press);
            QKeyEvent release(QEvent::KeyRelease, combination.key(), combination.keyboardModifiers());
            QApplication::sendEvent(target, &release);
        };
    }
    if (verb == QLatin1String("press")) {
        const QString wanted = line.section(QLatin1Char(' '), 1);
        QMessageBox* box = shownBox();
        if (!box)
            return {};
        for (QAbstractButton* button : box->buttons()) {
            if (button->text().remove(QLatin1Char('&')) == wanted) {
                const QString text = box->text();
                return [button, text] {
                    say(QStringLiteral("box ") + text);
                    button->click();
                };
            }
        }
        return {};
    }
    return {};
}

// Checks only the form of a line. tick() uses this to tell a bad line, which fails at once, from a
// missing target, which is worth waiting for: "click A B" has three words and fails, while "press
// Save all" passes.
bool isStep(const QString& line)
{
    const QString verb = line.section(QLatin1Char(' '), 0, 0);
    const auto words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
    return (verb == QLatin1String("click") && words == 2) || (verb == QLatin1String("type") && words >= 3) ||
           (verb == QLatin1String("key") && words == 3) || (verb == QLatin1String("press") && words >= 2);
}

struct Run
{
    QStringList steps;
    int next = 0;
    // Belongs to the step at `next`, not to the whole script; tick() restarts it for each new
    // step.
    QDeadlineTimer deadline;
};

void tick(const std::shared_ptr<Run>& run)
{
    if (run->next >= run->steps.size()) {
        say(QStringLiteral("input done"));
        return;
    }
    const QString line = run->steps.at(run->next);
    const std::function<void()> action = isStep(line) ? actionOf(line) : std::function<void()>();
    if (!action) {
        if (!isStep(line) || run->deadline.hasExpired()) {
            say(QStringLiteral("input failed: ") + line);
            return;
        }
        QTimer::singleShot(kLookAgainMs, [run] { tick(run); });
        return;
    }
    // The next step is due before this one acts: a click that opens a modal window returns only when
    // that window closes, and the steps for the window run inside its loop.
    ++run->next;
    run->deadline = QDeadlineTimer(kStepTimeoutMs);
    QTimer::singleShot(kLookAgainMs, [run] { tick(run); });
    action();
}

} // namespace

void runScriptedInput(const QString& script)
{
    auto run = std::make_shared<Run>();
    // Trimming also removes spaces at the end of a step's text and the carriage return of a
    // Windows line ending. A script without steps reports "input done" on its first tick.
    for (const QString& line : script.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!line.trimmed().isEmpty())
            run->steps << line.trimmed();
    run->deadline = QDeadlineTimer(kStepTimeoutMs);
    QTimer::singleShot(0, [run] { tick(run); });
}

} // namespace platform
