// INI files: parsing, lookups and atomic rewrites.
#include "ini.h"

#include "drafts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plr {
namespace {

// Section and key names are compared through here, so "Tax" and "TAX" are one name; only ASCII
// letters are folded.
bool sameName(const QByteArray& a, const QByteArray& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Trims first and then strips a single outer pair of quotes, so blanks inside the quotes survive:
// the text `" a "` gives ` a `. The size test keeps a lone quote character as it is. Quotes inside
// the value are not unescaped, which setValue relies on.
QByteArray unquoted(QByteArray v)
{
    v = v.trimmed();
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"')
        v = v.mid(1, v.size() - 2);
    return v;
}

} // namespace

QString homeFolder()
{
    // A variable that is set but empty counts as unset.
    const QString env = qEnvironmentVariable("PELLARA_HOME");
    if (!env.isEmpty())
        return QDir::cleanPath(env);
    return QDir::homePath() + QStringLiteral("/.local/share/pellara");
}

bool makePrivateFolder(const QString& path)
{
    return platform::makeOwnerOnlyFolder(path);
}

// An empty result means the name cannot be used; IniFile::load reports an empty path as Missing
// and IniFile::save refuses it. For example "pellara.ini" loses its ending, is put in upper case
// and becomes PELLARA.INI in the home folder.
QString settingsFilePath(const char* settingsName)
{
    QByteArray name = settingsName ? QByteArray(settingsName) : QByteArray();
    if (name.isEmpty())
        name = "PELLARA";
    // The length must exceed four, so a bare ".INI" is not cut down to nothing; it fails the
    // pattern below because of its dot.
    if (name.size() > 4 && name.right(4).compare(".INI", Qt::CaseInsensitive) == 0)
        name.chop(4);
    // Neither a slash nor a dot is in the allowed set, so a name such as "../X" yields no path at
    // all.
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9_]{1,32}$"));
    if (!valid.match(QString::fromLatin1(name)).hasMatch())
        return {};
    return homeFolder() + QLatin1Char('/') + QString::fromLatin1(name.toUpper()) + QStringLiteral(".INI");
}

namespace {

QString octal(unsigned mode)
{
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits: 0100644
    // becomes "0644".
    return QStringLiteral("%1").arg(mode & 07777, 4, 8, QLatin1Char('0'));
}

QString accountName(uid_t uid)
{
    // getpwuid returns storage that a later call may overwrite, so the name is copied into a
    // QString at once. An account without an entry shows as its number.
    const passwd* account = ::getpwuid(uid);
    return account ? QString::fromLocal8Bit(account->pw_name) : QStringLiteral("uid %1").arg(uid);
}

// Empty when the file belongs to the effective user and has none of the forbidden bits. Unlike the
// folder check, this one makes no exception for files owned by root.
QString trustProblem(const struct stat& info, const QString& path, bool privateOnly)
{
    const uid_t self = ::geteuid();
    // With privateOnly any group or other bit counts, otherwise only their write bits: mode 0644
    // passes the plain check and fails the private one.
    const mode_t forbidden = privateOnly ? mode_t(S_IRWXG | S_IRWXO) : mode_t(S_IWGRP | S_IWOTH);
    const bool otherOwner = info.st_uid != self;
    if (!otherOwner && (info.st_mode & forbidden) == 0)
        return {};
    const QString mode = octal(info.st_mode);
    QString why;
    if (otherOwner)
        why = QStringLiteral("it belongs to the account %1, not to %2")
                  .arg(accountName(info.st_uid), accountName(self));
    // Both complaints can apply at once; the text then joins them, while the remedy below follows
    // the ownership, since its command sets the mode as well.
    if (info.st_mode & forbidden) {
        if (!why.isEmpty())
            why += QStringLiteral(", and ");
        why += privateOnly && (info.st_mode & (S_IRGRP | S_IROTH))
                   ? QStringLiteral("its mode %1 lets other accounts read it").arg(mode)
                   : QStringLiteral("its mode %1 lets other accounts change it").arg(mode);
    }
    const QString quoted = QLatin1Char('\'') + path + QLatin1Char('\'');
    const QString fix =
        otherOwner
            ? QStringLiteral("if it is meant to be this account's, mend it as root with: chown %1 %2 && "
                             "chmod 600 %2")
                  .arg(accountName(self), quoted)
            : QStringLiteral("mend it with: chmod 600 %1").arg(quoted);
    // The arguments go in with one call, so a "%2" that happens to be part of the path is not
    // taken for a placeholder.
    return QStringLiteral("%1 (owner %2, mode %3) is not used: %4; %5")
        .arg(path, accountName(info.st_uid), mode, why, fix);
}

// Why a folder (or a symbolic link on the way to one) lets another account move, replace or remove what
// it holds; empty when only this account and root can. A folder others may write counts only with its
// sticky bit (as /tmp has), which keeps them from moving entries that are not theirs.
QString unsafeFolderEntry(const QByteArray& path, const struct stat& info)
{
    const uid_t self = ::geteuid();
    // Root is accepted as an owner because it can change any folder anyway, and the upper folders
    // such as / normally belong to it.
    const bool foreign = info.st_uid != self && info.st_uid != 0;
    const QString folder = QFile::decodeName(path);
    const QString quoted = QLatin1Char('\'') + folder + QLatin1Char('\'');
    // A link is judged by its owner alone, since its permission bits do not control who can
    // redirect it. What it leads to is looked at separately by unsafeFolderProblem.
    if (S_ISLNK(info.st_mode)) {
        if (!foreign)
            return {};
        return QStringLiteral("the symbolic link %1 on its way belongs to the account %2, who can point it "
                              "elsewhere; if it is meant to be there, mend it as root with: chown -h %3 %4")
            .arg(folder, accountName(info.st_uid), accountName(self), quoted);
    }
    if (!S_ISDIR(info.st_mode))
        return {};
    // Mode 1777 passes because of the sticky bit, while 0777 and 0775 do not.
    const bool othersWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0;
    if (!foreign && !othersWrite)
        return {};
    const QString head = QStringLiteral("the folder %1 (owner %2, mode %3) ")
                             .arg(folder, accountName(info.st_uid), octal(info.st_mode));
    // Ownership is reported ahead of the mode: an owner can change the mode at will, so even a
    // 0700 folder of another account is refused.
    if (foreign)
        return head + QStringLiteral("belongs to the account %1, who can move or replace the files in it; "
                                     "keep the suite home in a folder of this account's")
                          .arg(accountName(info.st_uid));
    return head + QStringLiteral("lets other accounts move or replace the files in it; mend it with: "
                                 "chmod go-w %1")
                      .arg(quoted);
}

// The first problem of the folders from `folder` up to the root, each named as it stands (so a link's
// own folder is looked at too); empty when there is none.
QString unsafeFolderChain(const QByteArray& folder)
{
    QByteArray at = folder;
    for (;;) {
        struct stat info = {};
        // lstat looks at a link itself and not at its target. An entry that cannot be examined,
        // such as a folder not made yet, is passed over and the walk goes on with its parents.
        if (::lstat(at.constData(), &info) == 0) {
            if (QString problem = unsafeFolderEntry(at, info); !problem.isEmpty())
                return problem;
        }
        // Tested after the entry was examined, so the root folder is checked too before the loop
        // ends.
        if (at == "/" || at.isEmpty())
            return {};
        const qsizetype slash = at.lastIndexOf('/');
        // "/home/a" is followed by "/home" and then by "/". A slash at index 0, or none at all,
        // leads to the root, so the loop is sure to end.
        at = slash <= 0 ? QByteArray("/") : at.left(slash);
    }
}

} // namespace

QString unsafeFolderProblem(const QString& path)
{
    // absolutePath drops the last component, so the file itself is not judged here, and it makes a
    // relative path absolute so the walk can reach the root.
    const QString folder = QDir::cleanPath(QFileInfo(path).absolutePath());
    // The folders as named, then (when a link on the way leads elsewhere) the folders it leads to.
    QString problem = unsafeFolderChain(QFile::encodeName(folder));
    if (problem.isEmpty()) {
        // With a null buffer realpath allocates its result, which must be freed here. It returns
        // null when the folder does not exist; then the chain as named decides alone.
        char* real = ::realpath(QFile::encodeName(folder).constData(), nullptr);
        if (real) {
            const QByteArray resolved(real);
            std::free(real);
            if (resolved != QFile::encodeName(folder))
                problem = unsafeFolderChain(resolved);
        }
    }
    if (problem.isEmpty())
        return {};
    return QStringLiteral("%1 is not used: %2").arg(path, problem);
}

// A symbolic link in the file's place that another account made: it could point the program at any file
// of this account's.
QString foreignLinkProblem(const QString& path)
{
    struct stat link = {};
    // No problem is reported for a missing file, for anything but a link, or for a link of the
    // effective user's own.
    if (::lstat(QFile::encodeName(path).constData(), &link) != 0 || !S_ISLNK(link.st_mode) ||
        link.st_uid == ::geteuid())
        return {};
    return QStringLiteral(
               "%1 is not used: it is a symbolic link made by the account %2; if it is meant to be "
               "there, mend it as root with: chown -h %3 '%1'")
        .arg(path, accountName(link.st_uid), accountName(::geteuid()));
}

namespace {

// What untrustedFileProblem finds past the folders, for a file whose status is `info`.
QString fileProblem(const struct stat& info, const QString& path, bool privateOnly)
{
    // The link is looked at first because `info` may describe its target, whose owner and mode can
    // be fine while the link belongs to someone else.
    if (QString problem = foreignLinkProblem(path); !problem.isEmpty())
        return problem;
    return trustProblem(info, path, privateOnly);
}

} // namespace

// Owner and mode come from the open descriptor, so they describe the file the caller holds even if
// the path has since been given to another one. The folder and link checks still go by the path.
QString untrustedFileProblem(int fd, const QString& path, bool privateOnly)
{
    if (QString problem = unsafeFolderProblem(path); !problem.isEmpty())
        return problem;
    struct stat info = {};
    // An open descriptor that cannot be examined counts as a problem, in contrast to the overload
    // below, where a failing stat does not.
    if (::fstat(fd, &info) != 0)
        return QStringLiteral("%1 cannot be examined: %2")
            .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return fileProblem(info, path, privateOnly);
}

QString untrustedFileProblem(const QString& path, bool privateOnly)
{
    if (QString problem = unsafeFolderProblem(path); !problem.isEmpty())
        return problem;
    struct stat info = {};
    // A file that cannot be found has no problem of its own once its folders have passed, so an
    // empty answer does not show that the file exists.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return fileProblem(info, path, privateOnly);
}

QString readableByOthersWarning(const QString& path)
{
    struct stat info = {};
    // Any read bit for group or others is enough: 0640 and 0604 give the warning, 0600 does not. A
    // file that cannot be examined gives none.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 || (info.st_mode & (S_IRGRP | S_IROTH)) == 0)
        return {};
    return QStringLiteral("%1 holds the practice's password hashes and can be read by other accounts (mode "
                          "%2); mend it with: chmod 600 '%1'")
        .arg(path, octal(info.st_mode));
}

bool IniFile::load(const QString& path)
{
    // The old contents go first, so after a failed load the object holds no lines and only
    // m_loadResult and m_loadProblem tell what happened.
    m_lines.clear();
    m_byteOrderMark = false;
    m_crlf = false;
    m_loadProblem.clear();
    const auto failed = [this](LoadResult result, const QString& problem) {
        m_loadResult = result;
        m_loadProblem = problem;
        return false;
    };
    if (path.isEmpty())
        return failed(LoadResult::Missing, {});
    // First the folders: where another account may move files, even a missing file may be its doing.
    if (const QString problem = unsafeFolderProblem(path); !problem.isEmpty())
        return failed(LoadResult::Untrusted, problem);
    // Opened without blocking and examined once open: a FIFO or a device in the file's place is refused at
    // once, and what is checked is what is read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Missing carries no problem text, which sets an absent file apart from one that exists
        // but cannot be opened.
        if (errno == ENOENT)
            return failed(LoadResult::Missing, {});
        return failed(
            LoadResult::Unreadable,
            QStringLiteral("%1 cannot be read: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    }
    QFile f;
    // AutoCloseHandle gives the descriptor to `f`, so the later returns need not close it; only
    // when this open fails is it closed by hand.
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return failed(LoadResult::Unreadable, QStringLiteral("%1 cannot be read").arg(path));
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return failed(
            LoadResult::NotAFile,
            QStringLiteral("%1 is not a regular file (a FIFO, a device or a folder) and is not read")
                .arg(path));
    // The folders were looked at before the open; what is left is the file itself, as opened.
    if (const QString problem = fileProblem(info, path, false); !problem.isEmpty())
        return failed(LoadResult::Untrusted, problem);
    // One byte more than allowed tells a file at the limit from one above it, whatever size() said.
    const QByteArray all = f.read(kMaxSettingsFileBytes + 1);
    if (all.size() > kMaxSettingsFileBytes)
        return failed(LoadResult::TooLarge,
                      QStringLiteral("%1 is larger than %2 KB").arg(path).arg(kMaxSettingsFileBytes / 1024));
    parse(all);
    m_loadResult = LoadResult::Loaded;
    return true;
}

// Each line keeps its raw bytes next to the parsed name and value, so comments, blank lines and
// odd spacing come back unchanged from bytes().
void IniFile::parse(const QByteArray& bytes)
{
    m_lines.clear();
    constexpr QByteArrayView kByteOrderMark = "\xEF\xBB\xBF";
    // The mark is cut off before the lines are split; otherwise a "[" at the start of the first
    // line would not be recognised.
    m_byteOrderMark = bytes.startsWith(kByteOrderMark);
    const QByteArrayView all = QByteArrayView(bytes).sliced(m_byteOrderMark ? kByteOrderMark.size() : 0);
    m_crlf = false;
    bool firstEnd = true;
    qsizetype from = 0;
    while (from < all.size()) {
        const qsizetype newline = all.indexOf('\n', from);
        Line line;
        // False only for a last line without a newline: "a=1\nb=2" gives two lines, the second not
        // ended. A final newline does not create an extra empty line.
        line.ended = newline >= 0;
        line.raw = all.sliced(from, (line.ended ? newline : all.size()) - from).toByteArray();
        from = line.ended ? newline + 1 : all.size();
        if (line.ended && firstEnd) {
            // The first line end decides the style of lines added later. The '\r' itself stays in
            // the raw text, so files with mixed line ends keep them.
            m_crlf = line.raw.endsWith('\r');
            firstEnd = false;
        }
        const QByteArray t = line.raw.trimmed();
        if (t.startsWith('[') && t.indexOf(']') > 0) {
            line.kind = Line::Section;
            // The name stops at the first "]", so "[Tax] old" is the section "Tax".
            line.name = t.mid(1, t.indexOf(']') - 1).trimmed();
        } else if (const qsizetype eq = t.indexOf('='); eq > 0 && !t.startsWith(';') && !t.startsWith('#')) {
            // The first "=" splits the line: "k=a=b" has the value "a=b", and "=b" is no entry
            // because its name would be empty.
            line.kind = Line::Entry;
            line.name = t.left(eq).trimmed();
            line.value = unquoted(t.mid(eq + 1));
        }
        m_lines.append(std::move(line));
    }
}

// The inverse of parse. A '\r' is already part of `raw`, so only the '\n' has to be added, and
// none after a last line that had none.
QByteArray IniFile::bytes() const
{
    QByteArray out;
    if (m_byteOrderMark)
        out += "\xEF\xBB\xBF";
    for (const Line& line : m_lines) {
        out += line.raw;
        if (line.ended)
            out += '\n';
    }
    return out;
}

bool IniFile::save(const QString& path, QFileDevice::Permissions permissions) const
{
    if (path.isEmpty())
        return false;
    if (!makePrivateFolder(QFileInfo(path).absolutePath()))
        return false;
    // QSaveFile writes to a temporary file and puts it in place of the old one only at commit, so
    // a failure before that leaves the old file as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // Set before the write, so the permissions are applied ahead of the contents.
    f.setPermissions(permissions);
    const QByteArray out = bytes();
    // Returning without commit discards the temporary file.
    if (f.write(out) != out.size())
        return false;
    return f.commit();
}

IniFile::Line IniFile::newLine(Line::Kind kind, const QByteArray& text) const
{
    Line line;
    line.kind = kind;
    // bytes() adds only the '\n', so in a CRLF file the '\r' has to be part of the raw text. Name
    // and value are left to the caller.
    line.raw = m_crlf ? text + '\r' : text;
    return line;
}

void IniFile::insertLine(qsizetype at, Line line)
{
    // A last line without its line end gets one before anything follows it.
    if (at > 0 && !m_lines[at - 1].ended) {
        // Without this, adding "b=2" after an unended "a=1" would write "a=1b=2".
        m_lines[at - 1].ended = true;
        if (m_crlf)
            m_lines[at - 1].raw += '\r';
    }
    m_lines.insert(at, std::move(line));
}

// The first header of that name wins; the lookups built on this do not see a later section with
// the same name.
qsizetype IniFile::findSection(const QByteArray& section) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == Line::Section && sameName(m_lines[i].name, section))
            return i;
    }
    return -1;
}

// The end is exclusive: the index of the next header, or the line count for the last section. An
// empty section gives header + 1.
qsizetype IniFile::sectionEnd(qsizetype header) const
{
    qsizetype i = header + 1;
    while (i < m_lines.size() && m_lines[i].kind != Line::Section)
        ++i;
    return i;
}

qsizetype IniFile::findKey(const QByteArray& section, const QByteArray& key) const
{
    const qsizetype header = findSection(section);
    if (header < 0)
        return -1;
    const qsizetype end = sectionEnd(header);
    // Of repeated keys in the section, the first is the one found.
    for (qsizetype i = header + 1; i < end; ++i) {
        if (m_lines[i].kind == Line::Entry && sameName(m_lines[i].name, key))
            return i;
    }
    return -1;
}

// An entry "k=" gives an empty value, while nullopt means that the section or the key is absent.
std::optional<QByteArray> IniFile::value(const QByteArray& section, const QByteArray& key) const
{
    const qsizetype i = findKey(section, key);
    if (i < 0)
        return std::nullopt;
    return m_lines[i].value;
}

void IniFile::setValue(const QByteArray& section, const QByteArray& key, const QByteArray& value)
{
    QByteArray oneLine = value;
    // A line break inside a value would start a new line in the file and could be read back as
    // another entry or section, so it becomes a blank.
    oneLine.replace('\r', ' ').replace('\n', ' ');
    // Quoted when reading would otherwise change it: blanks at an end are not part of a bare value,
    // and a bare value in quotes loses them.
    const bool quote = oneLine != oneLine.trimmed() ||
                       (oneLine.size() >= 2 && oneLine.front() == '"' && oneLine.back() == '"');
    // The outer pair is the one unquoted() removes: the value "x", its quotes included, is stored
    // as ""x"" and read back as "x" with its quotes.
    const QByteArray stored = quote ? '"' + oneLine + '"' : oneLine;
    if (const qsizetype i = findKey(section, key); i >= 0) {
        Line& line = m_lines[i];
        const QByteArray t = line.raw.trimmed();
        // The key keeps the spelling it has in the file, whatever case the caller used;
        // indentation and blanks around "=" are dropped.
        const QByteArray keyText = t.left(t.indexOf('=')).trimmed();
        // An existing line keeps its own line end, which may differ from the style in m_crlf.
        const bool cr = line.raw.endsWith('\r');
        line.raw = keyText + '=' + stored + (cr ? "\r" : "");
        line.value = oneLine;
        return;
    }
    Line entry = newLine(Line::Entry, key.trimmed() + '=' + stored);
    // Name and value are set to what parse would read from the raw text, so lookups agree before
    // and after a save.
    entry.name = key.trimmed();
    entry.value = oneLine;
    qsizetype header = findSection(section);
    if (header < 0) {
        Line head = newLine(Line::Section, '[' + section.trimmed() + ']');
        head.name = section.trimmed();
        // The header must go in before the entry, as both are appended at the end of the file.
        insertLine(m_lines.size(), std::move(head));
        insertLine(m_lines.size(), std::move(entry));
        return;
    }
    // After the section's last entry, so blank lines between sections stay where they are.
    qsizetype at = sectionEnd(header);
    // Only blank lines are stepped over; a comment at the end of the section stays above the new
    // entry. The bound keeps the entry below its header.
    while (at > header + 1 && m_lines[at - 1].kind == Line::Other && m_lines[at - 1].raw.trimmed().isEmpty())
        --at;
    insertLine(at, std::move(entry));
}

bool IniFile::removeKey(const QByteArray& section, const QByteArray& key)
{
    const qsizetype i = findKey(section, key);
    if (i < 0)
        return false;
    m_lines.removeAt(i);
    return true;
}

bool IniFile::removeSection(const QByteArray& section)
{
    const qsizetype header = findSection(section);
    if (header < 0)
        return false;
    // Takes the header and everything up to the next one, comments and blank lines included, for
    // the first section of that name only.
    m_lines.remove(header, sectionEnd(header) - header);
    return true;
}

qsizetype IniFile::removeSections(const std::function<bool(const QByteArray& section)>& drop)
{
    qsizetype removed = 0;
    bool dropping = false; // lines before the first section belong to none and stay
    QList<Line> kept;
    kept.reserve(m_lines.size());
    for (Line& line : m_lines) {
        if (line.kind == Line::Section) {
            // Asked once for each header, repeated names included; the answer holds for all lines
            // up to the next header. Lines already kept have been moved out of m_lines, so `drop`
            // must not look into this object.
            dropping = drop(line.name);
            removed += dropping ? 1 : 0;
        }
        if (!dropping)
            kept.append(std::move(line));
    }
    m_lines = std::move(kept);
    // Counts sections, not lines.
    return removed;
}

// Names come in file order as spelled there, and a repeated section is listed each time.
QList<QByteArray> IniFile::sections() const
{
    QList<QByteArray> out;
    for (const Line& line : m_lines) {
        if (line.kind == Line::Section)
            out.append(line.name);
    }
    return out;
}

QList<QByteArray> IniFile::keys(const QByteArray& section) const
{
    QList<QByteArray> out;
    const qsizetype header = findSection(section);
    // A missing section and one without entries both give an empty list.
    if (header < 0)
        return out;
    const qsizetype end = sectionEnd(header);
    for (qsizetype i = header + 1; i < end; ++i) {
        if (m_lines[i].kind == Line::Entry)
            out.append(m_lines[i].name);
    }
    return out;
}

void IniFile::forEachValue(const std::function<void(const QByteArray& section, const QByteArray& key,
                                                    const QByteArray& value)>& visit) const
{
    QSet<QByteArray> seen; // in lower case, as names match without regard to ASCII case
    bool visible = false;  // entries before the first section belong to none
    QByteArray section;
    for (const Line& line : m_lines) {
        if (line.kind == Line::Section) {
            section = line.name;
            const QByteArray folded = section.toLower();
            // Only the first section of a name is shown, just as findSection sees it: with [A],
            // [B] and [a], the entries under [a] are skipped.
            visible = !seen.contains(folded);
            seen.insert(folded);
        } else if (line.kind == Line::Entry && visible) {
            // A key repeated within the section is visited each time, whereas value() returns only
            // its first entry.
            visit(section, line.name, line.value);
        }
    }
}

} // namespace plr
