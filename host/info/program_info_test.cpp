// examhost --version and --help: answered without starting anything; every other command line is left
// for the suite's two numbers.
#include "program_info.h"

#include "temp_home.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace {

// `exitCode` is empty when the command line was not answered; `text` is everything written to the
// stream.
struct Answer
{
    std::optional<int> exitCode;
    std::string text;
};

Answer ask(std::vector<const char*> args)
{
    // The program name goes in front as in a real argv, so an empty list gives argc 1 and a single
    // option gives argc 2.
    args.insert(args.begin(), "examhost");
    std::ostringstream out;
    const auto code = examhost::AnswerInfoOption(static_cast<int>(args.size()), args.data(), out);
    return {code, out.str()};
}

} // namespace

TEST(ProgramInfo, OnlyALoneInfoOptionIsAnswered)
{
    struct Case
    {
        std::vector<const char*> args;
        bool answered;
    };
    // The refused cases cover no argument, the suite's numbers, an option before or after a
    // number, wrong case, and a short form that does not exist.
    const Case cases[] = {
        {{"--version"}, true},
        {{"--help"}, true},
        {{"-h"}, true},
        {{}, false},
        {{"1001", "119359"}, false},
        {{"1001"}, false},
        {{"--version", "1001"}, false},
        {{"1001", "--help"}, false},
        {{"--Version"}, false},
        {{"-v"}, false},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const char* a : c.args)
            line += std::string(a) + ' ';
        // Adds the arguments to any failure message, since all cases share the same checks.
        SCOPED_TRACE(line);
        const Answer a = ask(c.args);
        EXPECT_EQ(a.exitCode.has_value(), c.answered);
        if (c.answered)
            EXPECT_EQ(*a.exitCode, 0);
        else
            EXPECT_EQ(a.text, "") << "nothing is written for a command line that is not answered";
    }
}

// The data path is shown whole, past the 1024 bytes a buffer once held.
TEST(ProgramInfo, HelpShowsALongDataPathWhole)
{
    testsupport::TempHome home;
    // 5 + 1100 + 5 characters make a path of 1110 bytes.
    const QByteArray data = "/srv/" + QByteArray(1100, 'p') + "/data";
    home.write(QStringLiteral("PELLARA.INI"), "[GENERAL]\nDataPath=" + data + "\n");
    const Answer help = ask({"--help"});
    // The label in front and the line break behind are part of the search text, so a path cut at
    // either end would not match.
    EXPECT_NE(help.text.find("Data path:     " + data.toStdString() + "\n"), std::string::npos) << help.text;
}

TEST(ProgramInfo, VersionAndHelpTexts)
{
    // The home has no settings file, so the help must show the defaults: PELLARA.INI and the
    // folder data, both directly in the home folder.
    testsupport::TempHome home;
    const Answer version = ask({"--version"});
    EXPECT_EQ(version.text, "examhost " PELLARA_TEST_VERSION " (Pellara Clinical Record)\n");

    const Answer help = ask({"--help"});
    const std::string settings = QDir(home.path()).filePath(QStringLiteral("PELLARA.INI")).toStdString();
    const std::string data = QDir(home.path()).filePath(QStringLiteral("data")).toStdString();
    EXPECT_NE(help.text.find("usage: examhost PATIENT DAY\n"), std::string::npos) << help.text;
    EXPECT_NE(help.text.find("Settings file: " + settings + "\n"), std::string::npos) << help.text;
    EXPECT_NE(help.text.find("Data path:     " + data + "\n"), std::string::npos) << help.text;
    EXPECT_FALSE(QDir(QString::fromStdString(data)).exists()) << "help creates nothing";
}

// A server URI in the settings is shown without its credential, even when the settings hold one.
TEST(ProgramInfo, HelpNeverShowsACredential)
{
    testsupport::TempHome home;
    // The URI holds two credentials in different places: the password after the user name and the
    // `sslpassword` parameter.
    home.write(
        QStringLiteral("PELLARA.INI"),
        "[GENERAL]\nDataPath=postgresql://clinic:secret@db/practice?sslpassword=hush&sslmode=require\n");
    const Answer help = ask({"--help"});
    // Both credentials are gone, while the user, host, database and `sslmode` remain, with the
    // question mark now in front of the parameter that is left.
    EXPECT_NE(help.text.find("Data path:     postgresql://clinic@db/practice?sslmode=require\n"),
              std::string::npos)
        << help.text;
    // These searches cover the whole help text, not just the data path line.
    EXPECT_EQ(help.text.find("secret"), std::string::npos) << help.text;
    EXPECT_EQ(help.text.find("hush"), std::string::npos) << help.text;
}

// The real program: a FIFO in the settings file's place is not waited on; --help answers with the
// defaults and says why.
TEST(ProgramInfo, HelpDoesNotWaitOnASettingsFifo)
{
    testsupport::TempHome home;
    const QString settings = QDir(home.path()).filePath(QStringLiteral("PELLARA.INI"));
    // Opening a FIFO for reading normally blocks until a writer opens it, and none ever does here.
    ASSERT_EQ(::mkfifo(QFile::encodeName(settings).constData(), 0600), 0);
    // A separate process can be given a time limit, and its standard error can be read apart from
    // the help text.
    QProcess examhost;
    examhost.start(QStringLiteral(EXAMHOST_PATH), {QStringLiteral("--help")});
    // An ASSERT, because the exit code and output read below mean nothing while the program is
    // still running.
    ASSERT_TRUE(examhost.waitForFinished(60000)) << "examhost --help waited";
    EXPECT_EQ(examhost.exitCode(), 0);
    const QString out = QString::fromLocal8Bit(examhost.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(examhost.readAllStandardError());
    EXPECT_TRUE(out.contains(QLatin1String("usage: examhost PATIENT DAY"))) << out.toStdString();
    EXPECT_TRUE(err.contains(settings + QLatin1String(" is not a regular file"))) << err.toStdString();
}
