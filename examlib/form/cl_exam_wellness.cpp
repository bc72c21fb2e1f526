// The exam form's index commands: Calculate, View and About of the wellness index group, the check that
// every page is considered, and the condition-code setup.
#include "cl_exam.h"

#include "cl_ada.h"
#include "cl_library.h"
#include "messagebox.h"
#include "modal.h"
#include "ui.h"
#include "wel_calc.h"
#include "wel_warng.h"
#include "wellness.h"

#include <QCoreApplication>
#include <QListWidget>

#include <array>
#include <cstddef>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>

namespace {

// The order is that of the notebook pages and of exam.considered, which are read with the same
// index; entry 7 is the perio page.
const std::array<QString, kPageCount> kIndexPageNames = {
    QStringLiteral("Pain"),        QStringLiteral("Oral Pathology"), QStringLiteral("Habits"),
    QStringLiteral("TMD"),         QStringLiteral("Cosmetic"),       QStringLiteral("Occlusion"),
    QStringLiteral("Restorative"), QStringLiteral("Perio"),
};

// Event passes before the module is called in View's calculate mode, so that the progress window is
// painted.
constexpr int kPaintPasses = 50000;

// An error raised inside a button action is shown as a plain error box, and the form stays open.
void runAction(QWidget* owner, const std::function<void()>& action)
{
    // Catches here because an exception must not travel out of a Qt slot into the event loop.
    try {
        action();
    } catch (const std::exception& error) {
        // The action may have been interrupted while it showed the wait cursor.
        platform::setArrowCursor();
        platform::errorBox(owner, QString::fromUtf8(error.what()));
    }
}

} // namespace

void TClExamForm::connectWellnessCommands()
{
    // The index buttons are connected whatever the feature switch says: with the feature off the form
    // hides them, and their actions refuse to run.
    connect(ui.CalculateIndex, &QAbstractButton::clicked, this,
            [this] { runAction(this, [this] { CalculateIndexClick(); }); });
    connect(ui.ViewIndex, &QAbstractButton::clicked, this,
            [this] { runAction(this, [this] { ViewIndexClick(); }); });
    connect(ui.WellnessAboutBtn, &QAbstractButton::clicked, this,
            [this] { runAction(this, [this] { WellnessAboutBtnClick(); }); });
    connect(ui.ADACodesMItem, &QAction::triggered, this, [this] { ADACodesMItemClick(); });
}

// The caller's services are used only when this is the form that ClExamForm() returns and a caller
// supplied some; otherwise the form's own set is handed to the module.
const HostServices* TClExamForm::indexServices() const
{
    return ClExamForm() == this && CallerServices() ? CallerServices() : &m_services;
}

bool TClExamForm::CheckAllConsidered()
{
    // One bit for each of the eight pages, so 0xFF means all are considered. Otherwise the missing
    // ones are listed: with considered[1] and considered[7] at 0, the list shows Oral Pathology
    // and Perio. The answer stays false after the list is closed, so the caller has to stop.
    if (m_consideredMask == 0xFF)
        return true;
    TCalcWarning warning(this);
    warning.ListBox1->clear();
    for (int page = 0; page < kPageCount; ++page)
        if (m_exam.exam.considered[page] == 0)
            warning.ListBox1->addItem(kIndexPageNames[page]);
    platform::runModal(warning);
    return false;
}

// Runs the index module on m_exam itself, so its results are in the form when it returns. The
// callers take 0 as success and leave their marks alone on any other value.
int32_t TClExamForm::runIndexModule(bool calculate, bool progress, int paintPasses)
{
    // Whatever happens in the module, the progress window goes and the form comes back.
    struct Restore
    {
        TClExamForm* form;
        std::unique_ptr<TCalculating> window;
        ~Restore()
        {
            // The progress window goes first, and the form is enabled before it is activated and
            // given the focus. This destructor runs after the module's return value is taken, and
            // also when the module throws.
            window.reset();
            form->setEnabled(true);
            platform::setArrowCursor();
            form->activateWindow();
            form->setFocus();
        }
    } restore{this, nullptr};

    if (!progress) {
        platform::setWaitCursor();
        QCoreApplication::processEvents();
    }
    // With the form disabled takesInput() is false, so close requests wait and SwitchPatient()
    // refuses a change while the module works on the exam.
    setEnabled(false);
    if (progress) {
        restore.window = std::make_unique<TCalculating>();
        restore.window->show();
        // Calculate passes 0 and runs no event passes here; View passes kPaintPasses when it
        // recalculates.
        for (int pass = 0; pass < paintPasses; ++pass)
            QCoreApplication::processEvents();
    }
    return CallWellnessIndexDisplay(nullptr, &m_exam, calculate, indexServices());
}

void TClExamForm::CalculateIndexClick()
{
    if (!m_wellnessFeature)
        return;
    const int page = ui.ExamTabbedNotebook->currentIndex();
    if (!ValidatePage(page))
        return;
    {
        platform::WaitCursor wait;
        GatherPage(m_exam, page);
    }
    if (!CheckAllConsidered())
        return;
    if (runIndexModule(true, true, 0) != 0)
        return;
    ui.CalculateIndex->setText(QStringLiteral("Recalculate"));
    ui.ViewIndex->setEnabled(true);
    RefreshIndexCompletion();
    std::memcpy(m_indexBaseline.data(), &m_exam.exam, sizeof(StoredExam));
}

void TClExamForm::ViewIndexClick()
{
    if (!m_wellnessFeature)
        return;
    if (m_exam.score.status == kScoreNotCalculated) {
        platform::informationBox(this,
                                 QStringLiteral("The Zevara Zazadoru Zaduv for this exam has not been "
                                                "calculated.You must first calculate the score to view it."));
        return;
    }
    const int page = ui.ExamTabbedNotebook->currentIndex();
    if (!ValidatePage(page))
        return;
    GatherPage(m_exam, page);
    // The current page was gathered just before, so an edit still being made on it counts as well.
    if (std::memcmp(&m_exam.exam, m_indexBaseline.data(), sizeof(StoredExam)) != 0)
        m_exam.score.status = kScoreOutdated;

    bool calculate = false;
    if (m_exam.score.status != kScoreCalculated) {
        // A complete index is never recalculated from here: calculate stays false and the module
        // only displays the outdated score, provided every page is considered.
        if (m_exam.exam.flags & kExamFlagIndexComplete) {
            platform::informationBox(
                this, QStringLiteral("The Zevara Zazadoru Zaduv for this exam may be outdated.  In "
                                     "order to recalculate the index, you must first mark it as "
                                     "'incomplete'."));
            if (!CheckAllConsidered())
                return;
        } else {
            switch (platform::confirmBox(
                this,
                QStringLiteral("The Zevara Zazadoru Zaduv for this exam may be outdated.  "
                               "Would you like to recalculate it?"),
                platform::BoxButtons::YesNoCancel)) {
            case platform::BoxAnswer::Yes:
                if (!CheckAllConsidered())
                    return;
                calculate = true;
                break;
            // No shows the old score as it is, without the check for considered pages.
            case platform::BoxAnswer::No:
                break;
            default:
                return;
            }
        }
    }

    // For plain viewing all three arguments are off: no calculation, no progress window, just the
    // wait cursor.
    if (runIndexModule(calculate, calculate, calculate ? kPaintPasses : 0) != 0)
        return;
    RefreshIndexCompletion();
    if (calculate) {
        // The whole baseline moves only after a recalculation. Doing so after mere viewing would
        // hide that the score is outdated.
        std::memcpy(m_indexBaseline.data(), &m_exam.exam, sizeof(StoredExam));
    } else {
        // The module may have marked the index complete or incomplete; that alone does not outdate it.
        m_indexBaseline[offsetof(StoredExam, flags)] = m_exam.exam.flags;
    }
}

void TClExamForm::WellnessAboutBtnClick()
{
    if (m_wellnessFeature)
        CallWellnessIndexAbout(nullptr);
}

void TClExamForm::ADACodesMItemClick()
{
    TADAForm setup(this);
    platform::runModal(setup);
}
