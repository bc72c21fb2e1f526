// Settings files in the suite's INI format: sections of key=value lines, read and rewritten in place.
#pragma once

#include "plr_export.h"

#include <QByteArray>
#include <QFileDevice>
#include <QList>
#include <QString>

#include <optional>

namespace plr {

// The suite's home folder: $PELLARA_HOME, else ~/.local/share/pellara. Read at every call.
PLR_EXPORT QString homeFolder();

// The file behind a settings name: "<home>/<NAME>.INI" ("PELLARA" for a null or empty name; a
// trailing ".INI" in the name is accepted). An empty string for a name that is not 1-32 letters,
// digits or underscores, so a name can never reach outside the home folder.
PLR_EXPORT QString settingsFilePath(const char* settingsName);

// One INI file in memory. Sections and keys match without regard to ASCII case; values are raw
// bytes (the suite writes Windows-1252). Comments, blank lines and the order of entries survive a
// rewrite. Blanks around keys and values are not part of them, and a value in double quotes loses
// the quotes.
class PLR_EXPORT IniFile
{
public:
    // Reads the file. False (and an empty file in memory) when it is missing or unreadable.
    bool load(const QString& path);
    // Writes the file atomically (a reader never sees half a file); false on any failure.
    bool save(const QString& path,
              QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ReadGroup | QFileDevice::ReadOther) const;

    std::optional<QByteArray> value(const QByteArray& section, const QByteArray& key) const;
    // Replaces the value of the first matching key, or adds the key at the end of its section
    // (adding the section at the end of the file when there is none). Line breaks in the value are
    // replaced by blanks, since a value is one line.
    void setValue(const QByteArray& section, const QByteArray& key, const QByteArray& value);
    // True when something was removed.
    bool removeKey(const QByteArray& section, const QByteArray& key);
    bool removeSection(const QByteArray& section);

    QList<QByteArray> sections() const;
    QList<QByteArray> keys(const QByteArray& section) const;

private:
    struct Line
    {
        enum Kind { Other, Section, Entry } kind = Other;
        QByteArray raw;   // Other: the line as read
        QByteArray name;  // Section: its name; Entry: the key
        QByteArray value; // Entry: the value
    };
    // Index of the section header, or -1.
    qsizetype findSection(const QByteArray& section) const;
    // Index one past the last line of the section that starts at `header`.
    qsizetype sectionEnd(qsizetype header) const;
    qsizetype findKey(const QByteArray& section, const QByteArray& key) const;

    QList<Line> m_lines;
};

} // namespace plr
