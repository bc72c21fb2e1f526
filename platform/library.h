// Loading libraries by their Windows names and binding their entries by name.
#pragma once

#include "platform_export.h"

#include <QString>

#include <memory>

namespace platform {

// Error codes reported for a failed load or lookup, numbered as the suite reports them.
constexpr long kModuleNotFound = 126;
constexpr long kProcNotFound = 127;
constexpr long kBadModule = 193;

// "EXAMFORM.DLL" -> "libexamform.so": lower case, "lib" prefix, ".so" in place of ".dll" (a name
// without ".dll" gets ".so"). A name that is already this platform's ("libvitascore.so",
// "libm.so.6") is returned unchanged, and so is an empty name.
PLATFORM_EXPORT QString platformLibraryName(const QString& windowsName);

// The folder of the running program (where examhost and the libraries are installed): the
// application's folder when a QCoreApplication exists, else the folder of /proc/self/exe.
PLATFORM_EXPORT QString programFolder();

// A loaded library, owned by the caller; destruction unloads it, after which its entries are invalid.
// Failures come back as null with kModuleNotFound (no such file) or kBadModule (the file is there
// but cannot be loaded: not a library, wrong machine, missing dependency) and the loader's text.
// Nothing here throws.
class PLATFORM_EXPORT Library
{
public:
    // Loads the library from the program folder, then (in an installed tree) from the program's
    // private library folder (installedLibraryFolder), then from the system search path.
    // Null on failure, with the error code and text in the out parameters when given.
    static std::unique_ptr<Library> load(const QString& windowsName, long* errorCode = nullptr,
                                         QString* errorText = nullptr);
    // Loads the library from one folder only.
    static std::unique_ptr<Library> loadFromFolder(const QString& folder, const QString& windowsName,
                                                   long* errorCode = nullptr, QString* errorText = nullptr);
    // Loads the library by its plain name through the system search path only. The loader reports no
    // error number; a failure that says the file itself was not found is kModuleNotFound, any
    // other failure kBadModule.
    static std::unique_ptr<Library> loadFromSearchPath(const QString& windowsName, long* errorCode = nullptr,
                                                       QString* errorText = nullptr);
    ~Library(); // unloads
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // The entry of that name, or null (also for a null name).
    void* resolve(const char* name) const;
    template <typename F> F entry(const char* name) const { return reinterpret_cast<F>(resolve(name)); }
    QString fileName() const { return m_fileName; }

private:
    Library(void* handle, QString fileName);
    void* m_handle;
    QString m_fileName;
};

} // namespace platform
