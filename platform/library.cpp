// Loading libraries by their Windows names with dlopen, and binding their entries with dlsym.
#include "library.h"

#include "install_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

#include <new>

namespace platform {
namespace {

constexpr int kOpenFlags = RTLD_NOW | RTLD_LOCAL;

// A name that is already this platform's: "libvitascore.so" or a versioned "libm.so.6".
bool isPlatformName(const QString& name)
{
    return name.startsWith(QLatin1String("lib")) &&
           (name.endsWith(QLatin1String(".so")) || name.contains(QLatin1String(".so.")));
}

void report(long code, const QString& text, long* errorCode, QString* errorText)
{
    if (errorCode)
        *errorCode = code;
    if (errorText)
        *errorText = text;
}

QString takeDlError()
{
    const char* text = dlerror();
    return text ? QString::fromLocal8Bit(text) : QString();
}

} // namespace

QString platformLibraryName(const QString& windowsName)
{
    if (windowsName.isEmpty() || isPlatformName(windowsName))
        return windowsName;
    QString base = windowsName.toLower();
    if (base.endsWith(QLatin1String(".dll")))
        base.chop(4);
    else if (base.endsWith(QLatin1String(".so")))
        base.chop(3);
    // Windows names never carry the prefix, so "Library.dll" is "liblibrary.so".
    return QLatin1String("lib") + base + QLatin1String(".so");
}

QString programFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    const QString exe = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    return exe.isEmpty() ? QString() : QFileInfo(exe).absolutePath();
}

Library::Library(void* handle, QString fileName) : m_handle(handle), m_fileName(std::move(fileName)) {}

Library::~Library()
{
    dlclose(m_handle);
}

void* Library::resolve(const char* name) const
{
    if (!name)
        return nullptr;
    return dlsym(m_handle, name);
}

std::unique_ptr<Library> Library::load(const QString& windowsName, long* errorCode, QString* errorText)
{
    const QString fileName = platformLibraryName(windowsName);
    // Only a file that is there is taken from the program folder, or in an installed tree from the
    // program's private library folder; otherwise the system looks.
    for (const QString& folder : {programFolder(), installedLibraryFolder()}) {
        if (!folder.isEmpty() && !fileName.isEmpty() && QFileInfo(QDir(folder).filePath(fileName)).isFile())
            return loadFromFolder(folder, windowsName, errorCode, errorText);
    }
    return loadFromSearchPath(windowsName, errorCode, errorText);
}

std::unique_ptr<Library> Library::loadFromFolder(const QString& folder, const QString& windowsName,
                                                 long* errorCode, QString* errorText)
{
    const QString fileName = platformLibraryName(windowsName);
    const QString path = QDir(folder).absoluteFilePath(fileName);
    if (fileName.isEmpty() || !QFileInfo(path).isFile()) {
        report(kModuleNotFound, QStringLiteral("%1: no such library").arg(path), errorCode, errorText);
        return nullptr;
    }
    dlerror();
    void* handle = dlopen(QFile::encodeName(path).constData(), kOpenFlags);
    if (!handle) {
        // The file is there, so whatever stopped it (not a library, wrong machine, a missing
        // dependency or entry) makes it a bad module.
        report(kBadModule, takeDlError(), errorCode, errorText);
        return nullptr;
    }
    std::unique_ptr<Library> library(new (std::nothrow) Library(handle, path));
    if (!library) {
        dlclose(handle);
        report(kBadModule, QStringLiteral("%1: out of memory").arg(path), errorCode, errorText);
    }
    return library;
}

std::unique_ptr<Library> Library::loadFromSearchPath(const QString& windowsName, long* errorCode,
                                                     QString* errorText)
{
    const QString fileName = platformLibraryName(windowsName);
    if (fileName.isEmpty()) {
        report(kModuleNotFound, QStringLiteral("no library name"), errorCode, errorText);
        return nullptr;
    }
    const QByteArray encoded = QFile::encodeName(fileName);
    dlerror();
    void* handle = dlopen(encoded.constData(), kOpenFlags);
    if (!handle) {
        // dlopen gives no error number. When the search found no file of that name the loader says
        // "<name>: cannot open shared object file: No such file or directory"; a failure that names
        // another file (a missing dependency) or gives another reason means the file was found.
        const QString text = takeDlError();
        const bool notFound = text.startsWith(fileName + QLatin1Char(':')) &&
                              text.contains(QLatin1String("No such file or directory"));
        report(notFound ? kModuleNotFound : kBadModule, text, errorCode, errorText);
        return nullptr;
    }
    std::unique_ptr<Library> library(new (std::nothrow) Library(handle, fileName));
    if (!library) {
        dlclose(handle);
        report(kBadModule, QStringLiteral("%1: out of memory").arg(fileName), errorCode, errorText);
    }
    return library;
}

} // namespace platform
