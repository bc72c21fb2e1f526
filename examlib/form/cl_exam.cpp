// The exam form's creation, loading, caption and destruction.
#include "cl_exam.h"

#include "app_icon.h"
#include "codec.h"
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

TClExamForm::TClExamForm(QWidget* owner, int32_t patient, double examDate, const HostServices& services)
    : QDialog(owner), m_services(services)
{
    if (creationHook())
        creationHook()();
#ifdef PELLARA_TEST_INPUT_SEAM
    // Tests that drive a real examhost from outside hand it their input (clicks, typing, answers to
    // boxes) in PELLARA_TEST_INPUT; test builds only.
    static bool scripted = false;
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
    disableUnbuiltCommands();

    // The century window of two-digit years in the form's date fields.
    setProperty("epochYear", EpochYear());

    m_wellnessFeature =
        (PLR_GetPrivateProfileInt("CLINICALRECORD", "DWIscorecard", 0, "PELLARA") & 0xFF) != 0;
    if (m_wellnessFeature) {
        setCommandEnabled(ui.CalculateIndex, true);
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

    m_startupMode = PLR_GetPrivateProfileInt("CLINICALRECORD", "StartupMode", 0, "PELLARA");
    ui.StartupNewPrevMItem->setChecked(m_startupMode == 1);
    ui.StartupNewMItem->setChecked(m_startupMode != 1);

    SetEditLimits();

    m_overbiteLeftTop = platform::designGeometry(ui.ImageOverbiteLeft).y();
    m_overjetTopLeft = platform::designGeometry(ui.ImageOverjetTop).x();
    m_overbiteTopTop = platform::designGeometry(ui.ImageOverbiteTop).y();
    m_overbiteBotTop = platform::designGeometry(ui.ImageOverbiteBot).y();

    bool dateDefaulted = false;
    if (examDate == 0) {
        examDate = TodayExamDate();
        dateDefaulted = true;
    }
    switch (LoadExam(patient, m_startupMode, examDate, dateDefaulted, false, false)) {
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

TClExamForm::~TClExamForm()
{
    m_draftKeeping = false;
    // The destroy step: the exam on the form gives its reservation back.
    if (m_exam.filedDate != 0)
        callService(m_services.ReleaseExam, static_cast<QWidget*>(this), &m_exam.exam, m_exam.filedDate);
}

QString TClExamForm::middleInitialText() const
{
    const QString mi = uiText(m_exam.header.middleInitial);
    return mi.trimmed().isEmpty() ? QString() : QStringLiteral(" ") + mi;
}

int TClExamForm::LoadExam(int32_t patient, int32_t mode, double examDate, bool dateDefaulted, bool reload,
                          bool confirmExisting)
{
    QWidget* const window = this;
    int32_t d = static_cast<int32_t>(std::floor(examDate));
    int result = kLoaded;

    // 1. The exam to come back to when this load fails.
    ExamRecord keptExam;
    ExamRecord keptBaseline;
    bool keptNew = m_newFlag;
    if (reload) {
        keptExam = m_exam;
        keptBaseline = m_baseline;
    } else {
        ClearExamRecord(keptExam);
        keptBaseline = keptExam;
    }

    // 2.
    ClearExamRecord(m_exam);
    m_baseline = m_exam;
    bool reserved = false;

    [&] {
        // 3.
        if (callService(m_services.ReadPatientInfo, window, patient, &m_exam.header) != kServiceOk) {
            showError(this, QStringLiteral("Error reading patient information."));
            result = kLoadFailed;
            return;
        }
        const QString mi = middleInitialText();

        // 5.
        int32_t r = callService(m_services.ReadExam, window, patient, d, &m_exam.exam, int32_t{0});

        // 6. An unfinished previous exam, offered only when the date was not given.
        if (r == kServiceNoRecord && dateDefaulted) {
            ExamRecord scratch;
            ClearExamRecord(scratch);
            const int32_t r2 =
                callService(m_services.ReadExam, window, patient, d, &scratch.exam, int32_t{-1});
            if (r2 == kServiceOk) {
                QString kind;
                if (!(scratch.exam.flags & kExamFlagComplete))
                    kind = QStringLiteral("exam");
                else if (m_wellnessFeature && !(scratch.exam.flags & kExamFlagIndexComplete))
                    kind = QStringLiteral("index");
                if (!kind.isEmpty()) {
                    platform::setArrowCursor();
                    const QString text =
                        QStringLiteral("The previous ") + kind + QStringLiteral(" for ") +
                        uiText(m_exam.header.firstName) + mi + QStringLiteral(" ") +
                        uiText(m_exam.header.lastName) +
                        QStringLiteral(" has not been completed.  Would you like to retrieve") +
                        QStringLiteral(" this exam dated ") + ShortDateText(scratch.exam.examDate) +
                        QStringLiteral("?");
                    if (platform::questionBox(this, QStringLiteral("Clinical Record"), text,
                                              platform::BoxButtons::YesNo) == platform::BoxAnswer::Yes) {
                        m_exam.exam = scratch.exam;
                        r = kServiceOk;
                    }
                }
            } else if (r2 != kServiceNoRecord) {
                platform::setArrowCursor();
                if (platform::errorBox(this,
                                       QStringLiteral("An error occurred checking the previously exam (if "
                                                      "any).  Do you want to continue and intiate a new "
                                                      "exam for today?"),
                                       platform::BoxButtons::YesNo) != platform::BoxAnswer::Yes) {
                    result = kLoadFailed;
                    return;
                }
            }
        }

        if (r == kServiceNoRecord || (r == kServiceOk && (m_exam.exam.flags & kExamFlagNew))) {
            // 7. A new exam.
            m_newFlag = true;
            if (callService(m_services.ReadProviderInfo, window,
                            static_cast<const char*>(m_exam.header.providerId),
                            &m_exam.provider) != kServiceOk) {
                showError(this, QStringLiteral("Error reading provider information."));
                setText(m_exam.provider.providerId, textOf(m_exam.header.providerId));
            }
            bool copied = false;
            if (mode == 1) {
                ExamRecord scratch;
                ClearExamRecord(scratch);
                const int32_t r3 =
                    callService(m_services.ReadExam, window, patient, d, &scratch.exam, int32_t{-1});
                if (r3 == kServiceOk) {
                    scratch.header = m_exam.header;
                    scratch.provider = m_exam.provider;
                    scratch.exam.otherDate = 0;
                    scratch.exam.perio.pocketDepthStatus = 0;
                    scratch.exam.perio.plaqueStatus = 0;
                    scratch.exam.zeroVerified = 0;
                    std::memset(scratch.exam.considered, 0, sizeof scratch.exam.considered);
                    std::memset(scratch.exam.spare40, 0, sizeof scratch.exam.spare40);
                    std::memset(scratch.tmdSymptoms, 0, sizeof scratch.tmdSymptoms);
                    const int32_t rt =
                        callService(m_services.ReadTmdSymptoms, window, patient, scratch.exam.examDate,
                                    static_cast<char*>(scratch.tmdSymptoms), kServiceTextBufferSize - 1);
                    if (rt != kServiceOk && rt != kServiceNoRecord) {
                        showError(this, QStringLiteral("Error reading TMD Symptoms of previous exam."));
                        result = kLoadFailed;
                        return;
                    }
                    m_exam = scratch;
                    copied = true;
                } else if (r3 != kServiceNoRecord) {
                    showError(this, QStringLiteral("Error reading previous exam."));
                    result = kLoadFailed;
                    return;
                }
            }
            if (!copied) {
                m_exam.exam.classification = 1;
                m_exam.exam.overbite = 2;
                m_exam.exam.overjet = 2;
            }
            StoredExam& e = m_exam.exam;
            e.patientId = m_exam.header.patientId;
            e.flags = kExamFlagNew;
            m_exam.score.status = kScoreNotCalculated;
            e.examDate = d;
            e.startDate = d;
            setText(e.providerId, textOf(m_exam.provider.providerId));
            e.examType = 0;
            if (m_exam.header.wellnessLink && m_wellnessFeature)
                e.flags |= kExamFlagWellnessLink;

            RestorativeSummary summary{};
            const int32_t rg =
                callService(m_services.GatherRestorativePerio, window, patient, d, &e.perio, &summary);
            if (rg != kServiceOk && rg != kServiceNoRecord) {
                showError(this, QStringLiteral("Error reading restorative/perio data."));
                result = kLoadFailed;
                return;
            }
            ApplyRestorativeSummary(e, summary);
        } else if (r == kServiceOk) {
            // 8. An existing exam.
            m_newFlag = false;
            d = m_exam.exam.examDate;
            if (callService(m_services.ReadProviderInfo, window,
                            static_cast<const char*>(m_exam.exam.providerId),
                            &m_exam.provider) != kServiceOk) {
                showError(this, QStringLiteral("Error reading provider information."));
                setText(m_exam.provider.providerId, textOf(m_exam.exam.providerId));
            }
            const int32_t rs = callService(m_services.ReadScore, window, patient, d, &m_exam.score);
            if (rs != kServiceOk && rs != kServiceNoRecord) {
                showError(this, QStringLiteral("Error reading score data."));
                result = kLoadFailed;
                return;
            }
            std::memset(m_exam.tmdSymptoms, 0, sizeof m_exam.tmdSymptoms);
            const int32_t rt =
                callService(m_services.ReadTmdSymptoms, window, patient, d,
                            static_cast<char*>(m_exam.tmdSymptoms), kServiceTextBufferSize - 1);
            if (rt != kServiceOk && rt != kServiceNoRecord) {
                showError(this, QStringLiteral("Error reading TMD Symptoms."));
                result = kLoadFailed;
                return;
            }
        } else {
            // 9.
            showError(this, QStringLiteral("Error reading exam information. (Error No. %1)").arg(r));
            result = kLoadFailed;
            return;
        }

        // 10 to 13.
        UpdateDeleteItem();
        std::memset(m_exam.clinicalNote, 0, sizeof m_exam.clinicalNote);
        const int32_t rn = callService(m_services.ReadClinicalNote, window, patient, m_exam.exam.examDate,
                                       static_cast<char*>(m_exam.clinicalNote), kServiceTextBufferSize - 1);
        if (rn != kServiceOk && rn != kServiceNoRecord) {
            showError(this, QStringLiteral("Error reading clinical note."));
            result = kLoadFailed;
            return;
        }
        RememberFiledDate();
        if (callService(m_services.ReserveExam, window, &m_exam.exam, m_exam.filedDate,
                        int32_t{m_newFlag ? 255 : 0}) != kServiceOk) {
            result = kNotReserved;
            return;
        }
        reserved = true;

        // 14.
        if (!m_newFlag) {
            if (confirmExisting) {
                platform::setArrowCursor();
                if (platform::warningBox(
                        this, QStringLiteral("This exam already exists.  Select 'OK' to load this exam."),
                        platform::BoxButtons::OkCancel) != platform::BoxAnswer::Ok) {
                    result = kCanceled;
                    return;
                }
            }
            m_baseline = m_exam;
        }

        // 15 to 20.
        showExamState();
        std::memcpy(m_indexBaseline.data(), &m_baseline.exam, sizeof(StoredExam));
        // A draft left by a program that ended unexpectedly is offered once the exam is shown.
        m_offerDraft = true;
    }();

    // 21.
    if (result == kLoaded) {
        if (reload && (keptExam.exam.patientId != m_exam.exam.patientId ||
                       keptExam.exam.examDate != m_exam.exam.examDate))
            callService(m_services.ReleaseExam, window, &keptExam.exam, keptExam.filedDate);
    } else {
        // A reservation taken by this load for another exam than the kept one is given back, so a
        // cancelled confirmation leaves nothing reserved.
        if (reserved && (keptExam.exam.patientId != m_exam.exam.patientId ||
                         keptExam.exam.examDate != m_exam.exam.examDate || keptExam.filedDate == 0))
            callService(m_services.ReleaseExam, window, &m_exam.exam, m_exam.filedDate);
        m_exam = keptExam;
        m_baseline = keptBaseline;
        m_newFlag = keptNew;
    }
    return result;
}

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
            setCommandEnabled(ui.ViewIndex, false);
        break;
    case kScoreCalculated:
    case kScoreOutdated:
        ui.CalculateIndex->setText(QStringLiteral("Recalculate"));
        if (m_wellnessFeature)
            setCommandEnabled(ui.ViewIndex, true);
        break;
    default:
        break;
    }
}

bool TClExamForm::examChanged() const
{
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
    setActionEnabled(ui.DeleteMItem, !m_newFlag && !(m_exam.exam.flags & kExamFlagIndexComplete));
}

void TClExamForm::UpdateChangeTodayItem(bool enabled)
{
    const int32_t today = TodayExamDate();
    if (today == m_exam.exam.examDate || today < m_exam.exam.startDate)
        enabled = false;
    setActionEnabled(ui.ChangeTodayMItem, enabled);
}

void TClExamForm::RefreshIndexCompletion()
{
    const bool complete = m_exam.exam.flags & kExamFlagIndexComplete;
    ui.IndexCompletedLb->setText(
        BannerText(complete ? QStringLiteral("Index Completed") : QStringLiteral("Index Incomplete")));
    ui.IndexCompletedLb->setTextColor(complete ? kClGreen : kClQuietGray);
    ui.RefreshMItem->setText(complete ? QStringLiteral("&Refresh (excluding exam info--index completed)")
                                      : QStringLiteral("&Refresh"));
    setCommandEnabled(ui.ExamType, !complete);
    if (m_wellnessFeature)
        setCommandEnabled(ui.CalculateIndex, !complete);
    setActionEnabled(ui.ProviderMItem, !complete);
    if (complete) {
        setActionEnabled(ui.ChangeTodayMItem, false);
        setActionEnabled(ui.DeleteMItem, false);
    } else {
        UpdateChangeTodayItem(true);
        UpdateDeleteItem();
    }
    EnablePage(!complete, kPageConsidered);
}
