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

// "EXAMFORM.DLL" -> "libexamform.so": lower case, "lib" prefix, ".so" in place of ".dll".
PLATFORM_EXPORT QString platformLibraryName(const QString& windowsName);

// The folder of the running program (where examhost and the libraries are installed).
PLATFORM_EXPORT QString programFolder();

class PLATFORM_EXPORT Library {
public:
    // Loads the library from the program folder, then from the system search path.
    // Null on failure, with the error code and text in the out parameters when given.
    static std::unique_ptr<Library> load(const QString& windowsName, long* errorCode = nullptr,
                                         QString* errorText = nullptr);
    // Loads the library from one folder only.
    static std::unique_ptr<Library> loadFromFolder(const QString& folder, const QString& windowsName,
                                                   long* errorCode = nullptr, QString* errorText = nullptr);
    // Loads the library by its plain name through the system search path only.
    static std::unique_ptr<Library> loadFromSearchPath(const QString& windowsName, long* errorCode = nullptr,
                                                       QString* errorText = nullptr);
    ~Library(); // unloads
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // The entry of that name, or null.
    void* resolve(const char* name) const;
    template <typename F> F entry(const char* name) const { return reinterpret_cast<F>(resolve(name)); }
    QString fileName() const { return m_fileName; }

private:
    Library(void* handle, QString fileName);
    void* m_handle;
    QString m_fileName;
};

} // namespace platform
