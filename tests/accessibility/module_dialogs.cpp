// The module's dialogs behind their entries.
#include "module_dialogs.h"

#include "calendar.h"
#include "cl_ada.h"
#include "cl_date.h"
#include "dates.h"
#include "exam_codes.h"
#include "exam_store.h"
#include "host_services.h"
#include "index_window.h"
#include "modal.h"
#include "note_templates.h"
#include "notes.h"
#include "plr.h"
#include "users.h"
#include "wel_warng.h"

#include <QCoreApplication>
#include <QListWidget>

namespace accesstest {

using namespace servicestest;

void ModuleDialogsFixture::SetUp()
{
    ServicesFixture::SetUp();
    // Set ahead of the hashPassword call below, so that the user's hash is made with this
    // iteration count.
    plr::setPasswordIterationsForTesting(1000);
    plr::UserStore users;
    users.put({QStringLiteral("DR1"), QStringLiteral("Dr One"), {49, 51, 58}, plr::hashPassword("Molar-42")});
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no dialog is walked over a
    // half-built practice.
    ASSERT_TRUE(users.save());
    ASSERT_TRUE(plr::setLoggedInUserId(QStringLiteral("DR1")));
    addRecord(FN_RESOURCE_DATA,
              resourceRecord(kResourceProvider, "P1", "Adams-Whitfield", "Alexandra").data());
    addRecord(FN_RESOURCE_DATA, resourceRecord(kResourceProvider, "P2", "Baker", "Ben", 1).data());
    for (int32_t date : {38000, 38051}) {
        const StoredExam exam = examOf(7, date);
        ASSERT_EQ(SaveExam(nullptr, &exam, date), 0);
    }
    // The score goes with the later of the two exams, 38051; the one of 38000 stays without a
    // score.
    const ScoreRecord score = scoreOf(7, 38051, 87.25, 6.5);
    ASSERT_EQ(SaveScore(nullptr, &score, 38051), 0);
    FillHostServices(services);
    owner.resize(800, 600);
    owner.show();
}

void ModuleDialogsFixture::TearDown()
{
    // A failed assertion can leave a test before it clears its own driver, whose references to
    // locals would then be dead.
    platform::setModalDriver({});
    plr::setPasswordIterationsForTesting(0);
    if (QWidget* calendar = CalendarWindow())
        calendar->close();
    // Objects waiting after deleteLater are destroyed here, since otherwise they would stay until
    // an event loop runs and could reach into the next test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ServicesFixture::TearDown();
}

std::vector<ModuleDialog> moduleDialogs(HostServices& services, QWidget* owner, QWidget* editor)
{
    const int32_t day = hostdb::DateIn(2024, 3, 15);
    const DbFileDesc* notes = DbFileForKey(FN_NOTE_DATA);
    // Makes the opener for one kind of template. Everything is captured by value because the
    // openers run after this function has returned and its locals are gone.
    const auto field = [editor, notes, day](int kind) {
        return [editor, notes, day, kind] { RunNoteTemplate(kind, editor, *notes, 7, day); };
    };
    return {
        {"date entry",
         [] {
             int32_t date = 0;
             RunDateEntry(nullptr, &date);
         },
         1},
        {"condition code setup",
         [] {
             TADAForm form;
             platform::runModal(form);
         },
         16},
        {"provider picker",
         [&services, owner] {
             // The chosen id is written here and then dropped; only the showing of the dialog
             // matters.
             char id[8] = {};
             services.SelectProvider(owner, id);
         },
         2},
        {"exam list", [&services, owner] { services.SelectExam(owner, 7); }, 1},
        {"notes editor",
         [&services, owner, day] { services.EditClinicalNotes(owner, 7, DayToExamDate(day)); }, 1},
        {"template chooser", [editor, notes, day] { RunNoteTemplates(editor, *notes, 7, day); }, 0},
        {"functional template", field(kTemplateFunctional), 2},
        {"oral hygiene template", field(kTemplateOralHygiene), 2},
        {"periodontium template", field(kTemplatePeriodontium), 2},
        {"soft tissue template", field(kTemplateSoftTissue), 2},
        {"custom notes template", field(kTemplateCustomNotes), 1},
        {"consideration warning",
         [owner] {
             TCalcWarning warning(owner);
             // Two rows give the walks real list texts to look at.
             warning.ListBox1->addItems({QStringLiteral("Oral Pathology"), QStringLiteral("Restorative")});
             platform::runModal(warning);
         },
         1},
        {"index window",
         [owner] {
             // The record is declared before the window built on it and so outlives it.
             ExamRecord record;
             ClearExamRecord(record);
             vitascore::IndexWindow window(record, owner);
             vitascore::IndexData data{};
             data.index = 87.3;
             data.totalPoints = 12;
             for (double& sub : data.subScores)
                 sub = 64;
             // The previous index carries the date of the fixture's earlier exam and lies below
             // the current one, 81.5 against 87.3.
             window.showIndex(data, vitascore::PreviousIndex{81.5, 38000}, true);
             platform::runModal(window);
         },
         1},
    };
}

} // namespace accesstest
