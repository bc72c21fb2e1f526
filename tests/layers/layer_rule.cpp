// The layer rule: the README's table, and the check of a build's includes, links and include folders.
#include "layer_rule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace layers {
namespace {

// Turns a Markdown table into rows of folders, each with the names it may include, and tests a
// built tree against them. checkBuild() reads the table, the compile commands and the target list,
// then hands the parsed values to check(), where one Checker walks the includes of the units and
// then the links and include folders of the targets. Paths are made relative to their tree first,
// because rows are matched by path prefix. The Checker shares its caches and its set of violations
// across all units, and the report's list of violations is filled only by finish(), which has to
// come last.
const QString kTestSupport = QStringLiteral("tests/support/");

// Only one empty cell is dropped at each end, the one the outer bars make: "| a | b |" splits into
// four pieces and leaves "a" and "b". A cell left empty inside the row stays, so parseRule() still
// counts it. A blank line gives an empty list.
QStringList cellsOf(const QString& line)
{
    QStringList cells = line.split(QLatin1Char('|'));
    if (!cells.isEmpty() && cells.first().trimmed().isEmpty())
        cells.removeFirst();
    if (!cells.isEmpty() && cells.last().trimmed().isEmpty())
        cells.removeLast();
    for (QString& c : cells)
        c = c.trimmed();
    return cells;
}

// Takes the text between each pair of backquotes, in order; words outside backquotes are
// explanation and are ignored.
QStringList quotedNames(const QString& text)
{
    static const QRegularExpression quoted(QStringLiteral("`([^`]+)`"));
    QStringList names;
    for (auto it = quoted.globalMatch(text); it.hasNext();)
        names << it.next().captured(1);
    return names;
}

// Matches the line under a table's header, such as "|---|:--|": nothing but bars, dashes, colons
// and blanks between the outer bars. parseRule() must skip it, or it would be read as a row that
// names no folder.
bool isSeparatorRow(const QString& line)
{
    static const QRegularExpression separator(QStringLiteral("^\\|[\\s|:-]+\\|$"));
    return separator.match(line.trimmed()).hasMatch();
}

// Splits a compile command the way a shell would: blanks separate words, double quotes group, a backslash
// takes the next character as it is.
QStringList shellWords(const QString& command)
{
    QStringList words;
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (qsizetype i = 0; i < command.size(); ++i) {
        const QChar c = command[i];
        // Tested before the quote, so an escaped quote becomes part of the word: -DX=\"y\" gives
        // -DX="y". A backslash at the very end has nothing to take and is kept as a plain
        // character.
        if (c == QLatin1Char('\\') && i + 1 < command.size()) {
            word += command[++i];
            inWord = true;
        } else if (c == QLatin1Char('"')) {
            quoted = !quoted;
            // Set for the quote itself, so that "" still yields a word, an empty one.
            inWord = true;
        } else if (c.isSpace() && !quoted) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    return words;
}

// Cleaning removes "." and ".." so that one file has one spelling: "/s/a" with "../b/x.h" gives
// "/s/b/x.h". The sets, the caches and the prefix tests all compare paths as text and depend on
// this. An absolute path ignores dir.
QString absoluteIn(const QString& dir, const QString& path)
{
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : dir + QLatin1Char('/') + path);
}

// An include line: quoted ("x.h") or angled (<x.h>), and the name.
struct Include
{
    bool quoted;
    QString name;
};

// Follows includes through the source and build trees and checks every one it meets.
class Checker
{
public:
    // Keeps references to the rule and the report, so both must outlive the checker. An empty
    // build root stays empty and means that there is no build tree.
    Checker(const Rule& rule, const QString& sourceRoot, const QString& buildRoot, Report& report)
        : m_rule(rule), m_source(QDir::cleanPath(sourceRoot)),
          m_build(buildRoot.isEmpty() ? QString() : QDir::cleanPath(buildRoot)), m_report(report)
    {}

    // The path relative to the root of its tree (a generated file by the folder of the build tree that
    // made it, which is the folder of its sources), or nothing for a file of neither tree.
    std::optional<QString> relativeOf(const QString& absolute) const
    {
        // The build tree is tried first because it may lie inside the source tree: with the build
        // in /s/build, /s/build/ui/x.cpp must become ui/x.cpp and not build/ui/x.cpp. The added
        // slash keeps /s/build2 from matching /s/build, and also means that a root itself belongs
        // to no tree.
        if (!m_build.isEmpty() && absolute.startsWith(m_build + QLatin1Char('/')))
            return absolute.mid(m_build.size() + 1);
        if (absolute.startsWith(m_source + QLatin1Char('/')))
            return absolute.mid(m_source.size() + 1);
        return std::nullopt;
    }

    // Walks everything the unit reaches with a stack of files still to be read. The walk is
    // repeated for each unit because its include folders decide what a name resolves to; the file
    // contents and existence tests come from the caches. A unit outside both trees is neither
    // checked nor counted.
    void unit(const Unit& u)
    {
        QStringList dirs;
        for (const QString& d : u.includeDirs)
            if (relativeOf(QDir::cleanPath(d)))
                dirs << QDir::cleanPath(d);
        const QString file = QDir::cleanPath(u.file);
        const auto relative = relativeOf(file);
        if (!relative)
            return;
        ++m_report.units;
        placed(*relative);
        // Marks files when they are queued, so headers that include each other do not keep the
        // loop going.
        QSet<QString> seen{file};
        std::vector<QString> pending{file};
        while (!pending.empty()) {
            const QString from = pending.back();
            pending.pop_back();
            const QString fromDir = QFileInfo(from).path();
            // This is a reference into the m_includes cache. Nothing in the loop body may call
            // includesOf(), since an insertion can move the entries; that is why new files are
            // queued and read later.
            for (const Include& inc : includesOf(from)) {
                const QString to = resolve(fromDir, inc, dirs);
                if (to.isEmpty())
                    continue;
                // Checked before the test for seen files, because a header already visited can
                // still be included from a folder that may not do so. Both values exist: the
                // unit's file was tested above, and resolve() returns only files of the two trees.
                edge(*relativeOf(from), *relativeOf(to));
                if (!seen.contains(to)) {
                    seen.insert(to);
                    pending.push_back(to);
                }
            }
        }
    }

    // Checks each target of the tree against its row, first the targets it links and then its
    // include folders. The name table points into the given vector, which must not change
    // meanwhile.
    void targets(const std::vector<Target>& all)
    {
        QHash<QString, const Target*> byName;
        for (const Target& t : all)
            byName.insert(t.name, &t);
        for (const Target& t : all) {
            // A target declared in the root folder itself has no relative folder, so it is passed
            // over and not counted.
            const auto folder = folderOf(t);
            if (!folder)
                continue;
            ++m_report.targets;
            if (m_rule.rowOf(*folder) < 0) {
                m_violations.insert(QStringLiteral("target %1 is in %2, which no row of the layer rule holds")
                                        .arg(t.name, *folder));
                continue;
            }
            const bool test = isTest(t);
            QSet<QString> linked;
            for (const QString& word : t.links) {
                // The words come from raw link entries, so many name no target of the build, such
                // as system libraries or parts of generator expressions; those are dropped here,
                // as are the target itself and repeats.
                const Target* d = byName.value(word);
                if (d == nullptr || d == &t || linked.contains(word))
                    continue;
                linked.insert(word);
                const auto toFolder = folderOf(*d);
                if (!toFolder || m_rule.mayLink(*folder, test, *toFolder, isTest(*d), headerDirsOf(*d)))
                    continue;
                m_violations.insert(QStringLiteral("target %1 (%2) links %3 (%4)%5")
                                        .arg(t.name, *folder, d->name, *toFolder,
                                             isTest(*d) && !test ? QStringLiteral(", another row's test code")
                                                                 : QStringLiteral(": ") + namesOf(*folder)));
            }
            for (const QString& dir : t.includeDirs) {
                const auto relative = relativeOf(QDir::cleanPath(dir));
                if (!relative)
                    continue;
                // The slash makes the folder match its own row: "ui" does not start with "ui/",
                // but "ui/" does.
                const QString asFolder = *relative + QLatin1Char('/');
                // Stricter than the rule for links: even a row that may be included is not allowed
                // as an include folder. A folder in no row gives -1 and so differs too.
                if (m_rule.rowOf(asFolder) != m_rule.rowOf(*folder))
                    m_violations.insert(
                        QStringLiteral(
                            "target %1 (%2) has the include folder %3, outside its row of the layer rule")
                            .arg(t.name, *folder, *relative));
            }
        }
    }

    // Sorts because a set has no fixed order, and the output should be the same from run to run.
    // The include count is the number of different pairs of files, not of directives read.
    void finish()
    {
        m_report.violations = QStringList(m_violations.begin(), m_violations.end());
        std::sort(m_report.violations.begin(), m_report.violations.end());
        m_report.includes = static_cast<int>(m_edges.size());
    }

private:
    void placed(const QString& relative)
    {
        if (m_rule.rowOf(relative) < 0)
            m_violations.insert(QStringLiteral("%1 is in no row of the layer rule").arg(relative));
    }

    // Ends a violation message with what the offending row does allow, in the table's own words.
    QString namesOf(const QString& path) const
    {
        const int row = m_rule.rowOf(path);
        if (row < 0)
            return {};
        const Row& r = m_rule.rows[static_cast<std::size_t>(row)];
        return QStringLiteral("%1 may include %2")
            .arg(r.text, r.mayInclude.isEmpty() ? QStringLiteral("nothing of another row")
                                                : r.mayInclude.join(QStringLiteral(", ")));
    }

    // Judges each pair of files once, however many units reach it. The key joins the two paths
    // with a line break so that different pairs do not run together.
    void edge(const QString& from, const QString& to)
    {
        const QString key = from + QLatin1Char('\n') + to;
        if (m_edges.contains(key))
            return;
        m_edges.insert(key);
        placed(to);
        // A file without a row has already been reported by placed(), so the pair adds no second
        // message.
        if (m_rule.rowOf(from) < 0 || m_rule.rowOf(to) < 0 || m_rule.mayInclude(from, to))
            return;
        if (isTestCode(to) && !isTestCode(from))
            m_violations.insert(QStringLiteral("%1 includes %2, another row's test code").arg(from, to));
        else
            m_violations.insert(QStringLiteral("%1 includes %2: %3").arg(from, to, namesOf(from)));
    }

    // Reads a file once and keeps its include lines for later units. Preprocessor conditions are
    // not evaluated, so an include in a branch the build does not take counts as well. A file that
    // cannot be opened is kept as one without includes.
    const std::vector<Include>& includesOf(const QString& file)
    {
        auto it = m_includes.find(file);
        if (it != m_includes.end())
            return *it;
        // Accepts blanks around the hash, as in "#  include <a/b.h>", which gives an angled a/b.h.
        // An include whose name comes from a macro does not match.
        static const QRegularExpression directive(
            QStringLiteral("^\\s*#\\s*include\\s*([\"<])([^\">]+)[\">]"));
        std::vector<Include> found;
        QFile f(file);
        if (f.open(QIODevice::ReadOnly)) {
            for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
                const auto m = directive.match(line);
                if (m.hasMatch())
                    found.push_back({m.captured(1) == QLatin1String("\""), m.captured(2)});
            }
        }
        return *m_includes.insert(file, std::move(found));
    }

    // Remembers failures too, since resolve() asks for the same missing candidates again and
    // again. A folder of that name does not count.
    bool exists(const QString& path)
    {
        auto it = m_exists.find(path);
        if (it == m_exists.end())
            it = m_exists.insert(path, QFileInfo(path).isFile());
        return *it;
    }

    // As the compiler finds it: a quoted name first beside the including file, then in the include
    // folders in order; only the folders of the two trees are searched.
    QString resolve(const QString& fromDir, const Include& inc, const QStringList& dirs)
    {
        if (inc.quoted) {
            const QString beside = absoluteIn(fromDir, inc.name);
            if (relativeOf(beside) && exists(beside))
                return beside;
        }
        for (const QString& d : dirs) {
            const QString candidate = absoluteIn(d, inc.name);
            // A name that climbs out of the two trees ("../") is not ours, like one found in neither.
            if (relativeOf(candidate) && exists(candidate))
                return candidate;
        }
        // An empty path tells unit() to pass the include over, as it does for system and library
        // headers.
        return {};
    }

    std::optional<QString> folderOf(const Target& t) const
    {
        const auto relative = relativeOf(QDir::cleanPath(t.sourceDir));
        if (!relative)
            return std::nullopt;
        return *relative + QLatin1Char('/');
    }

    // Stays empty for a target that is not header-only. mayLink() uses these folders to match a
    // rule entry that names a single header.
    QStringList headerDirsOf(const Target& t) const
    {
        QStringList dirs;
        if (t.headerOnly)
            for (const QString& d : t.includeDirs)
                if (const auto r = relativeOf(QDir::cleanPath(d)))
                    dirs << *r + QLatin1Char('/');
        return dirs;
    }

    // One test source makes the whole target test code. When there are sources they alone decide;
    // the include folders are consulted only for a target without any, such as a header-only
    // library.
    bool isTest(const Target& t) const
    {
        for (const QString& s : t.sources)
            if (const auto r = relativeOf(absoluteIn(t.sourceDir, s)); r && isTestCode(*r))
                return true;
        if (!t.sources.isEmpty())
            return false;
        // The added slash matters: isTestCode() takes the last part as a file name, so
        // "ui/testing" would not count but "ui/testing/" does.
        for (const QString& d : t.includeDirs)
            if (const auto r = relativeOf(QDir::cleanPath(d)); r && isTestCode(*r + QLatin1Char('/')))
                return true;
        return false;
    }

    const Rule& m_rule;
    QString m_source;
    QString m_build;
    Report& m_report;
    // A set, because several units or link entries can lead to the same message.
    QSet<QString> m_violations;
    QSet<QString> m_edges;
    QHash<QString, std::vector<Include>> m_includes;
    QHash<QString, bool> m_exists;
};

} // namespace

// Looks for whole folder names at any depth, so "db/testing/x.h" is test code and
// "db/testing_notes/x.h" is not. The last part is only tested for the ending "_test.cpp".
bool isTestCode(const QString& path)
{
    const QStringList parts = path.split(QLatin1Char('/'));
    for (qsizetype i = 0; i + 1 < parts.size(); ++i)
        if (parts[i] == QLatin1String("tests") || parts[i] == QLatin1String("testing") ||
            parts[i] == QLatin1String("test_server"))
            return true;
    return !parts.isEmpty() && parts.last().endsWith(QLatin1String("_test.cpp"));
}

// The longest matching folder wins, whatever the order of the rows: with rows for "ui/" and
// "ui/forms/", "ui/forms/a.cpp" belongs to the second. If two rows name the same folder, the first
// keeps it. Returns -1 when none matches, which callers must test before using it as an index.
int Rule::rowOf(const QString& path) const
{
    int best = -1;
    qsizetype bestLength = -1;
    for (std::size_t i = 0; i < rows.size(); ++i)
        for (const QString& f : rows[i].folders)
            if (path.startsWith(f) && f.size() > bestLength) {
                best = static_cast<int>(i);
                bestLength = f.size();
            }
    return best;
}

namespace {

// What an include and a link are decided by alike, before the names of `from`'s row are looked at: no row,
// a row that may include every folder, another row's test code, the same row, the tests' support. Nothing
// when the names decide.
std::optional<bool> decidedByRows(const Rule& rule, int rf, int rt, bool fromIsTest, const QString& to,
                                  bool toIsTest)
{
    // Comes first because the lines below index the rows with both numbers.
    if (rf < 0 || rt < 0)
        return false;
    // Placed before the test code check, so a row that may include every folder may also use
    // another row's test code.
    if (rule.rows[static_cast<std::size_t>(rf)].everything)
        return true;
    if (toIsTest && !fromIsTest && rf != rt)
        return false;
    // Tests of any row may use the shared support folder without naming it, but that folder still
    // needs a row of its own, or the first check has refused it.
    if (rf == rt || (fromIsTest && to.startsWith(kTestSupport)))
        return true;
    return std::nullopt;
}

} // namespace

// An entry ending in a slash admits files below it, any other entry just the file of that exact
// path. With "platform/" named and "platform/testing/" a row of its own, "platform/testing/x.h" is
// refused to code that is not given it otherwise, since its row differs from that of the entry.
bool Rule::mayInclude(const QString& from, const QString& to) const
{
    const int rf = rowOf(from);
    const int rt = rowOf(to);
    if (const auto decided = decidedByRows(*this, rf, rt, isTestCode(from), to, isTestCode(to)))
        return *decided;
    // A named folder holds what lies in it, except the subfolders that have rows of their own.
    for (const QString& e : rows[static_cast<std::size_t>(rf)].mayInclude)
        if ((e.endsWith(QLatin1Char('/')) ? to.startsWith(e) : to == e) && rowOf(e) == rt)
            return true;
    return false;
}

// Works on the folders of two targets, both ending in a slash, and follows the same first
// decisions as mayInclude(). The caller says which side is test code, because a folder alone does
// not show it.
bool Rule::mayLink(const QString& from, bool fromIsTest, const QString& to, bool toIsTest,
                   const QStringList& toHeaderDirs) const
{
    const int rf = rowOf(from);
    const int rt = rowOf(to);
    if (const auto decided = decidedByRows(*this, rf, rt, fromIsTest, to, toIsTest))
        return *decided;
    for (const QString& e : rows[static_cast<std::size_t>(rf)].mayInclude) {
        if (rowOf(e) != rt)
            continue;
        // Either may contain the other: a target in "db/" can be linked when the row names only
        // "db/api/", provided both belong to the same row.
        if (e.endsWith(QLatin1Char('/')) && (to.startsWith(e) || e.startsWith(to)))
            return true;
        // An entry for a single header, say "core/types.h", admits a header-only target whose
        // include folder "core/" holds it. A compiled library passes no header folders and is not
        // admitted this way.
        if (!e.endsWith(QLatin1Char('/')) && std::any_of(toHeaderDirs.begin(), toHeaderDirs.end(),
                                                         [&e](const QString& d) { return e.startsWith(d); }))
            return true;
    }
    return false;
}

// Finds the first table with the expected header and reads rows until a line that does not start
// with a bar. Any malformed row fails the whole rule instead of being skipped. error must point to
// a string; it is written only on failure.
std::optional<Rule> parseRule(const QString& markdown, QString* error)
{
    const QStringList lines = markdown.split(QLatin1Char('\n'));
    qsizetype i = 0;
    for (; i < lines.size(); ++i) {
        const QStringList cells = cellsOf(lines[i]);
        if (lines[i].trimmed().startsWith(QLatin1Char('|')) && cells.size() == 2 &&
            cells[0].compare(QLatin1String("folders"), Qt::CaseInsensitive) == 0 &&
            cells[1].compare(QLatin1String("may include"), Qt::CaseInsensitive) == 0)
            break;
    }
    if (i == lines.size()) {
        *error = QStringLiteral("no table with the header \"| folders | may include |\"");
        return std::nullopt;
    }
    Rule rule;
    for (++i; i < lines.size() && lines[i].trimmed().startsWith(QLatin1Char('|')); ++i) {
        if (isSeparatorRow(lines[i]))
            continue;
        const QStringList cells = cellsOf(lines[i]);
        if (cells.size() != 2) {
            *error = QStringLiteral("a row of the layer rule has %1 cells, not 2: %2")
                         .arg(cells.size())
                         .arg(lines[i]);
            return std::nullopt;
        }
        Row row;
        row.text = cells[0];
        // What stands in parentheses explains the row; the folders are named outside them.
        QString named = cells[0];
        // Applies to the folders column alone: "`ui/` (see `docs/`)" names just ui/. Names in the
        // second column count even inside parentheses.
        named.remove(QRegularExpression(QStringLiteral("\\([^)]*\\)")));
        row.folders = quotedNames(named);
        for (const QString& f : row.folders)
            if (!f.endsWith(QLatin1Char('/'))) {
                *error =
                    QStringLiteral("\"%1\" in the layer rule is not a folder (a folder ends in /)").arg(f);
                return std::nullopt;
            }
        if (row.folders.isEmpty()) {
            *error = QStringLiteral("a row of the layer rule names no folder: %1").arg(lines[i]);
            return std::nullopt;
        }
        row.everything = cells[1].contains(QLatin1String("every folder"), Qt::CaseInsensitive);
        row.mayInclude = quotedNames(cells[1]);
        rule.rows.push_back(row);
    }
    if (rule.rows.empty()) {
        *error = QStringLiteral("the layer rule's table has no rows");
        return std::nullopt;
    }
    return rule;
}

// Expects six tab-separated fields on each line: name, source folder, links, include folders,
// sources and target type. Empty fields still count, so a target without links keeps its tabs.
std::optional<std::vector<Target>> parseTargets(const QString& text, QString* error)
{
    std::vector<Target> targets;
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() != 6) {
            *error = QStringLiteral("a line of the targets file has %1 fields, not 6: %2")
                         .arg(fields.size())
                         .arg(line);
            return std::nullopt;
        }
        static const QRegularExpression word(QStringLiteral("[A-Za-z0-9_.+-]+"));
        // Takes absolute paths out of lists and generator expressions alike:
        // "$<BUILD_INTERFACE:/s/ui>;/s/db" gives /s/ui and /s/db.
        static const QRegularExpression path(QStringLiteral("/[^;<>$]*"));
        Target t;
        t.name = fields[0];
        t.sourceDir = fields[1];
        for (auto it = word.globalMatch(fields[2]); it.hasNext();)
            t.links << it.next().captured(0);
        for (auto it = path.globalMatch(fields[3]); it.hasNext();)
            t.includeDirs << it.next().captured(0);
        t.sources = fields[4].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        t.headerOnly = fields[5] == QLatin1String("INTERFACE_LIBRARY");
        targets.push_back(t);
    }
    return targets;
}

// Accepts both forms of an entry, a ready list of arguments or one command string to split.
// Relative files and folders are taken from the entry's own directory.
std::optional<std::vector<Unit>> parseCompileCommands(const QByteArray& json, QString* error)
{
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
    if (!doc.isArray()) {
        *error = QStringLiteral("compile_commands.json is not a list: %1").arg(parse.errorString());
        return std::nullopt;
    }
    std::vector<Unit> units;
    for (const QJsonValue& v : doc.array()) {
        const QJsonObject o = v.toObject();
        const QString dir = o.value(QLatin1String("directory")).toString();
        QStringList words;
        if (o.contains(QLatin1String("arguments"))) {
            for (const QJsonValue& a : o.value(QLatin1String("arguments")).toArray())
                words << a.toString();
        } else {
            words = shellWords(o.value(QLatin1String("command")).toString());
        }
        Unit u;
        u.file = absoluteIn(dir, o.value(QLatin1String("file")).toString());
        for (qsizetype i = 0; i < words.size(); ++i) {
            // -I is understood with its folder joined or as the next word, -iquote only with the
            // next word. The folders keep the order of the command, which is the order resolve()
            // searches; other flags, -isystem among them, add none.
            for (const QLatin1String flag : {QLatin1String("-I"), QLatin1String("-iquote")}) {
                if (words[i] == flag && i + 1 < words.size())
                    u.includeDirs << absoluteIn(dir, words[++i]);
                else if (words[i].startsWith(flag) && words[i].size() > flag.size() &&
                         flag == QLatin1String("-I"))
                    u.includeDirs << absoluteIn(dir, words[i].mid(flag.size()));
            }
        }
        units.push_back(u);
    }
    return units;
}

Report check(const Rule& rule, const QString& sourceRoot, const QString& buildRoot,
             const std::vector<Unit>& units, const std::vector<Target>& targets)
{
    Report report;
    Checker checker(rule, sourceRoot, buildRoot, report);
    for (const Unit& u : units)
        checker.unit(u);
    checker.targets(targets);
    checker.finish();
    return report;
}

// Each step runs only if the one before it succeeded, so error holds the first failure. Nothing is
// returned when the check could not be made; a report with violations is still a successful
// result.
std::optional<Report> checkBuild(const QString& sourceFolder, const QString& buildFolder, QString* error)
{
    // Makes relative arguments absolute but does not resolve symbolic links. Paths are compared as
    // text, so both folders must be spelled as the build's own files spell them.
    const QString sourceRoot = QDir(sourceFolder).absolutePath();
    const QString buildRoot = QDir(buildFolder).absolutePath();
    auto read = [error](const QString& path) -> std::optional<QByteArray> {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read %1: %2").arg(path, f.errorString());
            return std::nullopt;
        }
        return f.readAll();
    };
    const auto readme = read(sourceRoot + QStringLiteral("/README.md"));
    const auto commands = readme ? read(buildRoot + QStringLiteral("/compile_commands.json")) : std::nullopt;
    const auto targetsText = commands ? read(buildRoot + QStringLiteral("/layer_targets.txt")) : std::nullopt;
    if (!targetsText)
        return std::nullopt;
    const auto rule = parseRule(QString::fromUtf8(*readme), error);
    const auto units = rule ? parseCompileCommands(*commands, error) : std::nullopt;
    const auto targets = units ? parseTargets(QString::fromUtf8(*targetsText), error) : std::nullopt;
    if (!targets)
        return std::nullopt;
    if (units->empty() || targets->empty()) {
        *error = QStringLiteral("the build folder %1 lists no %2")
                     .arg(buildRoot, units->empty() ? "compile commands" : "targets");
        return std::nullopt;
    }
    Report report = check(*rule, sourceRoot, buildRoot, *units, *targets);
    // A check that looked at nothing of this tree proves nothing: the folders are not the ones built.
    if (report.units == 0 || report.targets == 0) {
        *error = QStringLiteral("the build folder %1 holds nothing of the source tree %2")
                     .arg(buildRoot, sourceRoot);
        return std::nullopt;
    }
    return report;
}

} // namespace layers
