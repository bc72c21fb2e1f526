// The suite's settings and the emulated registry, read and written through INI files in the home folder.
#include "ini.h"
#include "plr.h"

#include <algorithm>
#include <climits>
#include <cstring>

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

std::optional<QByteArray> readValue(const char* settingsName, const char* section, const char* key)
{
    if (!section || !key)
        return std::nullopt;
    plr::IniFile ini;
    ini.load(plr::settingsFilePath(settingsName));
    return ini.value(section, key);
}

bool writeValue(const char* settingsName, const char* section, const char* key, const QByteArray& value)
{
    const QString path = plr::settingsFilePath(settingsName);
    if (!section || !key || !*section || !*key || path.isEmpty())
        return false;
    plr::IniFile ini;
    ini.load(path);
    ini.setValue(section, key, value);
    return ini.save(path);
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

extern "C" {

int32_t PLR_GetDataPath(char* buffer, int32_t size)
{
    const auto v = readValue(nullptr, "GENERAL", "DataPath");
    const QByteArray path =
        v && !v->isEmpty() ? *v : (plr::homeFolder() + QStringLiteral("/data")).toLocal8Bit();
    return copyOut(path, buffer, size);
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
    plr::IniFile ini;
    ini.load(registryPath());
    const auto v = ini.value(keyPath, valueName);
    return copyOut(v.value_or(QByteArray()), buffer, size);
}

int32_t PLR_RegWriteString(const char* keyPath, const char* valueName, const char* text)
{
    if (!keyPath || !valueName || !*keyPath || !*valueName)
        return 0;
    plr::IniFile ini;
    ini.load(registryPath());
    ini.setValue(keyPath, valueName, QByteArray(text ? text : ""));
    return ini.save(registryPath()) ? 1 : 0;
}

} // extern "C"
