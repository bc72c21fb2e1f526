// The manual pages of examhost, pdbtool and plruser against the programs themselves: every command,
// option and exit status of a program's usage table is in its page and the page names nothing else,
// the program accepts no option or command its usage table lacks, and every example of the page runs
// on a scratch practice with the status the page documents.
#include "man_page_check.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

using manpages::Example;
using manpages::ManPage;
using manpages::parseManPage;
using manpages::parseUsage;

QString sourcePath(const QString& relative)
{
    // The folder comes from a macro of the build, so the tests find the sources whatever folder
    // they are started in.
    return QDir(QStringLiteral(PELLARA_SOURCE_DIR)).filePath(relative);
}

QString readText(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded and the caller goes on with an empty text.
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return QString::fromUtf8(f.readAll());
}

std::string lines(const QStringList& list)
{
    // Lists are compared with the empty text in this form, so a failing test prints each problem
    // on its own line.
    return list.join(QLatin1Char('\n')).toStdString();
}

struct ProgramRun
{
    // Stays -1 for a run that crashed or had to be given up, which keeps it apart from the exit
    // codes of a normal end.
    int status = -1;
    QString out;
    QString err;
};

// Runs the program once for each argument list, several at a time, with standard input closed, each
// for at most `timeoutMs`; the answers in the order of the lists.
std::vector<ProgramRun> runMany(const QString& program, const std::vector<QStringList>& runs,
                                const QProcessEnvironment& env, const QString& folder, int timeoutMs = 120000)
{
    // Runs go in batches, and a batch starts when the one before it has been collected: 20 runs
    // are started as 8, 8 and 4.
    constexpr std::size_t kAtOnce = 8;
    std::vector<ProgramRun> answers(runs.size());
    for (std::size_t first = 0; first < runs.size(); first += kAtOnce) {
        std::vector<std::unique_ptr<QProcess>> running;
        for (std::size_t i = first; i < std::min(runs.size(), first + kAtOnce); ++i) {
            auto process = std::make_unique<QProcess>();
            process->setProcessEnvironment(env);
            process->setWorkingDirectory(folder);
            // Returns without waiting for the end of the program, which is what lets the processes
            // of a batch run side by side.
            process->start(program, runs[i]);
            // A program that reads standard input gets end of file at once instead of waiting
            // until the time limit.
            process->closeWriteChannel();
            running.push_back(std::move(process));
        }
        for (std::size_t k = 0; k < running.size(); ++k) {
            QProcess& process = *running[k];
            // Answers are stored by position and not by who finishes first; callers rely on this
            // to match them with their argument lists.
            ProgramRun& r = answers[first + k];
            const std::string what =
                (program + QLatin1Char(' ') + runs[first + k].join(QLatin1Char(' '))).toStdString();
            // Also false when the program could not be started, which is then reported in the same
            // way.
            if (!process.waitForFinished(timeoutMs)) {
                process.kill();
                // Waits for the killed process to be gone before its last output is read for the
                // message.
                process.waitForFinished();
                ADD_FAILURE() << what << " did not finish; it wrote:\n"
                              << process.readAllStandardError().toStdString();
                // The answer keeps its default status of -1 and empty texts, and the remaining
                // processes are still collected.
                continue;
            }
            // The exit code means something after a normal exit; after a crash it must not be
            // used.
            r.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
            r.out = QString::fromLocal8Bit(process.readAllStandardOutput());
            r.err = QString::fromLocal8Bit(process.readAllStandardError());
        }
    }
    return answers;
}

ProgramRun runProcess(const QString& program, const QStringList& arguments, const QProcessEnvironment& env,
                      const QString& folder, int timeoutMs = 120000)
{
    return runMany(program, {arguments}, env, folder, timeoutMs).front();
}

// ---- The reader and the checks, on a small page of their own.

const char kFixtureUsage[] = R"(usage: tool COMMAND ...
       tool --version

  make DIR [--fast]   makes it
  show verify FILE
                      shows it
  --help, -h, help    this text

Exit status: 0 done, 1 failed (it says why), 2 bad command line.
)";

// Agrees with kFixtureUsage in each command, option and status, so a problem found in an altered
// copy comes from the alteration. It also covers quoted arguments, font changes inside a tag and
// an example continued with \e, which reads as a backslash.
const char kFixturePage[] = R"(.TH TOOL 1
.SH NAME
tool \- a tool
.SH SYNOPSIS
.B tool \-\-version
.SH COMMANDS
.TP
.BI make " DIR" " \fR[\fB\-\-fast\fR]"
Makes it, quickly with
.BR \-\-fast .
.TP
.BI "show verify" " FILE"
Shows it.
.TP
.BR \-\-help ", " \-h ", " help
The usage.
.SH EXIT STATUS
.TP
0
Done.
.TP
1
Failed.
.TP
2
Bad command line.
.SH EXAMPLES
.EX
tool make \e
    ~/here
# a comment
tool show verify x   # exits with status 1
.EE
)";

QString fixtureWith(const char* from, const char* to)
{
    QString page = QString::fromLatin1(kFixturePage);
    const qsizetype at = page.indexOf(QLatin1String(from));
    // A passage that is no longer in the page fails here, so a case cannot go on testing an
    // unaltered page unnoticed. The first occurrence is the one replaced.
    EXPECT_GE(at, 0) << from;
    return page.replace(at, qsizetype(std::strlen(from)), QLatin1String(to));
}

TEST(ManPageCheck, ReadsTheUsageTable)
{
    const manpages::Usage usage = parseUsage(QStringLiteral("tool"), QString::fromLatin1(kFixtureUsage));
    // The line "tool COMMAND ..." has neither a command nor an option and leaves no trace. "show
    // verify" has its description on the next line, whose deeper indent keeps it from being read
    // as an entry.
    EXPECT_EQ(usage.commands(),
              (QSet<QString>{QStringLiteral("make"), QStringLiteral("show verify"), QStringLiteral("help")}));
    EXPECT_EQ(usage.options(), (QSet<QString>{QStringLiteral("--version"), QStringLiteral("--fast"),
                                              QStringLiteral("--help"), QStringLiteral("-h")}));
    EXPECT_EQ(usage.exitStatuses, (std::set<int>{0, 1, 2}));
}

TEST(ManPageCheck, AFaithfulPageHasNoProblem)
{
    const auto usage = parseUsage(QStringLiteral("tool"), QString::fromLatin1(kFixtureUsage));
    // The counterpart of the cases below: without it, checks that complain about everything would
    // pass them too.
    EXPECT_EQ(lines(pageProblems(usage, parseManPage(QString::fromLatin1(kFixturePage)))), "");
}

TEST(ManPageCheck, NamesWhatThePageGetsWrong)
{
    struct Case
    {
        const char* from;
        const char* to;
        // A part of the expected message, looked for among all the problems of the altered page.
        const char* problem;
    };
    // One alteration can cause more than one problem: renaming "show verify" to "show" leaves a
    // command without an item and adds an item without a command. The case of --fast removes it
    // from both tag and body, since either place is enough to name it.
    const Case cases[] = {
        {".BI \"show verify\" \" FILE\"", ".BI \"show\" \" FILE\"",
         "no item for the command \"show verify\""},
        {"\" \\fR[\\fB\\-\\-fast\\fR]\"\nMakes it, quickly with\n.BR \\-\\-fast .", "\nMakes it.",
         "\"make\" does not name its option --fast"},
        {".B tool \\-\\-version", ".B tool", "does not name the option --version"},
        {".BR \\-\\-help \", \" \\-h \", \" help", ".BR \\-\\-help \", \" help",
         "does not name the option -h"},
        {"Shows it.", "Shows it; \\-\\-all shows more.", "names an option the program lacks: --all"},
        {".TP\n.BI \"show verify\"", ".TP\n.B list\nLists.\n.TP\n.BI \"show verify\"",
         "names a command the program lacks: \"list\""},
        {".TP\n2\nBad command line.\n", "", "EXIT STATUS lists 0 1, the program's usage 0 1 2"},
        {"Done.", "Done.\n.IP x", "request the reader does not know: .IP x"},
        {"Shows it.", "Shows \\(bu it.", "unknown escape \\("},
    };
    const auto usage = parseUsage(QStringLiteral("tool"), QString::fromLatin1(kFixtureUsage));
    for (const Case& c : cases) {
        // Adds the expected message to a failure, which shows which case of the loop it belongs
        // to.
        SCOPED_TRACE(c.problem);
        const QStringList problems = pageProblems(usage, parseManPage(fixtureWith(c.from, c.to)));
        EXPECT_NE(problems.join(QLatin1Char('\n')).indexOf(QLatin1String(c.problem)), -1) << lines(problems);
    }
}

TEST(ManPageCheck, FindsTheLiteralsOfSourceText)
{
    const QString source = QStringLiteral(
        R"(if (a == QLatin1String("--json") || a == "-h") x("--admin="); y("--key \"%1\" is bad"); z("dump");)");
    // "--key" is missing because its literal goes on after the option, and "--admin=" loses its
    // equals sign.
    EXPECT_EQ(manpages::literalOptions(source),
              (QSet<QString>{QStringLiteral("--json"), QStringLiteral("-h"), QStringLiteral("--admin")}));
    EXPECT_EQ(manpages::literalWords(source), (QSet<QString>{QStringLiteral("dump")}));
}

TEST(ManPageCheck, ExamplesJoinContinuedLinesAndKeepTheirDocumentedStatus)
{
    const ManPage page = parseManPage(QString::fromLatin1(kFixturePage));
    const std::vector<Example> examples = manpages::examplesOf(page.sections.at(QStringLiteral("EXAMPLES")));
    // Fatal, because the lines below index both elements.
    ASSERT_EQ(examples.size(), 2u);
    // The \e of the page has become a backslash, the line break is kept, and so is the indent of
    // the second line. The comment line between the two examples is gone.
    EXPECT_EQ(examples[0].command.toStdString(), "tool make \\\n    ~/here");
    EXPECT_EQ(examples[0].status, 0);
    EXPECT_EQ(examples[1].command.toStdString(), "tool show verify x   # exits with status 1");
    EXPECT_EQ(examples[1].status, 1);
}

TEST(ManPageCheck, TheExampleScriptStopsAtTheFirstUnexpectedStatus)
{
    QTemporaryDir dir;
    const auto script = [&](const std::vector<Example>& examples) {
        const QString path = dir.filePath(QStringLiteral("examples.sh"));
        QFile f(path);
        // Truncating matters because the script is written twice under the same name, and nothing
        // of the first may remain behind the second.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(manpages::exampleScript(examples).toUtf8());
        // Closing writes out what is still buffered before bash reads the file.
        f.close();
        return runProcess(QStringLiteral("bash"), {path}, QProcessEnvironment::systemEnvironment(),
                          dir.path());
    };
    // The first example has both kinds of quotes to get through the quoting. In the second `read`
    // fails at the end of /dev/null, and the parentheses confine `exit 3` to a subshell, so the
    // script itself goes on to compare the status.
    const ProgramRun passes = script({{QStringLiteral("x=\"it's\"; test \"$x\" = \"it's\""), 0},
                                      {QStringLiteral("read line || (exit 3)   # exits with status 3"), 3}});
    EXPECT_EQ(passes.status, 0) << passes.err.toStdString();
    // The second example ends with 1 where 0 is documented, so the script must stop before the
    // third.
    const ProgramRun fails = script({{QStringLiteral("true"), 0},
                                     {QStringLiteral("false \\\n  --all"), 0},
                                     {QStringLiteral("touch never"), 0}});
    EXPECT_EQ(fails.status, 1);
    EXPECT_NE(fails.err.indexOf(QLatin1String("example exits with status 1, not 0: false \\\n  --all")), -1)
        << fails.err.toStdString();
    // The scripts run in this folder, so the file would be here if the third example had been run.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("never"))));
}

// ---- The three programs and their pages.

struct Program
{
    // Serves as the name of the executable, of the page doc/man/NAME.1, of the program in the
    // synopsis lines and of the test instance, so all of these must agree.
    const char* name;
    // The sources that read the command line: every .cpp of the folders and the files named, tests
    // left out.
    QStringList sources;
    // Whether the words of its sources can be tried as commands (examhost would open its window).
    bool triesWords;
    // What the examples print when they did what the page says (the exam form was shown, not a
    // message box that ended the start), or nothing.
    const char* examplesPrint;
};

// A program added here gets all the ManPageOf tests; it needs a page and an answer to --help that
// parseUsage can read.
const Program kPrograms[] = {
    {"examhost",
     {QStringLiteral("host/main.cpp"), QStringLiteral("host/info")},
     false,
     "pellara: exam form shown"},
    {"pdbtool", {QStringLiteral("suite/pdb/tools")}, true, ""},
    {"plruser", {QStringLiteral("suite/plr/tools")}, true, ""},
};

void PrintTo(const Program& program, std::ostream* out)
{
    *out << program.name;
}

QString sourcesOf(const Program& program)
{
    QString text;
    for (const QString& entry : program.sources) {
        // An entry is resolved against the source folder and may be a file or a folder. A file is
        // read whatever its name, while the filter for .cpp and tests applies to folders.
        const QFileInfo info(sourcePath(entry));
        if (info.isFile()) {
            text += readText(info.filePath());
            continue;
        }
        // Subfolders are not entered, so each folder with sources that read the command line has
        // to be listed. Literals of test files would be taken for options and commands of the
        // program.
        for (const QFileInfo& file :
             QDir(info.filePath()).entryInfoList({QStringLiteral("*.cpp")}, QDir::Files))
            if (!file.fileName().endsWith(QLatin1String("_test.cpp")))
                text += readText(file.filePath());
    }
    return text;
}

// GoogleTest makes a new object for each test and program, so each has its own scratch folder and
// no test sees files another has left.
class ManPageOf : public ::testing::TestWithParam<Program>
{
protected:
    QString name() const { return QString::fromLatin1(GetParam().name); }
    QString program() const { return QDir(QStringLiteral(PELLARA_PROGRAM_DIR)).filePath(name()); }

    // The program's environment: a scratch suite home and user home, no display.
    QProcessEnvironment scratchEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // An example's ~ leads to the scratch folder, and so do files a program keeps under the
        // user's home.
        env.insert(QStringLiteral("HOME"), m_home);
        // A value set in the caller's environment must not reach the programs, or the tests could
        // work on a real practice.
        env.remove(QStringLiteral("PELLARA_HOME"));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // Lets a Qt program with windows start where there is no screen.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The examples call the programs by bare name as a user would; putting the build's folder
        // first makes the shell find those before installed ones.
        env.insert(QStringLiteral("PATH"), QStringLiteral(PELLARA_PROGRAM_DIR) + QLatin1Char(':') +
                                               env.value(QStringLiteral("PATH")));
        return env;
    }

    manpages::Usage usage()
    {
        // The usage is taken from the running program and not from its source, so the page is
        // compared with what a user really sees.
        const ProgramRun help =
            runProcess(program(), {QStringLiteral("--help")}, scratchEnvironment(), m_home);
        EXPECT_EQ(help.status, 0) << help.err.toStdString();
        manpages::Usage parsed = parseUsage(name(), help.out);
        // A usage the reader could not read would make every check below pass.
        EXPECT_FALSE(parsed.forms.empty()) << help.out.toStdString();
        // With no statuses read, a page without an EXIT STATUS section would count as complete.
        EXPECT_FALSE(parsed.exitStatuses.empty()) << help.out.toStdString();
        return parsed;
    }

    ManPage page() const
    {
        // Read from the source tree, so the page need not be installed.
        return parseManPage(readText(sourcePath(QStringLiteral("doc/man/%1.1").arg(name()))));
    }

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no program is started
        // without its scratch folders.
        ASSERT_TRUE(m_scratch.isValid());
        m_home = m_scratch.filePath(QStringLiteral("home"));
        // Has to exist before a run, as it is the working folder of the programs as well as their
        // HOME.
        ASSERT_TRUE(QDir().mkpath(m_home));
    }

    // Removes the folder with all its contents when the test object is destroyed.
    QTemporaryDir m_scratch;
    QString m_home;
};

TEST_P(ManPageOf, NamesEveryCommandOptionAndExitStatusOfTheProgramAndNothingElse)
{
    // Problems of reading the page are in this list too, so a request or escape unknown to the
    // reader fails the test.
    EXPECT_EQ(lines(pageProblems(usage(), page())), "");
}

TEST_P(ManPageOf, ProgramAcceptsNoOptionOrCommandItsUsageLacks)
{
    const manpages::Usage table = usage();
    const QString sources = sourcesOf(GetParam());
    // Sources that could not be found would yield no options and no words, and the checks below
    // would pass without testing anything.
    ASSERT_FALSE(sources.isEmpty());
    const QSet<QString> options = table.options();
    QStringList unlisted;
    // Works on the text of the sources, so an option counts wherever it is a whole literal, be it
    // in a comparison or not.
    for (const QString& option : manpages::literalOptions(sources))
        if (!options.contains(option))
            unlisted.append(option);
    EXPECT_EQ(lines(unlisted), "") << "options the sources compare with but the usage table lacks";

    if (!GetParam().triesWords)
        return;
    // Every word of the sources is tried as a command, and after the first word of each command of
    // several words ("audit" of "audit verify") as a subcommand. The program takes it when it answers
    // it otherwise than the same word with a suffix that makes it no command, the suffix left out of
    // that answer: an unknown word is only echoed back, whatever the message around it says.
    const QSet<QString> known = table.commands();
    // The empty prefix stands for words tried as the first argument.
    QSet<QString> prefixes{QString()};
    for (const QString& command : known)
        if (command.contains(QLatin1Char(' ')))
            prefixes.insert(command.section(QLatin1Char(' '), 0, -2));
    struct Probe
    {
        QString command;
        QStringList asIs;
        QStringList asUnknown;
        QString unknown;
        QString word;
    };
    std::vector<Probe> probes;
    for (const QString& prefix : prefixes) {
        for (const QString& word : manpages::literalWords(sources)) {
            const QString command = prefix.isEmpty() ? word : prefix + QLatin1Char(' ') + word;
            bool partOfACommand = false;
            for (const QString& k : known)
                partOfACommand |= k == command || k.startsWith(command + QLatin1Char(' '));
            if (partOfACommand)
                continue;
            // The words of the prefix must be arguments of their own; for the empty prefix the
            // list stays empty.
            const QStringList before = prefix.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            const QString unknown = word + QStringLiteral("-zz9");
            probes.push_back(
                {command, before + QStringList{word}, before + QStringList{unknown}, unknown, word});
        }
    }
    // Two runs for each probe, so probe i has its answers at 2 * i and 2 * i + 1; the loop at the
    // end depends on this order.
    std::vector<QStringList> runs;
    for (const Probe& p : probes) {
        runs.push_back(p.asIs);
        runs.push_back(p.asUnknown);
    }
    // A word that does turn out to be a command is really carried out, which is why these runs get
    // the scratch environment.
    const std::vector<ProgramRun> answers = runMany(program(), runs, scratchEnvironment(), m_home);
    const auto text = [](const ProgramRun& r) {
        // Output and error text are put in by one call, so a "%3" in the output is not taken for a
        // placeholder.
        return QStringLiteral("status %1: %2%3").arg(r.status).arg(r.out, r.err);
    };
    QStringList accepted;
    for (std::size_t i = 0; i < probes.size(); ++i) {
        const QString asIs = text(answers[2 * i]);
        // For "dump", an answer "unknown command dump-zz9" turns into "unknown command dump" and
        // equals the first, so the word is not accepted. Any other difference in status or text
        // means the program knows the word.
        if (asIs != text(answers[2 * i + 1]).replace(probes[i].unknown, probes[i].word))
            accepted.append(QStringLiteral("%1 (%2)").arg(probes[i].command, asIs.trimmed().left(160)));
    }
    EXPECT_EQ(lines(accepted), "") << "commands the program takes but its usage table lacks";
}

TEST_P(ManPageOf, EveryExampleRunsOnAScratchPractice)
{
    // Kept in a variable because the iterator below points into it.
    const ManPage manPage = page();
    const auto section = manPage.sections.find(QStringLiteral("EXAMPLES"));
    // Fatal, as the iterator is dereferenced right after.
    ASSERT_NE(section, manPage.sections.end()) << "the page has no EXAMPLES";
    const std::vector<Example> examples = manpages::examplesOf(section->second);
    // An empty script would end with status 0 and prove nothing.
    ASSERT_FALSE(examples.empty()) << "the EXAMPLES section has no example";

    // Lies beside the home folder and not in it, so examples that list or fill their working
    // folder do not meet it.
    const QString path = m_scratch.filePath(QStringLiteral("examples.sh"));
    QFile script(path);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(manpages::exampleScript(examples).toUtf8());
    script.close();
    QProcessEnvironment env = scratchEnvironment();
    // The exam form closes as soon as it is shown.
    env.insert(QStringLiteral("PELLARA_EXIT_WHEN_SHOWN"), QStringLiteral("1"));
    // All examples share this time limit, as the script is a single process; it is twice the
    // default.
    const ProgramRun run = runProcess(QStringLiteral("bash"), {path}, env, m_home, 240000);
    // The script writes each command to standard error before running it, so the last one shown is
    // the one that failed.
    EXPECT_EQ(run.status, 0) << "the examples wrote:\n" << run.err.toStdString() << run.out.toStdString();
    EXPECT_NE(run.out.indexOf(QLatin1String(GetParam().examplesPrint)), -1) << run.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Programs, ManPageOf, ::testing::ValuesIn(kPrograms),
                         [](const ::testing::TestParamInfo<Program>& info) {
                             // Test names may have letters, digits and underscores and must differ
                             // from each other, which the program names have to satisfy.
                             return std::string(info.param.name);
                         });

} // namespace
