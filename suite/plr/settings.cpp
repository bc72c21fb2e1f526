// The suite's settings and the emulated registry, read and written through INI files in the home folder.
#include "datapath.h"
#include "ini.h"
#include "plr.h"

#include "messagebox.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QHash>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include <sys/stat.h>

namespace {

// Copies at most size - 1 bytes and terminates; returns the bytes copied.
int32_t copyOut(const QByteArray& text, char* buffer, int32_t size)
{
    if (!buffer || size <= 0)
        return 0;
    const auto n = static_cast<int32_t>(std::min<qsizetype>(text.size(), size - 1));
    std::memcpy(buffer, text.constData(), static_cast<std::size_t>(n));
    buffer[n] = '\0';
    return n;
}

// What identifies one state of a settings file on disk: a rewrite changes the size, the
// modification time or (an atomic replace) the file itself.
struct FileStamp
{
    bool exists = false;
    qint64 size = 0;
    qint64 modifiedNs = 0;
    quint64 inode = 0;
    // Who may change it: a file that another account takes over or others may now write is read again
    // (and refused).
    quint32 mode = 0;
    quint32 owner = 0;
    bool operator==(const FileStamp&) const = default;
};

// File times tick coarsely (a scheduler tick locally, up to two seconds on some network shares).
constexpr qint64 kSettleNs = 2'000'000'000;

FileStamp stampOf(const QString& path)
{
    FileStamp stamp;
    struct stat info = {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return stamp;
    stamp.exists = true;
    stamp.size = static_cast<qint64>(info.st_size);
#if defined(Q_OS_DARWIN)
    const timespec modified = info.st_mtimespec;
#else
    const timespec modified = info.st_mtim;
#endif
    stamp.modifiedNs = static_cast<qint64>(modified.tv_sec) * 1'000'000'000 + modified.tv_nsec;
    stamp.inode = static_cast<quint64>(info.st_ino);
    stamp.mode = static_cast<quint32>(info.st_mode);
    stamp.owner = static_cast<quint32>(info.st_uid);
    return stamp;
}

// One parse of a settings file, with an index for lookups: "section\nkey" in lower case to the value
// of the first such key, as IniFile::value() finds it.
struct ParsedFile
{
    plr::IniFile ini;
    QHash<QByteArray, QByteArray> values;

    static QByteArray indexKey(QByteArrayView section, QByteArrayView key)
    {
        QByteArray k;
        k.reserve(section.size() + key.size() + 1);
        k.append(section).append('\n').append(key);
        return k.toLower();
    }

    void index()
    {
        values.clear();
        ini.forEachValue([this](const QByteArray& section, const QByteArray& key, const QByteArray& value) {
            // The first of a repeated key counts, as for IniFile::value().
            const QByteArray k = indexKey(section, key);
            if (!values.contains(k))
                values.insert(k, value);
        });
    }
};

// Parsed copies of the settings files, keyed by path, refreshed when the file's stamp changes. Reads
// cost a stat and a lookup instead of reading and parsing the whole file.
struct ParsedCache
{
    struct Entry
    {
        FileStamp stamp;
        // The file's time lay clearly before the parse: a later change gets a later time. A file
        // changed within the clock's granularity of the parse may change again with the same stamp,
        // so it is parsed again at every read until it has settled.
        bool settled = false;
        std::shared_ptr<const ParsedFile> parsed = std::make_shared<ParsedFile>();
        // The file was refused (too large, not a file, not to be trusted) and the user has been told.
        bool refusalReported = false;
    };
    std::mutex mutex;
    std::map<QString, Entry> byPath;
};

ParsedCache& parsedCache()
{
    static ParsedCache cache;
    return cache;
}

// What to tell the user about a settings file that was refused; empty when it was not.
QString refusalText(const plr::IniFile& ini, const QString& path)
{
    switch (ini.lastLoadResult()) {
    case plr::IniFile::LoadResult::TooLarge:
        return QStringLiteral(
                   "The settings file %1 is larger than %2 KB and is not used: every setting takes its "
                   "default. Restore the file from a backup or remove it.")
            .arg(path)
            .arg(plr::kMaxSettingsFileBytes / 1024);
    case plr::IniFile::LoadResult::NotAFile:
        return QStringLiteral(
                   "The settings file %1 is not a regular file (a FIFO, a device or a folder) and is "
                   "not read: every setting takes its default. Put a settings file in its place or "
                   "remove it.")
            .arg(path);
    case plr::IniFile::LoadResult::Untrusted:
        return QStringLiteral("The settings file %1\nUntil then every setting takes its default.")
            .arg(ini.lastLoadProblem());
    default:
        return {};
    }
}

// Tells the user once per file and process that it is not used, and why.
void reportRefusal(const QString& text)
{
    qWarning("%s", qPrintable(text));
    // Only a program with windows can show a box; the tools have said it on standard error.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        platform::errorBox(nullptr, text);
}

// The file as parsed now (an empty file when it is missing, unreadable or too large).
std::shared_ptr<const ParsedFile> parsedFile(const QString& path)
{
    const FileStamp stamp = stampOf(path);
    ParsedCache& cache = parsedCache();
    QString refusal;
    std::shared_ptr<const ParsedFile> parsed;
    {
        std::lock_guard lock(cache.mutex);
        ParsedCache::Entry& entry = cache.byPath[path];
        if (!(entry.stamp == stamp) || !stamp.exists || !entry.settled) {
            const qint64 parsedAt = QDateTime::currentMSecsSinceEpoch() * 1'000'000;
            auto fresh = std::make_shared<ParsedFile>();
            fresh->ini.load(path);
            fresh->index();
            // A file that changed while it was read is read again next time.
            entry.stamp = stampOf(path) == stamp ? stamp : FileStamp{};
            entry.settled = entry.stamp.exists && parsedAt - stamp.modifiedNs > kSettleNs;
            if (!entry.refusalReported) {
                refusal = refusalText(fresh->ini, path);
                entry.refusalReported = !refusal.isEmpty();
            }
            entry.parsed = std::move(fresh);
        }
        parsed = entry.parsed;
    }
    // Outside the lock: the box runs an event loop, in which other settings may be read.
    if (!refusal.isEmpty())
        reportRefusal(refusal);
    return parsed;
}

std::optional<QByteArray> lookUp(const QString& path, const char* section, const char* key)
{
    if (!section || !key)
        return std::nullopt;
    const auto parsed = parsedFile(path);
    const auto found = parsed->values.constFind(ParsedFile::indexKey(section, key));
    if (found == parsed->values.constEnd())
        return std::nullopt;
    return *found;
}

// The path of a settings name, remembered for the home folder it was made for.
QString cachedSettingsPath(const char* settingsName)
{
    struct Remembered
    {
        std::mutex mutex;
        QByteArray home;
        std::map<QByteArray, QString> byName;
    };
    static Remembered remembered;
    const char* home = std::getenv("PELLARA_HOME");
    const QByteArray name(settingsName ? settingsName : "");
    std::lock_guard lock(remembered.mutex);
    if (remembered.home != QByteArrayView(home ? home : "")) {
        remembered.home = home ? home : "";
        remembered.byName.clear();
    }
    const auto found = remembered.byName.find(name);
    if (found != remembered.byName.end())
        return found->second;
    return remembered.byName[name] = plr::settingsFilePath(settingsName);
}

std::optional<QByteArray> readValue(const char* settingsName, const char* section, const char* key)
{
    return lookUp(cachedSettingsPath(settingsName), section, key);
}

// Rewrites one key of a settings file. A file that is too large or unreadable is not replaced: its
// other lines would be lost.
bool writeKey(const QString& path, const char* section, const char* key, const QByteArray& value)
{
    if (!section || !key || !*section || !*key || path.isEmpty())
        return false;
    plr::IniFile ini;
    if (!ini.load(path) && ini.lastLoadResult() != plr::IniFile::LoadResult::Missing)
        return false;
    ini.setValue(section, key, value);
    return ini.save(path);
}

bool writeValue(const char* settingsName, const char* section, const char* key, const QByteArray& value)
{
    return writeKey(plr::settingsFilePath(settingsName), section, key, value);
}

int32_t readString(const char* settingsName, const char* section, const char* key, const char* defaultValue,
                   char* buffer, int32_t size)
{
    const auto v = readValue(settingsName, section, key);
    return copyOut(v ? *v : QByteArray(defaultValue ? defaultValue : ""), buffer, size);
}

// The leading integer of a value: blanks, an optional sign and digits; nothing else counts.
std::optional<int32_t> leadingInteger(const QByteArray& text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long long value = 0;
    bool any = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        any = true;
        value = std::min<long long>(value * 10 + (text[i] - '0'), 1LL << 32);
    }
    if (!any)
        return std::nullopt;
    value = negative ? -value : value;
    return static_cast<int32_t>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

int32_t readInt(const char* settingsName, const char* section, const char* key, int32_t defaultValue)
{
    const auto v = readValue(settingsName, section, key);
    if (!v)
        return defaultValue;
    return leadingInteger(*v).value_or(defaultValue);
}

QString registryPath()
{
    return plr::homeFolder() + QStringLiteral("/REGISTRY.INI");
}

} // namespace

QByteArray plr::dataPathSetting()
{
    const auto v = readValue(nullptr, "GENERAL", "DataPath");
    return v && !v->isEmpty() ? *v : (plr::homeFolder() + QStringLiteral("/data")).toLocal8Bit();
}

extern "C" {

int32_t PLR_GetDataPath(char* buffer, int32_t size)
{
    return copyOut(plr::dataPathSetting(), buffer, size);
}

int32_t PLR_GetSettingInt(const char* section, const char* key, int32_t defaultValue)
{
    return readInt(nullptr, section, key, defaultValue);
}

int32_t PLR_GetSettingString(const char* section, const char* key, const char* defaultValue, char* buffer,
                             int32_t size, const char* settingsName)
{
    return readString(settingsName, section, key, defaultValue, buffer, size);
}

int32_t PLR_ReadSettingString(const char* section, const char* key, const char* defaultValue, char* buffer,
                              int32_t size)
{
    return readString(nullptr, section, key, defaultValue, buffer, size);
}

int32_t PLR_GetPrivateInfString(const char* section, const char* key, const char* defaultValue, char* buffer,
                                int32_t size)
{
    return readString(nullptr, section, key, defaultValue, buffer, size);
}

int32_t PLR_WritePrivateInfString(const char* section, const char* key, const char* text)
{
    return writeValue(nullptr, section, key, QByteArray(text ? text : "")) ? 1 : 0;
}

int32_t PLR_GetPrivateProfileInt(const char* section, const char* key, int32_t defaultValue,
                                 const char* settingsName)
{
    return readInt(settingsName, section, key, defaultValue);
}

int32_t PLR_WritePrivateProfileInt(const char* section, const char* key, int32_t value,
                                   const char* settingsName)
{
    return writeValue(settingsName, section, key, QByteArray::number(value)) ? 1 : 0;
}

int32_t PLR_RegReadString(const char* keyPath, const char* valueName, char* buffer, int32_t size)
{
    if (!keyPath || !valueName) {
        copyOut({}, buffer, size);
        return 0;
    }
    const auto v = lookUp(registryPath(), keyPath, valueName);
    return copyOut(v.value_or(QByteArray()), buffer, size);
}

int32_t PLR_RegWriteString(const char* keyPath, const char* valueName, const char* text)
{
    if (!keyPath || !valueName || !*keyPath || !*valueName)
        return 0;
    return writeKey(registryPath(), keyPath, valueName, QByteArray(text ? text : "")) ? 1 : 0;
}

} // extern "C"
