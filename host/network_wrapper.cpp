// Loading the network wrapper library and calling its update check.
#include "network_wrapper.h"

#include "library.h"
#include "messagebox.h"
#include "plr.h"

#include <QDir>

#include <array>

namespace {

// Finds the suite's program folder, loads the wrapper library from there or from the system's
// search path, and calls its update check. SmartCheckForUpdates() goes through
// LoadNetworkWrapper() at each call, which returns at once when the library is already held.
constexpr const char* kSuiteKey = "Software\\Pellara Virede Systems, Inc.\\PELLARA\\GENERAL";
constexpr int kPathSize = 260;

// Moves the working directory for its lifetime.
class WorkingDirectory
{
public:
    explicit WorkingDirectory(const QString& folder) : m_previous(QDir::currentPath())
    {
        // With no folder known the directory stays as it is, and the destructor sets the same one
        // again.
        if (!folder.isEmpty())
            QDir::setCurrent(folder);
    }
    ~WorkingDirectory() { QDir::setCurrent(m_previous); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    QString m_previous;
};

} // namespace

QString GetExePath()
{
    std::array<char, kPathSize> buffer{};
    if (PLR_RegReadString(kSuiteKey, "ExePath", buffer.data(), kPathSize) <= 0)
        PLR_GetSettingString("GENERAL", "ExePath", "", buffer.data(), kPathSize, "PELLARA");
    QString folder = QString::fromLocal8Bit(buffer.data());
    if (folder.endsWith(QLatin1Char('/')) || folder.endsWith(QLatin1Char('\\')))
        folder.chop(1);
    return folder;
}

NetworkWrapper::NetworkWrapper(QString libraryName) : m_libraryName(std::move(libraryName)) {}
// Defined here, where library.h makes platform::Library complete; the unique_ptr member cannot
// delete the forward-declared type of the header.
NetworkWrapper::~NetworkWrapper() = default;

bool NetworkWrapper::LoadNetworkWrapper()
{
    if (m_library)
        return true;
    const QString folder = GetExePath();
    long error = 0;
    {
        // The inner block ends before the message box is shown, so the working directory is
        // already back while the user reads it.
        WorkingDirectory cwd(folder);
        if (!folder.isEmpty())
            m_library = platform::Library::loadFromFolder(folder, m_libraryName, &error);
        if (!m_library)
            // By plain name, as the system searches: the program's own folder first, then the search path.
            m_library = platform::Library::load(m_libraryName, &error);
    }
    if (!m_library) {
        platform::MessageBoxRequest box;
        box.kind = platform::BoxKind::Custom;
        box.caption = QStringLiteral("Pellara Loader");
        box.icon = platform::BoxIcon::None;
        box.text = QStringLiteral("Unable to load %1\nPlease make sure the location of all Pellara "
                                  "Executables is included in the PATH Statement\nError Code = %2")
                       .arg(m_libraryName.toUpper())
                       .arg(error);
        platform::showMessageBox(box);
        return false;
    }
    // A library without this entry still counts as loaded; m_check is then null and no box
    // appears.
    m_check = m_library->entry<CheckFn>("_SmartCheckForUpdates");
    return true;
}

int32_t NetworkWrapper::SmartCheckForUpdates(int32_t reserved)
{
    // The result is not needed: after a failed load m_check is still null, and the answer is 0.
    LoadNetworkWrapper();
    return m_check ? m_check(reserved) : 0;
}
