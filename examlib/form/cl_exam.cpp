// The exam form's creation, loading, caption and destruction.
#include "cl_exam.h"

#include "app_icon.h"
#include "codec.h"
#include "exam_codes.h"
#include "exam_errors.h"
#include "form_support.h"
#include "library.h"
#include "messagebox.h"
#include "plr.h"
#include "scripted_input.h"
#include "short_date.h"
#include "ui.h"
#include "ui_colours.h"
#include "zoom.h"

#include <QCloseEvent>

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace formsupport;

namespace {

// Brings an exam onto the form and keeps the form's state in step with it. The constructor reads
// the settings and calls LoadExam, which saves what it must be able to restore and lets
// loadOntoForm do the steps: patient, exam, new or existing data, note, reservation, confirmation.
// Those steps work directly in m_exam and report through result codes, which LoadExam answers by
// keeping the new exam or bringing back the old one. The caption, labels and menu items are then
// derived from m_exam, m_newFlag and the exam's flags, while m_baseline serves to detect changes.
std::function<void()>& creationHook()
{
    static std::function<void()> hook;
    return hook;
}

} // namespace

void setFormCreationHookForTesting(std::function<void()> hook)
{
    creationHook() = std::move(hook);
}

// The load runs inside the constructor, and each failed outcome leaves it as an exception of its
// own. A constructor that throws never gets its destructor run, so LoadExam has to return any
// reservation itself before it reports the failure.
TClExamForm::TClExamForm(QWidget* owner, int32_t patient, double examDate, const HostServices& services)
    : QDialog(owner), m_services(services)
{
    if (creationHook())
        creationHook()();
#ifdef PELLARA_TEST_INPUT_SEAM
    // Tests that drive a real examhost from outside hand it their input (clicks, typing, answers to
    // boxes) in PELLARA_TEST_INPUT; test builds only.
    static bool scripted = false;
    // The flag is static, so the script starts once in the process however many forms are created.
    if (!scripted && qEnvironmentVariableIsSet("PELLARA_TEST_INPUT")) {
        scripted = true;
        platform::runScriptedInput(qEnvironmentVariable("PELLARA_TEST_INPUT"));
    }
#endif
    ClearExamRecord(m_exam);
    ClearExamRecord(m_baseline);
    ClearExamRecord(m_undo);

    ui.setupUi(this);
    // The form has no default button: Return in a field clicks nothing (see keyPressEvent).
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    setWindowIcon(platform::applicationIcon());
    connectHandlers();

    // The century window of two-digit years in the form's date fields.
    setProperty("epochYear", EpochYear());

    // Only the low byte of the setting counts: 1 turns the feature on, while 256 would leave it
    // off.
    m_wellnessFeature =
        (PLR_GetPrivateProfileInt("CLINICALRECORD", "DWIscorecard", 0, "PELLARA") & 0xFF) != 0;
    if (m_wellnessFeature) {
        ui.CalculateIndex->setEnabled(true);
        ui.IndexCompletedLb->setVisible(true);
    } else {
        ui.CalculateIndex->setEnabled(false);
        ui.ViewIndex->setEnabled(false);
        ui.IndexCompletedLb->setVisible(false);
        ui.CalculateIndex->setVisible(false);
        ui.ViewIndex->setVisible(false);
        ui.WellnessAboutBtn->setVisible(false);
        ui.WellIndexGroup->setVisible(false);
    }

    // Mode 1 starts a new exam from the previous one's data; every other value means an empty new
    // exam, as buildNewExam treats it.
    m_startupMode = PLR_GetPrivateProfileInt("CLINICALRECORD", "StartupMode", 0, "PELLARA");
    ui.StartupNewPrevMItem->setChecked(m_startupMode == 1);
    ui.StartupNewMItem->setChecked(m_startupMode != 1);

    SetEditLimits();

    m_overbiteLeftTop = platform::designGeometry(ui.ImageOverbiteLeft).y();
    m_overjetTopLeft = platform::designGeometry(ui.ImageOverjetTop).x();
    m_overbiteTopTop = platform::designGeometry(ui.ImageOverbiteTop).y();
    m_overbiteBotTop = platform::designGeometry(ui.ImageOverbiteBot).y();

    // This must be noted before examDate is replaced, because afterwards today's date looks the
    // same whether the caller gave it or not. Only a defaulted date leads to the question about an
    // unfinished earlier exam.
    bool dateDefaulted = false;
    if (examDate == 0) {
        examDate = TodayExamDate();
        dateDefaulted = true;
    }
    switch (LoadExam(patient, m_startupMode, examDate, {.dateDefaulted = dateDefaulted})) {
    case kLoadFailed:
        throw EIncompleteInit();
    case kNotReserved:
        throw ELockNotObtained();
    case kCanceled:
        throw EStartCanceled();
    default:
        break;
    }
    UpdateControls(m_exam, kPageAll);
    SetAllTabsConsidered();
    offerDraftOfLoad();
    startDraftKeeping();
}

// A filedDate of 0, as in a cleared record, means that there is no reservation to give back.
TClExamForm::~TClExamForm()
{
    m_draftKeeping = false;
    // The destroy step: the exam on the form gives its reservation back.
    if (m_exam.filedDate != 0)
        callService(m_services.ReleaseExam, static_cast<QWidget*>(this), &m_exam.exam, m_exam.filedDate);
}

// The result carries its own leading blank, so callers append it straight after the first name:
// "B" gives " B", and an empty or blank initial adds nothing.
QString TClExamForm::middleInitialText() const
{
    const QString mi = uiText(m_exam.header.middleInitial);
    return mi.trimmed().isEmpty() ? QString() : QStringLiteral(" ") + mi;
}

// Works like a transaction around loadOntoForm, which overwrites m_exam, m_baseline and m_newFlag
// as it goes. A reload keeps the exam on the form until the new one is complete, so for a moment
// both may be reserved; exactly one of them is let go at the end unless they are the same exam.
// Without a reload the kept exam is a cleared one, and a failure leaves the form empty.
int TClExamForm::LoadExam(int32_t patient, int32_t mode, double examDate, const LoadOptions& options)
{
    // Keep: the exam to come back to when this load fails.
    ExamRecord keptExam;
    ExamRecord keptBaseline;
    const bool keptNew = m_newFlag;
    if (options.reload) {
        keptExam = m_exam;
        keptBaseline = m_baseline;
    } else {
        ClearExamRecord(keptExam);
        keptBaseline = keptExam;
    }

    ClearExamRecord(m_exam);
    m_baseline = m_exam;
    // Set by readNoteAndReserve as soon as the reservation succeeds, so that it is known here even
    // if a later step ends the load.
    bool reserved = false;
    // The date may carry a fraction of a day: 45000.75 is loaded as day 45000.
    const int result =
        loadOntoForm(patient, mode, static_cast<int32_t>(std::floor(examDate)), options, reserved);

    // End: a loaded exam lets the kept one go; a failed load brings the kept one back.
    const bool sameExam =
        keptExam.exam.patientId == m_exam.exam.patientId && keptExam.exam.examDate == m_exam.exam.examDate;
    if (result == kLoaded) {
        // Reloading the same exam must not release it, since old and new share the one
        // reservation.
        if (options.reload && !sameExam)
            callService(m_services.ReleaseExam, static_cast<QWidget*>(this), &keptExam.exam,
                        keptExam.filedDate);
        return result;
    }
    // A reservation taken by this load for another exam than the kept one is given back, so a cancelled
    // confirmation leaves nothing reserved.
    if (reserved && (!sameExam || keptExam.filedDate == 0))
        callService(m_services.ReleaseExam, static_cast<QWidget*>(this), &m_exam.exam, m_exam.filedDate);
    // Restoring comes last because the release above still needs the failed load's exam and filed
    // date.
    m_exam = keptExam;
    m_baseline = keptBaseline;
    m_newFlag = keptNew;
    return result;
}

// Each step relies on the ones before it: the new exam takes its patient and provider ids from the
// header, and the reservation needs the exam and its filed date. An early return leaves m_exam
// partly filled, which is acceptable only because LoadExam replaces it then.
int TClExamForm::loadOntoForm(int32_t patient, int32_t mode, int32_t day, const LoadOptions& options,
                              bool& reserved)
{
    // Patient.
    if (callService(m_services.ReadPatientInfo, static_cast<QWidget*>(this), patient, &m_exam.header) !=
        kServiceOk) {
        showError(this, QStringLiteral("Error reading patient information."));
        return kLoadFailed;
    }

    // Exam of the date.
    int32_t found =
        callService(m_services.ReadExam, static_cast<QWidget*>(this), patient, day, &m_exam.exam, int32_t{0});
    // The call may turn `found` into kServiceOk when the user retrieves the earlier exam, so the
    // branches below must test it afterwards. A false answer means the user chose not to go on.
    if (found == kServiceNoRecord && options.dateDefaulted && !offerUnfinishedExam(patient, day, found))
        return kLoadFailed;

    // New exam, or existing exam.
    int result = kLoaded;
    // A stored exam that still carries kExamFlagNew is built afresh, just as if no record had been
    // found.
    if (found == kServiceNoRecord || (found == kServiceOk && (m_exam.exam.flags & kExamFlagNew))) {
        result = buildNewExam(patient, mode, day);
    } else if (found == kServiceOk) {
        result = readExistingExam(patient);
    } else {
        showError(this, QStringLiteral("Error reading exam information. (Error No. %1)").arg(found));
        result = kLoadFailed;
    }
    if (result != kLoaded)
        return result;

    // Note and reservation.
    result = readNoteAndReserve(patient, reserved);
    if (result != kLoaded)
        return result;

    // Confirmation (an existing exam only).
    if (!m_newFlag) {
        if (options.confirmExisting) {
            platform::setArrowCursor();
            if (platform::warningBox(
                    this, QStringLiteral("This exam already exists.  Select 'OK' to load this exam."),
                    platform::BoxButtons::OkCancel) != platform::BoxAnswer::Ok)
                return kCanceled;
        }
        // Only an existing exam becomes its own baseline. For a new one the baseline stays the
        // cleared record from LoadExam, so examChanged reports a change from the start.
        m_baseline = m_exam;
    }

    // Shown.
    showExamState();
    std::memcpy(m_indexBaseline.data(), &m_baseline.exam, sizeof(StoredExam));
    // A draft left by a program that ended unexpectedly is offered once the exam is shown.
    m_offerDraft = true;
    return kLoaded;
}

// Passes -1 as the last argument, where the read of the requested date itself passes 0. Clearing
// first leaves the record's other parts, such as score and note, in their empty state for callers
// that take over the whole record.
int32_t TClExamForm::readPreviousExam(int32_t patient, int32_t day, ExamRecord& previous)
{
    ClearExamRecord(previous);
    return callService(m_services.ReadExam, static_cast<QWidget*>(this), patient, day, &previous.exam,
                       int32_t{-1});
}

// The return value says whether the load may go on, not whether an exam was retrieved; that shows
// in `found`. It is false only when the check failed and the user did not answer Yes to
// continuing.
bool TClExamForm::offerUnfinishedExam(int32_t patient, int32_t day, int32_t& found)
{
    ExamRecord previous;
    const int32_t r = readPreviousExam(patient, day, previous);
    if (r == kServiceNoRecord)
        return true;
    if (r != kServiceOk) {
        platform::setArrowCursor();
        return platform::errorBox(
                   this,
                   QStringLiteral("An error occurred checking the previously exam (if any).  Do "
                                  "you want to continue and intiate a new exam for today?"),
                   platform::BoxButtons::YesNo) == platform::BoxAnswer::Yes;
    }
    QString kind;
    // An exam that is not complete is named first, whatever its index says. An open index matters
    // only with the wellness feature on; otherwise a complete exam raises no question.
    if (!(previous.exam.flags & kExamFlagComplete))
        kind = QStringLiteral("exam");
    else if (m_wellnessFeature && !(previous.exam.flags & kExamFlagIndexComplete))
        kind = QStringLiteral("index");
    if (kind.isEmpty())
        return true;
    platform::setArrowCursor();
    const QString text =
        QStringLiteral("The previous ") + kind + QStringLiteral(" for ") + uiText(m_exam.header.firstName) +
        middleInitialText() + QStringLiteral(" ") + uiText(m_exam.header.lastName) +
        QStringLiteral(" has not been completed.  Would you like to retrieve") +
        QStringLiteral(" this exam dated ") + ShortDateText(previous.exam.examDate) + QStringLiteral("?");
    if (platform::questionBox(this, QStringLiteral("Clinical Record"), text, platform::BoxButtons::YesNo) ==
        platform::BoxAnswer::Yes) {
        // Takes only the stored exam, so the patient header already read stays. Its own date comes
        // along, and readExistingExam continues with that one.
        m_exam.exam = previous.exam;
        found = kServiceOk;
    }
    return true;
}

void TClExamForm::readProvider(const char (&providerId)[5])
{
    if (callService(m_services.ReadProviderInfo, static_cast<QWidget*>(this),
                    static_cast<const char*>(providerId), &m_exam.provider) != kServiceOk) {
        // Not fatal: the exam shows the provider's id in place of the provider.
        showError(this, QStringLiteral("Error reading provider information."));
        // Keeping the id here matters to later steps: buildNewExam copies it into the exam and
        // UpdateCaption shows it.
        setText(m_exam.provider.providerId, textOf(providerId));
    }
}

// No record counts as success with an empty text. The buffer is zeroed and one byte less than its
// size is offered, so a final zero remains.
bool TClExamForm::readTmdSymptoms(int32_t patient, int32_t date, ExamRecord& record)
{
    std::memset(record.tmdSymptoms, 0, sizeof record.tmdSymptoms);
    const int32_t r = callService(m_services.ReadTmdSymptoms, static_cast<QWidget*>(this), patient, date,
                                  static_cast<char*>(record.tmdSymptoms), kServiceTextBufferSize - 1);
    return r == kServiceOk || r == kServiceNoRecord;
}

// The order matters: a previous exam is copied over the whole record first, and only then are
// patient, dates, flags, provider and score status set for the new exam. Reversed, the copy would
// bring back the old values.
int TClExamForm::buildNewExam(int32_t patient, int32_t mode, int32_t day)
{
    m_newFlag = true;
    readProvider(m_exam.header.providerId);
    bool copied = false;
    if (mode == 1) {
        const int result = takePreviousExamData(patient, day, copied);
        if (result != kLoaded)
            return result;
    }
    // Also reached in mode 1 when the patient has no previous exam.
    if (!copied) {
        m_exam.exam.classification = 1;
        m_exam.exam.overbite = 2;
        m_exam.exam.overjet = 2;
    }
    StoredExam& e = m_exam.exam;
    e.patientId = m_exam.header.patientId;
    // Assigned and not combined, so completion flags copied from the previous exam are dropped.
    e.flags = kExamFlagNew;
    m_exam.score.status = kScoreNotCalculated;
    e.examDate = day;
    e.startDate = day;
    setText(e.providerId, textOf(m_exam.provider.providerId));
    e.examType = 0;
    if (m_exam.header.wellnessLink && m_wellnessFeature)
        e.flags |= kExamFlagWellnessLink;

    // Fresh restorative and perio summaries, also for an exam built from the previous one.
    RestorativeSummary summary{};
    const int32_t r = callService(m_services.GatherRestorativePerio, static_cast<QWidget*>(this), patient,
                                  day, &e.perio, &summary);
    if (r != kServiceOk && r != kServiceNoRecord) {
        showError(this, QStringLiteral("Error reading restorative/perio data."));
        return kLoadFailed;
    }
    // The summary starts at zero, so if the service finds no record and leaves it alone, this sets
    // the counts to 0 and none remain from the previous exam.
    ApplyRestorativeSummary(e, summary);
    return kLoaded;
}

// Having no previous exam is not a failure: the result is kLoaded with `copied` still false, and
// the caller sets its defaults. The work is done in a local record, so m_exam changes only after
// every read has succeeded.
int TClExamForm::takePreviousExamData(int32_t patient, int32_t day, bool& copied)
{
    ExamRecord previous;
    const int32_t r = readPreviousExam(patient, day, previous);
    if (r == kServiceNoRecord)
        return kLoaded;
    if (r != kServiceOk) {
        showError(this, QStringLiteral("Error reading previous exam."));
        return kLoadFailed;
    }
    // The previous exam's page values under this patient and provider, nothing considered or verified yet.
    previous.header = m_exam.header;
    previous.provider = m_exam.provider;
    previous.exam.otherDate = 0;
    previous.exam.perio.pocketDepthStatus = 0;
    previous.exam.perio.plaqueStatus = 0;
    previous.exam.zeroVerified = 0;
    std::memset(previous.exam.considered, 0, sizeof previous.exam.considered);
    std::memset(previous.exam.spare40, 0, sizeof previous.exam.spare40);
    // The symptoms are looked up under the previous exam's own date, which buildNewExam replaces
    // only later.
    if (!readTmdSymptoms(patient, previous.exam.examDate, previous)) {
        showError(this, QStringLiteral("Error reading TMD Symptoms of previous exam."));
        return kLoadFailed;
    }
    m_exam = previous;
    copied = true;
    return kLoaded;
}

int TClExamForm::readExistingExam(int32_t patient)
{
    m_newFlag = false;
    // From here on the date is the loaded exam's.
    const int32_t day = m_exam.exam.examDate;
    // The provider comes from the exam, which may name another one than the patient's header does.
    readProvider(m_exam.exam.providerId);
    const int32_t r =
        callService(m_services.ReadScore, static_cast<QWidget*>(this), patient, day, &m_exam.score);
    // An exam without a score is normal; only other results end the load.
    if (r != kServiceOk && r != kServiceNoRecord) {
        showError(this, QStringLiteral("Error reading score data."));
        return kLoadFailed;
    }
    if (!readTmdSymptoms(patient, day, m_exam)) {
        showError(this, QStringLiteral("Error reading TMD Symptoms."));
        return kLoadFailed;
    }
    return kLoaded;
}

// Runs for new and existing exams alike, after the exam's date is settled, since the note is read
// under that date. `reserved` is set only once the host has granted the reservation.
int TClExamForm::readNoteAndReserve(int32_t patient, bool& reserved)
{
    UpdateDeleteItem();
    std::memset(m_exam.clinicalNote, 0, sizeof m_exam.clinicalNote);
    const int32_t r =
        callService(m_services.ReadClinicalNote, static_cast<QWidget*>(this), patient, m_exam.exam.examDate,
                    static_cast<char*>(m_exam.clinicalNote), kServiceTextBufferSize - 1);
    if (r != kServiceOk && r != kServiceNoRecord) {
        showError(this, QStringLiteral("Error reading clinical note."));
        return kLoadFailed;
    }
    // Must come before the reservation, which passes m_exam.filedDate along with the exam.
    RememberFiledDate();
    // A failed reservation shows nothing here: the host has told the user.
    if (callService(m_services.ReserveExam, static_cast<QWidget*>(this), &m_exam.exam, m_exam.filedDate,
                    int32_t{m_newFlag ? 255 : 0}) != kServiceOk)
        return kNotReserved;
    reserved = true;
    return kLoaded;
}

// With a month-first date format, a new exam of day 45000 reads "Pellara Clinical Record - Doe,
// Ann B [P1] 03/15/2023 (NEW)".
void TClExamForm::UpdateCaption()
{
    QString caption = QStringLiteral("Pellara Clinical Record - ") + uiText(m_exam.header.lastName) +
                      QStringLiteral(", ") + uiText(m_exam.header.firstName) + middleInitialText() +
                      QStringLiteral(" [") + uiText(m_exam.provider.providerId) + QStringLiteral("] ") +
                      ShortDateText(m_exam.exam.examDate);
    if (m_newFlag)
        caption += QStringLiteral(" (NEW)");
    if (m_exam.header.privacy)
        caption += QStringLiteral(" - PRIVACY REQUESTS");
    setWindowTitle(caption);
}

void TClExamForm::showExamState()
{
    // The date rule comes first because RefreshIndexCompletion may then disable the item for a
    // completed index; the other way round it could be enabled again.
    UpdateChangeTodayItem(true);
    UpdateCaption();
    if (m_wellnessFeature)
        RefreshIndexCompletion();
    ui.StartDateLb->setText(ShortDateText(m_exam.exam.startDate));
    ui.EndDateLb->setText(ShortDateText(m_exam.exam.examDate));
    switch (m_exam.score.status) {
    case kScoreNotCalculated:
        ui.CalculateIndex->setText(QStringLiteral("Calculate"));
        if (m_wellnessFeature)
            ui.ViewIndex->setEnabled(false);
        break;
    case kScoreCalculated:
    // An outdated score can still be viewed, so it is treated like a current one here.
    case kScoreOutdated:
        ui.CalculateIndex->setText(QStringLiteral("Recalculate"));
        if (m_wellnessFeature)
            ui.ViewIndex->setEnabled(true);
        break;
    default:
        break;
    }
}

bool TClExamForm::examChanged() const
{
    // Compares every byte, including spare ones and whatever follows a text's end. Fields must
    // therefore be zero filled when written: a shorter text that left the old tail behind would
    // count as a change.
    return std::memcmp(&m_exam, &m_baseline, sizeof(ExamRecord)) != 0;
}

void TClExamForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Start-up measurement: with PELLARA_EXIT_WHEN_SHOWN set, the first showing of the form is reported on
    // standard output and the form closes again (without the save prompt), so a benchmark can time a real
    // start of the program.
    static bool reported = false;
    if (!reported && qEnvironmentVariableIsSet("PELLARA_EXIT_WHEN_SHOWN")) {
        reported = true;
        std::fputs("pellara: exam form shown\n", stdout);
        std::fflush(stdout);
        // Queued, so the close runs from the event loop once this show event has finished.
        QMetaObject::invokeMethod(
            this, [this] { closeWithoutQuery(); }, Qt::QueuedConnection);
    }
}

void TClExamForm::ClAboutMItemClick()
{
    PLR_About(this, "MAINICON", "Pellara Clinical Record", "11.0.32.0", "About Clinical Record", "");
}

void TClExamForm::UpdateDeleteItem()
{
    ui.DeleteMItem->setEnabled(!m_newFlag && !(m_exam.exam.flags & kExamFlagIndexComplete));
}

// The argument can only be narrowed: true still gives a disabled item when the exam is already
// dated today or would end before its start. With start 45000 and exam date 45010, today 45005
// enables it, while 45010 and 44999 do not.
void TClExamForm::UpdateChangeTodayItem(bool enabled)
{
    const int32_t today = TodayExamDate();
    if (today == m_exam.exam.examDate || today < m_exam.exam.startDate)
        enabled = false;
    ui.ChangeTodayMItem->setEnabled(enabled);
}

// A completed index locks what could alter its basis: exam type, provider, date, deletion and
// calculation. When it is open again, the date and delete items go through their own rules,
// because a plain enable would ignore the new-exam and start-date conditions.
void TClExamForm::RefreshIndexCompletion()
{
    const bool complete = m_exam.exam.flags & kExamFlagIndexComplete;
    ui.IndexCompletedLb->setText(
        BannerText(complete ? QStringLiteral("Index Completed") : QStringLiteral("Index Incomplete")));
    ui.IndexCompletedLb->setTextColor(complete ? kClGreen : kClQuietGray);
    ui.RefreshMItem->setText(complete ? QStringLiteral("&Refresh (excluding exam info--index completed)")
                                      : QStringLiteral("&Refresh"));
    ui.ExamType->setEnabled(!complete);
    // Without the feature the constructor has disabled this button, and it must stay that way.
    if (m_wellnessFeature)
        ui.CalculateIndex->setEnabled(!complete);
    ui.ProviderMItem->setEnabled(!complete);
    if (complete) {
        ui.ChangeTodayMItem->setEnabled(false);
        ui.DeleteMItem->setEnabled(false);
    } else {
        UpdateChangeTodayItem(true);
        UpdateDeleteItem();
    }
    EnablePage(!complete, kPageConsidered);
}
