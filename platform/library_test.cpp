// Library loading: Windows names, program folder first, error codes of failed loads.
#include "library.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace platform;

namespace {

// Built by platform/CMakeLists.txt into the program folder, beside the test program.
const char* const kTestLibrary = "PLATFORMTESTLIB.DLL";
using TestEntry = int (*)(int);

} // namespace

// Each row takes a path through platformLibraryName. The check for a platform name runs first, so
// "libm.so.6" comes back untouched, while "EXAMFORM.DLL" is lower-cased before the ".dll" test and
// then loses its last four characters.
TEST(LibraryNames, WindowsNamesMapToPlatformFiles)
{
    struct Case
    {
        const char* windowsName;
        const char* expected;
    };
    const Case cases[] = {
        {"EXAMFORM.DLL", "libexamform.so"},
        {"Vitascore.DLL", "libvitascore.so"},
        {"hubcall.dll", "libhubcall.so"},
        {"Inkpad.dll", "libinkpad.so"},
        {"hubcall", "libhubcall.so"},           // no extension
        {"Library.dll", "liblibrary.so"},       // Windows names never carry the prefix
        {"libvitascore.so", "libvitascore.so"}, // already this platform's
        {"libm.so.6", "libm.so.6"},             // versioned
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platformLibraryName(QString::fromLatin1(c.windowsName)), QString::fromLatin1(c.expected))
            << c.windowsName;
}

TEST(LibraryNames, ProgramFolderIsTheFolderOfTheRunningProgram)
{
    // Read straight from the link, so the result must match whether programFolder asks the
    // application object or falls back to /proc/self/exe.
    const QString running = QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
    EXPECT_EQ(programFolder(), running);
    // The build puts the program and the libraries it loads side by side.
    EXPECT_TRUE(QFileInfo::exists(QDir(programFolder()).filePath(QStringLiteral("libplatformtestlib.so"))));
}

TEST(Library, LoadsFromTheProgramFolderByWindowsNameAndBindsEntries)
{
    // The loader writes these only on failure, so -1 in the assertion message would mean that no
    // error was reported.
    long code = -1;
    QString text;
    auto library = Library::load(QString::fromLatin1(kTestLibrary), &code, &text);
    ASSERT_TRUE(library) << code << " " << text.toStdString();
    // The full path proves where the file came from: loadFromFolder keeps the absolute path,
    // loadFromSearchPath only the bare name.
    EXPECT_EQ(library->fileName(), QDir(programFolder()).filePath(QStringLiteral("libplatformtestlib.so")));

    // entry() is an unchecked cast of the address, so TestEntry must match the real signature of
    // the function.
    const auto entry = library->entry<TestEntry>("platformTestEntry");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry(20), 42);
    EXPECT_EQ(library->resolve("noSuchEntry"), nullptr);
    EXPECT_EQ(library->resolve(nullptr), nullptr);

    // The same file from its folder explicitly.
    auto again = Library::loadFromFolder(programFolder(), QString::fromLatin1(kTestLibrary));
    // The first Library is still open here. dlopen counts its opens, so each object closes its own
    // handle without unloading the file under the other.
    ASSERT_TRUE(again);
    EXPECT_EQ(again->entry<TestEntry>("platformTestEntry")(0), 2);
}

TEST(Library, FallsBackToTheSystemSearchPath)
{
    // The name is already a platform name and passes unchanged; with no such file in the folders
    // tried first, load ends in loadFromSearchPath.
    auto library = Library::load(QStringLiteral("libm.so.6"));
    ASSERT_TRUE(library);
    EXPECT_EQ(library->fileName(), QStringLiteral("libm.so.6"));
    EXPECT_NE(library->resolve("cos"), nullptr);
}

TEST(Library, FailuresReportNotFoundOrBadModule)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile broken(folder.filePath(QStringLiteral("libbroken.so")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("this is not a shared object");
    // Closing flushes the buffered text, so the file has its content before dlopen reads it.
    broken.close();

    struct Case
    {
        const char* what;
        // Some of these lambdas capture the temporary folder by reference, so the table must not
        // outlive it.
        std::function<std::unique_ptr<Library>(long*, QString*)> load;
        long expected;
    };
    const Case cases[] = {
        {"missing everywhere",
         [](long* c, QString* t) { return Library::load(QStringLiteral("NOSUCHLIBRARY.DLL"), c, t); },
         kModuleNotFound},
        {"missing on the search path",
         [](long* c, QString* t) {
             return Library::loadFromSearchPath(QStringLiteral("NOSUCHLIBRARY.DLL"), c, t);
         },
         kModuleNotFound},
        {"not in the folder given, though in the program folder",
         [&](long* c, QString* t) {
             return Library::loadFromFolder(folder.path(), QString::fromLatin1(kTestLibrary), c, t);
         },
         kModuleNotFound},
        {"a file that is no library",
         [&](long* c, QString* t) {
             // "BROKEN.DLL" maps to "libbroken.so", the file written above. It exists, so the
             // refusal by dlopen is reported as kBadModule, not kModuleNotFound.
             return Library::loadFromFolder(folder.path(), QStringLiteral("BROKEN.DLL"), c, t);
         },
         kBadModule},
        {"no name", [](long* c, QString* t) { return Library::load(QString(), c, t); }, kModuleNotFound},
    };
    for (const auto& c : cases) {
        // Starts at 0 for each row, a value no row expects, so a load that fails without reporting
        // a code is caught.
        long code = 0;
        QString text;
        EXPECT_FALSE(c.load(&code, &text)) << c.what;
        EXPECT_EQ(code, c.expected) << c.what;
        EXPECT_FALSE(text.isEmpty()) << c.what;
    }
    // The out parameters are optional.
    EXPECT_FALSE(Library::load(QStringLiteral("NOSUCHLIBRARY.DLL")));
}
