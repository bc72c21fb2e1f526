// The exam form against a real examhost on the same practice database, in a data folder and on a database
// server: an exam open on the other "workstation" is not loaded here until it is closed there, and a killed
// examhost's locks go with it and leave a placeholder the next start takes over.
#include "store_fixture.h"

#include "exam_errors.h"
#include "instance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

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
// user holding right 58) whose data path is the test's practice database. Killed when the object goes.
class OtherWorkstation
{
public:
    explicit OtherWorkstation(const QString& dataPath)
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
        m_ready = runTool({QStringLiteral("add"), QStringLiteral("DR1"), QStringLiteral("--rights"),
                           QStringLiteral("58"), QStringLiteral("--no-password")}) &&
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

    // Starts examhost on the patient's exam of `date` (an exam library date).
    void start(int32_t patient, int32_t date)
    {
        m_host.setProcessEnvironment(m_environment);
        m_host.setProcessChannelMode(QProcess::ForwardedChannels);
        m_host.start(programPath("examhost"),
                     {QString::number(patient), QString::number(servicestest::dayOf(date))});
    }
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

INSTANTIATE_TEST_SUITE_P(Backends, StoreProcesses,
                         testing::Values(testserver::Backend::Sqlite, testserver::Backend::Server),
                         [](const testing::TestParamInfo<testserver::Backend>& info) {
                             return std::string(testserver::backendName(info.param));
                         });

} // namespace
