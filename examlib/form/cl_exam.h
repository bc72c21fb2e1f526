// TClExamForm: the exam form — one exam of one patient on eight notebook pages, loaded through the host
// services table, with the rules that tie its controls together.
#pragma once

#include "cl_exam_ui.h"
#include "exam_record.h"
#include "services_table.h"

#include <QDialog>
#include <QVector>

#include <array>
#include <cstdint>
#include <functional>

class QAction;
class QLineEdit;
class QRadioButton;
class QTimer;

namespace platform {
struct DraftNote;
}

// The crash draft file of a patient's exam of an exam library date, in the suite home's drafts folder.
QString ExamDraftPath(int32_t patient, int32_t examDate);

// Page numbers of the page-wise operations: 0 to 7 the notebook pages, then these.
constexpr int kPageHeader = 8;      // the fields outside the notebook
constexpr int kPageAll = 9;         // 0 to 8
constexpr int kPageNotebook = 10;   // 0 to 7
constexpr int kPageConsidered = 11; // the eight Considered boxes (EnablePage only)
constexpr int kPageCount = 8;

// The last page of a range: all of 0 to 8 for kPageAll, the notebook's 0 to 7 for kPageNotebook.
constexpr int lastPageOf(int range)
{
    return range == kPageAll ? kPageHeader : kPageCount - 1;
}

// Moderate to heavy plaque in any of the four quadrants of the record.
inline bool AnyPlaque(const PerioSummary& perio)
{
    for (uint8_t flag : perio.plaque)
        if (flag != 0)
            return true;
    return false;
}

class TClExamForm : public QDialog
{
    Q_OBJECT

public:
    // Builds the form and loads the exam of `patient` at `examDate` (an exam library date; 0 means
    // today, and then an unfinished previous exam may be offered). `services` is the library's copy of
    // the host services table and must outlive the form. Raises EIncompleteInit, ELockNotObtained or
    // EStartCanceled when the exam cannot be shown; the exam is then released again.
    TClExamForm(QWidget* owner, int32_t patient, double examDate, const HostServices& services);
    ~TClExamForm() override;

    // Results of LoadExam.
    enum LoadResult { kLoadFailed = 0, kLoaded = 1, kNotReserved = 2, kCanceled = 3 };

    // How LoadExam takes an exam; every option is off unless named.
    struct LoadOptions
    {
        // The date was not given (today was taken for it): an unfinished previous exam may be offered.
        bool dateDefaulted = false;
        // The form shows an exam already: a failed load shows it again, a load of another exam releases it.
        bool reload = false;
        // An existing exam is loaded only after the user's OK ("This exam already exists.").
        bool confirmExisting = false;
    };
    // Loads the exam of `patient` at `examDate` (an exam library date) onto the form, in the steps of
    // "Loading an exam" in doc/exam-form.md. `mode` 1 builds a new exam from the previous exam's data;
    // any other value builds it all new. Every result but kLoaded leaves the form's exam as it was
    // before the call (a cleared one without `reload`); each failing read has shown its message.
    int LoadExam(int32_t patient, int32_t mode, double examDate, const LoadOptions& options);
    void UpdateCaption();

    // Host's switch request (ClUpdate): 255 taken or nothing to do, 0 refused.
    uint8_t SwitchPatient(int32_t bringToFront, int32_t patient, int32_t examDate);

    // Saving. SaveExamData writes the exam, its score and its TMD symptoms and raises ESaveError at the
    // first step that fails (the steps before it stay written).
    void SaveExamData();
    // The save prompt before the exam is left.
    enum SaveOutcome { kStay = 2, kProceed = 6, kProceedWithoutSaving = 7 };
    SaveOutcome SaveExitWell();
    // New exam (mode 0 all new, 1 with the previous exam's data) and open an existing exam.
    void NewExam(int32_t mode);
    void OpenExistingExam();

    // Record <-> controls. GatherPage raises EConvertError for a count that is not an integer (while
    // m_keepCountsNotNumbers holds, such a count keeps the record's value and the page is gathered whole).
    void GatherPage(ExamRecord& record, int page);
    void UpdateControls(ExamRecord& record, int page);
    // TxNotesMemo shows the clinical note of the current exam.
    void ShowClinicalNote();
    // A habit row's state buttons (none, possible, confirmed) and its note; found once, as the rest.
    struct HabitControls
    {
        std::array<QRadioButton*, 3> states{};
        QLineEdit* note = nullptr;
    };
    void GatherHabit(HabitEntry& entry, const HabitControls& row, int16_t& highest);
    void ShowHabit(const HabitEntry& entry, const HabitControls& row, int16_t& highest);

    // Page rules.
    void EnablePage(bool enabled, int page);
    void SetPageConsidered(bool considered, int page);
    void SetAllTabsConsidered();
    bool ValidatePage(int page);
    void ShowOverbite(int value);
    void ShowOverjet(int value);
    void SetEditLimits();

    // State, for the library's other parts and for tests.
    ClExamFormUi ui;
    ExamRecord& currentExam() { return m_exam; }
    const ExamRecord& baseline() const { return m_baseline; }
    const std::array<uint8_t, sizeof(StoredExam)>& indexBaseline() const { return m_indexBaseline; }
    bool isNewExam() const { return m_newFlag; }
    bool controlsReady() const { return m_controlsReady; }
    uint8_t consideredMask() const { return m_consideredMask; }
    bool wellnessFeature() const { return m_wellnessFeature; }
    int32_t startupMode() const { return m_startupMode; }
    // The current exam differs from the baseline (call after gathering).
    bool examChanged() const;

    // ---- Index commands (cl_exam_wellness.cpp) ----
    // True when every page is considered; otherwise lists the pages that are not in TCalcWarning (shown
    // modally) and answers false.
    bool CheckAllConsidered();
    // The index group's actions and the condition-code setup (menu item ADACodesMItem).
    void CalculateIndexClick();
    void ViewIndexClick();
    void WellnessAboutBtnClick();
    void ADACodesMItemClick();
    // ---- Print commands (cl_exam_print.cpp) ----
    // Prints the Clinical Record Summary Report of the exam on screen: the right check, the check and
    // gathering of the page on screen and the header, then the print dialog, which also offers a preview
    // and a PDF file. An error of the printer is shown in an error box; the form stays open.
    void PrintExamRecMItemClick();
    // The printer setup (printer or PDF file, paper, orientation) of the printer the form keeps for the
    // rest of the run.
    void SetupPrinterMItemClick();

    // The host's close request (ClDestroy): the close query runs once the form's own modal loop takes
    // input again, never inside a box, dialog or window that the form has open, and at most once for
    // any number of requests before it.
    void requestClose();
    bool closeRequested() const { return m_closeRequested; }

    // ---- Crash drafts (cl_exam_draft.cpp) ----
    // While an exam is open, what is not saved (the exam as its controls show it, its TMD symptoms, the
    // notes editor's unsaved text) is kept in the draft file of the exam (ExamDraftPath), looked at every
    // half second; there is no file while nothing is unsaved. Public so that tests can look at once.
    void KeepDraft();
    const QString& draftFile() const { return m_draftFile; }

    // Test seam: the page-change guard as the notebook asks it.
    bool PageChange(int from, int to) { return ExamTabbedNotebookPageChange(from, to); }

protected:
    // ---- Index commands, private part (cl_exam_wellness.cpp) ----
    // Calls the module with the form disabled: with the progress window up (after `paintPasses` event
    // passes) when `progress`, else under the wait cursor. The form is enabled again and focused on every
    // path out. The module's result.
    int32_t runIndexModule(bool calculate, bool progress, int paintPasses);
    // The services table for the module: the host's own while ClMain runs this form, else the form's.
    const HostServices* indexServices() const;
    // ---- Print commands, private part (cl_exam_print.cpp) ----
    // The printer of the report, made on first use at the report's resolution and kept with its
    // choices (printer, file, paper) for the life of the form.
    class QPrinter& reportPrinter();
    // Prints the current exam's report on `printer`; shows the error when the report is interrupted.
    void printReport(class QPrinter& printer);
    void showPrintPreview(class QPrinter& printer);
    std::shared_ptr<class QPrinter> m_reportPrinter;

    void closeEvent(QCloseEvent* event) override;
    // Every way of ending the dialog (accept, reject, the close box) goes through the close query.
    void done(int result) override;
    // Esc does nothing on the form (it has no Cancel button); Return clicks only a focused push button.
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Handlers.
    void ConsiderClick(QCheckBox* box);
    void RestrtvChkClick();
    void PerioChkClick();
    void PlaqueClick();
    void PcktDepthChange();
    void PlaqueStatusChange();
    void PckDepth4StatusChange();
    void EditChange(QLineEdit* edit);
    void EditExit(QLineEdit* edit);
    void OverbiteSpinChange();
    void OverjetSpinChange();
    bool ExamTabbedNotebookPageChange(int from, int to);
    void ExamTabbedNotebookPageChanged(int page);
    void Contents1Click();
    void ClAboutMItemClick();
    void Exit1Click();
    void SaveExamMItemClick();
    void RefreshMItemClick();
    void ChangeTodayMItemClick();
    void DeleteMItemClick();
    void ProviderMItemClick();
    void TxEditBtnClick();
    void StartupNewMItemClick();
    void StartupNewPrevMItemClick();
    bool FormCloseQuery(int* result);
    void commonTail();
    // ---- Loading an exam (cl_exam.cpp): the steps of LoadExam, one each ----
    // Each answers kLoaded to go on, or the result the load ends with (its message shown).
    // Reads the patient and the exam of the date, builds a new exam or reads the existing one, reads the
    // note, reserves the exam, confirms it and shows it. `reserved` tells whether the reservation was taken.
    int loadOntoForm(int32_t patient, int32_t mode, int32_t day, const LoadOptions& options, bool& reserved);
    // The patient's exam before `day` into a cleared `previous`: the host's result.
    int32_t readPreviousExam(int32_t patient, int32_t day, ExamRecord& previous);
    // There is no exam of the date: offers the patient's unfinished previous exam, which then becomes the
    // exam found (`found` kServiceOk). False when the previous exam could not be checked and the user
    // does not want to go on.
    bool offerUnfinishedExam(int32_t patient, int32_t day, int32_t& found);
    // A new exam of the date: the patient's provider, the previous exam's data in mode 1 or the
    // defaults, the new exam's key and flags, fresh restorative and perio summaries.
    int buildNewExam(int32_t patient, int32_t mode, int32_t day);
    // The previous exam's pages with nothing considered and its TMD symptoms, as the current exam
    // (`copied`); the current exam unchanged when there is no previous exam.
    int takePreviousExamData(int32_t patient, int32_t day, bool& copied);
    // The exam found exists: its provider, score and TMD symptoms.
    int readExistingExam(int32_t patient);
    // The clinical note of the exam's date, the filed date, and the reservation in the host's store
    // (kNotReserved, with no message of ours, when the host refuses it).
    int readNoteAndReserve(int32_t patient, bool& reserved);
    // The provider block of `providerId`; when it cannot be read (message shown), the id stands in for it.
    void readProvider(const char (&providerId)[5]);
    // The TMD symptoms text of `date` into `record`, empty when there is none; false when the read failed.
    bool readTmdSymptoms(int32_t patient, int32_t date, ExamRecord& record);
    // The caption, the index state and the commands that follow from the exam loaded (the last step of
    // loading; also after a recovered draft).
    void showExamState();
    // ---- Crash drafts, private part (cl_exam_draft.cpp) ----
    void startDraftKeeping();
    // The form ends: the draft keeps what is still unsaved, then nothing more is written.
    void stopDraftKeeping();
    // After a save: the draft goes, and the saved exam is the new reference.
    void draftSaved();
    // "No" to the save prompt, a deletion: the draft and a recovered note go.
    void discardDraft();
    // Once a loaded exam is shown: offers its draft when one was left behind (see RecoverDraft).
    void offerDraftOfLoad();
    // A draft of the exam shown that differs from what is stored is offered once: Yes shows it as changed,
    // No removes it. A file that is not a whole draft of this exam is removed unasked.
    void RecoverDraft();
    // A drafted note counts only when it is this patient's and differs from the note as stored.
    bool draftNoteUnsaved(const platform::DraftNote& note);
    // Ends the modal run without the close query (a failed switch or reinitialisation).
    void closeWithoutQuery();
    // A failed date change: the exam as before it, and in the store what the failed save had moved.
    void undoDateChange(int32_t today);
    // The page on the screen and the header into the current exam; false (message shown) when a count is
    // not a number.
    bool gatherActivePage();

    void connectHandlers();
    // Each part of the library connects its own commands.
    void connectSavingCommands();   // cl_exam_saving.cpp
    void connectWellnessCommands(); // cl_exam_wellness.cpp
    void connectPrintCommands();    // cl_exam_print.cpp
    void connectViewCommands();     // cl_exam_view.cpp: the zoom and the help window
    // Sets the zoom (the level nearest `percent`) and remembers it for this workstation.
    void ZoomMItemClick(int percent);
    // The zoom items checked and enabled for `level`, and the window fitted to the client.
    void showZoom(int level);
    // The window as large as the client at its zoom with the menu bar, within the screen's free area.
    void fitWindowToClient();
    void UpdateDeleteItem();
    void UpdateChangeTodayItem(bool enabled);
    void RefreshIndexCompletion();
    void RememberFiledDate() { m_exam.filedDate = m_exam.exam.examDate; }
    void setPerioDataEnabled(bool enabled);
    void showPlaqueStatusRule();
    void showPocketStatusRule();
    bool hasRecentFullPerio() const { return m_exam.exam.perio.perioDate != 0; }
    int pocketDepthValue() const;
    void uncheckWithoutHandlers(QCheckBox* box);
    QString middleInitialText() const;
    void findControls();
    QVector<QWidget*> perioDataControls() const;
    bool anyPlaqueChecked() const; // any of the four plaque boxes
    // The pages of GatherPage, UpdateControls and EnablePage that have more than a few controls.
    void gatherOcclusion(StoredExam& e);
    void gatherPerio(PerioSummary& perio);
    void showOcclusion(const StoredExam& e);
    void showRestorative(const StoredExam& e);
    // Also sets the statuses that the counts imply (plaque, pocket depth) in `perio`.
    void showPerio(PerioSummary& perio);
    // A count edit's value for GatherPage: its integer, or EConvertError; or `kept` while
    // m_keepCountsNotNumbers holds.
    int16_t gatherCount(const QLineEdit* edit, int16_t kept) const;
    void enablePerioPage(bool enabled);
    bool eventFilter(QObject* watched, QEvent* event) override;

    const HostServices& m_services;
    ExamRecord m_exam{};
    ExamRecord m_baseline{};
    ExamRecord m_undo{};
    std::array<uint8_t, sizeof(StoredExam)> m_indexBaseline{};
    bool m_newFlag = false;
    bool m_controlsReady = false;
    uint8_t m_consideredMask = 0;
    bool m_wellnessFeature = false;
    int32_t m_startupMode = 0;
    // Design positions of the overbite and overjet pictures, taken at creation.
    int m_overbiteLeftTop = 0;
    int m_overjetTopLeft = 0;
    int m_overbiteTopTop = 0;
    int m_overbiteBotTop = 0;
    QColor m_activeTabColor;
    // Controls in record order, found by name once the layout is built.
    QVector<QComboBox*> m_painCombos;
    QVector<QCheckBox*> m_cosmeticBoxes;
    QVector<QComboBox*> m_stainCombos;
    QVector<QLineEdit*> m_restorativeEdits;
    QVector<QCheckBox*> m_plaqueBoxes;
    QVector<QComboBox*> m_boneLossCombos;
    QVector<QLineEdit*> m_perioCountEdits;
    QVector<QCheckBox*> m_consideredBoxes;
    QVector<QComboBox*> m_levelCombos; // MalFuncPat, MalFuncPro, MalAestPat, MalAestPro
    QVector<QCheckBox*> m_oralPathPresent;
    QVector<QCheckBox*> m_oralPathBiopsy;
    QVector<QComboBox*> m_oralPathMorbidity;
    QVector<HabitControls> m_intramuralRows;
    QVector<HabitControls> m_extramuralRows;
    // The form takes the user's input: shown, enabled, and no box, dialog or popup of its own over it.
    bool takesInput() const;
    // Runs a pending close request when the form takes input, else looks again a little later.
    void checkCloseRequest();

    bool m_validating = false;
    bool m_closeAccepted = false;
    bool m_closeRequested = false;
    bool m_closeCheckPosted = false;
    // The crash draft: its file, what was last written to it, the exam as loaded or saved (the
    // reference of "unsaved"), and whether the form keeps it.
    QTimer* m_draftTimer = nullptr;
    QString m_draftFile;
    QByteArray m_draftWritten;
    ExamRecord m_draftLoaded{};
    bool m_draftKeeping = false;
    bool m_offerDraft = false;
    // The last write of the draft failed (and was told).
    bool m_draftWriteFailed = false;
    // Set while the draft gathers the controls: a count being typed never keeps the rest of its page out.
    bool m_keepCountsNotNumbers = false;
    // What the last SaveExamData wrote before it stopped: the exam, then the score.
    bool m_savedExamStep = false;
    bool m_savedScoreStep = false;
};

// Test seam: called at the start of every form creation (to raise the run-time errors that ClMain maps).
void setFormCreationHookForTesting(std::function<void()> hook);
