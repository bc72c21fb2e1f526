// The update check, loaded by file name, with real marker files beside the library.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>

namespace {

using CheckFunction = int32_t (*)(int32_t);

// The library as the host finds it: libhubcall.so in the program folder, next to this test program.
QString libraryPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libhubcall.so"));
}

class LoadedLibrary
{
public:
    explicit LoadedLibrary(const QString& path)
        : m_handle(dlopen(QFile::encodeName(path).constData(), RTLD_NOW))
    {}
    ~LoadedLibrary()
    {
        if (m_handle)
            dlclose(m_handle);
    }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    bool isLoaded() const { return m_handle != nullptr; }
    void* resolve(const char* name) const { return dlsym(m_handle, name); }

private:
    void* m_handle;
};

// Places a file in a folder for the life of the object and removes it on every path out.
class FileInFolder
{
public:
    FileInFolder(const QString& folder, const QString& name, const QByteArray& contents)
        : m_path(QDir(folder).filePath(name))
    {
        QFile file(m_path);
        m_created =
            file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(contents) == contents.size();
    }
    ~FileInFolder() { QFile::remove(m_path); }
    FileInFolder(const FileInFolder&) = delete;
    FileInFolder& operator=(const FileInFolder&) = delete;

    bool created() const { return m_created; }

private:
    QString m_path;
    bool m_created = false;
};

// Runs the test from another working directory and returns to the old one on every path out.
class WorkingDirectory
{
public:
    explicit WorkingDirectory(const QString& folder) : m_previous(QDir::currentPath())
    {
        m_changed = QDir::setCurrent(folder);
    }
    ~WorkingDirectory() { QDir::setCurrent(m_previous); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

    bool changed() const { return m_changed; }

private:
    QString m_previous;
    bool m_changed = false;
};

TEST(Hubcall, ExportsTheCheckUnderItsExactName)
{
    LoadedLibrary library(libraryPath());
    ASSERT_TRUE(library.isLoaded()) << dlerror();
    EXPECT_NE(library.resolve("_SmartCheckForUpdates"), nullptr);
    EXPECT_EQ(library.resolve("SmartCheckForUpdates"), nullptr);
    EXPECT_EQ(library.resolve("_smartcheckforupdates"), nullptr);
}

// The marker cases run against the built library seen through a symbolic link in a folder of this
// test's own: the library then lives, as far as the loader knows, in that folder, and the markers laid
// down there cannot reach other test programs that load the library from the shared program folder.
TEST(Hubcall, MarkerBesideTheLibraryHoldsTheStartBack)
{
    QTemporaryDir programFolder;
    ASSERT_TRUE(programFolder.isValid());
    const QString linkPath = programFolder.filePath(QStringLiteral("libhubcall.so"));
    ASSERT_TRUE(QFile::link(libraryPath(), linkPath));

    LoadedLibrary library(linkPath);
    ASSERT_TRUE(library.isLoaded()) << dlerror();
    const auto check = reinterpret_cast<CheckFunction>(library.resolve("_SmartCheckForUpdates"));
    ASSERT_NE(check, nullptr);
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(check), &info), 0);
    ASSERT_EQ(QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath(), programFolder.path())
        << "the library was not loaded through the link";

    // The name installers use, spelled out here rather than taken from the library's header.
    const QString marker = QStringLiteral("UPDATE.PENDING");

    EXPECT_EQ(check(0), 0);
    {
        FileInFolder pending(programFolder.path(), marker, QByteArray());
        ASSERT_TRUE(pending.created());
        EXPECT_EQ(check(0), 1);
        EXPECT_EQ(check(12345), 1) << "the argument is ignored";
    }
    EXPECT_EQ(check(0), 0) << "the marker is gone again";
    {
        FileInFolder pending(programFolder.path(), marker, QByteArrayLiteral("installer 11.0.33\n"));
        ASSERT_TRUE(pending.created());
        EXPECT_EQ(check(0), 1) << "the content is not read";
    }
    {
        FileInFolder otherSpelling(programFolder.path(), marker.toLower(), QByteArray());
        ASSERT_TRUE(otherSpelling.created());
        EXPECT_EQ(check(0), 0) << "only the exact name counts";
    }
    {
        // A marker in the working directory is not one in the library's folder.
        QTemporaryDir elsewhere;
        ASSERT_TRUE(elsewhere.isValid());
        FileInFolder stray(elsewhere.path(), marker, QByteArray());
        ASSERT_TRUE(stray.created());
        WorkingDirectory cwd(elsewhere.path());
        ASSERT_TRUE(cwd.changed());
        EXPECT_EQ(check(0), 0);
    }
}

} // namespace
