// The gate to the suite's network wrapper library: loaded on first use, entries bound by name.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

namespace platform {
class Library;
}

class QWidget;

// The suite's program folder: the per-user registry value "ExePath" of the suite's GENERAL key, else
// "ExePath" of section GENERAL of the settings file; one trailing path separator removed. Empty when
// neither is set.
QString GetExePath();

// The network wrapper library ("hubcall.dll") behind its gate. Every call of an entry loads the
// library first if it is not loaded; a missing library or entry makes the call answer 0.
class NetworkWrapper
{
public:
    // `libraryName` is the library's Windows name; only tests name another.
    explicit NetworkWrapper(QString libraryName = QStringLiteral("hubcall.dll"));
    ~NetworkWrapper();
    NetworkWrapper(const NetworkWrapper&) = delete;
    NetworkWrapper& operator=(const NetworkWrapper&) = delete;

    // The wrapper's update check; 1 means the program must not start.
    int32_t SmartCheckForUpdates(int32_t reserved);

    // Loads the library from the suite's program folder (GetExePath), then by its plain name as the
    // system searches for it (the running program's folder, then the library search path), with the working
    // directory moved to the program folder during the attempt and restored after. When both fail the
    // "Pellara Loader" box tells the user, and the next use tries again.
    bool LoadNetworkWrapper();
    bool loaded() const { return m_library != nullptr; }

private:
    using CheckFn = int32_t (*)(int32_t);
    QString m_libraryName;
    std::unique_ptr<platform::Library> m_library;
    CheckFn m_check = nullptr;
};
