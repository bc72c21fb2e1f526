// The layer rule of the README's "Layout" section, read from its table, and its check over a build: which
// folder's code may include which folder's headers, which targets may link which, and where a target's
// include folders may lie.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace layers {

// One row of the table: the folders it holds (relative to the source root, ending in '/') and what their
// code may include: folders (ending in '/') or single files, or every folder.
struct Row
{
    QStringList folders;
    QStringList mayInclude;
    bool everything = false;
    QString text; // the row's first cell as written, for messages
};

struct Rule
{
    std::vector<Row> rows;

    // The row whose folder holds the path (the longest such folder), or -1.
    int rowOf(const QString& path) const;
    // Whether code at `from` may include the file `to` (paths relative to the source root): the same row,
    // or a folder or file its row names; test code may also include tests/support/. Another row's test
    // code only from test code, or from a row that may include every folder (the benchmarks use the
    // engine's test seams).
    bool mayInclude(const QString& from, const QString& to) const;
    // Whether a target in folder `from` may link a target in folder `to` (folders relative to the source
    // root, ending in '/'): as mayInclude, where naming a folder of `to`'s row is enough. A row that names
    // only a single file of `to`'s row may link a header-only target there whose include folders
    // (`toHeaderDirs`, relative, ending in '/'; empty for any other target) hold that file.
    bool mayLink(const QString& from, bool fromIsTest, const QString& to, bool toIsTest,
                 const QStringList& toHeaderDirs = {}) const;
};

// Test code: a file named *_test.cpp, or anything in a folder named tests, testing or test_server.
bool isTestCode(const QString& path);

// Reads the table that follows the "| folders | may include |" header in the markdown text. Nothing, with
// the reason in `error`, when there is no such table or a row names no folder.
std::optional<Rule> parseRule(const QString& markdown, QString* error);

// A target as the build describes it (layer_targets.txt, written by cmake/LayerTargets.cmake: one line a
// target, its name, source folder, links, include folders, sources and type, tab-separated). Nothing, with
// the reason in `error`, when a line has not those six fields.
struct Target
{
    QString name;
    QString sourceDir; // absolute
    QStringList links; // words of its link libraries; those that name no target are ignored
    QStringList includeDirs;
    QStringList sources;     // as written: absolute, or relative to sourceDir
    bool headerOnly = false; // an INTERFACE library
};
std::optional<std::vector<Target>> parseTargets(const QString& text, QString* error);

// One translation unit of compile_commands.json: its file and the -I / -iquote folders, in order.
struct Unit
{
    QString file;
    QStringList includeDirs;
};
std::optional<std::vector<Unit>> parseCompileCommands(const QByteArray& json, QString* error);

// What the check found: every include, link and include folder that breaks the rule, one sentence each,
// sorted; and what it looked at.
struct Report
{
    QStringList violations;
    int units = 0;
    int includes = 0;
    int targets = 0;
};

// Checks the units' includes (followed through every header of the source and build trees) and the
// targets' links and include folders against the rule. Files outside both trees are not ours and are not
// followed.
Report check(const Rule& rule, const QString& sourceRoot, const QString& buildRoot,
             const std::vector<Unit>& units, const std::vector<Target>& targets);

// The whole check of a build folder: the rule from SOURCE/README.md, the units from
// BUILD/compile_commands.json, the targets from BUILD/layer_targets.txt. Nothing, with the reason, when one
// of them cannot be read or holds nothing.
std::optional<Report> checkBuild(const QString& sourceRoot, const QString& buildRoot, QString* error);

} // namespace layers
