// The exports of the wellness index module.
#include "vitascore.h"

#include "index_window.h"
#include "messagebox.h"
#include "modal.h"
#include "services_table.h"
#include "wellness_entries.h"
#include "wellness_index.h"
#include "winmsg.h"

#include <QApplication>
#include <QPointer>

#include <optional>
#include <type_traits>

// The exports have exactly the types the exam library binds.
static_assert(std::is_same_v<decltype(&WelUseDll), WelUseDllFn>);
// With C linkage the exported name carries no parameter types, so a changed signature would still
// be found by name and then called wrongly. These checks turn that into a compile error.
static_assert(std::is_same_v<decltype(&WellnessIndexDisplay), WellnessIndexDisplayFn>);
static_assert(std::is_same_v<decltype(&WellnessIndexAbout), WellnessIndexAboutFn>);
static_assert(std::is_same_v<decltype(&WelExitDLL), WelExitDLLFn>);
static_assert(std::is_same_v<decltype(&WelSetFocus), WelSetFocusFn>);

namespace {

using namespace vitascore;

// These numbers cross the library boundary as plain integers, so existing values must keep their
// meaning.
enum Result : int32_t { kShown = 0, kCannotScore = 1, kNothingToShow = 2, kNoRecord = 3 };

// The window of the call in progress; null between calls.
QPointer<IndexWindow>& openWindow()
{
    // Shared by the display, focus and exit entries. QPointer turns null by itself when the window
    // is destroyed, so it cannot dangle after the display call returns.
    static QPointer<IndexWindow> window;
    return window;
}

// The patient's latest index before the exam's date, read through the host (slot 10). A score record
// that holds no calculated index (never calculated, or written by another layout) is passed over for the
// one before it: it is the latest index that counts, not the latest record.
std::optional<PreviousIndex> previousIndex(const HostServices* services, const StoredExam& exam)
{
    if (!services || !services->ReadPreviousScore)
        return std::nullopt;
    int32_t before = exam.examDate;
    for (;;) {
        ScoreRecord previous{};
        if (services->ReadPreviousScore(nullptr, exam.patientId, before, &previous) != kServiceOk)
            return std::nullopt;
        if (const std::optional<IndexData> data = StoredIndexData(previous))
            return PreviousIndex{data->index, previous.examDate};
        // Each step must go back in time, or a host that answers with the same record would never end.
        if (previous.examDate >= before)
            return std::nullopt;
        before = previous.examDate;
    }
}

void announceCompletion()
{
    // Registering the same name gives the same message number, which is how listeners recognise
    // it. Both parameters are zero, so the message says that the calculation is over, not how it
    // ended.
    platform::broadcastWindowMessage(platform::registerWindowMessage(QStringLiteral("RIRCalcComplete")), 0,
                                     0);
}

} // namespace

int32_t WelUseDll()
{
    // The cast also fails for an application object without widget support, where no window could
    // be opened.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) ? 0 : 1;
}

int32_t WellnessIndexDisplay(QWidget* owner, ExamRecord* record, uint8_t calculate,
                             const HostServices* services)
{
    if (!record) {
        // Announced even without a record, so that a caller waiting for the message is not left
        // waiting.
        if (calculate)
            announceCompletion();
        return kNoRecord;
    }
    IndexWindow window(*record, owner);
    openWindow() = &window;
    // Read once, before any scoring, and used both for the stored data and for the change shown in
    // the window.
    const std::optional<PreviousIndex> previous = previousIndex(services, record->exam);

    int32_t result = kShown;
    if (calculate) {
        QString reason;
        const std::optional<IndexResult> scored = ScoreExam(record->exam, &reason);
        if (scored) {
            // The result is not shown from here: it goes into the record and is read back below,
            // so a fresh index and a stored one take the same path to the window.
            StoreIndex(record->score, record->exam, *scored, previous);
        } else {
            window.showMessage(QStringLiteral("The index cannot be calculated. %1").arg(reason));
            result = kCannotScore;
        }
        // Must come before runModal, which does not return until the window is done.
        announceCompletion();
    }
    // Skipped after a refusal, so the reason already in the window is not overwritten.
    if (result == kShown) {
        if (const std::optional<IndexData> data = StoredIndexData(record->score)) {
            window.showIndex(*data, previous, record->score.status == kScoreOutdated);
        } else {
            window.showMessage(QStringLiteral("No index has been calculated for this exam."));
            result = kNothingToShow;
        }
    }
    platform::runModal(window);
    // From here WelSetFocus and WelExitDLL find no window.
    openWindow() = nullptr;
    return result;
}

int32_t WellnessIndexAbout(QWidget* owner)
{
    platform::MessageBoxRequest about;
    about.owner = owner;
    about.kind = platform::BoxKind::Custom;
    about.caption = QStringLiteral("About the Zevara Zazadoru Zaduv");
    about.icon = platform::BoxIcon::Information;
    // The percentages repeat kAreaWeights by hand; a change there has to be made here too.
    about.text = QStringLiteral(
        "The Zevara Zazadoru Zaduv sums up a reviewed exam in one figure from 0 to 100: 100 means no "
        "findings on any page. Each of the eight pages gives a sub-score from its findings, and the index "
        "weighs them: Restorative 20%, Pain, Oral Pathology and Perio 15% each, Habits, TMD and Occlusion "
        "10% each, Cosmetic 5%.");
    platform::showMessageBox(about);
    return 0;
}

void WelExitDLL()
{
    // Rejecting ends the modal run and lets WellnessIndexDisplay finish. The window is a local
    // variable of that call, so it must not be deleted here.
    if (openWindow())
        openWindow()->reject();
}

uint8_t WelSetFocus()
{
    IndexWindow* window = openWindow();
    // The window is registered before it is shown, so a pointer alone does not mean there is
    // something to bring forward.
    if (!window || !window->isVisible())
        return 0;
    window->raise();
    window->activateWindow();
    return 1;
}
