// The host's database layer against the real engine: file map, guards, retry settings and lock retry,
// reports and their message numbers, start-up.
#include "dbsession.h"

#include "pdb/pdb.h"
#include "pdb/practice_db.h"
#include "pdb/schema.h"
#include "pdb/session.h"
#include "plr.h"
#include "practice_files.h"
#include "practice_fixture.h"
#include "scripted_boxes.h"
#include "ui.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

using platform::BoxAnswer;

namespace {

// A record of the file whose key holds the given bytes (record form), everything else zero.
std::vector<char> recordWithKey(int file, int keyNumber, const QByteArray& keyValue)
{
    const pdb::FileDef* def = pdb::findFile(static_cast<int16_t>(file));
    EXPECT_NE(def, nullptr);
    std::vector<char> record(def ? def->recordLength : 0, 0);
    const pdb::KeyDef* key = def ? pdb::findKey(*def, static_cast<int16_t>(keyNumber)) : nullptr;
    EXPECT_NE(key, nullptr);
    if (!key)
        return record;
    int at = 0;
    for (const auto& segment : key->segments) {
        std::memcpy(record.data() + segment.offset, keyValue.constData() + at, segment.length);
        at += segment.length;
    }
    return record;
}

QByteArray int32Bytes(int32_t v)
{
    return QByteArray(reinterpret_cast<const char*>(&v), 4);
}

const DbFileDesc& patients()
{
    return *DbFileForKey(FN_PATIENT_DATA);
}

} // namespace

TEST(DbFileForKey, MapsKeyNumbersToTheirDataFile)
{
    struct Case
    {
        int number;
        int file; // 0: no row
        int slot;
    };
    const Case cases[] = {{1, 1, 2},      {5, 1, 2},      {6, 6, 3},      {43, 42, 11},  {107, 106, 27},
                          {114, 113, 32}, {115, 113, 32}, {121, 120, 33}, {275, 268, 8}, {303, 302, 17},
                          {0, 0, 0},      {16, 0, 0},     {119, 0, 0},    {122, 0, 0},   {304, 0, 0}};
    for (const auto& c : cases) {
        const DbFileDesc* d = DbFileForKey(c.number);
        if (c.file == 0) {
            EXPECT_EQ(d, nullptr) << c.number;
            continue;
        }
        ASSERT_NE(d, nullptr) << c.number;
        EXPECT_EQ(d->fileNumber, c.file) << c.number;
        EXPECT_EQ(d->slot, c.slot) << c.number;
    }
}

TEST(DbReportError, MessageNumbersOfEveryFamily)
{
    struct Case
    {
        DbOperation op;
        int file;
        int error;
        int expected;
    };
    const Case cases[] = {
        {DbOperation::Open, 1, 9, 3062},    {DbOperation::Open, 19, 9, 3066},
        {DbOperation::Open, 42, 9, 3072},   {DbOperation::Open, 49, 9, 3075},
        {DbOperation::Open, 282, 9, 3083},  {DbOperation::Open, 113, 9, 3084},
        {DbOperation::Close, 6, 9, 3087},   {DbOperation::Close, 92, 9, 3101},
        {DbOperation::Close, 78, 9, 3103},  {DbOperation::Delete, 302, 9, 3135},
        {DbOperation::Delete, 42, 9, 3142}, {DbOperation::Delete, 120, 9, 3154},
        {DbOperation::Write, 42, 9, 3165},  {DbOperation::Write, 42, 2, 3283},
        {DbOperation::Write, 44, 2, 3166},  {DbOperation::Write, 52, 9, 3169},
        {DbOperation::Write, 72, 9, 3175},  {DbOperation::Close, 0, 9, 3205},
        {DbOperation::Delete, 0, 9, 3207},  {DbOperation::Write, 0, 9, 3208},
        {DbOperation::Open, 0, 9, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DbErrorMessageNumber(c.op, c.file, c.error), c.expected) << c.file << "/" << c.error;
    // The unused places of each family are never shown.
    for (int file : {1, 6, 9, 302, 19, 268, 34, 36, 199, 46, 42, 44, 49, 52, 92, 78, 68, 70, 72, 282, 7})
        for (DbOperation op :
             {DbOperation::Open, DbOperation::Close, DbOperation::Delete, DbOperation::Write})
            for (int unused : {3074, 3078, 3098, 3102, 3144, 3148, 3167, 3171})
                EXPECT_NE(DbErrorMessageNumber(op, file, 9), unused);
}

TEST(DbReportError, ShowsTheMessageWithItsNumbers)
{
    testsupport::ScriptedBoxes boxes;
    boxes.answer(BoxAnswer::Ok).answer(BoxAnswer::Ok);
    DbReportError(DbOperation::Write, FN_NOTE_DATA, 2, FN_NOTE_DATA);
    DbReportError(DbOperation::Open, FN_PATIENT_DATA, 9, FN_PATIENT_DATA);
    ASSERT_EQ(boxes.count(), 2u);
    EXPECT_TRUE(boxes.shown()[0].text.contains(QStringLiteral("already exists")))
        << boxes.shown()[0].text.toStdString();
    EXPECT_TRUE(boxes.shown()[1].text.contains(QStringLiteral("patients")))
        << boxes.shown()[1].text.toStdString();
    EXPECT_TRUE(boxes.shown()[1].text.contains(QStringLiteral("9")));
}

TEST(DbGuards, WithoutASessionNothingIsCalled)
{
    DbLayer() = DbLayerState{};
    char record[8] = {};
    EXPECT_EQ(DbFindRec(kPatientKey, "abcd", record), kDbNoSession);
    EXPECT_EQ(DbLayer().lastResult, kDbNoSession);
    EXPECT_EQ(DbLayer().lastError, kDbNoSession);
    EXPECT_EQ(DbLayer().lastFile, 0);
    EXPECT_EQ(DbOpenFile(patients()), kDbNoSession);
    // Unlocking skips the session check: the file is not open, so 26 with the key number.
    EXPECT_EQ(DbUnlockCurRec(kPatientKey), kDbNotOpen);
    EXPECT_EQ(DbLayer().lastFile, kPatientKey);
}

class DbLayerTest : public PracticeFixture
{
};

TEST_F(DbLayerTest, FileNotOpenGives26WithTheKeyNumber)
{
    char record[1024] = {};
    EXPECT_EQ(DbFindRec(kPatientKey, "abcd", record), kDbNotOpen);
    EXPECT_EQ(DbLayer().lastError, kDbNotOpen);
    EXPECT_EQ(DbLayer().lastFile, kPatientKey);
    EXPECT_EQ(DbNextRec(500, record), kDbNotOpen); // a number of no file
    EXPECT_EQ(DbLayer().lastFile, 500);
    EXPECT_EQ(DbGetFilePos(kPatientKey), 0);
    EXPECT_EQ(DbLayer().lastResult, 0);
    EXPECT_EQ(DbLayer().lastError, kDbNotOpen);
    // Closing a file that is not open calls nothing and succeeds.
    EXPECT_EQ(DbCloseFile(patients()), 0);
    EXPECT_EQ(DbLayer().lastResult + DbLayer().lastError + DbLayer().lastFile, 0);
}

TEST_F(DbLayerTest, RetrySettingsAndTheirBounds)
{
    struct Case
    {
        const char* retry; // nullptr: not set
        const char* pause;
        int32_t expectedRetry, expectedPause;
    };
    const Case cases[] = {
        {nullptr, nullptr, 10, 0}, {"10", "500", 10, 200}, {"30", "150", 13, 150},
        {"0", "0", 0, 0},          {"1", "100", 1, 100},   {"50", "-20", 50, -20},
    };
    for (const auto& c : cases) {
        if (c.retry)
            setSetting("PLCTREEM", "RETRY", c.retry);
        if (c.pause)
            setSetting("PLCTREEM", "PAUSE", c.pause);
        DbUseSession(DbLayer().session);
        EXPECT_EQ(DbLayer().retryCount, c.expectedRetry) << (c.retry ? c.retry : "-");
        EXPECT_EQ(DbLayer().pause, c.expectedPause) << (c.pause ? c.pause : "-");
    }
}

TEST_F(DbLayerTest, SessionGuardsGiveTheLayerItsSessionBackOnEveryPath)
{
    const uint16_t host = DbLayer().session;
    ASSERT_NE(host, 0);
    const pdb::Session own;
    ASSERT_TRUE(own);
    {
        const DbUsedSession use(own.id());
        EXPECT_EQ(DbLayer().session, own.id());
    }
    EXPECT_EQ(DbLayer().session, host);
    // Left by an exception, the scope still makes the host's session current again.
    try {
        const DbUsedSession use(own.id());
        throw std::runtime_error("left early");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(DbLayer().session, host);

    ASSERT_EQ(DbOpenChecked(patients()), 1);
    {
        DbSessionGuard guard;
    }
    EXPECT_EQ(DbLayer().session, 0);
    EXPECT_EQ(DbLayer().files[static_cast<std::size_t>(patients().slot)], 0u);
    // The session it ended is gone from the engine: a file cannot be opened in it.
    EXPECT_EQ(PDB_OpenFile(host, FN_PATIENT_DATA), 0u);
}

TEST_F(DbLayerTest, LockedRecordIsRetriedThenPrompted)
{
    // Another session adds a patient and keeps it locked.
    const uint16_t other = PDB_StartSession(1);
    ASSERT_NE(other, 0);
    PDB_LKISAM(other, 2);
    const uint32_t otherFile = PDB_OpenFile(other, FN_PATIENT_DATA);
    ASSERT_NE(otherFile, 0u);
    auto record = recordWithKey(FN_PATIENT_DATA, kPatientKey, int32Bytes(1234));
    PDB_AddRec(otherFile, record.data());
    ASSERT_EQ(PDB_GetLastResultNum(other), 0);
    std::vector<char> buffer(record.size());
    ASSERT_NE(PDB_FindRec(otherFile, kPatientKey, int32Bytes(1234).constData(), buffer.data()), 0);

    DbLockISAM(2);
    struct Case
    {
        const char* retry;
        int expectedCalls;
    };
    for (const Case c : {Case{"10", 10}, Case{"1", 1}, Case{"0", 1}, Case{"3", 3}}) {
        setSetting("PLCTREEM", "RETRY", c.retry);
        DbUseSession(DbLayer().session);
        ASSERT_EQ(DbOpenChecked(patients()), 1);
        DbLayer().pausesTaken = 0;
        EXPECT_EQ(DbFindRec(kPatientKey, int32Bytes(1234).constData(), buffer.data()), kDbLocked);
        EXPECT_EQ(DbLayer().pausesTaken + 1, c.expectedCalls) << "RETRY " << c.retry;
        DbCloseChecked(patients());
    }

    // The prompt: Retry once, then Cancel.
    testsupport::ScriptedBoxes boxes;
    boxes.answer(BoxAnswer::Retry).answer(BoxAnswer::Cancel);
    ASSERT_EQ(DbOpenChecked(patients()), 1);
    EXPECT_EQ(
        DbFindPrompted(nullptr, patients(), kPatientKey, int32Bytes(1234).constData(), 4, buffer.data()),
        kDbLocked);
    EXPECT_EQ(boxes.count(), 2u);
    EXPECT_EQ(boxes.last().buttons, platform::BoxButtons::RetryCancel);

    // Once the other session lets go, the same find succeeds.
    PDB_UnlockCurRecord(otherFile);
    EXPECT_EQ(
        DbFindPrompted(nullptr, patients(), kPatientKey, int32Bytes(1234).constData(), 4, buffer.data()), 0);
    DbCloseChecked(patients());
    PDB_CloseFile(otherFile);
    PDB_EndSession(other);
}

TEST_F(DbLayerTest, ReadByKeyOnAMissingKeyIsQuiet)
{
    std::vector<char> buffer(pdb::findFile(FN_PATIENT_DATA)->recordLength);
    int file = -1;
    EXPECT_EQ(
        DbReadByKey(nullptr, patients(), kPatientKey, int32Bytes(999).constData(), 4, buffer.data(), &file),
        kDbNoRecord);
    EXPECT_EQ(file, PDB_GetLastFileNum(DbLayer().session));
    EXPECT_NE(file, 0);
    EXPECT_EQ(DbLayer().files[patients().slot], 0u); // closed again
}

TEST_F(DbLayerTest, WritesAndDeletesThroughTheCheckedCalls)
{
    ASSERT_EQ(DbOpenChecked(patients()), 1);
    auto record = recordWithKey(FN_PATIENT_DATA, kPatientKey, int32Bytes(77));
    EXPECT_EQ(DbAddChecked(nullptr, patients(), kPatientKey, record.data()), 0);
    {
        // A second add of the same unique key is reported with the write family.
        testsupport::ScriptedBoxes boxes;
        boxes.answer(BoxAnswer::Ok);
        EXPECT_EQ(DbAddChecked(nullptr, patients(), kPatientKey, record.data()), 2);
        ASSERT_EQ(boxes.count(), 1u);
        EXPECT_TRUE(boxes.last().text.contains(QStringLiteral("patients")));
    }
    std::vector<char> buffer(record.size());
    ASSERT_EQ(DbFindPrompted(nullptr, patients(), kPatientKey, int32Bytes(77).constData(), 4, buffer.data()),
              0);
    EXPECT_EQ(DbDeleteChecked(nullptr, patients(), kPatientKey), 0);
    EXPECT_EQ(DbFindPrompted(nullptr, patients(), kPatientKey, int32Bytes(77).constData(), 4, buffer.data()),
              kDbNoRecord);
    DbCloseChecked(patients());
}

TEST_F(DbLayerTest, OpenRefusedByAnExclusiveOpenWarnsAndGoesOn)
{
    const uint16_t other = PDB_StartSession(1);
    const uint32_t exclusive = PDB_OpenFileExclusive(other, FN_PATIENT_DATA);
    ASSERT_NE(exclusive, 0u);
    testsupport::ScriptedBoxes boxes;
    boxes.answer(BoxAnswer::Ok);
    EXPECT_EQ(DbOpenChecked(patients()), 1);
    EXPECT_EQ(DbLayer().lastError, 46);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_EQ(boxes.last().kind, platform::BoxKind::Warning);
    DbCloseFile(patients());
    PDB_CloseFile(exclusive);
    PDB_EndSession(other);
}

TEST_F(DbLayerTest, LockModePairsRestoreTheMode)
{
    for (int start : {0, 2, 3, 4, 5, 11}) {
        // Modes 3, 4 and 11 are reached the way the suite reaches them: from 5.
        DbLockISAM(0);
        switch (start) {
        case 2:
            DbLockISAM(2);
            break;
        case 5:
            DbLockISAM(2);
            DbLockISAM(5);
            break;
        case 3:
        case 4:
        case 11:
            DbLockISAM(5);
            DbLockISAM(start == 3 ? 8 : start == 4 ? 7 : 14);
            break;
        default:
            break;
        }
        ASSERT_EQ(DbReadLockState(), start);
        const int previous = DbBeginUpdate();
        EXPECT_EQ(previous, start);
        EXPECT_EQ(DbReadLockState(), 2) << "updating from " << start;
        DbEndUpdate(previous);
        EXPECT_EQ(DbReadLockState(), start) << "back from " << start;

        const int suspended = DbSuspendLocks();
        if (start == 2 || start == 3 || start == 4 || start == 11) {
            EXPECT_EQ(DbReadLockState(), 5);
        }
        DbResumeLocks(suspended);
        EXPECT_EQ(DbReadLockState(), start) << "resumed " << start;
    }
}

// Every answer of the database's initialisation other than ready: one error box that says what is
// wrong and where (never with a credential), no session, and a refused start.
TEST(DbInitDatabase, EveryFailureIsReportedOnceWithWhatAndWhere)
{
    struct Case
    {
        const char* what;
        // Prepares the data path in the home; returns the DataPath setting (empty: <home>/data).
        std::function<QByteArray(const QString& data)> prepare;
        const char* says;
        const char* where; // part of the shown data path ("" for the folder)
    };
    const auto practice = [](const QString& data) {
        std::string error;
        EXPECT_TRUE(pdb::createPracticeDatabase(data.toStdString(), error)) << error;
        return QFile::encodeName(data + QStringLiteral("/practice.db"));
    };
    const auto writeFile = [](const QString& file, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    const auto patch = [](const QByteArray& file, qint64 offset, const QByteArray& bytes) {
        QFile f(QFile::decodeName(file));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(offset));
        f.write(bytes);
    };
    const Case cases[] = {
        {"no database", [](const QString&) { return QByteArray(); }, "not found", ""},
        {"a file at the data path",
         [&](const QString& data) {
             writeFile(data, "not a folder");
             return QByteArray();
         },
         "is not a folder", ""},
        {"a folder in place of the database",
         [](const QString& data) {
             QDir().mkpath(data + QStringLiteral("/practice.db"));
             return QByteArray();
         },
         "damaged, or it is not a practice database", ""},
        {"zero length",
         [&](const QString& data) {
             writeFile(data + QStringLiteral("/practice.db"), {});
             return QByteArray();
         },
         "damaged, or it is not a practice database", ""},
        {"text, not a database",
         [&](const QString& data) {
             writeFile(data + QStringLiteral("/practice.db"), QByteArray(8192, 'x'));
             return QByteArray();
         },
         "damaged, or it is not a practice database", ""},
        {"truncated",
         [&](const QString& data) {
             const QByteArray file = practice(data);
             QFile::resize(QFile::decodeName(file), 100);
             return QByteArray();
         },
         "damaged, or it is not a practice database", ""},
        {"newer layout",
         [&](const QString& data) {
             patch(practice(data), 60, QByteArray("\x00\x00\x00\x09", 4)); // SQLite's user version
             return QByteArray();
         },
         "newer version of the program", ""},
        {"server refusing",
         [](const QString&) { return QByteArray("postgresql://pellara@127.0.0.1:1/practice"); },
         "cannot be reached or refused the connection", "postgresql://pellara@127.0.0.1:1/practice"},
        {"password in the URI, scheme in capitals",
         [](const QString&) { return QByteArray("POSTGRESQL://clinic:secret@127.0.0.1:1/db"); },
         "carries a password", "postgresql://clinic@127.0.0.1:1/db"},
        {"encoded password parameter",
         [](const QString&) { return QByteArray("postgresql://127.0.0.1:1/db?ssl%70assword=secret"); },
         "carries a password", "postgresql://127.0.0.1:1/db"},
        {"keyword/value connection string",
         [](const QString&) { return QByteArray("host=127.0.0.1 port=1 dbname=db password=secret"); },
         "is refused: give the folder", "(a keyword/value connection string, not shown)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempHome home;
        const QString data = home.file(QStringLiteral("data"));
        if (const QByteArray setting = c.prepare(data); !setting.isEmpty())
            home.write(QStringLiteral("PELLARA.INI"), "[GENERAL]\nDataPath=" + setting + "\n");
        DbLayer() = DbLayerState{};
        testsupport::ScriptedBoxes boxes;
        boxes.answer(BoxAnswer::Ok);
        EXPECT_EQ(DbInitDatabase(), 0);
        EXPECT_EQ(DbLayer().session, 0);
        ASSERT_EQ(boxes.count(), 1u);
        const QString text = boxes.last().text;
        EXPECT_EQ(boxes.last().kind, platform::BoxKind::Error);
        EXPECT_TRUE(text.contains(QLatin1String(c.says))) << text.toStdString();
        EXPECT_TRUE(text.contains(*c.where ? QString::fromLatin1(c.where) : data)) << text.toStdString();
        EXPECT_FALSE(text.contains(QLatin1String("secret"))) << text.toStdString();
    }
}

// The data path is read whole, however long: a folder past the 260 bytes a path buffer once held opens,
// and a missing one past 1024 bytes is named whole in the box that says so.
TEST(DbInitDatabase, ALongDataPathIsReadWhole)
{
    testsupport::TempHome home;
    const auto deepFolder = [&](int length) {
        QString path = home.file(QStringLiteral("data"));
        while (path.size() < length)
            path +=
                QLatin1Char('/') + QString(std::min<qsizetype>(100, length - path.size()), QLatin1Char('d'));
        return path;
    };
    const QString opened = deepFolder(400);
    ASSERT_GT(QFile::encodeName(opened).size(), 260);
    ASSERT_TRUE(QDir().mkpath(opened));
    std::string error;
    ASSERT_TRUE(pdb::createPracticeDatabase(opened.toStdString(), error)) << error;
    home.write(QStringLiteral("PELLARA.INI"), "[GENERAL]\nDataPath=" + QFile::encodeName(opened) + "\n");
    DbLayer() = DbLayerState{};
    testsupport::ScriptedBoxes boxes;
    boxes.answer(BoxAnswer::Ok);
    EXPECT_EQ(DbInitDatabase(), 1);
    EXPECT_NE(DbLayer().session, 0);
    EXPECT_EQ(boxes.count(), 0u);
    if (DbLayer().session != 0)
        DbEndSession();

    const QString missing = deepFolder(1100);
    home.write(QStringLiteral("PELLARA.INI"), "[GENERAL]\nDataPath=" + QFile::encodeName(missing) + "\n");
    DbLayer() = DbLayerState{};
    EXPECT_EQ(DbInitDatabase(), 0);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_TRUE(boxes.last().text.contains(missing + QLatin1Char('.'))) << boxes.last().text.toStdString();
}

#ifdef PDBTOOL_PATH
// A database whose pages are damaged past its first ones opens, then fails on reads: the first failure
// says that the database may be damaged, and no further box follows however many calls fail.
TEST(DbReportErrors, DamagedDatabaseIsReportedOnce)
{
    testsupport::TempHome home;
    const QString data = home.file(QStringLiteral("data"));
    QByteArray records = "{\"file\": 19, \"records\": [";
    for (int id = 1; id <= 3000; ++id)
        records += (id > 1 ? "," : "") + QByteArray("{\"patientId\": ") + QByteArray::number(id) + "}";
    records += "]}";
    home.write(QStringLiteral("patients.json"), records);
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("create"), data},
          QStringList{QStringLiteral("load"), data, home.file(QStringLiteral("patients.json"))}}) {
        QProcess tool;
        tool.start(QStringLiteral(PDBTOOL_PATH), arguments);
        ASSERT_TRUE(tool.waitForFinished(120000));
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    }
    {
        // Every page after the first quarter of the file: the schema opens, the patients do not read.
        QFile f(data + QStringLiteral("/practice.db"));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const qint64 size = f.size();
        ASSERT_GT(size, 16 * 4096);
        for (qint64 at = size / 4 / 4096 * 4096; at < size; at += 4096) {
            f.seek(at);
            f.write(QByteArray(4096, '\x5a'));
        }
    }
    DbLayer() = DbLayerState{};
    testsupport::ScriptedBoxes boxes;
    boxes.answer(BoxAnswer::Ok);
    ASSERT_EQ(DbInitDatabase(), 1);
    std::vector<char> buffer(pdb::findFile(FN_PATIENT_DATA)->recordLength);
    int failures = 0;
    for (int32_t id : {1, 1500, 2999, 3000, 77}) {
        int file = 0;
        if (DbReadByKey(nullptr, patients(), kPatientKey, int32Bytes(id).constData(), 4, buffer.data(),
                        &file) == kDbStorageFailure)
            ++failures;
    }
    EXPECT_GE(failures, 2);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_TRUE(boxes.last().text.contains(QLatin1String("may be damaged")))
        << boxes.last().text.toStdString();
    EXPECT_TRUE(boxes.last().text.contains(data));
    DbEndSession();
}
#endif

TEST_F(DbLayerTest, NoMemoryForTheKeyBlockIsReportedSystemModal)
{
    ASSERT_EQ(DbOpenChecked(patients()), 1);
    std::vector<char> buffer(pdb::findFile(FN_PATIENT_DATA)->recordLength);
    testsupport::ScriptedBoxes boxes;
    boxes.answer(BoxAnswer::Ok);
    platform::MemoryBlock::setAllocationLimitForTesting(1);
    const int result =
        DbFindPrompted(nullptr, patients(), kPatientKey, int32Bytes(1).constData(), 4, buffer.data());
    platform::MemoryBlock::setAllocationLimitForTesting(0);
    EXPECT_EQ(result, 1);
    ASSERT_EQ(boxes.count(), 1u);
    EXPECT_TRUE(boxes.last().systemModal);
    DbCloseChecked(patients());
}
