// Settings files in the suite's INI format: sections of key=value lines, read and rewritten in place.
#pragma once

#include "plr_export.h"

#include <QByteArray>
#include <QFileDevice>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace plr {

// The suite's home folder: $PELLARA_HOME, else ~/.local/share/pellara. Read at every call.
PLR_EXPORT QString homeFolder();

// Makes the folder and each missing folder above it for the owner only (0700), whatever the umask; a
// folder that exists is left as it is. False when a folder cannot be made or the path is not a folder.
PLR_EXPORT bool makePrivateFolder(const QString& path);

// The file behind a settings name: "<home>/<NAME>.INI" ("PELLARA" for a null or empty name; a
// trailing ".INI" in the name is accepted). An empty string for a name that is not 1-32 letters,
// digits or underscores, so a name can never reach outside the home folder.
PLR_EXPORT QString settingsFilePath(const char* settingsName);

// Settings files above this size are refused (read as empty, never rewritten): a file this large is
// damaged or not a settings file, and parsing it at every start would stall the program.
inline constexpr qint64 kMaxSettingsFileBytes = 1024 * 1024;

// Why the place of a file of the suite home lets another account move, replace or remove the file (and so
// put back an older one, or take it away): a folder from the file's own up to the root, as named and as it
// resolves, that belongs to an account other than this one and root, or that its group or other accounts
// may write without the sticky bit; or a symbolic link on the way that another account made. The text
// names the file, the folder, its owner and mode and the chmod that mends it. Empty when only this account
// and root can change what the folders hold, whether or not the file exists.
PLR_EXPORT QString unsafeFolderProblem(const QString& path);

// Why a file of the suite home may not be used: its folders are not safe (unsafeFolderProblem), it belongs
// to another account, or its group or other accounts may write it (and so change the practice's users,
// logins or settings behind its owner's back); with `privateOnly` (a secret), also when they may read it.
// The text names the file, its owner and mode and the chown/chmod that mends it. Empty when the file may
// be used, and for a file that does not exist in safe folders.
PLR_EXPORT QString untrustedFileProblem(const QString& path, bool privateOnly = false);
// The same for a file already open (its descriptor), so that what is checked is what is read.
PLR_EXPORT QString untrustedFileProblem(int fd, const QString& path, bool privateOnly);
// A warning when a file holding password hashes can be read by other accounts: names the file and mode and
// the chmod that mends it; empty when it is private or missing.
PLR_EXPORT QString readableByOthersWarning(const QString& path);

// One INI file in memory. Sections and keys match without regard to ASCII case; values are raw
// bytes (the suite writes Windows-1252). A UTF-8 byte-order mark at the start is accepted. Every line
// that is not rewritten is written back byte for byte (line ends, blanks, quotes and comments included).
// Blanks around keys and values are not part of them, and a value in double quotes loses the quotes.
class PLR_EXPORT IniFile
{
public:
    enum class LoadResult { Loaded, Missing, Unreadable, TooLarge, NotAFile, Untrusted };

    // Reads the file. False (and an empty file in memory) when it is missing, unreadable, larger than
    // kMaxSettingsFileBytes, not a regular file (a FIFO or a device: refused at once, never waited on),
    // or not to be trusted (untrustedFileProblem; missing or not, when its folders are not safe);
    // lastLoadResult() says which and lastLoadProblem() why.
    bool load(const QString& path);
    LoadResult lastLoadResult() const { return m_loadResult; }
    // Why the last load failed, naming the file; empty after a load or for a missing file.
    QString lastLoadProblem() const { return m_loadProblem; }
    // Parses the bytes of a whole file.
    void parse(const QByteArray& bytes);
    // Writes the file atomically (a reader never sees half a file), for its owner only unless told
    // otherwise; false on any failure.
    bool save(const QString& path,
              QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner) const;
    // The bytes save() writes.
    QByteArray bytes() const;

    std::optional<QByteArray> value(const QByteArray& section, const QByteArray& key) const;
    // Replaces the line of the first matching key, or adds the key at the end of its section (adding
    // the section at the end of the file when there is none). Line breaks in the value are replaced by
    // blanks, since a value is one line; a value with blanks at either end, or in quotes, is written in
    // quotes so that it reads back as given.
    void setValue(const QByteArray& section, const QByteArray& key, const QByteArray& value);
    // True when something was removed.
    bool removeKey(const QByteArray& section, const QByteArray& key);
    bool removeSection(const QByteArray& section);
    // Removes, in one pass, every section (its header and its lines, repeated ones included) whose name
    // `drop` answers true for; the number removed.
    qsizetype removeSections(const std::function<bool(const QByteArray& section)>& drop);

    QList<QByteArray> sections() const;
    QList<QByteArray> keys(const QByteArray& section) const;
    // Calls `visit` for every entry value() can find, in file order, in one pass: the entries of a
    // section whose name appeared before are left out, as value() looks in the first one only.
    void forEachValue(const std::function<void(const QByteArray& section, const QByteArray& key,
                                               const QByteArray& value)>& visit) const;

private:
    struct Line
    {
        enum Kind { Other, Section, Entry } kind = Other;
        QByteArray raw;    // the line as it stands in the file, without its '\n' (a '\r' stays)
        bool ended = true; // followed by '\n' (false only for a last line without one)
        QByteArray name;   // Section: its name; Entry: the key
        QByteArray value;  // Entry: the value
    };
    // Index of the section header, or -1.
    qsizetype findSection(const QByteArray& section) const;
    // Index one past the last line of the section that starts at `header`.
    qsizetype sectionEnd(qsizetype header) const;
    qsizetype findKey(const QByteArray& section, const QByteArray& key) const;
    // A new line in the file's own line-end style.
    Line newLine(Line::Kind kind, const QByteArray& text) const;
    void insertLine(qsizetype at, Line line);

    QList<Line> m_lines;
    bool m_byteOrderMark = false;
    bool m_crlf = false; // the file ends its lines with "\r\n"
    LoadResult m_loadResult = LoadResult::Missing;
    QString m_loadProblem;
};

} // namespace plr
