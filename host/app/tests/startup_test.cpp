// The host's start-up in one process: the command line, ID_START's paths, the hand-off as the window
// takes it, and the commands that do nothing.
#include "host_app.h"

#include "dbsession.h"
#include "host_app_fixture.h"
#include "instance.h"
#include "modal.h"
#include "pdb/practice_db.h"
#include "pdb/schema.h"
#include "plr.h"
#include "scripted_boxes.h"
#include "users.h"
#include "winmsg.h"

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QMenuBar>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

using namespace examhost;
using hostapptest::ExamCall;
using hostapptest::recorder;

namespace {

// ---- Command line ------------------------------------------------------------------------------

TEST(CommandLine, IsCutTo39CharactersAndReadAsTwoSignedNumbers)
{
    struct Case
    {
        std::string line;
        int32_t patient;
        int32_t day;
    };
    const Case cases[] = {
        {"", 0, 0},
        {"junk", 0, 0},
        {"junk 80000", 0, 0},        // reading stops at the first number it cannot read
        {"1001", 1001, 0},           // one number: the patient, no date
        {"1001 80000", 1001, 80000}, // the usual line
        {" \t1001\t 80000  7", 1001, 80000},
        {"1001 junk", 1001, 0},
        {"-12 -3", -12, -3},
        {"1001-3", 1001, -3},
        {"4294967295 2147483648", -1, INT32_MIN}, // what "%lu" writes for -1 and INT32_MIN
        // 43 characters: the buffer keeps 39, so the day loses its last four digits.
        {std::string(33, ' ') + "1001 80000", 1001, 8},
        {std::string(39, ' ') + "1001", 0, 0},
    };
    for (const Case& c : cases) {
        const CommandLineBuffer buffer = CopyCommandLine(c.line);
        EXPECT_EQ(buffer.back(), '\0');
        EXPECT_EQ(std::string(buffer.data()), c.line.substr(0, 39)) << '"' << c.line << '"';
        const PatientAndDay read = ParseCommandLine(buffer.data());
        EXPECT_EQ(read.patient, c.patient) << '"' << c.line << '"';
        EXPECT_EQ(read.day, c.day) << '"' << c.line << '"';
    }
}

TEST(CommandLine, IsTheArgumentsJoinedByBlanks)
{
    const char* const none[] = {"examhost"};
    const char* const two[] = {"examhost", "1001", "80000"};
    EXPECT_EQ(CommandLineOf(1, none), "");
    EXPECT_EQ(CommandLineOf(3, two), "1001 80000");
}

TEST(ExamDates, NoDateStaysNoDateAndDay72988IsIndistinguishableFromIt)
{
    EXPECT_EQ(ExamDateOfDay(0), 0);
    EXPECT_EQ(ExamDateOfDay(72988), 0);
    EXPECT_EQ(ExamDateOfDay(72989), 1);
    EXPECT_EQ(ExamDateOfDay(80000), 7012);
    EXPECT_EQ(ExamDateOfDay(INT32_MIN), DayToExamDate(INT32_MIN)); // wraps, no overflow
}

// ---- The whole run -----------------------------------------------------------------------------

// The run of a first instance: the fixture's session is closed so that start-up opens its own.
class FirstInstance : public HostAppFixture
{
protected:
    void SetUp() override
    {
        HostAppFixture::SetUp();
        DbEndSession();
    }

    int run(const std::string& commandLine, std::optional<ExamLibraryEntries> entries)
    {
        StartupOptions options;
        options.updateCheck = [this] {
            ++m_updateChecks;
            return m_updateAnswer;
        };
        options.examLibrary = entries;
        return RunExamHost(commandLine, options);
    }

    int m_updateChecks = 0;
    int32_t m_updateAnswer = 0;
};

TEST_F(FirstInstance, RunsTheExamOnceWithTheLockModeSetAndEndsTheSession)
{
    void* listeningWindow = nullptr;
    recorder().duringClMain = [&](void* window) {
        // The window answers later starts while the exam runs.
        if (platform::findMessageWindow(QString::fromLatin1(kHostWindowClass)))
            listeningWindow = window;
    };
    EXPECT_EQ(run("1001 80000", hostapptest::recordingEntries()), 0);

    EXPECT_EQ(m_updateChecks, 1);
    ASSERT_EQ(recorder().calls.size(), 1u);
    const ExamCall& main = recorder().calls[0];
    EXPECT_EQ(main.entry, ExamCall::Main);
    EXPECT_EQ(main.patient, 1001);
    EXPECT_EQ(main.examDate, 7012);
    EXPECT_NE(main.window, nullptr);
    EXPECT_EQ(listeningWindow, main.window);
    EXPECT_EQ(recorder().lockModeInClMain, 5);
    EXPECT_TRUE(recorder().tableFilledInClMain);
    // The window's destroy ended the session, and the window no longer answers.
    EXPECT_EQ(DbLayer().session, 0);
    EXPECT_FALSE(platform::findMessageWindow(QString::fromLatin1(kHostWindowClass)));
}

TEST_F(FirstInstance, OneNumberGivesThePatientAndNoDate)
{
    EXPECT_EQ(run("1001", hostapptest::recordingEntries()), 0);
    ASSERT_EQ(recorder().calls.size(), 1u);
    EXPECT_EQ(recorder().calls[0].patient, 1001);
    EXPECT_EQ(recorder().calls[0].examDate, 0);
}

TEST_F(FirstInstance, UpdateRequestOrEmptyLineEndsBeforeAnythingElse)
{
    m_updateAnswer = 1;
    EXPECT_EQ(run("1001 80000", hostapptest::recordingEntries()), 0);
    m_updateAnswer = 0;
    EXPECT_EQ(run("", hostapptest::recordingEntries()), 0);
    EXPECT_EQ(m_updateChecks, 2); // the empty line still had its update check
    EXPECT_TRUE(recorder().calls.empty());
    EXPECT_EQ(DbLayer().session, 0);
}

TEST_F(FirstInstance, MissingDatabaseEndsWithoutAWindow)
{
    ASSERT_TRUE(QDir(dataPath()).removeRecursively());
    testsupport::ScriptedBoxes boxes;
    boxes.answer(platform::BoxAnswer::Ok);
    EXPECT_EQ(run("1001 80000", hostapptest::recordingEntries()), kExitNoDatabase);
    EXPECT_EQ(boxes.count(), 1u); // the database layer's report
    EXPECT_TRUE(recorder().calls.empty());
}

// A damaged database ends the start with one message and a failed exit status, whatever the damage.
TEST_F(FirstInstance, DamagedDatabaseGivesOneMessageAndAFailedExit)
{
    struct Case
    {
        const char* what;
        std::function<void(const QString& file)> damage;
    };
    const Case cases[] = {
        {"zero length", [](const QString& file) { QFile::resize(file, 0); }},
        {"truncated", [](const QString& file) { QFile::resize(file, 1000); }},
        {"first block overwritten",
         [](const QString& file) {
             QFile f(file);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             f.write(QByteArray(4096, '\x5a'));
         }},
        {"a folder in its place",
         [](const QString& file) {
             QFile::remove(file);
             QDir().mkpath(file);
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A data folder of its own: the engine keeps a database it opened for the process.
        const QString data = m_home.file(QStringLiteral("damaged%1").arg(++n));
        std::string error;
        ASSERT_TRUE(pdb::createPracticeDatabase(data.toStdString(), error)) << error;
        c.damage(data + QStringLiteral("/practice.db"));
        ASSERT_TRUE(PLR_WritePrivateInfString("GENERAL", "DataPath", data.toLocal8Bit().constData()));
        recorder() = {};
        testsupport::ScriptedBoxes boxes;
        boxes.answer(platform::BoxAnswer::Ok);
        EXPECT_EQ(run("1001 80000", hostapptest::recordingEntries()), kExitNoDatabase);
        ASSERT_EQ(boxes.count(), 1u);
        EXPECT_TRUE(boxes.last().text.contains(data)) << boxes.last().text.toStdString();
        EXPECT_TRUE(recorder().calls.empty());
    }
}

// A database whose damage shows only once the exam reads it (its pages past the first quarter
// overwritten): the one box that says it may be damaged, then exit status 4, as for damage found at the
// open.
TEST_F(FirstInstance, DamageFoundWhileTheExamRunsEndsWithTheFailedExit)
{
    const QString data = m_home.file(QStringLiteral("damaged"));
    std::string error;
    ASSERT_TRUE(pdb::createPracticeDatabase(data.toStdString(), error)) << error;
    const pdb::FileDef& patients = *pdb::findFile(pdb::FN_PATIENT_DATA);
    std::vector<pdb::RecordToAdd> records;
    for (uint32_t id = 1; id <= 3000; ++id) {
        std::vector<uint8_t> record(patients.recordLength, 0);
        std::memcpy(record.data() + 2, &id, sizeof id);
        records.push_back({pdb::FN_PATIENT_DATA, record});
    }
    std::size_t failed = 0;
    ASSERT_TRUE(pdb::addRecords(data.toStdString(), records, failed, error)) << error;
    {
        QFile f(data + QStringLiteral("/practice.db"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const qint64 size = f.size();
        for (qint64 at = size / 4 / 4096 * 4096; at < size; at += 4096) {
            f.seek(at);
            f.write(QByteArray(4096, '\x5a'));
        }
    }
    ASSERT_TRUE(PLR_WritePrivateInfString("GENERAL", "DataPath", data.toLocal8Bit().constData()));
    int readsFailed = 0;
    recorder().duringClMain = [&](void* window) {
        for (int32_t id : {1, 1500, 2999, 3000}) {
            PatientHeader header{};
            if (recorder().table->ReadPatientInfo(static_cast<QWidget*>(window), id, &header) != 0)
                ++readsFailed;
        }
    };
    testsupport::ScriptedBoxes boxes;
    boxes.answer(platform::BoxAnswer::Ok);
    EXPECT_EQ(run("1001 80000", hostapptest::recordingEntries()), kExitNoDatabase);
    EXPECT_GE(readsFailed, 2);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_TRUE(boxes.last().text.contains(QLatin1String("may be damaged")))
        << boxes.last().text.toStdString();
    ASSERT_EQ(recorder().calls.size(), 1u); // the exam ran, and ended as the user chose
}

// Day numbers the date routines cannot show are refused before anything else: a message, a failed
// exit, no exam and no database opened.
TEST_F(FirstInstance, DayOutsideTheDateRangeIsRefused)
{
    // The box shows the day as written; one whose low 32 bits would be a day (4295047296 is 2^32 + 80000)
    // is refused all the same.
    for (const char* day : {"-1", "3100000", "2147483647", "3031454", "99999999999", "4295047296"}) {
        SCOPED_TRACE(day);
        const std::string line = std::string("1001 ") + day;
        recorder() = {};
        testsupport::ScriptedBoxes boxes;
        boxes.answer(platform::BoxAnswer::Ok);
        EXPECT_EQ(run(line, hostapptest::recordingEntries()), kExitUnusableDay);
        ASSERT_EQ(boxes.count(), 1u);
        EXPECT_TRUE(boxes.last().text.contains(QLatin1String("1 March 1700 to 31 December 9999")));
        EXPECT_TRUE(boxes.last().text.contains(QStringLiteral("(day number %1)").arg(QLatin1String(day))))
            << boxes.last().text.toStdString();
        EXPECT_TRUE(recorder().calls.empty());
        EXPECT_EQ(DbLayer().session, 0);
    }
    // The first and last days of the range, and no date, are taken.
    for (const char* line : {"1001 1", "1001 3031453", "1001 0"}) {
        SCOPED_TRACE(line);
        recorder() = {};
        EXPECT_EQ(run(line, hostapptest::recordingEntries()), kExitOk);
        EXPECT_EQ(recorder().calls.size(), 1u);
    }
}

// The single-instance lock that cannot be had at all is not "another instance runs": it says why and
// fails, where the other would hand off quietly.
TEST_F(FirstInstance, UnavailableInstanceLockIsReported)
{
    const QString lockFile = platform::namedMutexPath(QString::fromLatin1(kInstanceMutexName));
    ASSERT_FALSE(lockFile.isEmpty());
    ASSERT_TRUE(QDir().mkpath(lockFile)); // a folder where the lock file must go
    testsupport::ScriptedBoxes boxes;
    boxes.answer(platform::BoxAnswer::Ok);
    const int exitCode = run("1001 80000", hostapptest::recordingEntries());
    QDir(lockFile).removeRecursively();
    EXPECT_EQ(exitCode, kExitInstanceUnavailable);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_TRUE(boxes.last().text.contains(QLatin1String("cannot check whether it is already running")));
    EXPECT_TRUE(boxes.last().text.contains(lockFile));
    EXPECT_TRUE(recorder().calls.empty());
}

TEST_F(FirstInstance, WithoutClMainTheHostChecksTheRightAndEnds)
{
    bool rightAsked = false;
    setRights({});
    platform::setModalDriver([&](QDialog&) {
        rightAsked = true;
        return int(QDialog::Rejected);
    });
    EXPECT_EQ(run("1001 80000", ExamLibraryEntries{}), 0);
    EXPECT_TRUE(rightAsked);
    EXPECT_EQ(DbLayer().session, 0);
}

// Every way the start is refused: the window is destroyed and ClMain never runs.
TEST_F(FirstInstance, RefusedStartDestroysTheWindowWithoutClMain)
{
    struct Case
    {
        const char* what;
        bool loggedIn;
        int dialogResult; // the authorisation dialog's end: Rejected (cancelled) or 2 (refused)
    };
    const Case cases[] = {
        {"no practice user logged in", false, QDialog::Rejected},
        {"authorisation cancelled", true, QDialog::Rejected},
        {"authorisation refused", true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder() = {};
        setRights({49});
        ASSERT_TRUE(
            plr::setLoggedInUserId(c.loggedIn ? QString::fromLatin1(hostapptest::kUserId) : QString()));
        int dialogs = 0;
        platform::setModalDriver([&](QDialog&) {
            ++dialogs;
            return c.dialogResult;
        });
        testsupport::ScriptedBoxes boxes;
        if (!c.loggedIn)
            boxes.answer(platform::BoxAnswer::Ok);

        EXPECT_EQ(run("1001 80000", hostapptest::recordingEntries()), 0);
        EXPECT_TRUE(recorder().calls.empty());
        EXPECT_EQ(dialogs, c.loggedIn ? 1 : 0);
        EXPECT_EQ(boxes.count(), c.loggedIn ? 0u : 1u);
        EXPECT_EQ(DbLayer().session, 0);
    }
}

// ---- The window ----------------------------------------------------------------------------------

// A host window over the fixture's open session, whose messages the test sends itself.
class HostWindowTest : public HostAppFixture
{
protected:
    void SetUp() override
    {
        HostAppFixture::SetUp();
        m_block = platform::SharedBlock::create(QString::fromLatin1(kHandOffBlockName), kHandOffBlockSize);
        ASSERT_TRUE(m_block);
        m_block->setRemoveOnClose(true);
        m_state.currentPatient = 1001;
        m_state.currentDay = 80000;
        m_state.handOff = m_block.get();
        m_state.exam = hostapptest::recordingEntries();
        // Every dialog a command opens is recorded and cancelled.
        platform::setModalDriver([this](QDialog& dialog) {
            m_dialogs.push_back(dialog.objectName());
            return int(QDialog::Rejected);
        });
    }

    // Windows are made after the state is complete; ID_START, which creation posts, is never
    // processed by these tests.
    std::unique_ptr<HostWindow> makeWindow() { return std::make_unique<HostWindow>(m_state); }

    static intptr_t send(HostWindow& window, uint32_t message, uintptr_t wParam)
    {
        platform::WindowMessageEvent event(message, wParam, 0);
        QCoreApplication::sendEvent(&window, &event);
        return event.result;
    }

    void handOff(int32_t patient, int32_t day)
    {
        auto* view = static_cast<unsigned char*>(m_block->map());
        ASSERT_NE(view, nullptr);
        qToLittleEndian<qint32>(patient, view);
        qToLittleEndian<qint32>(day, view + 4);
        m_block->unmap();
    }

    std::unique_ptr<platform::SharedBlock> m_block;
    HostState m_state;
    QStringList m_dialogs;
};

TEST_F(HostWindowTest, IsAHiddenExamHostWindowWithTheCommandMenu)
{
    const auto window = makeWindow();
    EXPECT_EQ(window->objectName(), QStringLiteral("ExamHost"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Pellara Clinical Record"));
    EXPECT_EQ(window->geometry(), QRect(50, 50, 480, 300));
    EXPECT_FALSE(window->isVisible());
    const auto* menu = window->findChild<QMenuBar*>(QStringLiteral("WellScrMenu"));
    ASSERT_NE(menu, nullptr);
    QStringList texts;
    QList<int> commands;
    for (const QAction* action : menu->actions()) {
        texts << action->text();
        commands << action->data().toInt();
    }
    EXPECT_EQ(texts,
              (QStringList{"&EXIT ", "&Start", "&Prov", "&Exams ", "&GatherProcData ", "&GetPerioData "}));
    EXPECT_EQ(commands,
              (QList<int>{ID_EXIT, ID_START, ID_PROV, ID_EXAMS, ID_GATHERPROCDATA, ID_GETPERIODATA}));
}

TEST_F(HostWindowTest, SwitchTakesTheBlocksValuesOnlyWhenTheFormAccepts)
{
    struct Case
    {
        int32_t patient;
        int32_t day;
        uintptr_t bringToFront;
        uint8_t answer;
        int32_t examDate; // what ClUpdate must receive
    };
    const Case cases[] = {
        {2002, 80500, 1, 255, 7512},
        {2003, 80600, 0, 0, 7612},         // refused: the current patient and date stay
        {2004, 0, 1, 1, 0},                // no date reaches the form as 0
        {2005, 72988, 1, 0x80, 0},         // any nonzero low byte accepts
        {-7, 1, 1, 255, DayToExamDate(1)}, // patient ids pass as they are
        {INT32_MAX, 3031453, 1, 255, DayToExamDate(3031453)},
    };
    const auto window = makeWindow();
    int32_t expectPatient = m_state.currentPatient;
    int32_t expectDay = m_state.currentDay;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patient);
        recorder().calls.clear();
        recorder().updateAnswer = c.answer;
        handOff(c.patient, c.day);
        EXPECT_EQ(send(*window, WM_EXAM_SWITCH, c.bringToFront), 0);

        ASSERT_EQ(recorder().calls.size(), 1u);
        const ExamCall& update = recorder().calls[0];
        EXPECT_EQ(update.entry, ExamCall::Update);
        EXPECT_EQ(update.window, window.get());
        EXPECT_EQ(update.bringToFront, static_cast<int32_t>(c.bringToFront));
        EXPECT_EQ(update.patient, c.patient);
        EXPECT_EQ(update.examDate, c.examDate);
        if (c.answer != 0) {
            expectPatient = c.patient;
            expectDay = c.day;
        }
        EXPECT_EQ(m_state.currentPatient, expectPatient);
        EXPECT_EQ(m_state.currentDay, expectDay);
    }
}

TEST_F(HostWindowTest, SwitchToADayOutsideTheDateRangeIsRefused)
{
    const auto window = makeWindow();
    for (const int32_t day : {-1, 3031454, INT32_MAX, INT32_MIN}) {
        SCOPED_TRACE(day);
        testsupport::ScriptedBoxes boxes;
        boxes.answer(platform::BoxAnswer::Ok);
        handOff(2002, day);
        send(*window, WM_EXAM_SWITCH, 1);
        ASSERT_EQ(boxes.count(), 1u);
        EXPECT_TRUE(boxes.last().text.contains(QLatin1String("was not switched")));
        EXPECT_TRUE(recorder().calls.empty());
        EXPECT_EQ(m_state.currentPatient, 1001);
        EXPECT_EQ(m_state.currentDay, 80000);
    }
}

// Switch requests that arrive while the form's box is up (inside ClUpdate) never start a second
// ClUpdate inside the first: once it has ended, refused or taken, only the latest runs. Nothing piles up
// however many arrive, and nothing the chart asked for last is lost.
TEST_F(HostWindowTest, BurstOfSwitchesDuringABoxRunsNoNestedSwitch)
{
    struct Case
    {
        uint8_t answer;
        std::size_t updates; // ClUpdate calls in all
    };
    for (const Case c : {Case{0, 2}, Case{255, 2}}) {
        SCOPED_TRACE(int(c.answer));
        recorder() = {};
        recorder().updateAnswer = c.answer;
        const auto window = makeWindow();
        QCoreApplication::removePostedEvents(window.get()); // its ID_START: no exam runs here
        int depth = 0;
        int deepest = 0;
        recorder().duringClUpdate = [&](void*) {
            deepest = std::max(deepest, ++depth);
            if (recorder().calls.size() == 1) {
                // The box's event loop: 2,000 later starts hand off meanwhile, the last one wins.
                for (int i = 0; i < 2000; ++i) {
                    handOff(3000 + i, 81000 + i);
                    window->post(WM_EXAM_SWITCH, 1, 0);
                }
                QCoreApplication::processEvents();
            }
            --depth;
        };
        handOff(2002, 80500);
        send(*window, WM_EXAM_SWITCH, 1);
        QCoreApplication::processEvents();
        EXPECT_EQ(deepest, 1);
        ASSERT_EQ(recorder().calls.size(), c.updates);
        EXPECT_EQ(recorder().calls[0].patient, 2002);
        EXPECT_EQ(recorder().calls[1].patient, 4999);
        if (c.answer != 0) {
            EXPECT_EQ(m_state.currentPatient, 4999);
            EXPECT_EQ(m_state.currentDay, 82999);
        } else {
            EXPECT_EQ(m_state.currentPatient, 1001);
        }
        recorder().duringClUpdate = {};
    }
}

// Hand-offs that arrive while the host's own box about a day outside the range is open are not lost:
// once it is answered the latest of them reaches the form; the refused one itself is dropped.
TEST_F(HostWindowTest, HandOffsDuringTheRangeBoxAreDeliveredAfterIt)
{
    recorder().updateAnswer = 255;
    const auto window = makeWindow();
    QCoreApplication::removePostedEvents(window.get()); // its ID_START: no exam runs here
    int boxes = 0;
    platform::setMessageBoxResponder([&](const platform::MessageBoxRequest& box) {
        ++boxes;
        EXPECT_TRUE(box.text.contains(QLatin1String("(day number 99999999)"))) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains(QLatin1String("was not switched")));
        // The box's event loop: two valid hand-offs come in meanwhile.
        handOff(3001, 81000);
        window->post(WM_EXAM_SWITCH, 1, 0);
        handOff(3002, 81001);
        window->post(WM_EXAM_SWITCH, 0, 0);
        QCoreApplication::processEvents();
        EXPECT_TRUE(recorder().calls.empty()) << "no switch runs inside the box";
        return platform::BoxAnswer::Ok;
    });
    handOff(2002, 99999999);
    send(*window, WM_EXAM_SWITCH, 1);
    testsupport::installUnexpectedBoxGuard();
    EXPECT_EQ(boxes, 1);
    ASSERT_EQ(recorder().calls.size(), 1u);
    EXPECT_EQ(recorder().calls[0].entry, ExamCall::Update);
    EXPECT_EQ(recorder().calls[0].patient, 3002);
    EXPECT_EQ(recorder().calls[0].bringToFront, 0);
    EXPECT_EQ(m_state.currentPatient, 3002);
    EXPECT_EQ(m_state.currentDay, 81001);
}

// A close request that comes after waiting switches drops them: they are older than the close.
TEST_F(HostWindowTest, CloseDuringASwitchDropsTheWaitingSwitch)
{
    recorder().updateAnswer = 255;
    const auto window = makeWindow();
    QCoreApplication::removePostedEvents(window.get()); // its ID_START: no exam runs here
    recorder().duringClUpdate = [&](void*) {
        if (recorder().calls.size() != 1)
            return;
        handOff(3003, 81000);
        window->post(WM_EXAM_SWITCH, 1, 0);
        window->post(WM_EXAM_CLOSE, 0, 0);
        QCoreApplication::processEvents();
    };
    handOff(2002, 80500);
    send(*window, WM_EXAM_SWITCH, 1);
    ASSERT_EQ(recorder().calls.size(), 2u);
    EXPECT_EQ(recorder().calls[1].entry, ExamCall::Destroy);
    EXPECT_EQ(m_state.currentPatient, 2002);
}

TEST_F(HostWindowTest, SwitchWithoutBlockOrClUpdateKeepsTheCurrentPatient)
{
    handOff(2002, 80500);
    m_state.exam.ClUpdate = nullptr;
    const auto withoutEntry = makeWindow();
    send(*withoutEntry, WM_EXAM_SWITCH, 1);
    EXPECT_EQ(m_state.currentPatient, 1001);
    EXPECT_EQ(m_state.currentDay, 80000);

    m_state.exam = hostapptest::recordingEntries();
    m_state.handOff = nullptr;
    const auto withoutBlock = makeWindow();
    send(*withoutBlock, WM_EXAM_SWITCH, 1);
    EXPECT_TRUE(recorder().calls.empty());
    EXPECT_EQ(m_state.currentPatient, 1001);
}

TEST_F(HostWindowTest, CloseRequestReachesClDestroyUnlessTheEntryIsMissing)
{
    const auto window = makeWindow();
    send(*window, WM_EXAM_CLOSE, 0);
    ASSERT_EQ(recorder().calls.size(), 1u);
    EXPECT_EQ(recorder().calls[0].entry, ExamCall::Destroy);
    EXPECT_EQ(recorder().calls[0].window, window.get());

    m_state.exam.ClDestroy = nullptr;
    send(*window, WM_EXAM_CLOSE, 0);
    EXPECT_EQ(recorder().calls.size(), 1u);
}

TEST_F(HostWindowTest, ExitAndUnknownCommandsDoNothing)
{
    const auto window = makeWindow();
    for (const uintptr_t wParam :
         {uintptr_t(ID_EXIT), uintptr_t(0), uintptr_t(102), uintptr_t(999), uintptr_t(0x10000 | ID_EXIT)}) {
        EXPECT_EQ(send(*window, kWmCommand, wParam), 0);
    }
    // Another message number is not a command either.
    send(*window, 3128, ID_START);
    EXPECT_TRUE(recorder().calls.empty());
    EXPECT_TRUE(m_dialogs.isEmpty());
    EXPECT_FALSE(window->isDestroyed());
    EXPECT_NE(DbLayer().session, 0);
}

TEST_F(HostWindowTest, DiagnosticCommandsRunTheirServicesAndKeepTheWindow)
{
    const auto window = makeWindow();
    send(*window, kWmCommand, ID_PROV);
    send(*window, kWmCommand, ID_EXAMS);
    // The gatherings show nothing on an empty practice; their results are dropped.
    send(*window, kWmCommand, ID_GATHERPROCDATA);
    send(*window, kWmCommand, ID_GETPERIODATA);
    EXPECT_EQ(m_dialogs, (QStringList{"LB_DLG_SELECT_RSC", "DLG_EXAMSELECT"}));
    EXPECT_TRUE(recorder().calls.empty());
    EXPECT_FALSE(window->isDestroyed());
}

TEST_F(HostWindowTest, DestroyedWindowEndsTheSessionQuitsOnceAndTakesNoMessages)
{
    const auto window = makeWindow();
    QList<int> quits;
    QObject::connect(window.get(), &HostWindow::quitRequested, [&](int code) { quits << code; });
    window->destroyHostWindow();
    window->destroyHostWindow();
    EXPECT_EQ(quits, QList<int>{0});
    EXPECT_EQ(DbLayer().session, 0);

    handOff(2002, 80500);
    send(*window, WM_EXAM_SWITCH, 1);
    send(*window, WM_EXAM_CLOSE, 0);
    // The ID_START that creation posted finds a destroyed window too.
    QCoreApplication::sendPostedEvents(window.get());
    EXPECT_TRUE(recorder().calls.empty());
    EXPECT_EQ(m_state.currentPatient, 1001);
}

// A hand-off that arrives while the form runs is passed to it re-entrantly, from inside ClMain.
TEST_F(FirstInstance, HandOffReachesTheRunningFormFromInsideClMain)
{
    recorder().duringClMain = [](void*) {
        EXPECT_EQ(SignalOrLaunchHost(nullptr, 2002, 80500, 1), 1);
        // The form's modal loop, bounded so that a lost message fails the test instead of hanging it.
        const QDeadlineTimer deadline(30000);
        QEventLoop form;
        while (recorder().calls.size() < 2 && !deadline.hasExpired())
            form.processEvents(QEventLoop::WaitForMoreEvents, 50);
    };
    EXPECT_EQ(run("1001 80000", hostapptest::recordingEntries()), 0);
    ASSERT_EQ(recorder().calls.size(), 2u);
    const ExamCall& update = recorder().calls[1];
    EXPECT_EQ(update.entry, ExamCall::Update);
    EXPECT_EQ(update.window, recorder().calls[0].window);
    EXPECT_EQ(update.bringToFront, 1);
    EXPECT_EQ(update.patient, 2002);
    EXPECT_EQ(update.examDate, 7512);
}

} // namespace
