// The exam form as the clinician reads it, at every zoom (and, run again by the build, at the screen
// scale factors 1.75 and 2): on every page, fresh, with every page considered and with the index
// complete, and in every dialog the form opens itself, no text is cut or runs into another, every text
// reads at its contrast floor, and every control that takes the focus shows it.
#include "form_fixture.h"

#include "cl_ada.h"
#include "exam_codes.h"
#include "help_window.h"
#include "look_walk.h"
#include "modal.h"
#include "ui_look.h"
#include "wel_warng.h"
#include "wellness_test_binding.h"
#include "zoom.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QPrintDialog>
#include <QTextBrowser>

#include <cstring>
#include <functional>

using namespace formtest;

namespace {

std::string joined(const QStringList& problems)
{
    return problems.join(QLatin1Char('\n')).toStdString();
}

// The field's 100 characters.
const char* const kLongAlert = "Penicillin and latex allergy; anticoagulants (warfarin) since 2019; "
                               "type 2 diabetes; hip replacement";

class FormLook : public FormTest, public ::testing::WithParamInterface<int>
{
protected:
    FormLook()
    {
        platform::applyUiLook();
        setSetting("DWIscorecard", 1);
        setSetting("Zoom", GetParam());
        PatientHeader& patient = host.patients[kPatient];
        setText(patient.medicalAlert, kLongAlert);
        StoredExam& exam = host.addExam(kPatient, kToday);
        exam.examType = 3;            // "Emergency", the widest
        exam.pain[0] = EncodePain(4); // "High Chronic"
        setText(exam.softTissueAber, "TP");
        host.notes[{kPatient, kToday}] = "Crown prep 3-6\r\nPatient tolerated well.";
        host.tmd[{kPatient, kToday}] = "Clicking on the left when chewing";
    }
    ~FormLook() override
    {
        platform::setModalDriver({});
        platform::setZoomPercent(100);
    }

    std::unique_ptr<TClExamForm> shown(int32_t date = kToday)
    {
        auto form = create(kPatient, date);
        form->show();
        QApplication::setActiveWindow(form.get());
        QApplication::processEvents();
        return form;
    }

    // Every page of `form` walked; the focus only where `focus` says (it does not change with the data).
    static QStringList walkPages(TClExamForm& form, const QString& state, bool focus)
    {
        QStringList problems;
        for (int page = 0; page < form.ui.ExamTabbedNotebook->count(); ++page) {
            form.ui.ExamTabbedNotebook->setCurrentIndex(page);
            QApplication::processEvents();
            const QString where =
                QStringLiteral("%1, page %2").arg(state, form.ui.ExamTabbedNotebook->tabText(page));
            for (const QString& p : looktest::clippingProblems(&form))
                problems << where + QStringLiteral(": ") + p;
            for (const QString& p : looktest::contrastProblems(&form))
                problems << where + QStringLiteral(": ") + p;
            if (focus)
                for (const QString& p : looktest::focusProblems(&form))
                    problems << where + QStringLiteral(": ") + p;
        }
        return problems;
    }
};

TEST_P(FormLook, EveryPageInEveryStateReadsWhole)
{
    auto form = shown();
    EXPECT_EQ(platform::zoomPercent(), GetParam()) << "the workstation's zoom, taken at the start";
    EXPECT_DOUBLE_EQ(form->devicePixelRatioF(),
                     qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble());
    EXPECT_EQ(form->ui.PatMedAlert->toolTip(), QString::fromLatin1(kLongAlert));
    QStringList problems = walkPages(*form, QStringLiteral("fresh"), true);

    // Every page considered: the pages' controls disabled, the exam banner green.
    readyToConsider(*form);
    for (QCheckBox* box : form->findChildren<QCheckBox*>())
        if (box->text() == QStringLiteral("Considered") && !box->isChecked())
            box->click();
    ASSERT_TRUE(form->currentExam().exam.flags & kExamFlagComplete);
    problems << walkPages(*form, QStringLiteral("considered"), false);
    form.reset();
    // The considered pages were never saved: the form left them as a crash draft, which this walk does not
    // want offered.
    QFile::remove(ExamDraftPath(kPatient, kToday));

    // An exam whose index is complete: both banners green, the Considered boxes disabled.
    StoredExam& complete = host.exams[{kPatient, kToday}];
    std::memset(complete.considered, kBoolTrue, sizeof complete.considered);
    complete.flags = kExamFlagComplete | kExamFlagIndexComplete;
    ScoreRecord score{};
    score.patientId = kPatient;
    score.examDate = kToday;
    score.status = kScoreCalculated;
    host.scores[{kPatient, kToday}] = score;
    form = shown();
    ASSERT_TRUE(form->ui.IndexCompletedLb->text().contains(QStringLiteral("Index Completed")));
    problems << walkPages(*form, QStringLiteral("index complete"), false);
    EXPECT_EQ(joined(problems), "");
}

TEST_P(FormLook, EveryDialogOfTheFormReadsWhole)
{
    logInWithRights({51}); // printing
    WellnessTestBinding module(kWellnessTestModuleFull);
    auto form = shown();

    QStringList problems;
    QStringList seen;
    platform::setModalDriver([&](QDialog& dialog) {
        QApplication::setActiveWindow(&dialog);
        QApplication::processEvents();
        seen << dialog.windowTitle();
        problems << looktest::lookProblems(&dialog, dialog.windowTitle());
        return static_cast<int>(QDialog::Rejected);
    });
    struct Command
    {
        const char* title;
        std::function<void()> open;
    };
    const Command commands[] = {
        {"Pellara Conditions & ADA Codes", [&] { form->ui.ADACodesMItem->trigger(); }},
        {"Print", [&] { form->ui.PrintExamRecMItem->trigger(); }},
        {"Printer Setup", [&] { form->ui.SetupPrinterMItem->trigger(); }},
        // Calculate with pages not considered lists them.
        {"Warning", [&] { form->ui.CalculateIndex->click(); }},
    };
    for (const Command& command : commands) {
        SCOPED_TRACE(command.title);
        seen.clear();
        command.open();
        EXPECT_EQ(seen.value(0).toStdString(), command.title);
    }

    // Help > Contents: the program's own window.
    form->ui.Contents1->trigger();
    auto* help = form->findChild<HelpWindow*>();
    ASSERT_NE(help, nullptr);
    QApplication::setActiveWindow(help);
    QApplication::processEvents();
    problems << looktest::lookProblems(help, help->windowTitle());
    help->close();
    EXPECT_EQ(joined(problems), "");
}

INSTANTIATE_TEST_SUITE_P(Zoom, FormLook, ::testing::ValuesIn(looktest::zoomLevelList()),
                         looktest::zoomLevelName);

} // namespace
