// The exam form's view commands: the zoom from the keyboard and the Options menu, remembered for the
// workstation, and Help > Contents in a window of the program without any web browser.
#include "form_fixture.h"

#include "help_window.h"
#include "plr.h"
#include "zoom.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QKeyEvent>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QUrl>

#include <algorithm>
#include <functional>

using namespace formtest;

// Takes the place of the desktop's opener for a scheme and counts what it was given.
class UrlOpener : public QObject
{
    Q_OBJECT
public:
    int opened = 0;
public slots:
    void open(const QUrl&) { ++opened; }
};

namespace {

class ViewCommands : public FormTest
{
protected:
    ~ViewCommands() override { platform::setZoomPercent(100); }

    static int storedZoom() { return PLR_GetPrivateProfileInt("CLINICALRECORD", "Zoom", -1, "PELLARA"); }

    static void press(QWidget* window, int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::ControlModifier);
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
        QApplication::sendEvent(target, &press);
        QApplication::sendEvent(target, &release);
    }
};

TEST_F(ViewCommands, ZoomFollowsTheKeysAndTheMenuAndIsRememberedForTheWorkstation)
{
    auto form = create();
    form->show();
    QApplication::setActiveWindow(form.get());
    form->ui.MaxAntDen->setFocus();
    EXPECT_EQ(platform::zoomPercent(), 100) << "nothing stored: the designed size";
    EXPECT_EQ(form->ui.client->size(), QSize(625, 425));
    const QSize designedWindow = form->size();

    struct Step
    {
        std::function<void()> act;
        int zoom;
    };
    const Step steps[] = {
        {[&] { press(form.get(), Qt::Key_Plus); }, 125},
        {[&] { press(form.get(), Qt::Key_Equal); }, 150}, // the plus key without Shift
        {[&] { press(form.get(), Qt::Key_Minus); }, 125},
        {[&] { form->ui.ZoomLevelMItems.back()->trigger(); }, 300},
        {[&] { form->ui.ZoomInMItem->trigger(); }, 300}, // held at the largest
        {[&] { press(form.get(), Qt::Key_0); }, 100},
        {[&] { form->ui.ZoomOutMItem->trigger(); }, 100}, // held at the smallest
        {[&] { form->ui.ZoomLevelMItems[2]->trigger(); }, 150},
    };
    for (const Step& step : steps) {
        step.act();
        SCOPED_TRACE(step.zoom);
        EXPECT_EQ(platform::zoomPercent(), step.zoom);
        EXPECT_EQ(storedZoom(), step.zoom);
        const qreal f = step.zoom / 100.0;
        EXPECT_EQ(form->ui.client->size(), QSize(qRound(625 * f), qRound(425 * f)));
        // The window takes the client, as far as the screen's free area goes (then the client scrolls).
        const QRect free = form->screen()->availableGeometry();
        const int frame = form->frameGeometry().width() - form->width();
        EXPECT_EQ(form->width(), std::min(form->ui.client->width(), free.width() - frame));
        EXPECT_TRUE(free.contains(form->frameGeometry())) << "kept on the screen";
        for (QAction* level : form->ui.ZoomLevelMItems)
            EXPECT_EQ(level->isChecked(), level->data().toInt() == step.zoom);
        EXPECT_EQ(form->ui.ZoomInMItem->isEnabled(), step.zoom < 300);
        EXPECT_EQ(form->ui.ZoomOutMItem->isEnabled(), step.zoom > 100);
    }
    form.reset();

    // The next start on this workstation comes up at the stored zoom; back at 100 it is the design.
    platform::setZoomPercent(100);
    form = create();
    EXPECT_EQ(platform::zoomPercent(), 150);
    EXPECT_TRUE(form->ui.ZoomLevelMItems[2]->isChecked());
    EXPECT_EQ(form->ui.client->size(), QSize(938, 638));
    form->ui.ZoomLevelMItems.front()->trigger();
    EXPECT_EQ(form->size(), designedWindow);
}

TEST_F(ViewCommands, AStoredZoomBetweenLevelsTakesTheNearest)
{
    setSetting("Zoom", 160);
    auto form = create();
    EXPECT_EQ(platform::zoomPercent(), 150);
    setSetting("Zoom", 5);
    form.reset();
    form = create();
    EXPECT_EQ(platform::zoomPercent(), 100);
}

TEST_F(ViewCommands, HelpContentsShowsThePageInAWindowOfTheProgramWithoutABrowser)
{
    // No program to open anything with, and any attempt to hand the page to the desktop is seen.
    QTemporaryDir noPrograms;
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(noPrograms.path()));
    UrlOpener opener;
    for (const char* scheme : {"file", "http", "https"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &opener, "open");

    auto form = create();
    form->show();
    form->ui.Contents1->trigger();
    auto* help = form->findChild<HelpWindow*>();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    EXPECT_FALSE(help->isModal()) << "it can stay open beside the form";
    EXPECT_TRUE(help->HelpBrowser->source().isLocalFile());
    EXPECT_TRUE(help->HelpBrowser->source().toLocalFile().endsWith(QStringLiteral("help/examform.html")));
    EXPECT_TRUE(help->HelpBrowser->toPlainText().contains(QStringLiteral("Pellara Clinical Record")));
    EXPECT_TRUE(platform::followsZoom(help->HelpBrowser));

    // A second Contents raises the same window.
    form->ui.Contents1->trigger();
    EXPECT_EQ(form->findChildren<HelpWindow*>().size(), 1);
    help->CloseBtn->click();
    EXPECT_FALSE(help->isVisible());

    EXPECT_EQ(opener.opened, 0) << "nothing was handed to a browser";
    EXPECT_EQ(boxes.count(), 0u);
    for (const char* scheme : {"file", "http", "https"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    qputenv("PATH", path);
}

TEST_F(ViewCommands, TheHelpWindowFollowsOnlyLocalLinks)
{
    QTemporaryDir folder;
    QFile page(folder.filePath(QStringLiteral("index.html")));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<p><a href=\"second.html\">Second</a> <a href=\"https://example.invalid/\">Away</a></p>");
    page.close();
    QFile second(folder.filePath(QStringLiteral("second.html")));
    ASSERT_TRUE(second.open(QIODevice::WriteOnly));
    second.write("<p>The second page</p>");
    second.close();

    HelpWindow window;
    EXPECT_FALSE(window.showPage(folder.filePath(QStringLiteral("missing.html"))));
    ASSERT_TRUE(window.showPage(page.fileName()));
    emit window.HelpBrowser->anchorClicked(QUrl(QStringLiteral("https://example.invalid/")));
    EXPECT_EQ(window.HelpBrowser->source(), QUrl::fromLocalFile(page.fileName())) << "not followed";
    emit window.HelpBrowser->anchorClicked(QUrl(QStringLiteral("second.html")));
    EXPECT_TRUE(window.HelpBrowser->toPlainText().contains(QStringLiteral("The second page")));
}

} // namespace

#include "view_commands_test.moc"
