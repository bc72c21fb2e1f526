// pdbtool run as a real process on practice databases in a temporary folder and on the tests' server; the
// audit tests write their clinical records through the engine in this process, as the programs do.
#include "pdb/test_server.h"

#include "pdb/audit.h"
#include "pdb/pdb.h"
#include "pdb/practice_db.h"
#include "pdb/schema.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

struct ToolRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

class PdbTool : public ::testing::Test
{
protected:
    // Runs pdbtool; a run that takes longer than `timeoutMs` is killed and fails the test.
    ToolRun run(const QStringList& arguments, int timeoutMs = 600000) const
    {
        QProcess process;
        process.start(QStringLiteral(PDBTOOL_PATH), arguments);
        ToolRun r;
        if (!process.waitForStarted(60000)) {
            ADD_FAILURE() << "pdbtool did not start";
            return r;
        }
        if (!process.waitForFinished(timeoutMs) || process.exitStatus() != QProcess::NormalExit) {
            ADD_FAILURE() << "pdbtool did not finish: " << arguments.join(QLatin1Char(' ')).toStdString();
            return r;
        }
        r.exitCode = process.exitCode();
        r.out = QString::fromUtf8(process.readAllStandardOutput());
        r.err = QString::fromUtf8(process.readAllStandardError());
        return r;
    }

    QString path(const QString& name) const { return m_dir.filePath(name); }

    QString writeFile(const QString& name, const QByteArray& contents) const
    {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(contents);
        return f.fileName();
    }

    QString writeJson(const QString& name, const QJsonValue& value) const
    {
        const QJsonDocument doc =
            value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
        return writeFile(name, doc.toJson());
    }

    // The records of a `dump --json`, empty (with a test failure) when the dump fails.
    QJsonArray dumpJson(const QString& dir, const QStringList& fileAndOptions) const
    {
        const ToolRun r =
            run(QStringList{QStringLiteral("dump"), dir} + fileAndOptions + QStringList{"--json"});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8());
        EXPECT_TRUE(doc.isObject()) << r.out.left(200).toStdString();
        return doc.object().value(QStringLiteral("records")).toArray();
    }

    // Creates a practice at `dir` holding patients 1..count ("Patient N").
    void createWithPatients(const QString& dir, int count) const
    {
        ASSERT_EQ(run({"create", dir}).exitCode, 0);
        QJsonArray patients;
        for (int i = 1; i <= count; ++i)
            patients.append(QJsonObject{{"patientId", i}, {"lastName", QStringLiteral("Patient %1").arg(i)}});
        const QString json = writeJson("patients.json", QJsonObject{{"file", 19}, {"records", patients}});
        ASSERT_EQ(run({"load", dir, json}).exitCode, 0);
    }

    static QJsonObject fields(const QJsonValue& record)
    {
        return record.toObject().value("fields").toObject();
    }

    QTemporaryDir m_dir;
};

// A patient record's 4-byte id as a --prefix.
QString idPrefix(uint32_t id)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = static_cast<char>((id >> (8 * i)) & 0xFF);
    return QString::fromLatin1(b.toHex());
}

TEST_F(PdbTool, CreateMakesAnEmptyDatabaseAndRefusesToOverwrite)
{
    const QString dir = path(QStringLiteral("data"));
    ToolRun r = run({"create", dir});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(QFile::exists(dir + "/practice.db"));
    EXPECT_EQ(run({"check", dir}).exitCode, 0);

    const QJsonObject definition{{"type", 2}, {"code", 1}, {"name", "Kept"}};
    const QString fixture =
        writeJson("one.json", QJsonObject{{"file", 44}, {"records", QJsonArray{definition}}});
    ASSERT_EQ(run({"load", dir, fixture}).exitCode, 0);

    r = run({"create", dir});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("already holds a practice database")) << r.err.toStdString();
    // The existing database and its record are untouched.
    const QJsonArray kept = dumpJson(dir, {"definitions"});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(fields(kept[0]).value("name").toString(), "Kept");
}

TEST_F(PdbTool, SeedDemoBuildsACheckedPracticeWithTheDemoPatient)
{
    const QString dir = path(QStringLiteral("home/data")); // a folder that does not exist yet
    ToolRun r = run({"seed-demo", dir});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("patients: 1001-1020")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("10000")) << r.out.toStdString();

    r = run({"check", dir});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("sound"));

    // The demo patient by key 20 in text form: named fields and the record bytes.
    r = run({"dump", dir, "patients", "--key", "20", "--prefix", idPrefix(1001)});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QRegularExpression("lastName +\"Walker\""))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QRegularExpression("patientId +1001\\n")));
    EXPECT_TRUE(r.out.contains("e9030000")); // the id's bytes in the hex listing
    EXPECT_TRUE(r.out.contains("1 record\n"));

    // Its procedure log through key 53: only its entries, oldest first.
    const QJsonArray log = dumpJson(dir, {"52", "--key", "53", "--prefix", idPrefix(1001)});
    ASSERT_GE(log.size(), 20);
    double previous = 0;
    for (const QJsonValue& e : log) {
        EXPECT_EQ(fields(e).value("patientId").toInt(), 1001);
        EXPECT_GE(fields(e).value("date").toDouble(), previous);
        previous = fields(e).value("date").toDouble();
    }
    EXPECT_EQ(dumpJson(dir, {"52", "--key", "53", "--prefix", idPrefix(1099)}).size(), 10000);

    // Notes: the 4000-character note comes back whole; the short one in a 36-byte record.
    bool sawLong = false, sawShort = false;
    for (const QJsonValue& n : dumpJson(dir, {"notes"})) {
        const QString text = fields(n).value("text").toString();
        if (text.size() == 4000) {
            sawLong = true;
            EXPECT_EQ(n.toObject().value("length").toInt(), 4011);
        }
        if (text == "Short note.") {
            sawShort = true;
            EXPECT_EQ(n.toObject().value("length").toInt(), 36);
        }
    }
    EXPECT_TRUE(sawLong);
    EXPECT_TRUE(sawShort);

    // Seeding again would duplicate the practice: refused, and the database stays sound.
    r = run({"seed-demo", dir});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("already holds patients")) << r.err.toStdString();
    EXPECT_EQ(run({"check", dir}).exitCode, 0);
}

TEST_F(PdbTool, LoadAddsFixtureRecordsThatDumpFinds)
{
    const QString dir = path(QStringLiteral("data"));
    ASSERT_EQ(run({"create", dir}).exitCode, 0);
    const QString longText = QString(300, QLatin1Char('x'));
    const QJsonArray fixture{
        QJsonObject{{"file", 19},
                    {"records", QJsonArray{QJsonObject{{"patientId", 5000},
                                                       {"lastName", "Lindgren"},
                                                       {"firstName", "Åsa"},
                                                       {"medicalAlerts", "0900"},
                                                       {"privacyRequests", true}}}}},
        QJsonObject{
            {"file", "notes"},
            {"records", QJsonArray{QJsonObject{
                            {"noteType", 6}, {"patientId", 5000}, {"date", 118000}, {"text", longText}}}}},
        // Raw bytes: type 11, code 3, then "Hi".
        QJsonObject{{"file", 44}, {"records", QJsonArray{QJsonObject{{"hex", "0b034869"}}}}},
    };
    ToolRun r = run({"load", dir, writeJson("fixture.json", fixture)});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("added 3 records"));

    const QJsonArray patients = dumpJson(dir, {"19", "--key", "20", "--prefix", idPrefix(5000)});
    ASSERT_EQ(patients.size(), 1);
    EXPECT_EQ(fields(patients[0]).value("lastName").toString(), "Lindgren");
    EXPECT_EQ(fields(patients[0]).value("firstName").toString(), QString::fromUtf8("Åsa"));
    EXPECT_EQ(fields(patients[0]).value("medicalAlerts").toString(), "0900000000000000");
    EXPECT_EQ(fields(patients[0]).value("privacyRequests").toBool(), true);
    EXPECT_EQ(patients[0].toObject().value("length").toInt(), 640);

    const QJsonArray notes = dumpJson(dir, {"42", "--key", "43"});
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(fields(notes[0]).value("text").toString(), longText);
    EXPECT_EQ(notes[0].toObject().value("length").toInt(), 10 + 301);

    const QJsonArray definitions = dumpJson(dir, {"44", "--key", "45", "--prefix", "0b"});
    ASSERT_EQ(definitions.size(), 1);
    EXPECT_EQ(fields(definitions[0]).value("code").toInt(), 3);
    EXPECT_EQ(fields(definitions[0]).value("name").toString(), "Hi");

    // A second load of the same patient breaks key 20's uniqueness: refused with the error number.
    r = run({"load", dir, writeJson("again.json", fixture[0])});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("error 2")) << r.err.toStdString();
}

TEST_F(PdbTool, LoadChecksEveryRecordBeforeAddingAny)
{
    const QString dir = path(QStringLiteral("data"));
    ASSERT_EQ(run({"create", dir}).exitCode, 0);
    struct Case
    {
        const char* name;
        QJsonObject badRecord;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"unknown field", QJsonObject{{"nickname", "Al"}}, "has no field \"nickname\""},
        {"text too long", QJsonObject{{"lastName", QString(21, QLatin1Char('a'))}}, "longer than 20"},
        {"id out of range", QJsonObject{{"patientId", -1}}, "not a whole number"},
        {"fraction", QJsonObject{{"patientId", 1.5}}, "not a whole number"},
        {"hex too long", QJsonObject{{"hex", QString(642 * 2, QLatin1Char('0'))}}, "642 bytes given"},
        {"bad hex", QJsonObject{{"medicalAlerts", "zz"}}, "not hex"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QJsonObject fixture{{"file", 19},
                                  {"records", QJsonArray{QJsonObject{{"patientId", 7}}, c.badRecord}}};
        const ToolRun r = run({"load", dir, writeJson("bad.json", fixture)});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("record 1")) << r.err.toStdString();
    }
    EXPECT_TRUE(dumpJson(dir, {"19"}).isEmpty()); // the good first record was never added
}

TEST_F(PdbTool, BadCommandLinesFailWithAMessage)
{
    const QString dir = path(QStringLiteral("data"));
    ASSERT_EQ(run({"create", dir}).exitCode, 0);
    const QString plainFile = writeFile("plain.txt", "not a folder");
    const QString notJson = writeFile("broken.json", "{\"file\": 19, ");
    struct Case
    {
        QStringList args;
        int exitCode;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{}, 2, "no command given"},
        {{"frobnicate"}, 2, "unknown command \"frobnicate\""},
        {{"create"}, 2, "create takes DIR"},
        {{"load", dir}, 2, "load takes DIR and FILE.json"},
        {{"dump", dir}, 2, "dump needs DIR and FILE"},
        {{"dump", dir, "999"}, 2, "no practice file \"999\""},
        {{"dump", dir, "9"}, 2, "no practice file \"9\""},
        {{"dump", dir, "19", "--key", "53"}, 2, "file 19 has no key 53"},
        {{"dump", dir, "19", "--key", "20", "--prefix", "zz"}, 2, "is not hex"},
        {{"dump", dir, "19", "--key", "20", "--prefix", "0102030405"}, 2, "longer than key 20"},
        {{"dump", dir, "19", "--prefix", "01"}, 2, "--prefix needs --key"},
        {{"dump", dir, "19", "--sideways"}, 2, "unknown dump option"},
        {{"dump", path("nowhere"), "19"}, 1, "no practice database"},
        {{"load", dir, path("missing.json")}, 1, "cannot read"},
        {{"load", dir, notJson}, 1, "is not JSON"},
        {{"load", dir, writeJson("nofile.json", QJsonObject{{"file", 77}, {"records", QJsonArray{}}})},
         1,
         "no practice file 77"},
        {{"check", plainFile}, 1, "is not a folder"},
        {{"check", path("nowhere")}, 1, "is not a folder"},
        {{"create", plainFile}, 1, "is not a folder"},
        {{"audit"}, 2, "audit takes SOURCE"},
        {{"audit", dir, "--patient", "x"}, 2, "--patient \"x\" is not a patient id"},
        {{"audit", dir, "--patient", "0"}, 2, "is not a patient id"},
        {{"audit", dir, "--since", "2026-13-01"}, 2, "--since \"2026-13-01\" is not a date"},
        {{"audit", dir, "--since"}, 2, "--since needs a value"},
        {{"audit", dir, "--sideways"}, 2, "unknown audit option \"--sideways\""},
        {{"audit", dir, dir}, 2, "audit takes SOURCE"},
        {{"audit", "verify"}, 2, "audit verify takes SOURCE"},
        {{"audit", "history", dir, "exams", "--patient", "1"}, 2, "audit history takes SOURCE FILE"},
        {{"audit", "history", dir, "patients", "--patient", "1", "--date", "2026-01-05"},
         2,
         "not of \"patients\""},
        {{"audit", "history", dir, "notes", "--patient", "1", "--date", "2026-01-05"},
         2,
         "notes need --type"},
        {{"audit", "history", dir, "exams", "--patient", "1", "--date", "2026-02-30"}, 2, "is not a date"},
        {{"audit", "history", dir, "113", "--patient", "1", "--date", "2026-01-05", "--type", "6"},
         2,
         "--type applies to notes only"},
        {{"audit", "history", dir, "notes", "--patient", "1", "--date", "2026-01-05", "--type", "0"},
         2,
         "is not a note type"},
        {{"audit", "restore", dir}, 2, "audit restore takes SOURCE --entry SEQ"},
        {{"audit", "restore", dir, "--entry", "first"}, 2, "--entry \"first\" is not an entry number"},
        {{"audit", path("nowhere")}, 1, "no practice database"},
        {{"audit", "verify", path("nowhere")}, 1, "no practice database"},
        {{"audit", "restore", path("nowhere"), "--entry", "1"}, 1, "no practice database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_TRUE(r.err.startsWith("pdbtool: ")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.message))) << r.err.toStdString();
    }

    const ToolRun help = run({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith("usage: pdbtool"));
    EXPECT_TRUE(help.out.contains("seed-demo DIR"));
}

// A server URI that carries a password, in any of its forms, is refused before anything is opened, and
// no message writes the password back.
TEST_F(PdbTool, ServerUrisWithAPasswordAreRefusedUnseen)
{
    const QStringList uris = {
        "postgresql://clinic:secret@127.0.0.1:1/practice",
        "POSTGRESQL://clinic:secret@127.0.0.1:1/practice",
        "postgres://clinic@127.0.0.1:1/practice?sslpassword=secret",
        "postgresql://clinic@127.0.0.1:1/practice?sslmode=require&PassWord=secret",
        "postgresql://clinic@127.0.0.1:1/practice?%70assword=secret",
    };
    for (const QString& uri : uris) {
        SCOPED_TRACE(uri.toStdString());
        for (const QStringList& args : {QStringList{"check", uri}, QStringList{"dump", uri, "19"},
                                        QStringList{"copy", path("data"), uri}}) {
            const ToolRun r = run(args);
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_TRUE(r.err.contains(QLatin1String("carries a password"))) << r.err.toStdString();
            EXPECT_FALSE((r.out + r.err).contains(QLatin1String("secret"))) << r.err.toStdString();
        }
    }
    // A password-free URI and a folder whose name merely mentions one are not refused for it.
    for (const QString& plain : {QStringLiteral("postgresql://clinic@127.0.0.1:1/practice?sslmode=disable"),
                                 path("password:folder")}) {
        const ToolRun r = run({"check", plain});
        EXPECT_EQ(r.exitCode, 1) << plain.toStdString();
        EXPECT_FALSE(r.err.contains(QLatin1String("carries a password"))) << r.err.toStdString();
    }
}

// A keyword/value connection string is never taken for a folder: every command refuses it without
// showing it, and no folder of that name is made.
TEST_F(PdbTool, ConnectionStringsAreRefusedUnseen)
{
    // Relative to the folder: a folder named after the string would be made there.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    const QString connection = QStringLiteral("host=127.0.0.1 port=1 dbname=practice password=secret");
    const QString good = path(QStringLiteral("good"));
    ASSERT_EQ(run({"create", good}).exitCode, 0);
    for (const QStringList& args :
         {QStringList{"create", connection}, QStringList{"seed-demo", connection},
          QStringList{"check", connection}, QStringList{"dump", connection, "19"},
          QStringList{"copy", good, connection}, QStringList{"restore", path("none.backup"), connection},
          QStringList{"audit", connection},
          QStringList{"create", QStringLiteral("dbname=practice user=clinic")}}) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        const ToolRun r = run(args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(QLatin1String("keyword/value connection string"))) << r.err.toStdString();
        EXPECT_FALSE((r.out + r.err).contains(QLatin1String("secret"))) << r.err.toStdString();
        EXPECT_FALSE((r.out + r.err).contains(QLatin1String("dbname="))) << r.err.toStdString();
    }
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"good"});
    QDir::setCurrent(before);
}

// The bytes of a folder's database file, and the records of every file as dumps show them: what "as it
// was" means after a refused load.
struct PracticeState
{
    QByteArray databaseFile;
    std::vector<QJsonArray> files;
    bool operator==(const PracticeState&) const = default;
};

// A load is one transaction: a bad record first or last (a key taken in the database or
// earlier in the same input, a note past the largest record, a note without its zero byte) leaves the
// database byte for byte as it was, and the message names the input file, the record and the reason.
TEST_F(PdbTool, LoadIsAllOrNothing)
{
    testserver::ServerDatabase* server = nullptr;
    std::unique_ptr<testserver::ServerDatabase> database;
    if (!testserver::serverUri().empty()) {
        database = std::make_unique<testserver::ServerDatabase>();
        ASSERT_FALSE(database->uri().empty()) << database->error();
        server = database.get();
    }
    QStringList dirs{path(QStringLiteral("data"))};
    if (server)
        dirs.append(QString::fromStdString(server->uri()));
    else
        std::cout << "server case skipped: " << testserver::kSkipMessage << "\n";
    const QJsonObject taken{{"patientId", 7}, {"lastName", "Taken"}};
    const QString tooLong(1024 * 1024 - 10, QLatin1Char('x')); // 10 + text + zero: one byte too many
    struct Case
    {
        const char* name;
        int file;
        QJsonObject bad;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"key taken in the database", 19, QJsonObject{{"patientId", 7}}, "same unique key exists (error 2)"},
        {"key taken earlier in the input", 19, QJsonObject{{"patientId", 100}}, "same unique key exists"},
        {"note past the largest record", 42,
         QJsonObject{{"noteType", 6}, {"patientId", 1}, {"date", 9}, {"text", tooLong}},
         "field text: text of 1048566 characters makes a record of 1048577 bytes; file 42 takes at most "
         "1048576"},
        {"note without its zero byte", 42, QJsonObject{{"hex", QString(80, QLatin1Char('7'))}},
         "the text has no zero byte"},
    };
    for (const QString& dir : dirs) {
        const bool folder = !dir.startsWith(QLatin1String("postgres"));
        ASSERT_EQ(run({"create", dir}).exitCode, 0);
        ASSERT_EQ(run({"load", dir,
                       writeJson("taken.json", QJsonObject{{"file", 19}, {"records", QJsonArray{taken}}})})
                      .exitCode,
                  0);
        const auto state = [&] {
            PracticeState s;
            if (folder) {
                QFile f(dir + "/practice.db");
                EXPECT_TRUE(f.open(QIODevice::ReadOnly));
                s.databaseFile = f.readAll();
            }
            for (const char* file : {"19", "42"})
                s.files.push_back(dumpJson(dir, {file}));
            return s;
        };
        const PracticeState before = state();
        ASSERT_EQ(before.files[0].size(), 1);
        for (const Case& c : cases) {
            for (const int at : {0, 2}) {
                SCOPED_TRACE(
                    QStringLiteral("%1, %2, bad record at %3").arg(dir, c.name).arg(at).toStdString());
                // Good records around the bad one: patient 100 and a note, then the bad record at `at`.
                QJsonArray patients{QJsonObject{{"patientId", 100}}, QJsonObject{{"patientId", 101}}};
                QJsonArray notes{QJsonObject{{"noteType", 6}, {"patientId", 1}, {"date", 1}, {"text", "ok"}},
                                 QJsonObject{{"noteType", 6}, {"patientId", 1}, {"date", 2}, {"text", "ok"}}};
                QJsonArray& list = c.file == 19 ? patients : notes;
                list.insert(at, c.bad);
                const QJsonArray input{QJsonObject{{"file", 19}, {"records", patients}},
                                       QJsonObject{{"file", 42}, {"records", notes}}};
                const QString json = writeJson("input.json", input);
                const ToolRun r = run({"load", dir, json});
                EXPECT_EQ(r.exitCode, 1);
                const QString where =
                    QStringLiteral("%1, entry %2, record %3").arg(json).arg(c.file == 19 ? 0 : 1).arg(at);
                const bool inputDuplicate = std::string(c.name) == "key taken earlier in the input";
                // A duplicate of the input's own patient 100 is found at whichever of the two comes later.
                if (!inputDuplicate) {
                    EXPECT_TRUE(r.err.contains(where)) << r.err.toStdString();
                }
                EXPECT_TRUE(r.err.contains(c.reason)) << r.err.toStdString();
                EXPECT_TRUE(r.err.contains("nothing was added")) << r.err.toStdString();
                EXPECT_TRUE(state() == before);
            }
        }
        EXPECT_EQ(run({"check", dir}).exitCode, 0);
    }
}

// Day numbers are refused outside 1 March 1700 to 31 December 9999 (days 1 to 3031453), named or as raw
// bytes; 0 (no date) only where no key takes the date: a note always has its day.
TEST_F(PdbTool, LoadRefusesDaysOutsideTheDateRange)
{
    const QString dir = path(QStringLiteral("data"));
    ASSERT_EQ(run({"create", dir}).exitCode, 0);
    const auto note = [](double day) {
        return QJsonObject{{"noteType", 6}, {"patientId", 5000}, {"date", day}, {"text", "seen"}};
    };
    const struct
    {
        const char* what;
        QJsonObject file;
        const char* refusal; // null: added
    } cases[] = {
        {"the last day", QJsonObject{{"file", 42}, {"records", QJsonArray{note(3031453)}}}, nullptr},
        {"the first day", QJsonObject{{"file", 42}, {"records", QJsonArray{note(1)}}}, nullptr},
        {"a note of day 4294967295", QJsonObject{{"file", 42}, {"records", QJsonArray{note(4294967295.0)}}},
         "field date: day number 4294967295 is outside the dates"},
        {"a note of the day after the last",
         QJsonObject{{"file", 42}, {"records", QJsonArray{note(3031454)}}}, "day number 3031454"},
        {"a note without a day", QJsonObject{{"file", 42}, {"records", QJsonArray{note(0)}}},
         "(1 to 3031453"},
        {"a note's day as raw bytes",
         QJsonObject{{"file", 42}, {"records", QJsonArray{QJsonObject{{"hex", "060088130000ffffffff41"}}}}},
         "day number 4294967295"},
        {"a patient without a birth date",
         QJsonObject{{"file", 19}, {"records", QJsonArray{QJsonObject{{"patientId", 5001}}}}}, nullptr},
        {"a patient's last visit past the range",
         QJsonObject{{"file", 19},
                     {"records", QJsonArray{QJsonObject{{"patientId", 5002}, {"lastVisit", 99999999}}}}},
         "field lastVisit: day number 99999999 is outside the dates the suite supports (0 for no date, or 1 "
         "to 3031453"},
    };
    int added = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun r = run({"load", dir, writeJson("days.json", c.file)});
        if (!c.refusal) {
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
            ++added;
            continue;
        }
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(c.refusal)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("nothing was added")) << r.err.toStdString();
    }
    EXPECT_EQ(dumpJson(dir, {"notes"}).size() + dumpJson(dir, {"patients"}).size(), added);
}

// Input past the limit is refused before it is parsed (a file one byte too large), and input that is no
// regular file (an endless device, a FIFO) is refused before it is read.
TEST_F(PdbTool, LoadRefusesOversizedInput)
{
    const QString dir = path(QStringLiteral("data"));
    ASSERT_EQ(run({"create", dir}).exitCode, 0);
    QFile large(path(QStringLiteral("large.json")));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    ASSERT_TRUE(large.resize((qint64(64) << 20) + 1)); // sparse: no disk taken
    large.close();
    const QString fifo = path(QStringLiteral("input.fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct
    {
        QString input;
        const char* message;
    } cases[] = {
        {large.fileName(), "is larger than 67108864 bytes"},
        {QStringLiteral("/dev/zero"), "is not a regular file (a device or socket)"},
        {fifo, "is not a regular file (a FIFO)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        const ToolRun r = run({"load", dir, c.input}, 60000);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains("not JSON")) << r.err.toStdString();
    }
    EXPECT_TRUE(dumpJson(dir, {"19"}).isEmpty());
}

// Backup and restore from the command line: a round trip through a backup file gives the practice back
// record for record (also into and out of the server); restore refuses a destination that holds a practice
// unless --force; a backup never overwrites a file; a damaged backup is never restored.
TEST_F(PdbTool, BackupAndRestore)
{
    const QString source = path(QStringLiteral("data"));
    createWithPatients(source, 50);
    const QString file = path(QStringLiteral("practice.backup"));
    ToolRun r = run({"backup", source, file});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("backed up 50 records")) << r.out.toStdString();
    EXPECT_EQ(QFile::permissions(file), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ReadUser | QFileDevice::WriteUser);

    std::unique_ptr<testserver::ServerDatabase> server;
    QStringList destinations{path(QStringLiteral("restored"))};
    if (!testserver::serverUri().empty()) {
        server = std::make_unique<testserver::ServerDatabase>();
        ASSERT_FALSE(server->uri().empty()) << server->error();
        destinations.append(QString::fromStdString(server->uri()));
    } else {
        std::cout << "server case skipped: " << testserver::kSkipMessage << "\n";
    }
    const QJsonArray expected = dumpJson(source, {"19"});
    for (const QString& destination : destinations) {
        SCOPED_TRACE(destination.toStdString());
        r = run({"restore", file, destination});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("no difference")) << r.out.toStdString();
        EXPECT_EQ(dumpJson(destination, {"19"}), expected);
        EXPECT_EQ(run({"check", destination}).exitCode, 0);

        // A destination that holds a practice: refused and left as it was, unless --force.
        const QJsonObject extra{{"patientId", 999}};
        ASSERT_EQ(run({"load", destination,
                       writeJson("x.json", QJsonObject{{"file", 19}, {"records", QJsonArray{extra}}})})
                      .exitCode,
                  0);
        r = run({"restore", file, destination});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains("already holds a practice database")) << r.err.toStdString();
        EXPECT_EQ(dumpJson(destination, {"19"}).size(), expected.size() + 1);
        r = run({"restore", file, destination, "--force"});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(dumpJson(destination, {"19"}), expected);

        // A backup of the server, restored into a folder, is the same practice again.
        if (!destination.startsWith(QLatin1String("postgres")))
            continue;
        const QString serverFile = path(QStringLiteral("server.backup"));
        r = run({"backup", destination, serverFile});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QString back = path(QStringLiteral("back"));
        ASSERT_EQ(run({"restore", serverFile, back}).exitCode, 0);
        EXPECT_EQ(dumpJson(back, {"19"}), expected);
    }

    struct Refusal
    {
        const char* name;
        QStringList arguments;
        const char* message;
    };
    const QString damaged = writeFile("damaged.backup", QByteArray("not a practice at all\n").repeated(300));
    const std::vector<Refusal> refusals = {
        {"backup onto a file that exists", {"backup", source, file}, "exists; a backup never overwrites"},
        {"backup of no practice", {"backup", path("nothing"), path("n.backup")}, "no practice database"},
        {"restore of no file", {"restore", path("missing.backup"), path("r2")}, "no backup file"},
        {"restore of a damaged file", {"restore", damaged, path("r3")}, "cannot open the backup"},
    };
    for (const Refusal& c : refusals) {
        SCOPED_TRACE(c.name);
        r = run(c.arguments);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(path("r3/practice.db")));
    EXPECT_FALSE(QFile::exists(path("n.backup")));
}

// A practice damaged behind the engine's back (an empty note, a note cut without its zero byte, database
// files others can read): dump reads it cleanly (the tool runs under the sanitizers), check names every
// problem and warns about the files, and exits 1 for the damage.
TEST_F(PdbTool, DamagedNotesAndExposedFilesAreReported)
{
    const QString dir = path(QStringLiteral("data"));
    ASSERT_EQ(run({"create", dir}).exitCode, 0);
    ToolRun r = run({"check", dir});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(r.err.contains("warning")) << r.err.toStdString();
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open((dir + "/practice.db").toUtf8().constData(), &raw), SQLITE_OK);
        const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
        const char* sql =
            "INSERT INTO f42 (record, k43) VALUES (x'', x'060000000100000001');"
            "INSERT INTO f42 (record, k43) VALUES (x'0600010000000200000041424344454647484142434445464748"
            "41424344454647484142434445464748', x'060000000100000002');";
        ASSERT_EQ(sqlite3_exec(db.get(), sql, nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db.get());
    }
    ASSERT_TRUE(QFile::setPermissions(
        dir + "/practice.db", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                  QFileDevice::WriteUser | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    r = run({"dump", dir, "notes"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("2 records")) << r.out.toStdString();
    const QJsonArray notes = dumpJson(dir, {"notes"});
    ASSERT_EQ(notes.size(), 2);
    EXPECT_EQ(notes[0].toObject().value("length").toInt(), 0);
    EXPECT_EQ(notes[1].toObject().value("length").toInt(), 42);
    r = run({"check", dir});
    EXPECT_EQ(r.exitCode, 1);
    for (const char* expected : {"position 1: length 0", "position 2: the text has no terminating zero byte",
                                 "practice.db can be read by every account on this computer (mode 0644)"})
        EXPECT_TRUE(r.err.contains(expected)) << expected << "\n" << r.err.toStdString();
}

// The practice's users file of this workstation's suite home, readable by others, draws a warning from
// check; the check's own result stands.
TEST_F(PdbTool, CheckWarnsAboutAUsersFileOthersCanRead)
{
    const QString dir = path(QStringLiteral("data"));
    ASSERT_EQ(run({"create", dir}).exitCode, 0);
    const QString home = path(QStringLiteral("home"));
    ASSERT_TRUE(QDir().mkpath(home));
    const QByteArray previous = qgetenv("PELLARA_HOME");
    qputenv("PELLARA_HOME", QFile::encodeName(home));
    const QString users = home + "/USERS.INI";
    writeFile("home/USERS.INI", "[USER:DR1]\nRights=58\n");
    for (const bool readable : {false, true}) {
        SCOPED_TRACE(readable);
        ASSERT_TRUE(QFile::setPermissions(
            users, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                       (readable ? QFileDevice::ReadOther : QFileDevice::Permissions())));
        const ToolRun r = run({"check", dir});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.err.contains(users +
                                 " holds the practice's password hashes and can be read by other accounts "
                                 "(mode 0604); mend it with: chmod 600"),
                  readable)
            << r.err.toStdString();
    }
    qputenv("PELLARA_HOME", previous);
}

TEST_F(PdbTool, CheckAndDumpReportADamagedDatabase)
{
    const QString dir = path(QStringLiteral("data"));
    createWithPatients(dir, 300);
    ASSERT_EQ(run({"check", dir}).exitCode, 0);

    // Scribble over everything after the database header's first page.
    QFile db(dir + "/practice.db");
    ASSERT_TRUE(db.open(QIODevice::ReadWrite));
    const qint64 size = db.size();
    ASSERT_GT(size, 8192);
    db.seek(4096);
    db.write(QByteArray(static_cast<int>(size - 4096), '\x5a'));
    db.close();

    ToolRun r = run({"check", dir});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("found in")) << r.err.toStdString();

    // A file that is not a database at all.
    const QString other = path(QStringLiteral("other"));
    QDir().mkpath(other);
    writeFile("other/practice.db",
              QByteArray("these are not the records you are looking for\n").repeated(200));
    r = run({"check", other});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_FALSE(r.err.isEmpty());
    r = run({"dump", other, "19"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("does not hold a practice database")) << r.err.toStdString();
}

// A damaged copy of the demo practice whose exams table gives its records out of order: dump and check
// both end, and each names the damage. Every other file and key of it is walked to its end or to an error
// too, never for ever.
TEST_F(PdbTool, DumpOfADamagedCopyEnds)
{
    const QString dir = path(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(PDB_TEST_DATA "/damaged-exams-practice.db"), dir + "/practice.db"));
    ASSERT_TRUE(
        QFile::setPermissions(dir + "/practice.db", QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    constexpr int kEnough = 60000;
    ToolRun r = run({"dump", dir, "113"}, kEnough);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("file 113 (exams)")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("cannot get past the record at position 5")) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("record at position 1,")) << r.out.left(300).toStdString();
    r = run({"check", dir}, kEnough);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("problems found")) << r.err.toStdString();

    for (const pdb::FileDef& file : pdb::practiceFiles()) {
        QStringList keys{QString::number(file.number)};
        for (const pdb::KeyDef& key : file.keys)
            keys.append(QString::number(key.number));
        for (const QString& key : keys) {
            SCOPED_TRACE(QStringLiteral("file %1 key %2").arg(file.number).arg(key).toStdString());
            r = run({"dump", dir, QString::number(file.number), "--key", key}, kEnough);
            EXPECT_TRUE(r.exitCode == 0 || r.exitCode == 1) << r.exitCode;
            if (r.exitCode == 1) {
                EXPECT_TRUE(r.err.contains(QStringLiteral("reading file %1").arg(file.number)))
                    << r.err.toStdString();
            }
        }
    }
}

// The demo practice moved from a folder to the server and back: every copy compares clean, the server's
// copy checks sound and dumps what the folder holds, and a target that holds a practice is refused.
TEST_F(PdbTool, CopyRoundTripThroughTheServer)
{
    if (testserver::serverUri().empty())
        GTEST_SKIP() << testserver::kSkipMessage;
    testserver::ServerDatabase server;
    ASSERT_FALSE(server.uri().empty()) << server.error();
    const QString uri = QString::fromStdString(server.uri());
    const QString folder = path(QStringLiteral("data"));
    const QString back = path(QStringLiteral("back"));
    ASSERT_EQ(run({"seed-demo", folder}).exitCode, 0);

    ToolRun r = run({"copy", folder, uri});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("no difference")) << r.out.toStdString();
    r = run({"check", uri});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList procedureLog{"52", "--key", "53", "--prefix", idPrefix(1001)};
    EXPECT_EQ(dumpJson(uri, procedureLog), dumpJson(folder, procedureLog));
    EXPECT_EQ(dumpJson(uri, {"notes"}), dumpJson(folder, {"notes"}));

    r = run({"copy", uri, back});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("no difference")) << r.out.toStdString();
    EXPECT_EQ(dumpJson(back, {"patients"}), dumpJson(folder, {"patients"}));

    r = run({"copy", folder, uri});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("already holds a practice database")) << r.err.toStdString();

    QString withPassword = uri;
    withPassword.replace(QStringLiteral("pellara@"), QStringLiteral("pellara:secret@"));
    r = run({"copy", folder, withPassword});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("carries a password")) << r.err.toStdString();
}

// ---- The audit trail ----

uint32_t dayOf(int year, int month, int day)
{
    return static_cast<uint32_t>(QDate(1700, 3, 1).daysTo(QDate(year, month, day)) + 1);
}

QString isoDate(uint32_t day)
{
    return QDate(1700, 3, 1).addDays(day - 1).toString(Qt::ISODate);
}

void putU32(QByteArray& record, int offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        record[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Notes, exams and scores name their patient at 2 and their date at 6.
QByteArray keyedRecord(int length, uint32_t patient, uint32_t day)
{
    QByteArray r(length, '\0');
    putU32(r, 2, patient);
    putU32(r, 6, day);
    return r;
}

QByteArray exam(uint32_t patient, uint32_t day, const char* provider)
{
    QByteArray r = keyedRecord(730, patient, day);
    r.replace(14, static_cast<int>(std::strlen(provider)), provider); // providerId
    r[20] = 1;                                                        // examType: recall
    return r;
}

QByteArray note(uint8_t type, uint32_t patient, uint32_t day, const QByteArray& text)
{
    QByteArray r = keyedRecord(10, patient, day);
    r[0] = static_cast<char>(type);
    r += text;
    r += '\0';
    if (r.size() < 36)
        r.resize(36, '\0');
    return r;
}

QByteArray score(uint32_t patient, uint32_t day, int16_t status)
{
    QByteArray r = keyedRecord(568, patient, day);
    r[16] = static_cast<char>(status);
    return r;
}

QString sha256Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The acting user of the engine's writes in this process: ADA, using BOB's rights while `overrideUser` is
// set.
std::string overrideUser;

// Writes notes, exams and scores through the engine in this process, as the programs do: each write
// appends its audit entry.
class EngineWriter
{
public:
    explicit EngineWriter(const QString& dataPath)
    {
        pdb::setAuditActorSource([] { return pdb::AuditActor{"ADA", overrideUser}; });
        if (PDB_InitDataBase(dataPath.toLocal8Bit().constData()) == PDB_INIT_READY)
            m_session = PDB_StartSession(1);
        if (m_session != 0)
            PDB_LKISAM(m_session, 6);
    }
    ~EngineWriter()
    {
        for (const auto& [file, handle] : m_handles)
            PDB_CloseFile(handle);
        if (m_session != 0)
            PDB_EndSession(m_session);
    }
    EngineWriter(const EngineWriter&) = delete;
    EngineWriter& operator=(const EngineWriter&) = delete;

    bool ready() const { return m_session != 0; }

    // The new record's position; 0 when it was refused.
    uint32_t add(int16_t file, const QByteArray& record)
    {
        const uint32_t h = handle(file);
        if (PDB_AddRec(h, padded(file, record).constData()) != 0)
            return 0;
        return static_cast<uint32_t>(PDB_GetFilePos(h));
    }

    bool rewrite(int16_t file, uint32_t position, const QByteArray& record)
    {
        return readAt(file, position) && PDB_WriteRec(handle(file), padded(file, record).constData()) == 0;
    }

    bool remove(int16_t file, uint32_t position)
    {
        return readAt(file, position) && PDB_DeleteCurRec(handle(file)) == 0;
    }

    // Reads the record, which locks it for this session until the writer goes.
    bool lock(int16_t file, uint32_t position) { return readAt(file, position); }

private:
    uint32_t handle(int16_t file)
    {
        if (!m_handles.count(file))
            m_handles[file] = PDB_OpenFile(m_session, file);
        return m_handles[file];
    }

    static QByteArray padded(int16_t file, QByteArray record)
    {
        const int length = static_cast<int>(pdb::findFile(file)->recordLength);
        if (record.size() < length)
            record.resize(length, '\0');
        return record;
    }

    bool readAt(int16_t file, uint32_t position)
    {
        QByteArray fixed(static_cast<int>(pdb::findFile(file)->recordLength), '\0');
        return PDB_ReadRec(handle(file), static_cast<int32_t>(position), fixed.data()) != 0;
    }

    uint16_t m_session = 0;
    std::map<int16_t, uint32_t> m_handles;
};

// The clinical history the audit tests share, written through the engine: ten entries.
//   1 add exams 1001 D1 (provider V1)     6 add exams 1002 D2
//   2 add notes 6/1001 D1                 7 move exams 1002 D2 -> D3
//   3 add scores 1001 D1                  8 add scores 1002 D2
//   4 rewrite exams 1001 D1 (V2)          9 delete scores 1002 D2
//   5 rewrite notes 6/1001 D1 (BOB's rights)   10 a change of the condition codes (file 0)
struct ClinicalHistory
{
    static inline const uint32_t d1 = dayOf(2026, 3, 2);
    static inline const uint32_t d2 = dayOf(2026, 4, 15);
    static inline const uint32_t d3 = dayOf(2026, 4, 16);
    QByteArray examV1 = exam(1001, d1, "V1");
    QByteArray examV2 = exam(1001, d1, "V2");
    QByteArray noteV1 = note(6, 1001, d1, "Tooth 14 sensitive.");
    QByteArray noteV2 = note(6, 1001, d1, "Tooth 14 sensitive to cold; recheck in two weeks.");
    QByteArray examB = exam(1002, d2, "B1");
    QByteArray scoreB = score(1002, d2, 1);
    uint32_t examPosition = 0; // exams 1001 D1
};

class PdbToolAudit : public PdbTool
{
public:
    // For the table of attacks.
    using PdbTool::path;
    using PdbTool::run;
    static bool executeOn(const QString& dataPath, const std::string& sql, std::string* message = nullptr)
    {
        return execute(dataPath, sql, message);
    }

protected:
    void runAttacks(bool server);

    // The data paths a test runs on: a folder, and a database on the tests' server when one runs.
    QStringList practices(const QString& name)
    {
        QStringList paths{path(name)};
        if (testserver::serverUri().empty()) {
            std::cout << "server case skipped: " << testserver::kSkipMessage << "\n";
            return paths;
        }
        m_servers.push_back(std::make_unique<testserver::ServerDatabase>());
        EXPECT_FALSE(m_servers.back()->uri().empty()) << m_servers.back()->error();
        paths.append(QString::fromStdString(m_servers.back()->uri()));
        return paths;
    }

    static bool isServer(const QString& dataPath) { return dataPath.startsWith(QLatin1String("postgres")); }

    // Creates the practice (unless it is there already) and writes the shared clinical history into it.
    ClinicalHistory writeHistory(const QString& dir, bool create = true) const
    {
        ClinicalHistory h;
        if (create) {
            EXPECT_EQ(run({"create", dir}).exitCode, 0);
        }
        EngineWriter w(dir);
        EXPECT_TRUE(w.ready()) << pdb::lastInitError();
        overrideUser.clear();
        h.examPosition = w.add(113, h.examV1);
        const uint32_t notePosition = w.add(42, h.noteV1);
        EXPECT_NE(w.add(120, score(1001, h.d1, 1)), 0u);
        EXPECT_TRUE(w.rewrite(113, h.examPosition, h.examV2));
        overrideUser = "BOB";
        EXPECT_TRUE(w.rewrite(42, notePosition, h.noteV2));
        overrideUser.clear();
        const uint32_t examB = w.add(113, h.examB);
        EXPECT_TRUE(w.rewrite(113, examB, exam(1002, h.d3, "B1")));
        const uint32_t scoreB = w.add(120, h.scoreB);
        EXPECT_TRUE(w.remove(120, scoreB));
        pdb::AuditEvent event;
        event.subject = "condition codes";
        event.action = "change";
        event.before = {'1', '5', '1', '0', '0'};
        event.after = {'1', '5', '1', '0', '1'};
        std::string error;
        EXPECT_TRUE(pdb::appendAuditEvent(dir.toStdString(), event, error)) << error;
        return h;
    }

    // The entries `audit --json` lists, newest first.
    QJsonArray auditJson(const QString& dir, const QStringList& options = {}) const
    {
        const ToolRun r = run(QStringList{"audit", dir, "--json"} + options);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QJsonDocument doc = QJsonDocument::fromJson(r.out.toUtf8());
        EXPECT_TRUE(doc.isArray()) << r.out.left(200).toStdString();
        return doc.array();
    }

    // Runs SQL on the practice's database directly, as someone with access to its files or its server
    // would. False with the database's message when it refuses.
    static bool execute(const QString& dataPath, const std::string& sql, std::string* message = nullptr)
    {
        if (isServer(dataPath)) {
            const testserver::Connection c(PQconnectdb(dataPath.toStdString().c_str()));
            const testserver::Result r(PQexec(c.get(), sql.c_str()));
            const bool ok = PQresultStatus(r.get()) == PGRES_COMMAND_OK;
            if (!ok && message)
                *message = PQerrorMessage(c.get());
            return ok;
        }
        sqlite3* raw = nullptr;
        if (sqlite3_open((dataPath + "/practice.db").toUtf8().constData(), &raw) != SQLITE_OK)
            return false;
        const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
        const bool ok = sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!ok && message)
            *message = sqlite3_errmsg(db.get());
        return ok;
    }

    // Drops every trigger of the trail's table.
    static void dropTrailTriggers(const QString& dataPath)
    {
        if (isServer(dataPath)) {
            std::string message;
            ASSERT_TRUE(execute(dataPath,
                                "DO $$ DECLARE t record; BEGIN FOR t IN SELECT tgname FROM pg_trigger WHERE "
                                "tgrelid = 'f900'::regclass AND NOT tgisinternal LOOP EXECUTE "
                                "format('DROP TRIGGER %I ON f900', t.tgname); END LOOP; END $$;",
                                &message))
                << message;
            return;
        }
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open((dataPath + "/practice.db").toUtf8().constData(), &raw), SQLITE_OK);
        const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
        std::vector<std::string> names;
        ASSERT_EQ(sqlite3_exec(
                      db.get(), "SELECT name FROM sqlite_master WHERE type = 'trigger' AND tbl_name = 'f900'",
                      [](void* list, int, char** values, char**) {
                          static_cast<std::vector<std::string>*>(list)->push_back(values[0]);
                          return 0;
                      },
                      &names, nullptr),
                  SQLITE_OK);
        ASSERT_FALSE(names.empty()) << "the trail's table has no trigger";
        for (const std::string& name : names)
            ASSERT_EQ(
                sqlite3_exec(db.get(), ("DROP TRIGGER \"" + name + "\"").c_str(), nullptr, nullptr, nullptr),
                SQLITE_OK);
    }

    std::vector<std::unique_ptr<testserver::ServerDatabase>> m_servers;
};

// The trail listed newest first for a person and as JSON, with the patient and date filters.
TEST_F(PdbToolAudit, ListShowsEveryWriteNewestFirst)
{
    for (const QString& dir : practices(QStringLiteral("data"))) {
        SCOPED_TRACE(dir.toStdString());
        const ClinicalHistory h = writeHistory(dir);

        ToolRun r = run({"audit", dir});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("newest first: 10 entries\n")) << r.out.toStdString();
        // Each entry's first line starts with its sequence number: 10 down to 1.
        QList<int> sequences;
        const QRegularExpression first(QStringLiteral("^(\\d+)  \\d{4}-\\d\\d-\\d\\dT[0-9:.]+Z  "),
                                       QRegularExpression::MultilineOption);
        for (auto it = first.globalMatch(r.out); it.hasNext();)
            sequences.append(it.next().captured(1).toInt());
        EXPECT_EQ(sequences, (QList<int>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1})) << r.out.toStdString();
        const QString d1 = isoDate(h.d1), d2 = isoDate(h.d2), d3 = isoDate(h.d3);
        for (const QString& expected : {
                 QStringLiteral("    exams add: patient 1001, %1, position %2; before -, after %3\n")
                     .arg(d1)
                     .arg(h.examPosition)
                     .arg(sha256Hex(h.examV1).left(8)),
                 QStringLiteral("    exams rewrite: patient 1001, %1, position %2; before %3, after %4\n")
                     .arg(d1)
                     .arg(h.examPosition)
                     .arg(sha256Hex(h.examV1).left(8), sha256Hex(h.examV2).left(8)),
                 QStringLiteral("    notes rewrite: patient 1001, %1, note type 6, position").arg(d1),
                 QStringLiteral("    exams move: patient 1002, %1 (from %2), position").arg(d3, d2),
                 QStringLiteral("    scores delete: patient 1002, %1, position").arg(d2),
                 QStringLiteral("    condition codes: change; before %1, after %2\n")
                     .arg(sha256Hex("15100").left(8), sha256Hex("15101").left(8)),
                 QStringLiteral("  ADA (override: BOB)  on "),
             })
            EXPECT_TRUE(r.out.contains(expected)) << expected.toStdString() << "\n" << r.out.toStdString();
        EXPECT_EQ(r.out.count(QStringLiteral("(override: BOB)")), 1);

        // One patient's entries; entries from a UTC date on.
        r = run({"audit", dir, "--patient", "1002"});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("newest first: 4 of 10 entries\n")) << r.out.toStdString();
        EXPECT_FALSE(r.out.contains("patient 1001")) << r.out.toStdString();
        const QDate today = QDateTime::currentDateTimeUtc().date();
        EXPECT_EQ(auditJson(dir, {"--since", today.addDays(-1).toString(Qt::ISODate)}).size(), 10);
        EXPECT_EQ(auditJson(dir, {"--since", today.addDays(1).toString(Qt::ISODate)}).size(), 0);
        EXPECT_EQ(
            auditJson(dir, {"--patient", "1001", "--since", today.addDays(-1).toString(Qt::ISODate)}).size(),
            5);
        EXPECT_EQ(auditJson(dir, {"--patient", "77"}).size(), 0);

        // Every field, hashes in hex: the rewrite keeps the version it replaced.
        const QJsonArray entries = auditJson(dir);
        ASSERT_EQ(entries.size(), 10);
        const QJsonObject rewrite = entries[6].toObject(); // newest first: entry 4
        EXPECT_EQ(rewrite.value("sequence").toInt(), 4);
        EXPECT_EQ(rewrite.value("action").toString(), "rewrite");
        EXPECT_EQ(rewrite.value("fileName").toString(), "exams");
        EXPECT_EQ(rewrite.value("file").toInt(), 113);
        EXPECT_EQ(rewrite.value("patientId").toInt(), 1001);
        EXPECT_EQ(rewrite.value("date").toInt(), static_cast<int>(h.d1));
        EXPECT_EQ(rewrite.value("dateText").toString(), d1);
        EXPECT_EQ(rewrite.value("recordPosition").toInt(), static_cast<int>(h.examPosition));
        EXPECT_EQ(rewrite.value("user").toString(), "ADA");
        EXPECT_EQ(rewrite.value("overrideUser").toString(), "");
        EXPECT_FALSE(rewrite.value("workstation").toString().isEmpty());
        EXPECT_FALSE(rewrite.value("account").toString().isEmpty());
        EXPECT_FALSE(rewrite.value("program").toString().isEmpty());
        EXPECT_TRUE(rewrite.value("time").toString().startsWith(today.toString(Qt::ISODate)) ||
                    rewrite.value("time").toString().startsWith(today.addDays(-1).toString(Qt::ISODate)));
        EXPECT_EQ(rewrite.value("beforeHash").toString(), sha256Hex(h.examV1));
        EXPECT_EQ(rewrite.value("afterHash").toString(), sha256Hex(h.examV2));
        EXPECT_EQ(rewrite.value("before").toString(), QString::fromLatin1(h.examV1.toHex()));
        EXPECT_EQ(rewrite.value("beforeLength").toInt(), 730);
        EXPECT_TRUE(rewrite.value("keptBefore").toBool());
        // A workstation's entry chains with the one before it; a server writes its own (the role and address
        // it saw, its MAC) and links it later with a seal.
        if (isServer(dir)) {
            EXPECT_TRUE(rewrite.value("byServer").toBool());
            EXPECT_EQ(rewrite.value("previousHash").toString(), QString(64, QLatin1Char('0')));
            EXPECT_FALSE(rewrite.value("role").toString().isEmpty());
            EXPECT_FALSE(rewrite.value("clientAddress").toString().isEmpty());
            EXPECT_EQ(rewrite.value("mac").toString().size(), 64);
            EXPECT_FALSE(rewrite.value("outside").toBool());
        } else {
            EXPECT_FALSE(rewrite.value("byServer").toBool());
            EXPECT_EQ(rewrite.value("previousHash").toString(),
                      entries[7].toObject().value("entryHash").toString());
        }
        EXPECT_EQ(rewrite.value("entryHash").toString().size(), 64);

        const QJsonObject added = entries[9].toObject();
        EXPECT_EQ(added.value("sequence").toInt(), 1);
        EXPECT_FALSE(added.value("hasBefore").toBool());
        EXPECT_TRUE(added.value("hasAfter").toBool());
        EXPECT_EQ(added.value("previousHash").toString(), QString(64, QLatin1Char('0')));
        const QJsonObject moved = entries[3].toObject();
        EXPECT_EQ(moved.value("action").toString(), "move");
        EXPECT_EQ(moved.value("fromDateText").toString(), d2);
        EXPECT_EQ(moved.value("dateText").toString(), d3);
        const QJsonObject overridden = entries[5].toObject();
        EXPECT_EQ(overridden.value("noteType").toInt(), 6);
        EXPECT_EQ(overridden.value("overrideUser").toString(), "BOB");
        EXPECT_EQ(overridden.value("before").toString(), QString::fromLatin1(h.noteV1.toHex()));
        const QJsonObject event = entries[0].toObject();
        EXPECT_EQ(event.value("file").toInt(), 0);
        EXPECT_EQ(event.value("subject").toString(), "condition codes");
        EXPECT_EQ(event.value("afterHash").toString(), sha256Hex("15101"));
    }
}

// The versions of one record, oldest first, each kept version shown in full; restore writes one back as a
// new audited write, after which the trail verifies again.
TEST_F(PdbToolAudit, HistoryAndRestoreRoundTrip)
{
    for (const QString& dir : practices(QStringLiteral("data"))) {
        SCOPED_TRACE(dir.toStdString());
        const ClinicalHistory h = writeHistory(dir);
        const QString d1 = isoDate(h.d1);

        ToolRun r = run({"audit", "history", dir, "exams", "--patient", "1001", "--date", d1});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(
            QStringLiteral("history of exams of patient 1001, %1, oldest first: 2 entries").arg(d1)))
            << r.out.toStdString();
        EXPECT_LT(r.out.indexOf(QRegularExpression("\\n  1  .* add: ")),
                  r.out.indexOf(QRegularExpression("\\n  4  .* rewrite: ")));
        EXPECT_TRUE(r.out.contains("(version before it kept)"));

        // The day number finds the same record; the kept version is shown field by field.
        r = run({"audit", "history", dir, "113", "--patient", "1001", "--date", QString::number(h.d1),
                 "--show", "4"});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("as it was before entry 4 (rewrite by ADA")) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(QRegularExpression("providerId +\"V1\"\\n"))) << r.out.toStdString();
        r = run({"audit", "history", dir, "exams", "--patient", "1001", "--date", d1, "--show", "1"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains("keeps no version")) << r.err.toStdString();
        r = run({"audit", "history", dir, "exams", "--patient", "1001", "--date", d1, "--show", "5"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains("entry 5 is not in the history")) << r.err.toStdString();

        // A moved exam is found by either date; a note by its type, with the override shown.
        for (const uint32_t day : {h.d2, h.d3}) {
            r = run({"audit", "history", dir, "exams", "--patient", "1002", "--date", isoDate(day)});
            EXPECT_TRUE(r.out.contains(": 2 entries")) << r.out.toStdString();
            EXPECT_TRUE(r.out.contains(" move: ")) << r.out.toStdString();
        }
        r = run({"audit", "history", dir, "notes", "--patient", "1001", "--date", d1, "--type", "6"});
        EXPECT_TRUE(r.out.contains(": 2 entries")) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains("ADA (override: BOB)  rewrite")) << r.out.toStdString();
        r = run({"audit", "history", dir, "notes", "--patient", "1001", "--date", d1, "--type", "30"});
        EXPECT_TRUE(r.out.contains("no audit entry touches notes of patient 1001")) << r.out.toStdString();

        // The exam back to V1: a rewrite at its position, recorded as "restore".
        r = run({"audit", "restore", dir, "--entry", "4"});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(
            r.out.contains(QStringLiteral("rewrote the exams record of patient 1001, %1 at position %2")
                               .arg(d1)
                               .arg(h.examPosition)))
            << r.out.toStdString();
        EXPECT_TRUE(r.out.contains("audit entry 11 records it (restore)")) << r.out.toStdString();
        const QJsonArray exams = dumpJson(dir, {"exams", "--key", "114", "--prefix", idPrefix(1001)});
        ASSERT_EQ(exams.size(), 1);
        EXPECT_EQ(exams[0].toObject().value("hex").toString(), QString::fromLatin1(h.examV1.toHex()));
        QJsonObject newest = auditJson(dir)[0].toObject();
        EXPECT_EQ(newest.value("sequence").toInt(), 11);
        EXPECT_EQ(newest.value("action").toString(), "restore");
        EXPECT_EQ(newest.value("beforeHash").toString(), sha256Hex(h.examV2));
        EXPECT_EQ(newest.value("afterHash").toString(), sha256Hex(h.examV1));
        EXPECT_EQ(run({"audit", "verify", dir}).exitCode, 0);
        r = run({"audit", "history", dir, "exams", "--patient", "1001", "--date", d1});
        EXPECT_TRUE(r.out.contains(": 3 entries")) << r.out.toStdString();
        // Restoring what is there already writes nothing.
        r = run({"audit", "restore", dir, "--entry", "4"});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("nothing was written")) << r.out.toStdString();
        EXPECT_EQ(auditJson(dir).size(), 11);

        // The deleted score comes back as a new record, and its history follows both positions.
        r = run({"audit", "restore", dir, "--entry", "9"});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains("added back the scores record of patient 1002")) << r.out.toStdString();
        const QJsonArray scores = dumpJson(dir, {"scores", "--key", "121", "--prefix", idPrefix(1002)});
        ASSERT_EQ(scores.size(), 1);
        EXPECT_EQ(scores[0].toObject().value("hex").toString(), QString::fromLatin1(h.scoreB.toHex()));
        r = run({"audit", "history", dir, "scores", "--patient", "1002", "--date", isoDate(h.d2)});
        EXPECT_TRUE(r.out.contains(": 3 entries")) << r.out.toStdString();
        EXPECT_EQ(r.out.count("record at position "), 2) << r.out.toStdString();
        EXPECT_EQ(run({"audit", "verify", dir}).exitCode, 0);

        // Refusals write nothing: no entry, the trail still whole. A workstation holds the note.
        auto workstation = std::make_unique<EngineWriter>(dir);
        ASSERT_TRUE(workstation->ready());
        ASSERT_NE(workstation->add(113, exam(1002, h.d2, "C1")),
                  0u); // entry 13 takes the moved exam's old key
        ASSERT_TRUE(workstation->lock(42, 1));
        struct Refusal
        {
            const char* entry;
            const char* message;
        };
        const std::vector<Refusal> refusals = {
            {"1", "entry 1 (add) keeps no earlier version"},
            {"10", "entry 10 records a change of condition codes outside the database"},
            {"99", "has no entry 99"},
            {"7", "cannot restore entry 7: another exams record now holds patient 1002"},
            {"5", "cannot read the notes record at position 1: error 42 (record locked by another session)"},
        };
        for (const Refusal& c : refusals) {
            SCOPED_TRACE(c.entry);
            r = run({"audit", "restore", dir, "--entry", c.entry});
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        }
        EXPECT_EQ(auditJson(dir).size(), 13);
        r = run({"audit", "verify", dir});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        // Once the workstation lets go, the note goes back to its first text.
        workstation.reset();
        r = run({"audit", "restore", dir, "--entry", "5"});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QJsonArray notes = dumpJson(dir, {"notes"});
        ASSERT_EQ(notes.size(), 1);
        EXPECT_EQ(notes[0].toObject().value("hex").toString(), QString::fromLatin1(h.noteV1.toHex()));
        r = run({"audit", "verify", dir});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    }
}

// Copies and backups carry the trail: the entries are the same and verify on the copy. Load never adds to
// the trail; dump shows its entries.
TEST_F(PdbToolAudit, CopiesCarryTheTrailThatOnlyTheEngineWrites)
{
    const QString source = path(QStringLiteral("data"));
    const ClinicalHistory h = writeHistory(source);
    const QJsonArray entries = auditJson(source);
    ASSERT_EQ(entries.size(), 10);

    QStringList copies{path(QStringLiteral("copied"))};
    ASSERT_EQ(run({"copy", source, copies[0]}).exitCode, 0);
    const QString file = path(QStringLiteral("practice.backup"));
    ASSERT_EQ(run({"backup", source, file}).exitCode, 0);
    copies.append(path(QStringLiteral("restored")));
    ASSERT_EQ(run({"restore", file, copies[1]}).exitCode, 0);
    const QStringList servers = practices(QStringLiteral("unused")).mid(1);
    if (!servers.isEmpty()) {
        ASSERT_EQ(run({"copy", source, servers[0]}).exitCode, 0);
        copies.append(servers[0]);
        const QString back = path(QStringLiteral("back"));
        const QString serverFile = path(QStringLiteral("server.backup"));
        ASSERT_EQ(run({"backup", servers[0], serverFile}).exitCode, 0);
        ASSERT_EQ(run({"restore", serverFile, back}).exitCode, 0);
        copies.append(back);
    }
    // A copy's trail is the original's; a restored one's ends with the restore, naming the backup's digest.
    const QStringList restored{copies[1], copies.size() > 3 ? copies[3] : QString()};
    for (const QString& copy : copies) {
        SCOPED_TRACE(copy.toStdString());
        const bool wasRestored = restored.contains(copy);
        const ToolRun r = run({"audit", "verify", copy});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(wasRestored ? "verified: 11 entries" : "verified: 10 entries"))
            << r.out.toStdString();
        QJsonArray trail = auditJson(copy);
        if (wasRestored) {
            ASSERT_FALSE(trail.isEmpty());
            const QJsonObject event = trail.takeAt(0).toObject();
            EXPECT_EQ(event.value("subject").toString(), "backup restored");
            EXPECT_EQ(event.value("action").toString(), "restore");
            const QByteArray digest = QByteArray::fromHex(event.value("before").toString().toLatin1());
            EXPECT_TRUE(digest.contains("sequence 10\nkind entry\nentry " +
                                        entries[0].toObject().value("entryHash").toString().toLatin1()))
                << digest.toStdString();
        }
        EXPECT_EQ(trail, entries);
    }

    // Load refuses the trail's records, by number or name; the engine's bulk add refuses them too.
    for (const QJsonValue& fileName : {QJsonValue(900), QJsonValue("audit-trail")}) {
        const QJsonObject input{{"file", fileName}, {"records", QJsonArray{QJsonObject{{"sequence", 11}}}}};
        const ToolRun r = run({"load", source, writeJson("trail.json", input)});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains("file 900 (audit-trail) is written only by the engine"))
            << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("nothing was added")) << r.err.toStdString();
    }
    std::size_t failed = 0;
    std::string error;
    EXPECT_FALSE(pdb::addRecords(source.toStdString(), {{900, std::vector<uint8_t>(396, 0)}}, failed, error));
    EXPECT_EQ(failed, 0u);
    EXPECT_TRUE(error.find("appended by the engine only") != std::string::npos) << error;
    EXPECT_EQ(auditJson(source), entries);

    // Dump reads the entries, the kept version following the fixed part to each entry's end.
    const QJsonArray dumped = dumpJson(source, {"audit-trail"});
    ASSERT_EQ(dumped.size(), 10);
    const QJsonObject rewrite = dumped[3].toObject();
    EXPECT_EQ(fields(rewrite).value("sequence").toInt(), 4);
    EXPECT_EQ(fields(rewrite).value("action").toString(), "rewrite");
    EXPECT_EQ(fields(rewrite).value("beforeLength").toInt(), 730);
    EXPECT_EQ(rewrite.value("length").toInt(), 396 + 730);
    EXPECT_EQ(rewrite.value("hex").toString().mid(2 * 396), QString::fromLatin1(h.examV1.toHex()));
    EXPECT_EQ(dumped[0].toObject().value("length").toInt(), 396); // an add keeps nothing
    const ToolRun text = run({"dump", source, "900"});
    ASSERT_EQ(text.exitCode, 0) << text.err.toStdString();
    EXPECT_TRUE(text.out.contains(QRegularExpression("action +\"move\"\n"))) << text.out.toStdString();
    // The kept exam starts after beforeLength (730 = 0x2da), its patient 1001 at its offset 2.
    EXPECT_TRUE(text.out.contains(QRegularExpression("\n   384  (.. ){8}da 02 00 00 00 00 e9 03 00 00 ")))
        << text.out.toStdString();
    EXPECT_TRUE(text.out.contains("10 records\n"));
}

// A digest is written beside its backup (the backup's mode, never over a file) and read back only from a
// regular file that holds one; what is not a digest is refused with the reason.
TEST_F(PdbToolAudit, DigestFilesAreWrittenAndReadWithCare)
{
    const QString dir = path(QStringLiteral("data"));
    writeHistory(dir);
    const QString file = path(QStringLiteral("practice.backup"));
    ToolRun r = run({"backup", dir, file});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("practice.backup.digest")) << r.out.toStdString();
    EXPECT_EQ(QFile::permissions(file + ".digest"), QFile::permissions(file));
    r = run({"audit", "digest", dir});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith("pellara audit digest\nsequence 10\nkind entry\nentry "))
        << r.out.toStdString();
    // The digest of the backup and the one printed now name the same entry: the trail holds both.
    const QString now = writeFile("now.digest", r.out.toUtf8());
    r = run({"audit", "verify", dir, "--digest", file + ".digest", now});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("it holds the entries of the digests given")) << r.out.toStdString();

    // Another backup never goes over a digest that is there, and leaves no backup either.
    writeFile("second.backup.digest", "kept");
    r = run({"backup", dir, path("second.backup")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("second.backup.digest exists")) << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(path("second.backup")));

    ASSERT_EQ(::mkfifo(path("fifo").toLocal8Bit().constData(), 0600), 0);
    struct Refusal
    {
        const char* name;
        QStringList digests;
        const char* message;
    };
    const std::vector<Refusal> refusals = {
        {"no such file", {path("missing.digest")}, "there is no such file"},
        {"a FIFO, never waited on", {path("fifo")}, "is not a regular file"},
        {"not a digest", {writeFile("a.digest", "hello\n")}, "does not start with \"pellara audit digest\""},
        {"no entry named", {writeFile("b.digest", "pellara audit digest\ntime 2026\n")}, "names no entry"},
        {"a short hash",
         {writeFile("c.digest", "pellara audit digest\nsequence 3\nentry abc\n")},
         "its entry is not 64 hex digits"},
        {"too long",
         {writeFile("d.digest", "pellara audit digest\n" + QByteArray(70000, 'x'))},
         "is too long"},
    };
    for (const Refusal& c : refusals) {
        SCOPED_TRACE(c.name);
        r = run(QStringList{"audit", "verify", dir, "--digest"} + c.digests);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
    }
    EXPECT_EQ(run({"audit", "verify", dir, "--digest"}).exitCode, 2);
    EXPECT_EQ(run({"audit", "digest"}).exitCode, 2);
}

// ---- Attacks on the trail ----

// A role of the practice's own on the tests' server, as the workstations would log in with: a login role
// with a random password, kept in a private password file that this process and the pdbtool it starts use
// instead of the tests' own (which it copies). Dropped with what it was granted.
class PracticeRole
{
public:
    explicit PracticeRole(const QString& dir) : m_name("clinic_" + std::to_string(::getpid()))
    {
        const char* passfile = std::getenv("PGPASSFILE");
        m_previous = passfile ? passfile : "";
        QFile own(QString::fromStdString(m_previous));
        QByteArray lines = own.open(QIODevice::ReadOnly) ? own.readAll() : QByteArray();
        if (!lines.isEmpty() && !lines.endsWith('\n'))
            lines += '\n';
        const QByteArray password =
            QCryptographicHash::hash(QByteArray::number(QDateTime::currentMSecsSinceEpoch()) +
                                         QByteArray::number(::getpid()),
                                     QCryptographicHash::Sha256)
                .toHex();
        lines += "*:*:*:" + QByteArray::fromStdString(m_name) + ":" + password + "\n";
        m_passfile = dir + "/pgpass";
        QFile file(m_passfile);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(lines);
        file.close();
        ::setenv("PGPASSFILE", m_passfile.toLocal8Bit().constData(), 1);
        std::string message;
        m_made = PdbToolAudit::executeOn(
            QString::fromStdString(testserver::serverUri()),
            "CREATE ROLE " + m_name + " LOGIN PASSWORD '" + password.toStdString() + "'", &message);
        EXPECT_TRUE(m_made) << message;
    }
    ~PracticeRole()
    {
        for (const QString& database : m_databases)
            PdbToolAudit::executeOn(database, "DROP OWNED BY " + m_name);
        if (m_made)
            PdbToolAudit::executeOn(QString::fromStdString(testserver::serverUri()), "DROP ROLE " + m_name);
        ::setenv("PGPASSFILE", m_previous.c_str(), 1);
    }
    PracticeRole(const PracticeRole&) = delete;
    PracticeRole& operator=(const PracticeRole&) = delete;

    const std::string& name() const { return m_name; }
    // The owner's URI with this role as its user; the database is remembered for the clean-up.
    QString uriFor(const QString& ownerUri)
    {
        m_databases.append(ownerUri);
        QString uri = ownerUri;
        uri.replace(QStringLiteral("://pellara@"),
                    QStringLiteral("://%1@").arg(QString::fromStdString(m_name)));
        return uri;
    }

private:
    std::string m_name;
    std::string m_previous;
    QString m_passfile;
    QStringList m_databases;
    bool m_made = false;
};

// One practice to attack: its owner's data path and the one the workstations use (on a server, the
// practice's role with the rights pdbtool create gave it; in a folder, the same folder, whose account is
// the owner of its files).
struct Target
{
    QString owner;
    QString practice;
    bool server = false;
    std::string role; // the practice's role on a server
    ClinicalHistory history;
    QString backup; // taken before the last write of the history
    QString digest; // taken after it
};

// How one attack ends: refused (nothing changed, the trail still verifies) or done (verify must name it,
// with the digest taken before it when `withDigest`).
struct Outcome
{
    bool refused = false;
    QString named;           // a part of a problem verify prints
    bool withDigest = false; // named only by verify --digest (plain verify passes)
    bool asOwner = false;    // verify run as the owner role (which checks the MACs)
};

// Done, and named by verify (with the digest taken before when `withDigest`).
Outcome named(const QString& text, bool withDigest = false)
{
    Outcome o;
    o.named = text;
    o.withDigest = withDigest;
    return o;
}

// An attack: what it does to the target, and how it must end there.
struct Attack
{
    const char* name;
    std::function<Outcome(PdbToolAudit&, Target&)> folder; // null: the attack does not apply
    std::function<Outcome(PdbToolAudit&, Target&)> server;
};

// The encoded keys of the trail: the sequence, and patient then sequence (big-endian).
QByteArray trailKey(uint32_t patient, uint32_t sequence, bool withPatient)
{
    QByteArray k;
    for (uint32_t v :
         withPatient ? std::vector<uint32_t>{patient, sequence} : std::vector<uint32_t>{sequence})
        for (int i = 3; i >= 0; --i)
            k.append(static_cast<char>((v >> (8 * i)) & 0xFF));
    return k;
}

// Appends to a folder's trail an entry forged as the engine would make it: the next sequence, chained to
// the last entry, with its hash. Its other fields are the caller's.
void forgeFolderEntry(const QString& dir, pdb::AuditEntry e)
{
    std::vector<pdb::AuditEntry> trail;
    std::string error;
    ASSERT_TRUE(pdb::readAuditTrail(dir.toStdString(), trail, error)) << error;
    ASSERT_FALSE(trail.empty());
    e.format = pdb::kAuditFormatWorkstation;
    e.sequence = trail.back().sequence + 1;
    e.previousHash = trail.back().entryHash;
    e.entryHash = {};
    std::vector<uint8_t> bytes = pdb::encodeAuditEntry(e);
    const pdb::AuditHash hash = pdb::auditEntryHash(bytes);
    std::copy(hash.begin(), hash.end(), bytes.begin() + 360);
    const QByteArray record(reinterpret_cast<const char*>(bytes.data()),
                            static_cast<qsizetype>(bytes.size()));
    const std::string sql = "INSERT INTO f900 (record, k901, k902) VALUES (x'" +
                            record.toHex().toStdString() + "', x'" +
                            trailKey(0, e.sequence, false).toHex().toStdString() + "', x'" +
                            trailKey(e.patient, e.sequence, true).toHex().toStdString() + "')";
    std::string message;
    ASSERT_TRUE(PdbToolAudit::executeOn(dir, sql, &message)) << message;
}

// A rewrite entry of the exam of patient 1001 on D1 (position 1) at `time`, keeping `before`, with the
// hashes of `before` and `after`.
pdb::AuditEntry forgedExamRewrite(const Target& t, const std::string& time, const QByteArray& before,
                                  const QByteArray& after)
{
    pdb::AuditEntry e;
    e.time = time;
    e.file = 113;
    e.action = "rewrite";
    e.recordPosition = 1;
    e.patient = 1001;
    e.day = e.fromDay = t.history.d1;
    e.flags = pdb::kAuditHasBefore | pdb::kAuditHasAfter | pdb::kAuditKeptBefore;
    e.beforeHash = pdb::sha256(before.constData(), before.size());
    e.afterHash = pdb::sha256(after.constData(), after.size());
    e.before.assign(before.begin(), before.end());
    return e;
}

// A time a year before now, as an entry keeps it.
std::string aYearAgo()
{
    return QDateTime::currentDateTimeUtc()
        .addDays(-365)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))
        .toStdString();
}

// The exam of patient 1001 on day D1 changed with plain SQL (its provider byte), on either backend.
std::string changeExamSql(bool server)
{
    return server ? "UPDATE f113 SET record = overlay(record placing '\\x07'::bytea from 21 for 1) WHERE "
                    "position = 1"
                  : "UPDATE f113 SET record = substr(record, 1, 20) || x'07' || substr(record, 22) WHERE "
                    "position = 1";
}

// Refused: the statement fails with a message that says why.
Outcome refusedWith(const QString& target, const std::string& sql, const char* because)
{
    std::string message;
    EXPECT_FALSE(PdbToolAudit::executeOn(target, sql, &message)) << sql;
    EXPECT_NE(message.find(because), std::string::npos) << sql << ": " << message;
    Outcome refused;
    refused.refused = true;
    return refused;
}

// The practice's role may not add a row to the trail: no right to.
Outcome refusedTrailInsert(const Target& t)
{
    return refusedWith(t.practice,
                       "INSERT INTO f900 (record, k901, k902) VALUES ('\\x0102', '\\x00', '\\x00')",
                       "permission denied");
}

const std::vector<Attack>& attacks()
{
    static const std::vector<Attack> table = {
        {"an exam changed with plain SQL",
         [](PdbToolAudit&, Target& t) {
             EXPECT_TRUE(PdbToolAudit::executeOn(t.practice, changeExamSql(false)));
             return named("exams record at position 1 (patient 1001, day " + QString::number(t.history.d1) +
                          ") is not the version audit entry 4 wrote");
         },
         [](PdbToolAudit&, Target& t) {
             std::string message;
             EXPECT_TRUE(PdbToolAudit::executeOn(t.practice, changeExamSql(true), &message)) << message;
             return named("records a write of the exams record at position 1 (patient 1001, day " +
                          QString::number(t.history.d1) + ") outside the program, by the role clinic_");
         }},
        {"an exam changed and an entry forged for it, naming another user and workstation, a year earlier",
         [](PdbToolAudit&, Target& t) {
             EXPECT_TRUE(PdbToolAudit::executeOn(t.practice, changeExamSql(false)));
             QByteArray changed = t.history.examV2;
             changed[20] = 7;
             pdb::AuditEntry e = forgedExamRewrite(t, aYearAgo(), t.history.examV2, changed);
             e.user = "BOB";
             e.workstation = "op-9";
             e.program = "examhost";
             e.account = "bob";
             forgeFolderEntry(t.practice, e);
             return named("is dated " + QString::fromStdString(e.time).left(10));
         },
         [](PdbToolAudit&, Target& t) { return refusedTrailInsert(t); }},
        {"a note deleted with plain SQL and a delete entry forged for it",
         [](PdbToolAudit&, Target& t) {
             EXPECT_TRUE(PdbToolAudit::executeOn(t.practice, "DELETE FROM f42"));
             pdb::AuditEntry e;
             e.time = aYearAgo();
             e.user = "BOB";
             e.workstation = "op-9";
             e.file = 42;
             e.noteType = 6;
             e.action = "delete";
             e.recordPosition = 1;
             e.patient = 1001;
             e.day = e.fromDay = t.history.d1;
             e.flags = pdb::kAuditHasBefore | pdb::kAuditKeptBefore;
             e.beforeHash = pdb::sha256(t.history.noteV2.constData(), t.history.noteV2.size());
             e.before.assign(t.history.noteV2.begin(), t.history.noteV2.end());
             forgeFolderEntry(t.practice, e);
             return named("more than 5 minutes before the entry appended before it");
         },
         [](PdbToolAudit&, Target& t) {
             std::string message;
             EXPECT_TRUE(PdbToolAudit::executeOn(t.practice, "DELETE FROM f42", &message)) << message;
             refusedWith(t.practice,
                         "INSERT INTO f900 (record, k901, k902) SELECT record, k901, k902 FROM f900",
                         "permission denied");
             return named("records a write of the notes record at position 1 (patient 1001");
         }},
        {"a row put in the trail with a sequence already used",
         [](PdbToolAudit&, Target& t) {
             EXPECT_TRUE(PdbToolAudit::executeOn(t.practice,
                                                 "INSERT INTO f900 (record, k901, k902) SELECT record, "
                                                 "k901, k902 FROM f900 WHERE position = 3"));
             return named("repeats the sequence of the entry at position 3");
         },
         [](PdbToolAudit&, Target& t) {
             return refusedWith(
                 t.practice,
                 "INSERT INTO f900 (record, k901, k902) SELECT record, k901, k902 FROM f900 WHERE "
                 "position = 3",
                 "permission denied");
         }},
        {"a damaged row put in the trail",
         [](PdbToolAudit& tool, Target& t) {
             EXPECT_TRUE(PdbToolAudit::executeOn(
                 t.practice, "INSERT INTO f900 (record, k901, k902) VALUES (x'0102', x'00', x'00')"));
             // Listing, history and restore go past it and name it.
             for (const QStringList& args : {QStringList{"audit", t.practice},
                                             QStringList{"audit", "history", t.practice, "exams", "--patient",
                                                         "1001", "--date", isoDate(t.history.d1)},
                                             QStringList{"audit", "restore", t.practice, "--entry", "4"}}) {
                 const ToolRun r = tool.run(args);
                 EXPECT_EQ(r.exitCode, 0) << args.join(' ').toStdString() << "\n" << r.err.toStdString();
                 EXPECT_TRUE(r.err.contains("the audit entry at position 12 is damaged"))
                     << r.err.toStdString();
             }
             return named("audit entry at position 12 is damaged");
         },
         [](PdbToolAudit&, Target& t) { return refusedTrailInsert(t); }},
        {"the newest entries deleted with the records they wrote, the triggers put back after",
         [](PdbToolAudit&, Target& t) {
             // Entries 8 to 11 and what they wrote: a score added and deleted, an event, the exam of patient
             // 1003 (position 3); the trigger made again as it was.
             EXPECT_TRUE(PdbToolAudit::executeOn(
                 t.practice,
                 "DROP TRIGGER f900_no_DELETE; DELETE FROM f900 WHERE position >= 8; DELETE FROM f113 "
                 "WHERE position = 3; CREATE TRIGGER f900_no_DELETE BEFORE DELETE ON f900 BEGIN SELECT "
                 "RAISE(ABORT, 'the audit trail is append-only'); END;"));
             return named("the trail does not hold the entry of the digest", true);
         },
         [](PdbToolAudit&, Target& t) {
             refusedWith(t.practice, "DELETE FROM f900 WHERE position >= 8", "permission denied");
             // Its owner can; the digest kept elsewhere shows it.
             std::string message;
             EXPECT_TRUE(PdbToolAudit::executeOn(
                 t.owner,
                 "ALTER TABLE f900 DISABLE TRIGGER f900_append_only; ALTER TABLE f113 DISABLE TRIGGER "
                 "f113_audit; "
                 "DELETE FROM f900 WHERE position >= 8; DELETE FROM f113 WHERE position = 3; ALTER TABLE "
                 "f900 "
                 "ENABLE TRIGGER f900_append_only; ALTER TABLE f113 ENABLE TRIGGER f113_audit",
                 &message))
                 << message;
             // The server remembers the seal it linked last: the next seal does not follow what is left.
             return named("a seal, does not follow the seal or entry it links to: the chain is broken");
         }},
        {"the trail dropped, and started again by the next open",
         [](PdbToolAudit& tool, Target& t) {
             EXPECT_TRUE(PdbToolAudit::executeOn(t.practice, "DROP TABLE f900"));
             // The next open (another program's) begins a new trail with a baseline of the records there.
             EXPECT_EQ(tool.run({"dump", t.practice, "exams"}).exitCode, 0);
             return named("the trail does not hold the entry of the digest", true);
         },
         [](PdbToolAudit&, Target& t) {
             return refusedWith(t.practice, "DROP TABLE f900", "must be owner");
         }},
        {"an older backup restored over the practice",
         [](PdbToolAudit& tool, Target& t) {
             EXPECT_EQ(tool.run({"restore", t.backup, t.practice, "--force"}).exitCode, 0);
             return named("the trail does not hold the entry of the digest", true);
         },
         [](PdbToolAudit& tool, Target& t) {
             // Only the owner may replace the practice.
             ToolRun r = tool.run({"restore", t.backup, t.practice, "--force"});
             EXPECT_EQ(r.exitCode, 1);
             EXPECT_TRUE(r.err.contains("must be owner") || r.err.contains("permission denied"))
                 << r.err.toStdString();
             r = tool.run(
                 {"restore", t.backup, t.owner, "--force", "--role", QString::fromStdString(t.role)});
             EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
             return named("the trail does not hold the entry of the digest", true);
         }},
        {"the append-only triggers dropped",
         [](PdbToolAudit& tool, Target& t) {
             EXPECT_TRUE(PdbToolAudit::executeOn(t.practice,
                                                 "DROP TRIGGER f900_no_UPDATE; DROP TRIGGER f900_no_DELETE"));
             const ToolRun r = tool.run({"audit", "verify", t.practice});
             EXPECT_TRUE(r.err.contains("the audit trail's guard f900_no_UPDATE is missing"))
                 << r.err.toStdString();
             // The next open (another program's) puts them back, and the trail says so.
             EXPECT_EQ(tool.run({"dump", t.practice, "exams"}).exitCode, 0);
             std::string message;
             EXPECT_FALSE(PdbToolAudit::executeOn(t.practice, "DELETE FROM f900", &message));
             return named(
                 "the trail's guards (f900_no_UPDATE, f900_no_DELETE) were missing and were put back");
         },
         [](PdbToolAudit&, Target& t) {
             refusedWith(t.practice, "DROP TRIGGER f900_append_only ON f900", "must be owner");
             refusedWith(t.practice, "DROP TRIGGER f113_audit ON f113", "must be owner");
             return refusedWith(t.practice, "ALTER TABLE f113 DISABLE TRIGGER ALL", "must be owner");
         }},
        {"an entry rewritten or deleted, the trail truncated",
         [](PdbToolAudit&, Target& t) {
             refusedWith(t.practice, "UPDATE f900 SET record = record WHERE position = 5", "append-only");
             return refusedWith(t.practice, "DELETE FROM f900 WHERE position = 4", "append-only");
         },
         [](PdbToolAudit&, Target& t) {
             refusedWith(t.practice, "UPDATE f900 SET record = record WHERE position = 5",
                         "permission denied");
             refusedWith(t.practice, "DELETE FROM f900 WHERE position = 4", "permission denied");
             return refusedWith(t.practice, "TRUNCATE f900", "permission denied");
         }},
        {"a forged entry keeping a 10-byte version, written back with audit restore",
         [](PdbToolAudit& tool, Target& t) {
             const pdb::AuditEntry e =
                 forgedExamRewrite(t,
                                   QDateTime::currentDateTimeUtc()
                                       .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))
                                       .toStdString(),
                                   QByteArray(10, '\x22'), t.history.examV2);
             forgeFolderEntry(t.practice, e);
             const ToolRun r = tool.run({"audit", "restore", t.practice, "--entry", "12"});
             EXPECT_EQ(r.exitCode, 1);
             EXPECT_TRUE(r.err.contains("entry 12 keeps 10 bytes, which are not a whole exams record"))
                 << r.err.toStdString();
             return named("was changed outside the program between audit entries 4 and 12");
         },
         [](PdbToolAudit&, Target& t) { return refusedTrailInsert(t); }},
        {"an entry forged without the key by a role that was given INSERT on the trail by mistake", nullptr,
         [](PdbToolAudit& tool, Target& t) {
             std::string message;
             EXPECT_TRUE(PdbToolAudit::executeOn(t.owner, "GRANT INSERT ON f900 TO " + t.role, &message))
                 << message;
             // A server entry of the layout, hash right, MAC made up.
             pdb::AuditEntry e;
             e.format = pdb::kAuditFormatServer;
             e.sequence = 99;
             e.time = QDateTime::currentDateTimeUtc()
                          .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"))
                          .toStdString();
             e.file = 0;
             e.subject = "condition codes";
             e.action = "change";
             e.role = "clinic";
             e.clientAddress = "10.0.0.9";
             e.keyId = 1;
             e.mac.fill(0x5a);
             std::vector<uint8_t> bytes = pdb::encodeAuditEntry(e);
             const pdb::AuditHash hash = pdb::auditEntryHash(bytes);
             std::copy(hash.begin(), hash.end(), bytes.begin() + 360);
             const QByteArray record(reinterpret_cast<const char*>(bytes.data()),
                                     static_cast<qsizetype>(bytes.size()));
             EXPECT_TRUE(PdbToolAudit::executeOn(
                 t.practice,
                 "INSERT INTO f900 (record, k901, k902) VALUES ('\\x" + record.toHex().toStdString() +
                     "', '\\x" + trailKey(0, 99, false).toHex().toStdString() + "', '\\x" +
                     trailKey(0, 99, true).toHex().toStdString() + "')",
                 &message))
                 << message;
             // The practice's role cannot check the MACs and says so; the owner names the forgery.
             const ToolRun r = tool.run({"audit", "verify", t.practice});
             EXPECT_TRUE(r.out.contains("note: the MACs of the server's entries were not checked") ||
                         r.err.contains("note: the MACs of the server's entries were not checked"))
                 << r.out.toStdString() << r.err.toStdString();
             Outcome o = named("audit entry 99 (position");
             o.asOwner = true;
             return o;
         }},
        {"the MAC key read", nullptr,
         [](PdbToolAudit&, Target& t) {
             refusedWith(t.practice, "SELECT * FROM pdb_audit_key", "permission denied");
             return refusedWith(t.practice, "SELECT * FROM pdb_audit_head", "permission denied");
         }},
        {"the triggers turned off for the session", nullptr,
         [](PdbToolAudit&, Target& t) {
             return refusedWith(t.practice, "SET session_replication_role = replica", "permission denied");
         }},
        {"a note added with plain SQL",
         [](PdbToolAudit&, Target& t) {
             EXPECT_TRUE(PdbToolAudit::executeOn(
                 t.practice, "INSERT INTO f42 (record, k43) VALUES "
                             "(x'1e00e9030000050000007800000000000000000000000000000000000000000000000000', "
                             "x'1e000003e900000005')"));
             return named("has no audit entry: it was written outside the program");
         },
         [](PdbToolAudit&, Target& t) {
             std::string message;
             EXPECT_TRUE(PdbToolAudit::executeOn(
                 t.practice,
                 "INSERT INTO f42 (record, k43) VALUES "
                 "('\\x1e00e9030000050000007800000000000000000000000000000000000000000000000000', "
                 "'\\x1e000003e900000005')",
                 &message))
                 << message;
             return named("records a write of the notes record at position 2 (patient 1001, day 5, note type "
                          "30) outside the program");
         }},
        {"every exam deleted at once",
         [](PdbToolAudit&, Target& t) {
             EXPECT_TRUE(PdbToolAudit::executeOn(t.practice, "DELETE FROM f113"));
             return named("is gone: it was deleted outside the program");
         },
         [](PdbToolAudit&, Target& t) {
             return refusedWith(t.practice, "TRUNCATE f113", "permission denied");
         }},
    };
    return table;
}

// Every attack of the table, each on a fresh practice of the backend (written through the engine as the
// programs do, as the practice's role on a server): a backup, one more write, a digest kept elsewhere; then
// the attack. Each is refused or named by verify (with the digest where it removes entries), and none keeps
// a later clinical write from being stored and audited.
void PdbToolAudit::runAttacks(bool server)
{
    std::unique_ptr<PracticeRole> role;
    if (server)
        role = std::make_unique<PracticeRole>(m_dir.path());
    int index = 0;
    for (const Attack& a : attacks()) {
        const auto& attack = server ? a.server : a.folder;
        if (!attack)
            continue;
        SCOPED_TRACE(a.name);
        Target t;
        t.server = server;
        const QString name = QStringLiteral("attack%1").arg(++index);
        if (server) {
            m_servers.push_back(std::make_unique<testserver::ServerDatabase>());
            t.owner = QString::fromStdString(m_servers.back()->uri());
            ASSERT_FALSE(t.owner.isEmpty()) << m_servers.back()->error();
            t.role = role->name();
            const ToolRun created = run({"create", t.owner, "--role", QString::fromStdString(t.role)});
            ASSERT_EQ(created.exitCode, 0) << created.err.toStdString();
            t.practice = role->uriFor(t.owner);
        } else {
            t.owner = t.practice = path(name);
            ASSERT_EQ(run({"create", t.practice}).exitCode, 0);
        }
        t.history = writeHistory(t.practice, false);
        t.backup = path(name + ".backup");
        ToolRun r = run({"backup", t.practice, t.backup});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        {
            EngineWriter w(t.practice);
            ASSERT_NE(w.add(113, exam(1003, t.history.d1, "C1")), 0u);
        }
        r = run({"audit", "digest", t.practice});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        t.digest = writeFile(name + ".digest", r.out.toUtf8());
        r = run({"audit", "verify", t.practice, "--digest", t.digest});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();

        const Outcome outcome = attack(*this, t);
        if (HasFatalFailure())
            return;

        // A later clinical write is stored and audited whatever the attack left.
        {
            EngineWriter w(t.practice);
            ASSERT_TRUE(w.ready()) << pdb::lastInitError();
            const uint32_t position = w.add(113, exam(2001, t.history.d1, "D1"));
            EXPECT_NE(position, 0u);
            EXPECT_TRUE(w.rewrite(113, position, exam(2001, t.history.d1, "D2")));
        }
        const QString verifier = outcome.asOwner ? t.owner : t.practice;
        const ToolRun plain = run({"audit", "verify", verifier});
        const ToolRun withDigest = run({"audit", "verify", verifier, "--digest", t.digest});
        if (outcome.refused) {
            EXPECT_EQ(withDigest.exitCode, 0) << withDigest.err.toStdString();
            continue;
        }
        const ToolRun& naming = outcome.withDigest ? withDigest : plain;
        EXPECT_EQ(naming.exitCode, 1) << naming.out.toStdString();
        EXPECT_TRUE(naming.err.contains(outcome.named)) << outcome.named.toStdString() << "\n"
                                                        << naming.err.toStdString();
        if (outcome.withDigest) {
            // Nothing else shows it: what was left is whole.
            EXPECT_EQ(plain.exitCode, 0) << plain.err.toStdString();
            EXPECT_TRUE(withDigest.err.contains("the first digest it does not hold is " + t.digest))
                << withDigest.err.toStdString();
        } else {
            // The check of the practice includes the trail's verification.
            const ToolRun checked = run({"check", verifier});
            EXPECT_EQ(checked.exitCode, 1);
            EXPECT_TRUE(checked.err.contains("audit trail: ")) << checked.err.toStdString();
        }
        // The listing goes on: verification is a report, not a lock.
        EXPECT_EQ(run({"audit", t.practice}).exitCode, 0);
    }
}

TEST_F(PdbToolAudit, AttacksOnAFolderTrailAreRefusedOrNamed)
{
    runAttacks(false);
}

TEST_F(PdbToolAudit, AttacksOnAServerTrailAreRefusedOrNamed)
{
    if (testserver::serverUri().empty())
        GTEST_SKIP() << testserver::kSkipMessage;
    runAttacks(true);
}
} // namespace
