// INI files: parsing, lookups and atomic rewrites.
#include "ini.h"

#include "drafts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>

namespace plr {
namespace {

bool sameName(const QByteArray& a, const QByteArray& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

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
    const QString env = qEnvironmentVariable("PELLARA_HOME");
    if (!env.isEmpty())
        return QDir::cleanPath(env);
    return QDir::homePath() + QStringLiteral("/.local/share/pellara");
}

bool makePrivateFolder(const QString& path)
{
    return platform::makeOwnerOnlyFolder(path);
}

QString settingsFilePath(const char* settingsName)
{
    QByteArray name = settingsName ? QByteArray(settingsName) : QByteArray();
    if (name.isEmpty())
        name = "PELLARA";
    if (name.size() > 4 && name.right(4).compare(".INI", Qt::CaseInsensitive) == 0)
        name.chop(4);
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9_]{1,32}$"));
    if (!valid.match(QString::fromLatin1(name)).hasMatch())
        return {};
    return homeFolder() + QLatin1Char('/') + QString::fromLatin1(name.toUpper()) + QStringLiteral(".INI");
}

bool IniFile::load(const QString& path)
{
    m_lines.clear();
    m_byteOrderMark = false;
    m_crlf = false;
    QFile f(path);
    if (path.isEmpty() || !f.exists()) {
        m_loadResult = LoadResult::Missing;
        return false;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        m_loadResult = LoadResult::Unreadable;
        return false;
    }
    // One byte more than allowed tells a file at the limit from one above it, whatever size() said.
    const QByteArray all = f.read(kMaxSettingsFileBytes + 1);
    if (all.size() > kMaxSettingsFileBytes) {
        m_loadResult = LoadResult::TooLarge;
        return false;
    }
    parse(all);
    m_loadResult = LoadResult::Loaded;
    return true;
}

void IniFile::parse(const QByteArray& bytes)
{
    m_lines.clear();
    constexpr QByteArrayView kByteOrderMark = "\xEF\xBB\xBF";
    m_byteOrderMark = bytes.startsWith(kByteOrderMark);
    const QByteArrayView all = QByteArrayView(bytes).sliced(m_byteOrderMark ? kByteOrderMark.size() : 0);
    m_crlf = false;
    bool firstEnd = true;
    qsizetype from = 0;
    while (from < all.size()) {
        const qsizetype newline = all.indexOf('\n', from);
        Line line;
        line.ended = newline >= 0;
        line.raw = all.sliced(from, (line.ended ? newline : all.size()) - from).toByteArray();
        from = line.ended ? newline + 1 : all.size();
        if (line.ended && firstEnd) {
            m_crlf = line.raw.endsWith('\r');
            firstEnd = false;
        }
        const QByteArray t = line.raw.trimmed();
        if (t.startsWith('[') && t.indexOf(']') > 0) {
            line.kind = Line::Section;
            line.name = t.mid(1, t.indexOf(']') - 1).trimmed();
        } else if (const qsizetype eq = t.indexOf('='); eq > 0 && !t.startsWith(';') && !t.startsWith('#')) {
            line.kind = Line::Entry;
            line.name = t.left(eq).trimmed();
            line.value = unquoted(t.mid(eq + 1));
        }
        m_lines.append(std::move(line));
    }
}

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
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.setPermissions(permissions);
    const QByteArray out = bytes();
    if (f.write(out) != out.size())
        return false;
    return f.commit();
}

IniFile::Line IniFile::newLine(Line::Kind kind, const QByteArray& text) const
{
    Line line;
    line.kind = kind;
    line.raw = m_crlf ? text + '\r' : text;
    return line;
}

void IniFile::insertLine(qsizetype at, Line line)
{
    // A last line without its line end gets one before anything follows it.
    if (at > 0 && !m_lines[at - 1].ended) {
        m_lines[at - 1].ended = true;
        if (m_crlf)
            m_lines[at - 1].raw += '\r';
    }
    m_lines.insert(at, std::move(line));
}

qsizetype IniFile::findSection(const QByteArray& section) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == Line::Section && sameName(m_lines[i].name, section))
            return i;
    }
    return -1;
}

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
    for (qsizetype i = header + 1; i < end; ++i) {
        if (m_lines[i].kind == Line::Entry && sameName(m_lines[i].name, key))
            return i;
    }
    return -1;
}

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
    oneLine.replace('\r', ' ').replace('\n', ' ');
    // Quoted when reading would otherwise change it: blanks at an end are not part of a bare value,
    // and a bare value in quotes loses them.
    const bool quote = oneLine != oneLine.trimmed() ||
                       (oneLine.size() >= 2 && oneLine.front() == '"' && oneLine.back() == '"');
    const QByteArray stored = quote ? '"' + oneLine + '"' : oneLine;
    if (const qsizetype i = findKey(section, key); i >= 0) {
        Line& line = m_lines[i];
        const QByteArray t = line.raw.trimmed();
        const QByteArray keyText = t.left(t.indexOf('=')).trimmed();
        const bool cr = line.raw.endsWith('\r');
        line.raw = keyText + '=' + stored + (cr ? "\r" : "");
        line.value = oneLine;
        return;
    }
    Line entry = newLine(Line::Entry, key.trimmed() + '=' + stored);
    entry.name = key.trimmed();
    entry.value = oneLine;
    qsizetype header = findSection(section);
    if (header < 0) {
        Line head = newLine(Line::Section, '[' + section.trimmed() + ']');
        head.name = section.trimmed();
        insertLine(m_lines.size(), std::move(head));
        insertLine(m_lines.size(), std::move(entry));
        return;
    }
    // After the section's last entry, so blank lines between sections stay where they are.
    qsizetype at = sectionEnd(header);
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
    m_lines.remove(header, sectionEnd(header) - header);
    return true;
}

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
    QList<QByteArray> seen;
    bool visible = false; // entries before the first section belong to none
    QByteArray section;
    for (const Line& line : m_lines) {
        if (line.kind == Line::Section) {
            section = line.name;
            visible = std::none_of(seen.cbegin(), seen.cend(),
                                   [&](const QByteArray& s) { return sameName(s, section); });
            seen.append(section);
        } else if (line.kind == Line::Entry && visible) {
            visit(section, line.name, line.value);
        }
    }
}

} // namespace plr
