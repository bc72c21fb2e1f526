// INI files: parsing, lookups and atomic rewrites.
#include "ini.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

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
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = f.readAll();
    for (QByteArray raw : all.split('\n')) {
        if (raw.endsWith('\r'))
            raw.chop(1);
        Line line;
        const QByteArray t = raw.trimmed();
        if (t.startsWith('[') && t.indexOf(']') > 0) {
            line.kind = Line::Section;
            line.name = t.mid(1, t.indexOf(']') - 1).trimmed();
        } else if (const qsizetype eq = t.indexOf('='); eq > 0 && !t.startsWith(';') && !t.startsWith('#')) {
            line.kind = Line::Entry;
            line.name = t.left(eq).trimmed();
            line.value = unquoted(t.mid(eq + 1));
        } else {
            line.raw = raw;
        }
        m_lines.append(line);
    }
    // The split leaves one empty line after a final line break; it is not part of the file.
    if (!m_lines.isEmpty() && m_lines.back().kind == Line::Other && m_lines.back().raw.isEmpty())
        m_lines.removeLast();
    return true;
}

bool IniFile::save(const QString& path, QFileDevice::Permissions permissions) const
{
    if (path.isEmpty())
        return false;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.setPermissions(permissions);
    QByteArray out;
    for (const Line& line : m_lines) {
        switch (line.kind) {
        case Line::Section:
            out += '[' + line.name + "]\n";
            break;
        case Line::Entry:
            out += line.name + '=' + line.value + '\n';
            break;
        case Line::Other:
            out += line.raw + '\n';
            break;
        }
    }
    if (f.write(out) != out.size())
        return false;
    return f.commit();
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
    if (const qsizetype i = findKey(section, key); i >= 0) {
        m_lines[i].value = oneLine;
        return;
    }
    Line entry;
    entry.kind = Line::Entry;
    entry.name = key.trimmed();
    entry.value = oneLine;
    qsizetype header = findSection(section);
    if (header < 0) {
        Line head;
        head.kind = Line::Section;
        head.name = section.trimmed();
        m_lines.append(head);
        m_lines.append(entry);
        return;
    }
    // After the section's last entry, so blank lines between sections stay where they are.
    qsizetype at = sectionEnd(header);
    while (at > header + 1 && m_lines[at - 1].kind == Line::Other && m_lines[at - 1].raw.trimmed().isEmpty())
        --at;
    m_lines.insert(at, entry);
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

} // namespace plr
