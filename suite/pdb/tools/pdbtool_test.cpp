// pdbtool run as a real process on practice databases in a temporary folder and on the tests' server.
#include "tests/test_server.h"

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

#include <iostream>
#include <memory>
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
    ToolRun run(const QStringList& arguments) const
    {
        QProcess process;
        process.start(QStringLiteral(PDBTOOL_PATH), arguments);
        ToolRun r;
        if (!process.waitForStarted(60000)) {
            ADD_FAILURE() << "pdbtool did not start";
            return r;
        }
        if (!process.waitForFinished(600000) || process.exitStatus() != QProcess::NormalExit) {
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

// Input past the limit is refused before it is parsed: an endless device, a file one byte too large.
TEST_F(PdbTool, LoadRefusesOversizedInput)
{
    const QString dir = path(QStringLiteral("data"));
    ASSERT_EQ(run({"create", dir}).exitCode, 0);
    QFile large(path(QStringLiteral("large.json")));
    ASSERT_TRUE(large.open(QIODevice::WriteOnly));
    ASSERT_TRUE(large.resize((qint64(64) << 20) + 1)); // sparse: no disk taken
    large.close();
    for (const QString& input : {QStringLiteral("/dev/zero"), large.fileName()}) {
        SCOPED_TRACE(input.toStdString());
        const ToolRun r = run({"load", dir, input});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains("is larger than 67108864 bytes")) << r.err.toStdString();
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

} // namespace
