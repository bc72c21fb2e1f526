// exam_form_shots: saves a picture of each of the exam form's eight pages, with the demo practice's data,
// for the documents. The form is the real one, on the host's database session and services table.
// Usage: exam_form_shots OUTDIR [DAYS_AGO] with PELLARA_HOME holding the demo practice
// (scripts/demo-practice.sh). DAYS_AGO picks the demo patient's exam (default 400: the exam that is complete,
// index-complete and scored). Writes exam-page-1-<caption>.png ... exam-page-8-<caption>.png at 100 %, the
// first page at 200 % (exam-page-1-<caption>-zoom-200.png), the help window (help-window.png) and the
// condition codes dialog (condition-codes.png).
#include "cl_exam.h"
#include "cl_library.h"
#include "dbsession.h"
#include "exam_errors.h"
#include "help_window.h"
#include "host_services.h"
#include "messagebox.h"
#include "modal.h"
#include "plr.h"
#include "zoom.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QRegularExpression>
#include <QTabWidget>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int32_t kDemoPatient = 1001;
constexpr int kDefaultDaysAgo = 400;

// "Oral Path" -> "oral-path".
QString fileCaption(QString caption)
{
    caption.remove(QLatin1Char('&'));
    caption = caption.toLower();
    caption.replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), QStringLiteral("-"));
    return caption.remove(QRegularExpression(QStringLiteral("^-+|-+$")));
}

// Saves a picture of the window as OUTDIR/name and says so on standard output; false when it failed.
bool saveShot(QWidget& window, const QDir& out, const QString& name)
{
    QApplication::processEvents();
    const QString file = out.filePath(name);
    const bool saved = window.grab().save(file);
    std::printf("%s %s\n", saved ? "saved" : "FAILED", qPrintable(file));
    return saved;
}

// Nothing may wait for a person: every box takes its escape answer, every dialog is turned down, and
// both are told on standard error.
void answerEveryQuestion()
{
    platform::setMessageBoxResponder([](const platform::MessageBoxRequest& box) {
        std::fprintf(stderr, "message box \"%s\": %s\n", qPrintable(box.caption), qPrintable(box.text));
        return platform::escapeAnswer(box.buttons);
    });
    platform::setModalDriver([](QDialog& dialog) {
        std::fprintf(stderr, "dialog \"%s\" turned down\n", qPrintable(dialog.windowTitle()));
        return static_cast<int>(QDialog::Rejected);
    });
}

// The eight pages at 100 %: the number of pictures that could not be taken.
int savePages(TClExamForm& form, const QDir& out)
{
    int failures = 0;
    QTabWidget* const notebook = form.ui.ExamTabbedNotebook;
    for (int page = 0; page < notebook->count(); ++page) {
        notebook->setCurrentIndex(page);
        QApplication::processEvents();
        if (notebook->currentIndex() != page) {
            std::fprintf(stderr, "page %d could not be selected\n", page + 1);
            ++failures;
            continue;
        }
        const QString name =
            QStringLiteral("exam-page-%1-%2.png").arg(page + 1).arg(fileCaption(notebook->tabText(page)));
        failures += saveShot(form, out, name) ? 0 : 1;
    }
    return failures;
}

// The first page at 200 %, the help window and the condition codes dialog: the number of pictures that
// could not be taken.
int saveOtherShots(TClExamForm& form, const QDir& out)
{
    int failures = 0;
    // The first page at twice the size; the window grows with it.
    QTabWidget* const notebook = form.ui.ExamTabbedNotebook;
    notebook->setCurrentIndex(0);
    form.ui.ZoomLevelMItems[platform::zoomLevels().indexOf(200)]->trigger();
    const QString zoomed =
        QStringLiteral("exam-page-1-%1-zoom-200.png").arg(fileCaption(notebook->tabText(0)));
    failures += saveShot(form, out, zoomed) ? 0 : 1;
    form.ui.ZoomLevelMItems.front()->trigger();

    form.ui.Contents1->trigger();
    if (auto* help = form.findChild<HelpWindow*>()) {
        failures += saveShot(*help, out, QStringLiteral("help-window.png")) ? 0 : 1;
        help->close();
    }

    // The condition codes dialog, as the Options menu shows it.
    platform::setModalDriver([&](QDialog& dialog) {
        if (dialog.objectName() == QStringLiteral("ADAForm"))
            failures += saveShot(dialog, out, QStringLiteral("condition-codes.png")) ? 0 : 1;
        return static_cast<int>(QDialog::Rejected);
    });
    form.ui.ADACodesMItem->trigger();
    return failures;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: exam_form_shots OUTDIR [DAYS_AGO]\n");
        return 2;
    }
    const int daysAgo = argc == 3 ? std::atoi(argv[2]) : kDefaultDaysAgo;
    QApplication app(argc, argv);
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    answerEveryQuestion();

    if (DbInitDatabase() != 1) {
        std::fprintf(stderr, "no practice database for PELLARA_HOME=%s\n",
                     qgetenv("PELLARA_HOME").constData());
        return 1;
    }
    DbSessionGuard session;
    HostServices table{};
    FillHostServices(table);
    ExamLibraryStartup();

    const int32_t examDate = DayToExamDate(PLR_SysDate(0, nullptr) - daysAgo);
    int failures = 0;
    try {
        TClExamForm form(nullptr, kDemoPatient, examDate, table);
        form.show();
        failures += savePages(form, out);
        failures += saveOtherShots(form, out);
    } catch (const ExamException& error) {
        std::fprintf(stderr, "the exam form could not be shown: %s\n", qPrintable(error.message()));
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
