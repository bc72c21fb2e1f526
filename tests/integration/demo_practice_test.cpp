// The exam form on the demo practice as pdbtool seeds it: every seeded exam opens and closes untouched
// without a question, and the wellness index of the demo patient finds its previous index.
#include "cl_exam.h"
#include "dbsession.h"
#include "exam_store.h"
#include "host_services.h"
#include "plr.h"
#include "practice_files.h"
#include "scripted_boxes.h"
#include "services_fixture.h"
#include "short_date.h"
#include "wellness.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace servicestest;

namespace {

constexpr int kToolTimeoutMs = 120000;

// One stored exam of the demo: its patient and exam library date.
struct SeededExam
{
    int32_t patient;
    int32_t date;
};

// The offsets of the record where the form's exam differs from its baseline, as "offset (ours/theirs)".
std::string differences(const ExamRecord& current, const ExamRecord& baseline)
{
    const auto* a = reinterpret_cast<const unsigned char*>(&current);
    const auto* b = reinterpret_cast<const unsigned char*>(&baseline);
    std::string out;
    for (std::size_t i = 0; i < sizeof(ExamRecord); ++i)
        if (a[i] != b[i])
            out += " " + std::to_string(i) + " (" + std::to_string(a[i]) + "/" + std::to_string(b[i]) + ")";
    return out;
}

class DemoPracticeForm : public ServicesFixture
{
protected:
    void SetUp() override
    {
        ServicesFixture::SetUp();
        // The demo as the newcomer's script makes it: the wellness index feature is on.
        setSetting("CLINICALRECORD", "DWIscorecard", "257");
        setSetting("CLINICALRECORD", "StartupMode", "0");
        QProcess tool;
        tool.start(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("pdbtool")),
                   {QStringLiteral("seed-demo"), dataPath()});
        ASSERT_TRUE(tool.waitForFinished(kToolTimeoutMs));
        ASSERT_EQ(tool.exitStatus(), QProcess::NormalExit);
        const QString out = QString::fromUtf8(tool.readAllStandardOutput());
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        const QRegularExpressionMatch today =
            QRegularExpression(QStringLiteral("today is day (\\d+)")).match(out);
        ASSERT_TRUE(today.hasMatch()) << out.toStdString();
        // The form's clock agrees with the day the demo was seeded around.
        plr::setTodayForTesting(today.captured(1).toInt());
        SetShortDateFormat(QStringLiteral("mm/dd/yyyy"));
        FillHostServices(m_table);
    }
    void TearDown() override
    {
        platform::setModalDriver({});
        UnloadWellnessModule();
        plr::setTodayForTesting(0);
        ServicesFixture::TearDown();
    }

    // Every exam the demo stores, in key order.
    std::vector<SeededExam> seededExams()
    {
        std::vector<SeededExam> exams;
        const unsigned char none[8] = {};
        for (const QByteArray& record : rawSet(FN_EXAM_DATA, kExamKey, none, 0)) {
            StoredExam exam{};
            std::memcpy(&exam, record.constData(), std::min<std::size_t>(sizeof exam, record.size()));
            exams.push_back({exam.patientId, DayToExamDate(exam.examDate)});
        }
        return exams;
    }

    std::unique_ptr<TClExamForm> openForm(const SeededExam& exam)
    {
        return std::make_unique<TClExamForm>(nullptr, exam.patient, static_cast<double>(exam.date), m_table);
    }

    HostServices m_table{};
};

TEST_F(DemoPracticeForm, EverySeededExamOpensAndClosesUntouchedWithoutAQuestion)
{
    const std::vector<SeededExam> exams = seededExams();
    ASSERT_GE(exams.size(), 7u);
    for (const SeededExam& seeded : exams) {
        SCOPED_TRACE("patient " + std::to_string(seeded.patient) + ", exam date " +
                     std::to_string(seeded.date));
        testsupport::ScriptedBoxes boxes;
        auto form = openForm(seeded);
        EXPECT_FALSE(form->isNewExam());
        form->show();
        // Every page shown once, as a clinician looking through the exam would.
        for (int page = 0; page < kPageCount; ++page)
            form->ui.ExamTabbedNotebook->requestPage(page);
        form->ui.ExamTabbedNotebook->requestPage(0);
        for (int page = 0; page <= kPageHeader; ++page)
            form->GatherPage(form->currentExam(), page);
        EXPECT_FALSE(form->examChanged())
            << "differs at" << differences(form->currentExam(), form->baseline());
        EXPECT_TRUE(form->close());
        EXPECT_EQ(boxes.count(), 0u) << (boxes.count() ? boxes.last().text.toStdString() : std::string());
        form.reset();
    }
}

TEST_F(DemoPracticeForm, SavingAnUntouchedSeededExamWritesBackTheSameBytes)
{
    // The demo wrote its exams, scores and TMD symptoms exactly as the module does: a save of the exam
    // as loaded changes none of them.
    for (const SeededExam& seeded : seededExams()) {
        SCOPED_TRACE("patient " + std::to_string(seeded.patient) + ", exam date " +
                     std::to_string(seeded.date));
        unsigned char key[8];
        const int32_t day = dayOf(seeded.date);
        std::memcpy(key, &seeded.patient, 4);
        std::memcpy(key + 4, &day, 4);
        const QByteArray exam = findRaw(FN_EXAM_DATA, kExamKey, key);
        const QByteArray score = findRaw(FN_SCORE_DATA, kScoreKey, key);
        const QByteArray tmd = storedNote(kNoteTmdSymptoms, static_cast<uint32_t>(seeded.patient), day);
        testsupport::ScriptedBoxes boxes;
        {
            auto form = openForm(seeded);
            form->SaveExamData();
            EXPECT_FALSE(form->examChanged());
            form->close();
        }
        EXPECT_EQ(findRaw(FN_EXAM_DATA, kExamKey, key), exam);
        EXPECT_EQ(findRaw(FN_SCORE_DATA, kScoreKey, key), score);
        EXPECT_EQ(storedNote(kNoteTmdSymptoms, static_cast<uint32_t>(seeded.patient), day), tmd);
        EXPECT_EQ(boxes.count(), 0u);
    }
}

TEST_F(DemoPracticeForm, TheDemoPatientsNewIndexShowsTheChangeSinceTheLatestEarlierIndex)
{
    // Opened from the chart today: the unfinished exam of 60 days ago is offered and declined, so a new
    // exam of today is reviewed page by page and its index calculated with the real module.
    testsupport::ScriptedBoxes boxes;
    boxes.answer(platform::BoxAnswer::No);
    auto form = std::make_unique<TClExamForm>(nullptr, 1001, 0.0, m_table);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_TRUE(boxes.last().text.contains(QStringLiteral("has not been completed")))
        << boxes.last().text.toStdString();
    ASSERT_TRUE(form->isNewExam());
    form->show();
    form->ui.ZeroChk->setChecked(true);
    form->ui.PlaqueStatus->setCurrentIndex(1);
    form->ui.PckDepth4Status->setCurrentIndex(1);
    QCheckBox* const considered[] = {form->ui.PainChk,    form->ui.OrlPathChk,  form->ui.HabitsChk,
                                     form->ui.TMDChk,     form->ui.CosmeticChk, form->ui.OcclusionChk,
                                     form->ui.RestrtvChk, form->ui.PerioChk};
    for (int page = 0; page < kPageCount; ++page) {
        form->ui.ExamTabbedNotebook->requestPage(page);
        considered[page]->click();
        EXPECT_TRUE(considered[page]->isChecked()) << considered[page]->objectName().toStdString();
    }
    ASSERT_EQ(boxes.count(), 1u) << boxes.last().text.toStdString();

    // The latest earlier index is the one of 200 days ago (outdated since, but an index all the same).
    const int32_t earlier = TodayExamDate() - 200;
    unsigned char key[8];
    const int32_t patient = 1001;
    const int32_t day = dayOf(earlier);
    std::memcpy(key, &patient, 4);
    std::memcpy(key + 4, &day, 4);
    const QByteArray score = findRaw(FN_SCORE_DATA, kScoreKey, key);
    ASSERT_EQ(score.size(), static_cast<int>(sizeof(ScoreRecord)));
    double index = 0;
    std::memcpy(&index, score.constData() + 26, sizeof index);

    QString change;
    QString message;
    platform::setModalDriver([&change, &message](QDialog& window) {
        if (window.objectName() == QLatin1String("WellnessIndexWindow")) {
            change = window.findChild<QLabel*>(QStringLiteral("ChangeLabel"))->text();
            message = window.findChild<QLabel*>(QStringLiteral("MessageLabel"))->text();
        }
        return static_cast<int>(QDialog::Accepted);
    });
    form->ui.CalculateIndex->click();
    platform::setModalDriver({});
    EXPECT_TRUE(change.startsWith(QStringLiteral("Change since the previous index (%1, %2): ")
                                      .arg(ShortDateText(earlier), QString::number(index, 'f', 1))))
        << change.toStdString() << message.toStdString();
    EXPECT_EQ(+form->currentExam().score.status, kScoreCalculated);

    boxes.answer(platform::BoxAnswer::No);
    EXPECT_TRUE(form->close());
}

} // namespace
