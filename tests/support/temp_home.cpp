// A temporary PELLARA_HOME for tests.
#include "temp_home.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>
#include <stdexcept>

namespace testsupport {

bool isOwnerOnly(const QString& path)
{
    const QFileDevice::Permissions p = QFile::permissions(path);
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    // Mode 0600 passes and so does 0700, as owner execute is not checked; 0640 fails on ReadGroup.
    // A missing file reports no permissions and gives false.
    return p.testFlag(QFileDevice::ReadOwner) && p.testFlag(QFileDevice::WriteOwner) && !(p & others);
}

TempHome::TempHome()
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    // qgetenv returns an empty array for both an unset and an empty variable, so this flag tells
    // the destructor whether to restore or unset.
    m_hadPrevious = qEnvironmentVariableIsSet("PELLARA_HOME");
    m_previous = qgetenv("PELLARA_HOME");
    qputenv("PELLARA_HOME", m_dir.path().toLocal8Bit());
}

TempHome::~TempHome()
{
    // Runs before m_dir is destroyed, so the variable stops naming the folder before it is
    // removed.
    if (m_hadPrevious)
        qputenv("PELLARA_HOME", m_previous);
    else
        qunsetenv("PELLARA_HOME");
}

void TempHome::write(const QString& name, const QByteArray& contents) const
{
    const QString full = m_dir.filePath(name);
    // Opening a file does not create its parent folders, so a name like "a/b.txt" needs "a" made
    // first.
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile f(full);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(contents) != contents.size())
        throw std::runtime_error("cannot write test file");
}

} // namespace testsupport
