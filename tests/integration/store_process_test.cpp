// The exam form against a real examhost on the same practice database, in a data folder and on a database
// server: an exam open on the other "workstation" is not loaded here until it is closed there, a killed
// examhost's locks go with it and leave a placeholder the next start takes over, and what the clinician
// typed before examhost was killed comes back at its next start (or goes, when declined).
#include "store_fixture.h"

#include "drafts.h"
#include "exam_errors.h"
#include "exam_store.h"
#include "instance.h"
#include "session_bus.h"
#include "temp_home.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

using namespace storetest;
using platform::BoxAnswer;

namespace {

// Generous bound for a sanitized program to start on a busy machine; never a speed goal.
constexpr int kProgramTimeoutMs = 60000;
constexpr int kPollMs = 20;
constexpr char kHostWindowClass[] = "ExamHost";
constexpr uint32_t kExamCloseMessage = 3126;

QString programPath(const char* name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QString::fromLatin1(name));
}

// True once `condition` holds, polling until the deadline.
bool waitUntil(const std::function<bool()>& condition)
{
    const QDeadlineTimer deadline(kProgramTimeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(kPollMs);
    }
    return true;
}

// Another workstation: the real examhost with a suite home of its own (its settings and its logged-in
// user holding right 58, or the rights given) whose data path is the test's practice database. Killed
// when the object goes.
class OtherWorkstation
{
public:
    explicit OtherWorkstation(const QString& dataPath, const QString& rights = QStringLiteral("58"))
    {
        QFile ini(m_home.filePath(QStringLiteral("PELLARA.INI")));
        if (!ini.open(QIODevice::WriteOnly))
            return;
        ini.write(QStringLiteral("[GENERAL]\nExePath=%1\nDataPath=%2\n[PLCTREEM]\nRETRY=10\nPAUSE=0\n"
                                 "[CLINICALRECORD]\nStartupMode=0\n")
                      .arg(QCoreApplication::applicationDirPath(), dataPath)
                      .toLocal8Bit());
        ini.close();
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("PELLARA_HOME"), m_home.path());
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_ready = runTool({QStringLiteral("add"), QStringLiteral("DR1"), QStringLiteral("--rights"), rights,
                           QStringLiteral("--no-password")}) &&
                  runTool({QStringLiteral("login"), QStringLiteral("DR1")});
    }
    ~OtherWorkstation()
    {
        m_host.kill();
        m_host.waitForFinished();
    }
    OtherWorkstation(const OtherWorkstation&) = delete;
    OtherWorkstation& operator=(const OtherWorkstation&) = delete;

    // The home and its user are made.
    bool ready() const { return m_ready; }

    // Sets a variable of the host's environment (its desktop's bus) for the next start.
    void setEnvironment(const QString& name, const QString& value) { m_environment.insert(name, value); }

    // Starts examhost on the patient's exam of `date` (an exam library date), with the scripted input of
    // a test build (clicks, typing, answers; platform/scripted_input.h) when `input` is not empty. What
    // the host prints on standard output is kept (output()).
    void start(int32_t patient, int32_t date, const QString& input = {})
    {
        QProcessEnvironment environment = m_environment;
        if (!input.isEmpty())
            environment.insert(QStringLiteral("PELLARA_TEST_INPUT"), input);
        m_host.setProcessEnvironment(environment);
        m_host.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_output.clear();
        m_host.start(programPath("examhost"),
                     {QString::number(patient), QString::number(servicestest::dayOf(date))});
    }
    // Everything the host printed on standard output so far.
    const QString& output()
    {
        // The tests wait without an event loop: what the pipe holds is taken in here.
        if (m_host.state() != QProcess::NotRunning)
            m_host.waitForReadyRead(1);
        m_output += QString::fromLocal8Bit(m_host.readAllStandardOutput());
        return m_output;
    }
    // The suite home of this workstation.
    QString home() const { return m_home.path(); }
    bool running() const { return m_host.state() != QProcess::NotRunning; }

    // Asks the running host to close its exam form (message 3126, as the suite does), as a program of
    // this home would post it.
    bool postClose()
    {
        const QByteArray testHome = qgetenv("PELLARA_HOME");
        qputenv("PELLARA_HOME", m_home.path().toLocal8Bit());
        const bool posted =
            platform::postToMessageWindow(QString::fromLatin1(kHostWindowClass), {kExamCloseMessage, 0, 0});
        qputenv("PELLARA_HOME", testHome);
        return posted;
    }
    // The host's exit code once it ended by itself; -1 when it crashed or did not end in time.
    int exitCode()
    {
        if (!m_host.waitForFinished(kProgramTimeoutMs) || m_host.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_host.exitCode();
    }
    // Ends the host as a crash or a power cut would: SIGKILL, no clean-up of any kind.
    void killHard()
    {
        m_host.kill();
        m_host.waitForFinished(kProgramTimeoutMs);
    }

private:
    bool runTool(const QStringList& arguments)
    {
        QProcess tool;
        tool.setProcessEnvironment(m_environment);
        tool.setProcessChannelMode(QProcess::ForwardedChannels);
        tool.start(programPath("plruser"), arguments);
        return tool.waitForFinished(kProgramTimeoutMs) && tool.exitStatus() == QProcess::NormalExit &&
               tool.exitCode() == 0;
    }

    QTemporaryDir m_home;
    QProcessEnvironment m_environment;
    QProcess m_host;
    QString m_output;
    bool m_ready = false;
};

// Each case on a practice in a data folder and on the tests' database server.
class StoreProcesses : public StoreFormFixture, public testing::WithParamInterface<testserver::Backend>
{
protected:
    void SetUp() override
    {
        if (GetParam() == testserver::Backend::Server)
            useServer();
        StoreFormFixture::SetUp();
    }
};

TEST_P(StoreProcesses, ExamOpenOnAnotherWorkstationIsNotLoadedHere)
{
    storeSavedExam(kEarlier, "Clicking on opening");
    const QByteArray exam = storedExam(kEarlier);
    const QByteArray score = storedScore(kEarlier);
    setLockRetry(3, 5);

    OtherWorkstation other(practicePath());
    ASSERT_TRUE(other.ready());
    other.start(kPatient, kEarlier);
    ASSERT_TRUE(waitUntil([&] { return examLockedElsewhere(kEarlier) || !other.running(); }));
    ASSERT_TRUE(other.running()) << "examhost ended before it showed the exam";

    {
        // Retry meets the lock again; Cancel gives up: the form is not created.
        testsupport::ScriptedBoxes boxes;
        boxes.answer(BoxAnswer::Retry).answer(BoxAnswer::Cancel);
        EXPECT_THROW(createForm(kEarlier), ELockNotObtained);
        ASSERT_EQ(boxes.count(), 2u);
        for (const platform::MessageBoxRequest& box : boxes.shown()) {
            EXPECT_TRUE(box.text.contains(QStringLiteral("is in use by another workstation.")))
                << box.text.toStdString();
            EXPECT_EQ(box.buttons, platform::BoxButtons::RetryCancel);
        }
    }
    EXPECT_EQ(storedExam(kEarlier), exam);
    EXPECT_EQ(storedScore(kEarlier), score);
    EXPECT_EQ(storedExamCount(), 1u);
    EXPECT_TRUE(examLockedElsewhere(kEarlier)) << "the other workstation keeps its exam";

    // Closed there (unchanged: no question), the exam opens here as the saved exam it is.
    ASSERT_TRUE(other.postClose());
    EXPECT_EQ(other.exitCode(), 0);
    // A server frees a closed connection's locks once it has seen the connection end.
    EXPECT_TRUE(waitUntil([&] { return !examLockedElsewhere(kEarlier); }));
    testsupport::ScriptedBoxes boxes;
    auto form = createForm(kEarlier);
    EXPECT_FALSE(form->isNewExam());
    EXPECT_EQ(+form->currentExam().exam.overbite, 3);
    EXPECT_EQ(boxes.count(), 0u);
    form.reset();
    EXPECT_EQ(storedExam(kEarlier), exam);
}

TEST_P(StoreProcesses, KilledHostLeavesAPlaceholderTheNextStartTakesAsANewExam)
{
    OtherWorkstation other(practicePath());
    ASSERT_TRUE(other.ready());
    other.start(kPatient, kEarlier);
    ASSERT_TRUE(waitUntil([&] { return !storedExam(kEarlier).isEmpty() || !other.running(); }));
    ASSERT_TRUE(other.running()) << "examhost ended before it reserved the new exam";
    other.killHard();

    // The placeholder stays; the kill freed its lock (on a server, once it has seen the connection end).
    EXPECT_EQ(flagsOf(storedExam(kEarlier)) & kExamFlagNew, kExamFlagNew);
    EXPECT_TRUE(waitUntil([&] { return !examLockedElsewhere(kEarlier); }));

    testsupport::ScriptedBoxes boxes;
    auto form = createForm(kEarlier);
    EXPECT_TRUE(form->isNewExam());
    EXPECT_TRUE(form->windowTitle().endsWith(QStringLiteral(" (NEW)"))) << form->windowTitle().toStdString();
    EXPECT_EQ(storedExamCount(), 1u) << "the placeholder is taken over, not added again";
    EXPECT_TRUE(examLockedElsewhere(kEarlier));

    form->show();
    boxes.answer(BoxAnswer::No);
    EXPECT_TRUE(form->close());
    form.reset();
    EXPECT_EQ(storedExamCount(), 0u);
}

// The clinician's work at the other workstation: symptoms typed on the TMD page (three pages on with
// Ctrl+Tab) and the page considered, then the clinical notes editor opened and a note typed, none of it
// saved.
const QString kWork = QStringLiteral("key ExamTabbedNotebook Ctrl+Tab\n"
                                     "key ExamTabbedNotebook Ctrl+Tab\n"
                                     "key ExamTabbedNotebook Ctrl+Tab\n"
                                     "type TMDSymptomsMemo  Clicking on wide opening.\n"
                                     "click TMDChk\n"
                                     "click TxEditBtn\n"
                                     "type 930 Pain on chewing since Monday.\n");
// The recovery question as the scripted input reports it, with the exam date in the other workstation's
// short date format.
const QRegularExpression kRecoveredQuestion(
    QRegularExpression::escape(QStringLiteral("pellara: box An unsaved exam of ")) + QStringLiteral(".+") +
    QRegularExpression::escape(
        QStringLiteral(" was recovered after the program ended unexpectedly. Restore it?")));

// Runs the work on examhost at the other workstation and kills it (SIGKILL) once its draft holds all of
// it. False when that did not happen.
bool killedWithUnsavedWork(OtherWorkstation& other, const QString& draft)
{
    other.start(kPatient, kEarlier, kWork);
    // The whole script has run and the draft holds all of it.
    const auto drafted = [&] {
        const std::optional<QByteArray> payload = platform::readDraftFile(draft);
        return payload && payload->contains("Clicking on wide opening.") &&
               payload->contains("Pain on chewing since Monday.") &&
               other.output().contains(QStringLiteral("pellara: input done"));
    };
    const bool ok = waitUntil([&] { return drafted() || !other.running(); }) && other.running();
    other.killHard();
    return ok;
}

TEST_P(StoreProcesses, WorkTypedBeforeExamhostWasKilledComesBackAtTheNextStartUnlessDeclined)
{
    storeSavedExam(kEarlier, "Stiff in the morning.");
    const QByteArray exam = storedExam(kEarlier);
    const auto note = [] { return storedNote(kNoteClinical, kPatient, servicestest::dayOf(kEarlier)); };
    // The clinician may open the exam module (58) and write clinical notes (49).
    OtherWorkstation other(practicePath(), QStringLiteral("49,58"));
    ASSERT_TRUE(other.ready());
    const QString draft =
        QDir(other.home()).filePath(QStringLiteral("drafts/exam-%1-%2.draft").arg(kPatient).arg(kEarlier));

    // Killed with the work unsaved: it is all in the draft, private to its owner, and none of it stored.
    ASSERT_TRUE(killedWithUnsavedWork(other, draft)) << other.output().toStdString();
    EXPECT_TRUE(testsupport::isOwnerOnly(draft));
    EXPECT_EQ(storedExam(kEarlier), exam);
    EXPECT_EQ(storedTmd(kEarlier), "Stiff in the morning.");
    EXPECT_TRUE(waitUntil([&] { return !examLockedElsewhere(kEarlier); }));

    // Declined: the exam is the stored one, so closing it asks nothing; the draft is gone.
    other.start(kPatient, kEarlier, QStringLiteral("press No\n"));
    ASSERT_TRUE(waitUntil(
        [&] { return other.output().contains(QStringLiteral("pellara: input done")) || !other.running(); }));
    ASSERT_TRUE(other.postClose());
    EXPECT_EQ(other.exitCode(), 0) << other.output().toStdString();
    EXPECT_EQ(other.output().count(QStringLiteral("pellara: box ")), 1) << other.output().toStdString();
    EXPECT_TRUE(other.output().contains(kRecoveredQuestion)) << other.output().toStdString();
    EXPECT_FALSE(QFile::exists(draft));
    EXPECT_EQ(storedExam(kEarlier), exam);
    EXPECT_EQ(storedTmd(kEarlier), "Stiff in the morning.");
    EXPECT_FALSE(note().contains("Pain on chewing"));

    // Killed again with the same work; this time the next start asks once and Yes shows the exam as it
    // was left, and the notes editor its note. OK stores the note; closing the form asks to save the
    // restored exam, and Yes stores it.
    ASSERT_TRUE(killedWithUnsavedWork(other, draft)) << other.output().toStdString();
    EXPECT_TRUE(waitUntil([&] { return !examLockedElsewhere(kEarlier); }));
    other.start(kPatient, kEarlier, QStringLiteral("press Yes\nclick TxEditBtn\nclick 1\npress Yes\n"));
    ASSERT_TRUE(waitUntil([&] { return note().contains("Pain on chewing") || !other.running(); }))
        << other.output().toStdString();
    ASSERT_TRUE(other.running()) << other.output().toStdString();
    ASSERT_TRUE(other.postClose());
    EXPECT_EQ(other.exitCode(), 0) << other.output().toStdString();
    const QString output = other.output();
    EXPECT_EQ(output.count(kRecoveredQuestion), 1) << output.toStdString();
    EXPECT_TRUE(output.contains(
        QStringLiteral("pellara: box Exam data has changed.  Do you want to save this exam?")))
        << output.toStdString();
    EXPECT_EQ(storedTmd(kEarlier), "Stiff in the morning. Clicking on wide opening.");
    const QByteArray saved = storedExam(kEarlier);
    ASSERT_EQ(saved.size(), static_cast<int>(sizeof(StoredExam)));
    EXPECT_NE(saved.at(static_cast<int>(offsetof(StoredExam, considered)) + 3), 0) << "TMD considered";
    EXPECT_TRUE(note().contains("Pain on chewing since Monday."));
    EXPECT_FALSE(QFile::exists(draft)) << "saved: the draft is gone";
}

// On a server, examhost on another workstation tells its own desktop of every exam saved or deleted here,
// once each, marked as coming from another workstation.
TEST_P(StoreProcesses, HostOnAnotherWorkstationTellsItsDesktopOfExamsChangedHere)
{
    if (GetParam() != testserver::Backend::Server)
        GTEST_SKIP() << "a data folder belongs to one computer: there is no other workstation to tell";
    storeSavedExam(kEarlier, "Clicking on opening");
    testsupport::PrivateSessionBus desktop;
    ASSERT_FALSE(desktop.address().isEmpty()) << desktop.error().toStdString();
    testsupport::ExamChangedMonitor monitor(desktop.address());
    ASSERT_TRUE(monitor.ready());

    OtherWorkstation other(practicePath());
    ASSERT_TRUE(other.ready());
    other.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), desktop.address());
    other.start(kPatient, kEarlier);
    // The other host listens on a connection of its own once it has started.
    const std::string listening =
        "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
        "query = 'LISTEN pellara_exam_changed'";
    const testserver::Connection server(PQconnectdb(practicePath().toUtf8().constData()));
    ASSERT_EQ(PQstatus(server.get()), CONNECTION_OK) << PQerrorMessage(server.get());
    const auto listeners = [&] {
        const testserver::Result r(PQexec(server.get(), listening.c_str()));
        return PQresultStatus(r.get()) == PGRES_TUPLES_OK ? std::atoi(PQgetvalue(r.get(), 0, 0)) : -1;
    };
    ASSERT_TRUE(
        waitUntil([&] { return (examLockedElsewhere(kEarlier) && listeners() == 1) || !other.running(); }));
    ASSERT_TRUE(other.running()) << "examhost ended before it showed the exam";

    // Here: today's new exam saved, then deleted (its reinitialised new exam left unsaved); then another
    // day's exam stored, which closes the list. The reinitialisation offers the unfinished earlier exam,
    // which is declined.
    {
        testsupport::ScriptedBoxes boxes;
        auto form = createForm(kToday);
        form->show();
        form->ui.SaveExamMItem->trigger();
        boxes.answer(BoxAnswer::Yes).answer(BoxAnswer::No);
        form->ui.DeleteMItem->trigger();
        boxes.answer(BoxAnswer::No);
        EXPECT_TRUE(form->close());
        EXPECT_EQ(boxes.count(), 3u);
    }
    storeSavedExam(kToday - 1, "");

    const std::vector<testsupport::ExamChangedSignal> seen = monitor.waitFor(3);
    ASSERT_EQ(seen.size(), 3u);
    const int32_t days[] = {servicestest::dayOf(kToday), servicestest::dayOf(kToday),
                            servicestest::dayOf(kToday - 1)};
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].member, QStringLiteral("ExamChanged"));
        EXPECT_EQ(seen[i].signature, QStringLiteral("uiiib"));
        EXPECT_EQ(seen[i].patientId, kPatient);
        EXPECT_EQ(seen[i].examDay, days[i]);
        EXPECT_TRUE(seen[i].fromOtherWorkstation);
    }

    ASSERT_TRUE(other.postClose());
    EXPECT_EQ(other.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreProcesses,
                         testing::Values(testserver::Backend::Sqlite, testserver::Backend::Server),
                         [](const testing::TestParamInfo<testserver::Backend>& info) {
                             return std::string(testserver::backendName(info.param));
                         });

} // namespace
