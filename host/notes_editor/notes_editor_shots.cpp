// notes_editor_shots: saves pictures of the clinical notes editor on the demo practice for the documents.
// Usage: notes_editor_shots HOME OUTDIR, where HOME is a suite home whose data folder holds the demo
// practice (pdbtool seed-demo HOME/data). The editor is opened through the modal driver, pictured with
// QWidget::grab() and closed without storing anything.
#include "notes_editor.h"

#include "modal.h"
#include "notes.h"
#include "plr.h"
#include "users.h"

#include "ui_look.h"

#include <QApplication>
#include <QDate>
#include <QDialog>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr uint32_t kDemoPatient = 1001;

int32_t daysAgo(int days)
{
    return PLR_SysDate(0, nullptr) - days;
}

bool shoot(const QString& file, int32_t day)
{
    bool saved = false;
    platform::setModalDriver([&](QDialog& dialog) {
        if (auto* text = dialog.findChild<QPlainTextEdit*>(QStringLiteral("930")))
            text->moveCursor(QTextCursor::End);
        saved = dialog.grab().save(file);
        return static_cast<int>(QDialog::Rejected); // closes without the Cancel rules: nothing stored
    });
    RunClinicalNotesEditor(nullptr, nullptr, *DbFileForKey(FN_NOTE_DATA), kDemoPatient, day, kNoteClinical);
    platform::setModalDriver({});
    std::printf("%s %s\n", saved ? "saved" : "FAILED", qPrintable(file));
    return saved;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: notes_editor_shots HOME OUTDIR\n");
        return 2;
    }
    setenv("PELLARA_HOME", argv[1], 1);
    QApplication app(argc, argv);
    platform::applyUiLook();
    const QString out = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(out);

    // The provider DR1 holds the clinical notes right.
    plr::UserStore users;
    users.load();
    users.put({QStringLiteral("DR1"), QStringLiteral("Dr One"), {49, 51, 58}, {}});
    if (!users.save() || !plr::setLoggedInUserId(QStringLiteral("DR1"))) {
        std::fprintf(stderr, "cannot write the users of %s\n", argv[1]);
        return 1;
    }
    if (DbInitDatabase() != 1) {
        std::fprintf(stderr, "no practice database in %s/data\n", argv[1]);
        return 1;
    }
    // The demo practice: an open note a week ago, a signed one twenty days ago.
    const bool ok = shoot(out + QStringLiteral("/notes-editor-editable.png"), daysAgo(7)) &&
                    shoot(out + QStringLiteral("/notes-editor-read-only.png"), daysAgo(20));
    DbEndSession();
    return ok ? 0 : 1;
}
