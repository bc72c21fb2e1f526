// The exam form's view commands: the zoom of the form and its dialogs, and the help window.
#include "cl_exam.h"

#include "help_window.h"
#include "install_paths.h"
#include "messagebox.h"
#include "plr.h"
#include "zoom.h"

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

namespace {

const char* const kSection = "CLINICALRECORD";
const char* const kZoomKey = "Zoom";

} // namespace

void TClExamForm::connectViewCommands()
{
    connect(ui.ZoomInMItem, &QAction::triggered, this,
            [this] { ZoomMItemClick(platform::steppedZoom(platform::zoomPercent(), 1)); });
    connect(ui.ZoomOutMItem, &QAction::triggered, this,
            [this] { ZoomMItemClick(platform::steppedZoom(platform::zoomPercent(), -1)); });
    for (QAction* level : std::as_const(ui.ZoomLevelMItems))
        connect(level, &QAction::triggered, this, [this, level] { ZoomMItemClick(level->data().toInt()); });
    connect(ui.Contents1, &QAction::triggered, this, [this] { Contents1Click(); });

    // The form and everything it opens follow the zoom of this workstation.
    platform::zoomWindow(this);
    showZoom(platform::setZoomPercent(PLR_GetPrivateProfileInt(kSection, kZoomKey, 100, "PELLARA")));
}

void TClExamForm::ZoomMItemClick(int percent)
{
    const int level = platform::setZoomPercent(percent);
    PLR_WritePrivateProfileInt(kSection, kZoomKey, level, "PELLARA");
    showZoom(level);
}

void TClExamForm::showZoom(int level)
{
    for (QAction* item : std::as_const(ui.ZoomLevelMItems))
        item->setChecked(item->data().toInt() == level);
    ui.ZoomInMItem->setEnabled(level < platform::zoomLevels().back());
    ui.ZoomOutMItem->setEnabled(level > platform::zoomLevels().front());
    fitWindowToClient();
}

void TClExamForm::fitWindowToClient()
{
    if (isMaximized() || isFullScreen())
        return;
    // The client at its zoom with the menu bar, as far as the screen's free area takes it; beyond that
    // the client scrolls.
    QSize wanted = ui.client->size() + QSize(0, ui.MainMenu1->sizeHint().height());
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect free = screen->availableGeometry();
        const QSize frame = isVisible() ? frameGeometry().size() - size() : QSize();
        wanted = wanted.boundedTo(free.size() - frame);
        resize(wanted);
        if (isVisible()) {
            // Kept on the screen when it grew past an edge.
            QRect placed = frameGeometry();
            placed.moveRight(std::min(placed.right(), free.right()));
            placed.moveBottom(std::min(placed.bottom(), free.bottom()));
            placed.moveLeft(std::max(placed.left(), free.left()));
            placed.moveTop(std::max(placed.top(), free.top()));
            move(placed.topLeft());
        }
        return;
    }
    resize(wanted);
}

void TClExamForm::Contents1Click()
{
    // The help page ships beside the program (help/examform.html) or in the installed share folder; it
    // is shown in the program's own help window, one for the form.
    const QString page = platform::shippedFilePath(QStringLiteral("help/examform.html"));
    HelpWindow* window = findChild<HelpWindow*>(QString(), Qt::FindDirectChildrenOnly);
    const bool fresh = !window;
    if (fresh)
        window = new HelpWindow(this);
    if (!window->showPage(page)) {
        if (fresh)
            delete window;
        platform::errorBox(
            this,
            QStringLiteral("The help page %1 could not be opened.").arg(QDir::toNativeSeparators(page)));
        return;
    }
    if (fresh) {
        window->setAttribute(Qt::WA_DeleteOnClose);
        platform::zoomWindow(window);
    }
    window->show();
    window->raise();
    window->activateWindow();
}
