// Locating the files the program ships beside it or under share/.
#include "install_paths.h"

#include "library.h"

#include <QDir>
#include <QFileInfo>

namespace platform {

// Builds paths by stepping up one level from the program folder into share/ or lib/ and folding
// away the "..". Only shippedFilePath looks at the disk; the folder functions return their path
// whether or not it exists. The forms without a folder argument use programFolder().
QString installedDataFolder()
{
    return installedDataFolder(programFolder());
}

QString installedDataFolder(const QString& folder)
{
    return QDir::cleanPath(
        QDir(folder).filePath(QStringLiteral("../share/") + QLatin1String(PELLARA_PACKAGE_NAME)));
}

QString installedLibraryFolder()
{
    return QDir::cleanPath(
        QDir(programFolder()).filePath(QStringLiteral("../lib/") + QLatin1String(PELLARA_PACKAGE_NAME)));
}

QString shippedFilePath(const QString& relative)
{
    return shippedFilePath(relative, programFolder());
}

QString shippedFilePath(const QString& relative, const QString& folder)
{
    const QString beside = QDir(folder).filePath(relative);
    if (QFileInfo::exists(beside))
        return beside;
    const QString installed = QDir(installedDataFolder(folder)).filePath(relative);
    return QFileInfo::exists(installed) ? installed : beside;
}

} // namespace platform
