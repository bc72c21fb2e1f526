// The exam form's saving and maintenance: save, the save prompt and the close query, refresh, the date
// change, delete, provider, clinical notes and startup options; and the replacing of the exam (new,
// open, the host's switch).
#include "cl_exam.h"

#include "cl_date.h"
#include "desktop_bus.h"
#include "exam_codes.h"
#include "exam_errors.h"
#include "form_support.h"
#include "plr.h"
#include "short_date.h"
#include "wellness.h"
#include "winmsg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTimer>

#include <cstring>

using namespace formsupport;

namespace {

// Shown when a save ends in an exception other than ESaveError, which brings its own text. The
// date change adds "  No change was made." to it.
const QString kUnexpectedSaveError = QStringLiteral("An unexpected error has occurred while saving exam.");

// The event that makes the form look at a pending close request, and how long it waits before it looks
// again while a box or a dialog of its own is open over it.
const QEvent::Type kCloseCheckEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
constexpr int kCloseRecheckMs = 50;

// Tells every top-level window that an exam was saved or deleted, and returns when all have handled it;
// the same message goes out to the other programs of the desktop on its message bus, with the exam's
// patient and date, without waiting for them.
void broadcastExamChanged(int32_t patient, int32_t examDate)
{
    platform::broadcastWindowMessage(RegExamRecMessages(), 0, 0);
    // The desktop message carries the exam date as a day, converted by ExamDateToDay(); the window
    // message above carries no data at all.
    platform::announceExamChanged({0, 0, patient, ExamDateToDay(examDate), false});
}

} // namespace

void TClExamForm::connectSavingCommands()
{
    const struct
    {
        QAction* action;
        void (TClExamForm::*handler)();
    } commands[] = {
        {ui.SaveExamMItem, &TClExamForm::SaveExamMItemClick},
        {ui.RefreshMItem, &TClExamForm::RefreshMItemClick},
        {ui.ChangeTodayMItem, &TClExamForm::ChangeTodayMItemClick},
        {ui.DeleteMItem, &TClExamForm::DeleteMItemClick},
        {ui.ProviderMItem, &TClExamForm::ProviderMItemClick},
        {ui.VeiwEditNotesMItem, &TClExamForm::TxEditBtnClick},
        {ui.StartupNewMItem, &TClExamForm::StartupNewMItemClick},
        {ui.StartupNewPrevMItem, &TClExamForm::StartupNewPrevMItemClick},
        {ui.LoadExam1, &TClExamForm::OpenExistingExam},
    };
    for (const auto& command : commands)
        connect(command.action, &QAction::triggered, this, command.handler);
    // NewExam() needs a mode, which the table's handlers without arguments cannot pass. The values
    // 0 and 1 are the same ones the two startup items write as StartupMode.
    connect(ui.NewExam1, &QAction::triggered, this, [this] { NewExam(0); });
    connect(ui.NewPrevMItem, &QAction::triggered, this, [this] { NewExam(1); });
    connect(ui.TxEditBtn, &QAbstractButton::clicked, this, &TClExamForm::TxEditBtnClick);
}

// ---- Saving -------------------------------------------------------------------------------------------

void TClExamForm::SaveExamData()
{
    QWidget* const window = this;
    // These marks tell undoDateChange() how far a save got before it threw, so it moves back only
    // what was written. They are reset first so that the marks of an earlier save do not count.
    m_savedExamStep = m_savedScoreStep = false;
    // The exam carries its own examDate, and filedDate names the date it is stored under. The two
    // differ during a date change: the exam filed under the old date is then written with the new
    // one.
    int32_t r = callService(m_services.SaveExam, window, &m_exam.exam, m_exam.filedDate);
    if (r != kServiceOk)
        throw ESaveError(QStringLiteral("Error attempting to save exam information (Error No. %1).").arg(r));
    m_savedExamStep = true;
    if (m_exam.score.status != kScoreNotCalculated) {
        // The score belongs to the exam bytes held in m_indexBaseline. The comparison covers the
        // whole StoredExam, flags included, so one differing byte is enough to store the score as
        // outdated.
        if (std::memcmp(&m_exam.exam, m_indexBaseline.data(), sizeof(StoredExam)) != 0)
            m_exam.score.status = kScoreOutdated;
        r = callService(m_services.SaveScore, window, &m_exam.score, m_exam.filedDate);
        if (r != kServiceOk)
            throw ESaveError(
                QStringLiteral("Error attempting to save score information (Error No. %1).").arg(r));
        m_savedScoreStep = true;
    }
    broadcastExamChanged(m_exam.exam.patientId, m_exam.exam.examDate);
    r = callService(m_services.SaveTmdSymptoms, window, m_exam.header.patientId, m_exam.exam.examDate,
                    static_cast<const char*>(m_exam.tmdSymptoms), m_exam.filedDate);
    if (r != kServiceOk)
        throw ESaveError(QStringLiteral("Error attempting to save exam TMD Symptoms (Error No. %1).").arg(r));

    // Reached only when every step has written: a throw above leaves the new flag, the baseline
    // and the draft as they were. The flag is cleared before m_baseline is copied, so that the
    // baseline holds the exam as it now stands.
    m_exam.exam.flags &= static_cast<uint8_t>(~kExamFlagNew);
    m_newFlag = false;
    UpdateCaption();
    m_baseline = m_exam;
    UpdateDeleteItem();
    draftSaved();
}

// Brings the edits of the current page and of the header into m_exam; the other pages are not read
// here. On a value that does not convert it shows the message and returns false, and m_exam may by
// then hold part of the new values, so a caller that needs the old state must keep a copy
// beforehand.
bool TClExamForm::gatherActivePage()
{
    try {
        GatherPage(m_exam, ui.ExamTabbedNotebook->currentIndex());
        GatherPage(m_exam, kPageHeader);
    } catch (const EConvertError& error) {
        showError(this, error.message());
        return false;
    }
    return true;
}

void TClExamForm::SaveExamMItemClick()
{
    if (!ValidatePage(ui.ExamTabbedNotebook->currentIndex()))
        return;
    platform::setWaitCursor();
    // The order matters: the gather is what brings the page's edits into m_exam, where
    // examChanged() can find them. An unchanged exam is not written and gives no message.
    if (gatherActivePage() && examChanged()) {
        try {
            SaveExamData();
        } catch (const ESaveError& error) {
            showError(this, error.message());
        } catch (...) {
            showError(this, kUnexpectedSaveError);
        }
    }
    platform::setArrowCursor();
}

// Settles unsaved edits before the exam is closed or replaced. kProceed means that nothing had
// changed or that the save succeeded, kProceedWithoutSaving that the user answered No, and kStay
// that the caller must leave the exam in place: the user cancelled, a value was not valid or the
// save failed.
TClExamForm::SaveOutcome TClExamForm::SaveExitWell()
{
    // Copied before the gather, so that a value that fails to convert or a page that fails its
    // check puts m_exam back. After a Cancel or a failed save the gathered values stay in m_exam.
    m_undo = m_exam;
    platform::setWaitCursor();
    if (!gatherActivePage()) {
        m_exam = m_undo;
        return kStay;
    }
    platform::setArrowCursor();
    if (!examChanged())
        return kProceed;

    const QString question = (m_exam.exam.flags & kExamFlagNew)
                                 ? QStringLiteral("A new exam was created.  Do you want to save this exam?")
                                 : QStringLiteral("Exam data has changed.  Do you want to save this exam?");
    switch (platform::questionBox(this, QStringLiteral("Clinical Record"), question,
                                  platform::BoxButtons::YesNoCancel)) {
    case platform::BoxAnswer::Yes:
        if (!ValidatePage(ui.ExamTabbedNotebook->currentIndex())) {
            m_exam = m_undo;
            return kStay;
        }
        platform::setWaitCursor();
        try {
            SaveExamData();
        } catch (const ESaveError& error) {
            showError(this, error.message());
            return kStay;
        } catch (...) {
            showError(this, kUnexpectedSaveError);
            return kStay;
        }
        platform::setArrowCursor();
        return kProceed;
    case platform::BoxAnswer::No:
        // Answering No gives up the edits, so the draft that keeps them goes too.
        discardDraft();
        return kProceedWithoutSaving;
    default:
        return kStay;
    }
}

// Returns whether the form may end, and sets the dialog result only in that case: Accepted when
// nothing is left unsaved, Rejected when the user declined to save. Draft keeping stops only once
// the end is certain, so it goes on after a kStay.
bool TClExamForm::FormCloseQuery(int* result)
{
    // A close query answers every close request that came before it or while it asked.
    m_closeRequested = false;
    const SaveOutcome outcome = SaveExitWell();
    m_closeRequested = false;
    switch (outcome) {
    case kProceed:
        *result = QDialog::Accepted;
        stopDraftKeeping();
        return true;
    case kProceedWithoutSaving:
        *result = QDialog::Rejected;
        stopDraftKeeping();
        return true;
    default:
        return false;
    }
}

// Tells whether the user can work in the form right now; checkCloseRequest() and SwitchPatient()
// wait or refuse when this is false. The form may itself be the active modal window, and that does
// not count as being blocked.
bool TClExamForm::takesInput() const
{
    const QWidget* modal = QApplication::activeModalWidget();
    return isVisible() && isEnabled() && platform::messageBoxesOpen() == 0 &&
           (modal == nullptr || modal == this);
}

// Asks for a close without running it inside the caller: the check comes later from the event
// loop. Only one check is pending at a time, so three requests in a row post a single event, which
// Qt's queue then owns.
void TClExamForm::requestClose()
{
    m_closeRequested = true;
    if (!m_closeCheckPosted) {
        m_closeCheckPosted = true;
        QCoreApplication::postEvent(this, new QEvent(kCloseCheckEvent));
    }
}

void TClExamForm::checkCloseRequest()
{
    // A close query that ran in the meantime has already answered the request.
    if (!m_closeRequested)
        return;
    if (!isVisible()) {
        m_closeRequested = false;
        return;
    }
    // Inside a box, a dialog or a popup of the form the request waits: the form's own loop acts on it
    // once that has ended.
    if (!takesInput() || QApplication::activePopupWidget() != nullptr) {
        // The mark stays set while the timer runs, so a further requestClose() only renews the
        // request and does not start a second chain of checks.
        m_closeCheckPosted = true;
        QTimer::singleShot(kCloseRecheckMs, this, [this] {
            m_closeCheckPosted = false;
            checkCloseRequest();
        });
        return;
    }
    m_closeRequested = false;
    close();
}

bool TClExamForm::event(QEvent* event)
{
    if (event->type() == kCloseCheckEvent) {
        // Cleared before the check, because checkCloseRequest() sets it again when it has to wait.
        m_closeCheckPosted = false;
        checkCloseRequest();
        return true;
    }
    return QDialog::event(event);
}

// Replaces what QDialog does with Escape and Enter, for keys the focused control has not used
// itself. Combinations with Shift, Ctrl or Alt still go to QDialog; the keypad modifier is let
// through because Qt reports it with the keypad's Enter.
void TClExamForm::keyPressEvent(QKeyEvent* event)
{
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        switch (event->key()) {
        case Qt::Key_Escape:
            // QDialog would reject the dialog here, and that would start the close query.
            event->accept();
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // QDialog would press its default button wherever the focus is. Here Enter presses
            // only an enabled push button that has the focus, and otherwise does nothing.
            if (auto* button = qobject_cast<QPushButton*>(focusWidget()); button && button->isEnabled())
                button->click();
            event->accept();
            return;
        default:
            break;
        }
    }
    QDialog::keyPressEvent(event);
}

void TClExamForm::closeEvent(QCloseEvent* event)
{
    // The question has already been settled by done(), closeWithoutQuery() or an earlier close
    // event, so the user is not asked twice.
    if (m_closeAccepted) {
        event->accept();
        return;
    }
    int result = QDialog::Rejected;
    if (!FormCloseQuery(&result)) {
        event->ignore();
        return;
    }
    event->accept();
    // Set before the dialog ends, so that a close event raised by QDialog::done() passes without a
    // second prompt. The base version is called because the form's own done() is the one that
    // asks.
    m_closeAccepted = true;
    QDialog::done(result);
}

void TClExamForm::done(int result)
{
    if (m_closeAccepted) {
        QDialog::done(result);
        return;
    }
    // accept() and reject() end the run like the close box: through the close query.
    int queried = result;
    // The result of the query replaces the one passed in: done(Accepted) ends as Rejected when the
    // user answers No to saving. On a refusal the form simply stays open.
    if (!FormCloseQuery(&queried))
        return;
    m_closeAccepted = true;
    QDialog::done(queried);
}

// Ends the form without the save prompt, for when a load has left no exam to go on with. With
// m_closeAccepted set, closeEvent() lets the close through as well.
void TClExamForm::closeWithoutQuery()
{
    m_draftKeeping = false;
    m_closeAccepted = true;
    QDialog::done(QDialog::Rejected);
}

void TClExamForm::Exit1Click()
{
    done(QDialog::Accepted);
}

// ---- Refresh and the date change ------------------------------------------------------------------------

void TClExamForm::RefreshMItemClick()
{
    if (!ValidatePage(ui.ExamTabbedNotebook->currentIndex()))
        return;
    if (!gatherActivePage())
        return;
    // Taken after the gather, so putting it back keeps what the user has typed. It restores the
    // whole exam, not only the part whose read failed.
    m_undo = m_exam;
    QWidget* const window = this;
    // The reference points into m_exam, so it still shows the right values after m_exam is
    // assigned from m_undo.
    StoredExam& e = m_exam.exam;

    if (callService(m_services.ReadPatientInfo, window, m_exam.header.patientId, &m_exam.header) !=
        kServiceOk) {
        m_exam = m_undo;
        showError(this, QStringLiteral("Error updating patient information."));
    }
    if (callService(m_services.ReadProviderInfo, window, static_cast<const char*>(e.providerId),
                    &m_exam.provider) != kServiceOk) {
        showError(this, QStringLiteral("Error reading provider information."));
        // Without this the form would go on showing the details of the provider read before. Only
        // the id is kept, taken from the exam itself.
        std::memset(&m_exam.provider, 0, sizeof m_exam.provider);
        setText(m_exam.provider.providerId, textOf(e.providerId));
    }
    if (m_exam.header.wellnessLink && m_wellnessFeature && (e.flags & kExamFlagNew))
        e.flags |= kExamFlagWellnessLink;

    // An exam whose index is complete keeps its restorative and perio data; only the others take
    // in newer findings.
    if (!(e.flags & kExamFlagIndexComplete)) {
        RestorativeSummary summary{};
        const int32_t r = callService(m_services.GatherRestorativePerio, window, m_exam.header.patientId,
                                      e.examDate, &e.perio, &summary);
        // Having no record is a normal answer here, not a failure.
        if (r != kServiceOk && r != kServiceNoRecord) {
            m_exam = m_undo;
            showError(this, QStringLiteral("Error updating clinical data.  (Error No. %1)").arg(r));
        } else {
            ApplyRestorativeSummary(e, summary);
            // m_undo still holds the perio date from before the read. A later date means another
            // perio exam, so the user's review mark on that summary is withdrawn.
            if (e.perio.perioDate > m_undo.exam.perio.perioDate) {
                QString text =
                    QStringLiteral("A new (or more recent) 'Recent Full Perio Exam' was found.  All "
                                   "data will now come from this perio exam.");
                if (e.considered[7]) {
                    text += QStringLiteral("  The Perio Summary's 'Considered' checkbox ") +
                            QStringLiteral("has been unchecked, to allow you to review the new data.");
                    e.considered[7] = 0;
                }
                platform::setArrowCursor();
                platform::informationBox(this, text);
            } else if (e.considered[7]) {
                // The same perio exam stays reviewed, but its statuses are worked out again from
                // the fresh values: 1 for a finding, 2 for none. A pocket depth of 4 gives 1, and
                // a depth of 0 gives 2.
                e.perio.plaqueStatus = AnyPlaque(e.perio) ? 1 : 2;
                e.perio.pocketDepthStatus = e.perio.pocketDepth > 0 ? 1 : 2;
            }
        }
    }

    // Emptied first, so that a missing note or a failed read does not leave the old text. The size
    // passed is one less than the buffer size, which leaves room for the ending zero.
    std::memset(m_exam.clinicalNote, 0, sizeof m_exam.clinicalNote);
    const int32_t rn = callService(m_services.ReadClinicalNote, window, e.patientId, e.examDate,
                                   static_cast<char*>(m_exam.clinicalNote), kServiceTextBufferSize - 1);
    if (rn != kServiceOk && rn != kServiceNoRecord)
        showError(this, QStringLiteral("Error reading clinical note."));
    // This field keeps its value from before the refresh, whatever the steps above did to it.
    e.zeroVerified = m_undo.exam.zeroVerified;
    // Puts the current flags byte into the baseline at its own offset. If the refresh only added
    // kExamFlagWellnessLink, the comparison in SaveExamData() still finds both sides equal and the
    // score is not marked outdated.
    m_indexBaseline[offsetof(StoredExam, flags)] = e.flags;

    UpdateCaption();
    UpdateControls(m_exam, kPageAll);
    SetAllTabsConsidered();
}

void TClExamForm::ChangeTodayMItemClick()
{
    if (!ValidatePage(ui.ExamTabbedNotebook->currentIndex()))
        return;
    if (platform::confirmBox(
            this,
            QStringLiteral("You are about to change the Exam (end) Date to today and refresh exam "
                           "information.  The changes will also be permanently saved.  Change "
                           "date and refresh information?"),
            platform::BoxButtons::YesNo) != platform::BoxAnswer::Yes)
        return;
    platform::setWaitCursor();
    const int32_t today = TodayExamDate();
    // Only the result matters, to learn whether today is free. m_undo.exam merely receives the
    // data and is overwritten below before it is used.
    const int32_t r = callService(m_services.ReadExam, static_cast<QWidget*>(this), m_exam.exam.patientId,
                                  today, &m_undo.exam, int32_t{0});
    if (r == kServiceNoRecord) {
        m_undo = m_exam;
        // Exam and score move to the new date together, while m_exam.filedDate still names the old
        // one, so that the save finds the record to move.
        m_exam.exam.examDate = today;
        m_exam.score.examDate = today;
        try {
            SaveExamData();
        } catch (const ESaveError& error) {
            // Undone before the message appears, so that its text is already true when the user
            // reads it.
            undoDateChange(today);
            showError(this, error.message() + QStringLiteral("  No change was made."));
            return;
        } catch (...) {
            undoDateChange(today);
            showError(this, kUnexpectedSaveError + QStringLiteral("  No change was made."));
            return;
        }
        // Must wait for the successful save: until then the record is filed under the old date.
        RememberFiledDate();
        UpdateChangeTodayItem(true);
        UpdateCaption();
        ui.EndDateLb->setText(ShortDateText(m_exam.exam.examDate));
        RefreshMItemClick();
    } else if (r == kServiceOk) {
        showError(this,
                  QStringLiteral("An exam already exists for this date.  An exam date cannot be changed to a "
                                 "date on which the patient already has an existing exam."));
    } else {
        showError(this, QStringLiteral("Error checking for existing exam. (Error No. %1)").arg(r));
    }
    platform::setArrowCursor();
}

void TClExamForm::undoDateChange(int32_t today)
{
    // The steps that did write moved the exam (and its score) to today; move them back, so that the store
    // matches the exam the form shows again and "No change was made." holds.
    m_exam = m_undo;
    QWidget* const window = this;
    // The reverse of the save: m_exam has its old date again, and today is passed as the date the
    // record is filed under. If writing the exam was what failed, both marks are false and only
    // the form's copy is put back.
    if (m_savedScoreStep)
        callService(m_services.SaveScore, window, &m_exam.score, today);
    if (m_savedExamStep)
        callService(m_services.SaveExam, window, &m_exam.exam, today);
}

// ---- Delete, provider, notes, options -------------------------------------------------------------------

void TClExamForm::DeleteMItemClick()
{
    const QString question =
        QStringLiteral("Are you sure you want to delete this exam?  ALL Clinical Record exam data") +
        (m_wellnessFeature ? QStringLiteral(" and associated Zevara Zazadoru Zaduv data") : QString()) +
        QStringLiteral(" will be deleted.  (The Clinical Record module will be reinitialized") +
        QStringLiteral(" as if you just entered the module from Chart.)");
    if (platform::confirmBox(this, question, platform::BoxButtons::YesNo) != platform::BoxAnswer::Yes)
        return;
    // The exam is looked up by the date it is stored under, which is filedDate rather than
    // examDate.
    const int32_t r = callService(m_services.DeleteExam, static_cast<QWidget*>(this), m_exam.exam.patientId,
                                  m_exam.filedDate);
    if (r == kServiceOk) {
        broadcastExamChanged(m_exam.exam.patientId, m_exam.filedDate);
        // commonTail() ends by offering a draft, and the one of the deleted exam must be gone by
        // then.
        discardDraft();
        const int32_t patient = m_exam.exam.patientId;
        // The deleted exam is gone from the store: nothing of it is left to release.
        m_exam.filedDate = 0;
        const int loaded = LoadExam(patient, m_startupMode, TodayExamDate(), {.dateDefaulted = true});
        if (loaded == kLoadFailed)
            showError(this, QStringLiteral("Error in reinitializing Clinical Record data."));
        // Any result other than kLoaded ends the form without a prompt, since the deleted exam
        // cannot be shown again; only kLoadFailed gets a message here.
        if (loaded != kLoaded)
            closeWithoutQuery();
        commonTail();
    } else if (r == kServiceNoRecord) {
        showError(this, QStringLiteral("Could not find exam to delete."));
    } else {
        showError(this, QStringLiteral("Error deleting exam."));
    }
}

void TClExamForm::ProviderMItemClick()
{
    char id[5] = {};
    if (callService(m_services.SelectProvider, static_cast<QWidget*>(this), static_cast<char*>(id)) !=
        kServiceOk)
        return;
    // Read into a local block, so a cancelled choice or a failed read leaves the exam's provider
    // untouched.
    ProviderBlock block{};
    const int32_t r = callService(m_services.ReadProviderInfo, static_cast<QWidget*>(this),
                                  static_cast<const char*>(id), &block);
    if (r != kServiceOk) {
        showError(this, QStringLiteral("Error in retrieving provider information (%1). Selected provider "
                                       "information was not retrieved.")
                            .arg(r));
        return;
    }
    m_exam.provider = block;
    // The details, the exam's id and the id in a calculated score change together, so that they
    // name the same provider. Only m_exam is changed; the store gets it with the next save.
    setText(m_exam.exam.providerId, textOf(id));
    if (m_exam.score.status != kScoreNotCalculated)
        setText(m_exam.score.providerId, textOf(id));
    UpdateCaption();
}

void TClExamForm::TxEditBtnClick()
{
    // The result of the editor is not looked at: the note is read again however the editor ended.
    callService(m_services.EditClinicalNotes, static_cast<QWidget*>(this), m_exam.header.patientId,
                m_exam.exam.examDate);
    std::memset(m_exam.clinicalNote, 0, sizeof m_exam.clinicalNote);
    const int32_t r = callService(m_services.ReadClinicalNote, static_cast<QWidget*>(this),
                                  m_exam.exam.patientId, m_exam.exam.examDate,
                                  static_cast<char*>(m_exam.clinicalNote), kServiceTextBufferSize - 1);
    if (r != kServiceOk && r != kServiceNoRecord)
        showError(this, QStringLiteral("Error reading clinical note."));
    // Only the note is read again: the header fields keep what the user chose meanwhile.
    ShowClinicalNote();
}

void TClExamForm::StartupNewMItemClick()
{
    // Both items are set each time, so exactly one stays checked even when the user picks the one
    // that already was, which a click would otherwise toggle off.
    ui.StartupNewMItem->setChecked(true);
    ui.StartupNewPrevMItem->setChecked(false);
    PLR_WritePrivateProfileInt("CLINICALRECORD", "StartupMode", 0, "PELLARA");
}

void TClExamForm::StartupNewPrevMItemClick()
{
    ui.StartupNewPrevMItem->setChecked(true);
    ui.StartupNewMItem->setChecked(false);
    PLR_WritePrivateProfileInt("CLINICALRECORD", "StartupMode", 1, "PELLARA");
}

// ---- Replacing the exam ---------------------------------------------------------------------------------

void TClExamForm::commonTail()
{
    // The common end of every replacement. The controls are filled from m_exam first, and the
    // draft is offered last, when the form already shows the exam it belongs to.
    UpdateControls(m_exam, kPageAll);
    SetAllTabsConsidered();
    ui.ExamTabbedNotebook->setCurrentIndex(0);
    offerDraftOfLoad();
}

void TClExamForm::NewExam(int32_t mode)
{
    int32_t date = 0;
    // The date comes before the save prompt, so backing out of it leaves the exam and its edits
    // alone.
    if (!RunDateEntry(this, &date))
        return;
    if (SaveExitWell() == kStay)
        return;
    platform::setWaitCursor();
    // Taken anew, because SaveExitWell() left m_undo as it was before the gather and the save.
    m_undo = m_exam;
    if (LoadExam(m_exam.exam.patientId, mode, date, {.reload = true, .confirmExisting = true}) ==
        kLoadFailed) {
        showError(this,
                  QStringLiteral("Error initializing Clinical Record data.  The previously displayed exam "
                                 "has been restored."));
        platform::setWaitCursor();
    }
    // Runs after a failed load too, so that the controls match whatever m_exam holds.
    commonTail();
    platform::setArrowCursor();
}

void TClExamForm::OpenExistingExam()
{
    const int32_t date =
        callService(m_services.SelectExam, static_cast<QWidget*>(this), m_exam.exam.patientId);
    // SelectExam returns the chosen date itself, not a status; zero or less means there is nothing
    // to open.
    if (date <= 0)
        return;
    if (SaveExitWell() == kStay)
        return;
    platform::setWaitCursor();
    const int r = LoadExam(m_exam.exam.patientId, -1, date, {.reload = true});
    if (r != kLoaded) {
        // kNotReserved ends without a message from here, unlike the other failures.
        if (r != kNotReserved)
            showError(this, QStringLiteral("Error initializing Clinical Record data."));
        platform::setWaitCursor();
    }
    commonTail();
    platform::setArrowCursor();
}

// Handles the host's request to show another patient or exam, where a patient or date of 0 means
// no change is wanted. It returns 0 when the request is refused, and 255 otherwise, also when
// there was nothing to switch.
uint8_t TClExamForm::SwitchPatient(int32_t bringToFront, int32_t patient, int32_t examDate)
{
    uint8_t result = 255;
    const int32_t currentPatient = m_exam.exam.patientId;
    // The form takes a switch only while it takes the user's input: not while a box or a dialog of its own
    // (the notes editor, the index window, a question) is open over it.
    if (takesInput()) {
        if (bringToFront == 1) {
            raise();
            activateWindow();
        }
        if ((patient != 0 && patient != m_exam.header.patientId) ||
            (examDate != 0 && examDate != m_exam.exam.examDate)) {
            if (SaveExitWell() == kStay) {
                // Only a refused change of patient is explained, since the form then differs from
                // the chart; a refused change of date just returns 0.
                if (patient != 0 && patient != currentPatient)
                    showError(this, QStringLiteral(
                                        "The patient in the Clinical Record was not changed to match the "
                                        "Pellara Chart.  To do this you will need to close and re-open "
                                        "the Clincial Record."));
                return 0;
            }
            // Fills in what the host left out. With patient 7 shown, a request for patient 12 and
            // date 0 loads patient 12 with today's date, and a request for patient 0 and another
            // date stays with patient 7.
            const int r = LoadExam(patient != 0 ? patient : currentPatient, m_startupMode,
                                   examDate > 0 ? examDate : TodayExamDate(), {.reload = true});
            if (r == kLoadFailed)
                showError(this, QStringLiteral("Error in initializing Clinical Record data."));
            if (r != kLoaded)
                closeWithoutQuery();
            commonTail();
        }
        return result;
    }
    platform::setArrowCursor();
    // While the form is blocked no switch is made, and at most one message appears: patient first,
    // then date. CallWelSetFocus() is tried only when neither has to change and the host asked for
    // the front.
    if (patient != 0 && patient != currentPatient) {
        showError(this, QStringLiteral(
                            "The Clinical Record window must be enabled/active to change patients (e.g., "
                            "the Zevara Zazadoru Zaduv must be closed to change patients in the "
                            "Clinical Record)."));
        result = 0;
    } else if (examDate != 0 && examDate != m_exam.exam.examDate) {
        showError(this, QStringLiteral(
                            "The Clinical Record window must be enabled/active to change to another exam "
                            "(e.g., the Zevara Zazadoru Zaduv must be closed to change exams in the "
                            "Clinical Record)."));
        result = 0;
    } else if (bringToFront == 1 && !CallWelSetFocus()) {
        showError(this,
                  QStringLiteral("Error, unable to switch to the Clinical Record or Zevara Zazadoru Zaduv."));
        result = 0;
    }
    return result;
}
