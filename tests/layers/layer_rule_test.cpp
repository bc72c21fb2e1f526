// The layer rule's check on small trees: the README's table read, includes followed through headers and
// judged by the including file's row, links and include folders judged by the target's row, test code kept
// to tests, and the whole check of a build folder.
#include "layer_rule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using layers::Rule;
using layers::Target;
using layers::Unit;

// The table of a small tree: a core, an app above it, a tool that may use only the core's dictionary
// header, and tests that may use everything.
const char* const kReadme = R"(# A project

## Layout

Some words before the table.

| folders | may include |
|---|---|
| `core/` | nothing of ours |
| `app/`, `app2/` (the programs: `core/` below) | `core/` |
| `tool/` | `core/include/dict.h` |
| `tests/`, `bench/` | every folder |

| folder | what it holds |
|---|---|
| `core/` | not a rule row |
)";

// Parses kReadme afresh for each caller. An EXPECT is used because gtest's ASSERT macros return
// without a value and so fit only void functions; a failed parse is reported and an empty Rule
// returned, so callers must check the row count before indexing rows.
Rule fixtureRule()
{
    QString error;
    const auto rule = layers::parseRule(QString::fromUtf8(kReadme), &error);
    EXPECT_TRUE(rule.has_value()) << error.toStdString();
    return rule.value_or(Rule{});
}

// A source tree in a temporary folder.
class Tree
{
public:
    QString root() const { return m_dir.path(); }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    // Creates the parent folders first, since opening a QFile does not make them. Writing to an
    // existing path replaces its whole content, which the build test uses to change a header
    // between two checks. The ASSERT leaves only this function: after a failed open the calling
    // test runs on without the file.
    void write(const QString& relative, const QByteArray& text) const
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile f(path(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

private:
    // The folder and all in it are deleted with the Tree, so a Tree must live until the last check
    // that reads its files. QTemporaryDir cannot be copied, hence the helpers take a Tree by
    // reference.
    QTemporaryDir m_dir;
};

// Turns paths relative to the tree into the absolute ones a Unit carries. The folders keep the
// order given, as -I flags would.
Unit unitOf(const Tree& tree, const QString& file, const QStringList& dirs)
{
    Unit u;
    u.file = tree.path(file);
    for (const QString& d : dirs)
        u.includeDirs << tree.path(d);
    return u;
}

// `folder` and `includeDirs` are relative to the tree's root, not to each other: a target in
// "core" with headers in core/include passes "core/include". Sources stay as written, relative to
// the target's folder, so "tests/fixture.cpp" in "core" means core/tests/fixture.cpp.
Target targetOf(const Tree& tree, const QString& name, const QString& folder, const QStringList& links,
                const QStringList& includeDirs = {}, const QStringList& sources = {}, bool headerOnly = false)
{
    Target t;
    t.name = name;
    t.sourceDir = tree.path(folder);
    t.links = links;
    for (const QString& d : includeDirs)
        t.includeDirs << tree.path(d);
    t.sources = sources;
    t.headerOnly = headerOnly;
    return t;
}

TEST(LayerRuleTable, RowsFoldersAndGrantsAreRead)
{
    const Rule rule = fixtureRule();
    // An ASSERT, as the lines below index rows 0 to 3 and would read past the end of a shorter
    // vector.
    ASSERT_EQ(rule.rows.size(), 4u); // the second table is not the rule
    EXPECT_EQ(rule.rows[0].folders, QStringList{"core/"});
    // The cell "nothing of ours" has no name in backticks, so the grant list stays empty and
    // `everything` stays false.
    EXPECT_TRUE(rule.rows[0].mayInclude.isEmpty());
    // What stands in parentheses explains the row and names no folder of it.
    EXPECT_EQ(rule.rows[1].folders, (QStringList{"app/", "app2/"}));
    EXPECT_EQ(rule.rows[1].mayInclude, QStringList{"core/"});
    // A grant without a final '/' is a single file and is kept as written; this is what separates
    // the tool's row from one that may use all of `core/`.
    EXPECT_EQ(rule.rows[2].mayInclude, QStringList{"core/include/dict.h"});
    EXPECT_TRUE(rule.rows[3].everything);
    EXPECT_FALSE(rule.rows[1].everything);
    EXPECT_EQ(rule.rowOf("app2/x/y.cpp"), 1);
    // A path that no row holds gives -1, so a caller must test the result before using it as an
    // index.
    EXPECT_EQ(rule.rowOf("elsewhere/y.cpp"), -1);
}

TEST(LayerRuleTable, MalformedTablesAreRefused)
{
    // Each table breaks one thing, and `reason` is a fragment of the message expected for it, so a
    // table refused for the wrong reason fails as well.
    const struct
    {
        const char* markdown;
        const char* reason;
    } cases[] = {
        {"| folder | what |\n|---|---|\n| `a/` | b |\n", "no table"},
        {"| folders | may include |\n|---|---|\n", "no rows"},
        {"| folders | may include |\n|---|---|\n| the core | `a/` |\n", "names no folder"},
        {"| folders | may include |\n|---|---|\n| `a.cpp` | `b/` |\n", "not a folder"},
        {"| folders | may include |\n|---|---|\n| `a/` | `b/` | extra |\n", "3 cells"},
    };
    for (const auto& c : cases) {
        // Declared inside the loop so that a message left by an earlier case cannot satisfy a
        // later one.
        QString error;
        EXPECT_FALSE(layers::parseRule(QString::fromUtf8(c.markdown), &error).has_value()) << c.markdown;
        EXPECT_TRUE(error.contains(QLatin1String(c.reason))) << error.toStdString();
    }
}

TEST(LayerRuleTable, IncludesAllowedAndForbidden)
{
    const Rule rule = fixtureRule();
    // The paths are judged as text alone: no file is written here, and the verdict comes from the
    // rows and from whether a path counts as test code.
    const struct
    {
        const char* from;
        const char* to;
        bool allowed;
    } cases[] = {
        {"app/main.cpp", "core/a.h", true},              // a folder its row names
        {"app2/main.cpp", "app/window.h", true},         // its own row
        {"core/a.cpp", "app/window.h", false},           // a row above
        {"tool/t.cpp", "core/include/dict.h", true},     // the one file its row names
        {"tool/t.cpp", "core/include/engine.h", false},  // not another file beside it
        {"app/main.cpp", "core/tests/fixture.h", false}, // another row's test code
        {"app/main_test.cpp", "core/tests/fixture.h", true},
        {"app/tests/x.cpp", "tests/support/helper.h", true},
        {"app/main.cpp", "tests/support/helper.h", false},
        {"core/tests/x.cpp", "app/window.h", false}, // test code keeps its row's grants
        {"tests/integration/x.cpp", "app/window.h", true},
        {"bench/b.cpp", "core/tests/fixture.h", true}, // every folder, test code too
        {"elsewhere/x.cpp", "core/a.h", false},        // in no row
    };
    for (const auto& c : cases)
        EXPECT_EQ(rule.mayInclude(c.from, c.to), c.allowed) << c.from << " -> " << c.to;
}

TEST(LayerRuleCheck, ForbiddenIncludesAreNamedThroughHeaders)
{
    Tree tree;
    tree.write("core/a.h", "#pragma once\n#include <vector>\n");
    tree.write("core/a.cpp", "#include \"a.h\"\n");
    // The blanks before and after '#' are legal in a directive and must not hide it. No a.h lies
    // beside this header, so the name is found only through the unit's include folders.
    tree.write("app/window.h", "#pragma once\n  #  include \"a.h\"\n");
    tree.write("app/main.cpp", "#include \"window.h\"\n#include <a.h>\n");
    // The core reaches the app through a header of its own.
    tree.write("core/bridge.h", "#include \"window.h\"\n");
    // bad.cpp itself names only a header of its own row. The violation lies one step further and
    // is reported against bridge.h, the file that holds the forbidden line.
    tree.write("core/bad.cpp", "#include \"bridge.h\"\n");

    // The last unit needs "app" among its folders, or window.h could not be found from bridge.h
    // and nothing would be reported.
    const std::vector<Unit> units{unitOf(tree, "core/a.cpp", {"core"}),
                                  unitOf(tree, "app/main.cpp", {"app", "core"}),
                                  unitOf(tree, "core/bad.cpp", {"core", "app"})};
    // window.h is reached from both main.cpp and bad.cpp, yet its include of a.h counts once: 1
    // from a.cpp, 3 from main.cpp and 2 new ones from bad.cpp make 6. The system header <vector>
    // lies outside the tree and adds nothing.
    const auto report = layers::check(fixtureRule(), tree.root(), {}, units, {});
    EXPECT_EQ(report.units, 3);
    EXPECT_EQ(report.violations,
              QStringList{"core/bridge.h includes app/window.h: `core/` may include nothing of another row"});
    // The allowed includes were followed too: a.cpp->a.h, window.h->a.h, main->window.h, main->a.h,
    // bad->bridge.h.
    EXPECT_EQ(report.includes, 6);
}

TEST(LayerRuleCheck, TestCodeAndFilesOutsideTheRule)
{
    Tree tree;
    tree.write("core/tests/fixture.h", "#pragma once\n");
    tree.write("app/main.cpp", "#include \"fixture.h\"\n");
    tree.write("app/main_test.cpp", "#include \"fixture.h\"\n");
    tree.write("stray/x.cpp", "#include \"fixture.h\"\n");
    // Three files include the same header through the same folder, so only the including file's
    // path can change the verdict: main_test.cpp passes by its name, main.cpp does not. The stray
    // file gets one message about itself and none about its include.
    const std::vector<Unit> units{unitOf(tree, "app/main.cpp", {"core/tests"}),
                                  unitOf(tree, "app/main_test.cpp", {"core/tests"}),
                                  unitOf(tree, "stray/x.cpp", {"core/tests"})};
    const auto report = layers::check(fixtureRule(), tree.root(), {}, units, {});
    EXPECT_EQ(report.violations,
              (QStringList{"app/main.cpp includes core/tests/fixture.h, another row's test code",
                           "stray/x.cpp is in no row of the layer rule"}));
}

TEST(LayerRuleCheck, GeneratedHeadersCountByTheirBuildFolder)
{
    Tree source;
    Tree build;
    source.write("core/a.cpp", "#include \"core_export.h\"\n#include \"app_export.h\"\n");
    build.write("core/core_export.h", "#pragma once\n");
    build.write("app/app_export.h", "#pragma once\n");
    // The source and build trees are separate folders, so both headers can be found only in the
    // build tree. A path there is taken relative to the build root: app/app_export.h is judged as
    // the `app/` row's and core/core_export.h as the including file's own.
    const std::vector<Unit> units{
        {source.path("core/a.cpp"), {build.path("core"), build.path("app"), QStringLiteral("/usr/include")}}};
    const auto report = layers::check(fixtureRule(), source.root(), build.root(), units, {});
    EXPECT_EQ(
        report.violations,
        QStringList{"core/a.cpp includes app/app_export.h: `core/` may include nothing of another row"});
}

TEST(LayerRuleCheck, LinksAndIncludeFolders)
{
    Tree tree;
    // No file is written, since links and include folders are judged from these fields alone.
    // `tool` may link `dict` because that target is header-only and its folder core/include holds
    // the granted dict.h; `tool_engine` fails on `core`, which is not header-only. `core_fixture`
    // counts as test code by its source under tests/, `app_tests` by main_test.cpp. Qt6::Core
    // names no target in the list and is passed over.
    const std::vector<Target> targets{
        targetOf(tree, "core", "core", {"Qt6::Core"}, {"core"}, {"a.cpp"}),
        targetOf(tree, "dict", "core", {}, {"core/include"}, {}, true),
        targetOf(tree, "core_fixture", "core", {"core"}, {"core/tests"}, {"tests/fixture.cpp"}),
        targetOf(tree, "app", "app", {"core", "$<LINK_ONLY:core>"}, {"app"}, {"main.cpp"}),
        targetOf(tree, "app_tests", "app", {"app", "core_fixture"}, {}, {"main_test.cpp"}),
        targetOf(tree, "tool", "tool", {"dict"}, {"tool"}, {"t.cpp"}),
        targetOf(tree, "bench", "bench", {"core_fixture", "app"}, {"bench"}, {"b.cpp"}),
        // What the rule forbids.
        targetOf(tree, "core_up", "core", {"app"}, {}, {"b.cpp"}),
        targetOf(tree, "tool_engine", "tool", {"core"}, {}, {"u.cpp"}),
        targetOf(tree, "app_fixture_user", "app", {"core_fixture"}, {}, {"other.cpp"}),
        targetOf(tree, "app_opens_core", "app", {}, {"core/include"}, {"w.cpp"}),
    };
    const auto report = layers::check(fixtureRule(), tree.root(), {}, {}, targets);
    EXPECT_EQ(report.targets, 11);
    // The messages come sorted, not in the order of the targets. `app_opens_core` shows that
    // include folders are held to a stricter rule than includes: its row may include `core/`, yet
    // the folder must lie in `app/`.
    EXPECT_EQ(report.violations,
              (QStringList{
                  "target app_fixture_user (app/) links core_fixture (core/), another row's test code",
                  "target app_opens_core (app/) has the include folder core/include, outside its row of "
                  "the layer rule",
                  "target core_up (core/) links app (app/): `core/` may include nothing of another row",
                  "target tool_engine (tool/) links core (core/): `tool/` may include core/include/dict.h"}));
}

TEST(LayerRuleBuild, TargetsAndCompileCommandsAreRead)
{
    QString error;
    // The second line leaves its links and sources empty, and the two adjacent tabs must still
    // count as fields to make six.
    const auto targets =
        layers::parseTargets("app\t/src/app\tcore;$<LINK_ONLY:Qt6::Core>\t$<BUILD_INTERFACE:/src/app>;/b/"
                             "app\tmain.cpp;x.cpp\tEXECUTABLE\n"
                             "dict\t/src/core\t\t/src/core/include\t\tINTERFACE_LIBRARY\n",
                             &error);
    ASSERT_TRUE(targets.has_value()) << error.toStdString();
    ASSERT_EQ(targets->size(), 2u);
    // A generator expression is broken into words, "::" included, so a target named inside one is
    // still found; words such as LINK_ONLY match no target and do no harm.
    EXPECT_EQ((*targets)[0].links, (QStringList{"core", "LINK_ONLY", "Qt6", "Core"}));
    EXPECT_EQ((*targets)[0].includeDirs, (QStringList{"/src/app", "/b/app"}));
    EXPECT_EQ((*targets)[0].sources, (QStringList{"main.cpp", "x.cpp"}));
    EXPECT_FALSE((*targets)[0].headerOnly);
    EXPECT_TRUE((*targets)[1].headerOnly);
    // Three fields instead of six: the whole text is refused rather than the line skipped.
    EXPECT_FALSE(layers::parseTargets("app\t/src/app\tcore\n", &error).has_value());
    EXPECT_TRUE(error.contains(QLatin1String("not 6")));

    // The first entry gives its flags as one string, with the attached, separate and quoted forms;
    // the second gives an array. Relative paths are resolved against "directory", so rel becomes
    // /b/rel and ../src/b.cpp becomes /src/b.cpp. The -isystem folder is left out.
    const auto units = layers::parseCompileCommands(
        R"([{"directory": "/b", "file": "/src/a.cpp",
             "command": "c++ -I/src/core -I rel -iquote \"/src/with space\" -isystem /usr/x -o a.o -c /src/a.cpp"},
            {"directory": "/b", "file": "../src/b.cpp", "arguments": ["c++", "-I", "/src/app", "-c", "b.cpp"]}])",
        &error);
    ASSERT_TRUE(units.has_value()) << error.toStdString();
    ASSERT_EQ(units->size(), 2u);
    EXPECT_EQ((*units)[0].includeDirs, (QStringList{"/src/core", "/b/rel", "/src/with space"}));
    EXPECT_EQ((*units)[1].file, QStringLiteral("/src/b.cpp"));
    EXPECT_EQ((*units)[1].includeDirs, QStringList{"/src/app"});
    // Valid JSON, but an object where an array of entries is expected.
    EXPECT_FALSE(layers::parseCompileCommands("{}", &error).has_value());
}

TEST(LayerRuleBuild, AWholeBuildFolderPassesOrFails)
{
    Tree tree;
    tree.write("README.md", kReadme);
    tree.write("core/a.h", "#pragma once\n");
    tree.write("app/main.cpp", "#include \"a.h\"\n");
    // arg() replaces every %1, so one call fills in the root throughout; the same holds for the
    // targets' text below.
    const QString commands = QStringLiteral(R"([{"directory": "%1/build", "file": "%1/app/main.cpp",
        "command": "c++ -I%1/core -c %1/app/main.cpp"}])")
                                 .arg(tree.root());
    tree.write("build/compile_commands.json", commands.toUtf8());
    tree.write("build/layer_targets.txt", QStringLiteral("app\t%1/app\tcore\t%1/app\tmain.cpp\tEXECUTABLE\n"
                                                         "core\t%1/core\t\t%1/core\ta.cpp\tSTATIC_LIBRARY\n")
                                              .arg(tree.root())
                                              .toUtf8());
    QString error;
    auto report = layers::checkBuild(tree.root(), tree.path("build"), &error);
    ASSERT_TRUE(report.has_value()) << error.toStdString();
    EXPECT_TRUE(report->violations.isEmpty()) << report->violations.join('\n').toStdString();
    EXPECT_EQ(report->units, 1);
    EXPECT_EQ(report->targets, 2);

    // The core's own header reaching up into the app breaks it.
    tree.write("core/a.h", "#pragma once\n#include \"../app/window.h\"\n");
    tree.write("app/window.h", "#pragma once\n");
    report = layers::checkBuild(tree.root(), tree.path("build"), &error);
    ASSERT_TRUE(report.has_value()) << error.toStdString();
    EXPECT_EQ(report->violations,
              QStringList{"core/a.h includes app/window.h: `core/` may include nothing of another row"});

    // A build folder of another tree, or none, is an error, not a pass.
    Tree other;
    // With a README in place the rule can be read, so the refusal comes from the build folder,
    // whose entries all lie under the first tree.
    other.write("README.md", kReadme);
    EXPECT_FALSE(layers::checkBuild(other.root(), tree.path("build"), &error).has_value());
    EXPECT_TRUE(error.contains(QLatin1String("holds nothing"))) << error.toStdString();
    // Here the rule is readable too, but the second tree has no build folder at all.
    EXPECT_FALSE(layers::checkBuild(tree.root(), other.path("build"), &error).has_value());
    EXPECT_TRUE(error.contains(QLatin1String("cannot read"))) << error.toStdString();
}

} // namespace
