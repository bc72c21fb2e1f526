// exam_form_layout_shots: saves a picture of each page of the empty exam form layout (and the open menus).
// Usage: exam_form_layout_shots OUTDIR. Writes page0.png ... page7.png and menu-<name>.png.
#include "cl_exam_ui.h"

#include <QApplication>
#include <QDialog>
#include <QDir>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: exam_form_layout_shots OUTDIR\n");
        return 2;
    }
    // Widgets and pixmaps need a live QApplication, so it is built before the form.
    QApplication app(argc, argv);
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());

    QDialog form;
    ClExamFormUi ui;
    ui.setupUi(&form);
    form.show();

    int failures = 0;
    const auto save = [&](QWidget* widget, const QString& name) {
        // Handles the events queued by the page switch or the popup, so that pending layout work
        // is done before the grab.
        QApplication::processEvents();
        const QString file = out.filePath(name);
        const bool saved = widget->grab().save(file);
        std::printf("%s %s\n", saved ? "saved" : "FAILED", qPrintable(file));
        // A failed save is counted and the run goes on, so one bad file does not cost the
        // remaining pictures.
        failures += saved ? 0 : 1;
    };
    for (int page = 0; page < ui.ExamTabbedNotebook->count(); ++page) {
        ui.ExamTabbedNotebook->setCurrentIndex(page);
        save(&form, QStringLiteral("page%1.png").arg(page));
    }
    for (QMenu* menu : {ui.File1, ui.RefreshPulldownMItem, ui.Options1, ui.Help1}) {
        // popup() returns at once, where exec() would wait for the menu to close and block the
        // loop.
        menu->popup(form.mapToGlobal(QPoint(0, 0)));
        save(menu, QStringLiteral("menu-%1.png").arg(menu->objectName()));
        menu->hide();
    }
    return failures == 0 ? 0 : 1;
}
