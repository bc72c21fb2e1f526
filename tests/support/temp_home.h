// Test helper: a fresh, empty PELLARA_HOME for the life of the object.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace testsupport {

// True when the file can be read and written by its owner and by nobody else.
bool isOwnerOnly(const QString& path);

class TempHome
{
public:
    TempHome();
    ~TempHome(); // restores the previous PELLARA_HOME
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const { return m_dir.path(); }
    QString file(const QString& name) const { return m_dir.filePath(name); }
    // Writes a file inside the home folder (creating folders as needed).
    void write(const QString& name, const QByteArray& contents) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};

} // namespace testsupport
