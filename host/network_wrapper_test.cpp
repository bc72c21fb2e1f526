// The network wrapper gate: where the program folder comes from, the update check through a real
// copy of the library, and the loader message when the library cannot be had.
#include "network_wrapper.h"

#include "library.h"
#include "plr.h"
#include "scripted_boxes.h"
#include "temp_home.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

constexpr const char* kSuiteKey = "Software\\Pellara Virede Systems, Inc.\\PELLARA\\GENERAL";

// A program folder of its own holding a copy of the network wrapper, so the update marker this test
// lays down is seen by no other test program.
class CopiedProgramFolder
{
public:
    CopiedProgramFolder()
    {
        const QString lib = platform::platformLibraryName(QStringLiteral("hubcall.dll"));
        m_ok = m_dir.isValid() &&
               QFile::copy(QDir(platform::programFolder()).filePath(lib), m_dir.filePath(lib));
    }
    bool ok() const { return m_ok; }
    QString path() const { return m_dir.path(); }
    void setUpdatePending(bool pending) const
    {
        const QString marker = m_dir.filePath(QStringLiteral("UPDATE.PENDING"));
        if (pending) {
            QFile f(marker);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        } else {
            QFile::remove(marker);
        }
    }

private:
    QTemporaryDir m_dir;
    bool m_ok = false;
};

} // namespace

TEST(GetExePath, RegistryFirstThenSettingsWithoutTrailingSeparator)
{
    testsupport::TempHome home;
    EXPECT_EQ(GetExePath(), QString());
    home.write("PELLARA.INI", "[GENERAL]\nExePath=/opt/from-settings/\n");
    EXPECT_EQ(GetExePath(), QStringLiteral("/opt/from-settings"));
    ASSERT_EQ(PLR_RegWriteString(kSuiteKey, "ExePath", "C:\\Pellara\\"), 1);
    EXPECT_EQ(GetExePath(), QStringLiteral("C:\\Pellara"));
    // An empty registry value falls back to the settings file.
    ASSERT_EQ(PLR_RegWriteString(kSuiteKey, "ExePath", ""), 1);
    EXPECT_EQ(GetExePath(), QStringLiteral("/opt/from-settings"));
}

TEST(NetworkWrapper, UpdateCheckAnswersFromTheProgramFolder)
{
    testsupport::TempHome home;
    CopiedProgramFolder folder;
    ASSERT_TRUE(folder.ok());
    ASSERT_EQ(PLR_RegWriteString(kSuiteKey, "ExePath", (folder.path() + "/").toLocal8Bit().constData()), 1);

    const QString before = QDir::currentPath();
    NetworkWrapper wrapper;
    EXPECT_EQ(wrapper.SmartCheckForUpdates(0), 0);
    ASSERT_TRUE(wrapper.loaded());
    EXPECT_EQ(QDir::currentPath(), before); // the working directory is given back
    folder.setUpdatePending(true);
    EXPECT_EQ(wrapper.SmartCheckForUpdates(0), 1);
    folder.setUpdatePending(false);
    EXPECT_EQ(wrapper.SmartCheckForUpdates(0), 0);
}

TEST(NetworkWrapper, FallsBackToTheSearchPath)
{
    testsupport::TempHome home;
    QTemporaryDir empty;
    ASSERT_EQ(PLR_RegWriteString(kSuiteKey, "ExePath", empty.path().toLocal8Bit().constData()), 1);
    NetworkWrapper wrapper;
    EXPECT_EQ(wrapper.SmartCheckForUpdates(0), 0);
    EXPECT_TRUE(wrapper.loaded());
}

TEST(NetworkWrapper, MissingLibraryIsReportedAtEveryUseAndAnswersZero)
{
    testsupport::TempHome home;
    testsupport::ScriptedBoxes boxes;
    boxes.answer(platform::BoxAnswer::Ok).answer(platform::BoxAnswer::Ok);
    NetworkWrapper wrapper(QStringLiteral("nosuchwrapper.dll"));
    EXPECT_EQ(wrapper.SmartCheckForUpdates(0), 0);
    EXPECT_EQ(wrapper.SmartCheckForUpdates(0), 0);
    EXPECT_FALSE(wrapper.loaded());
    ASSERT_EQ(boxes.count(), 2u);
    EXPECT_EQ(boxes.last().caption, QStringLiteral("Pellara Loader"));
    EXPECT_EQ(boxes.last().buttons, platform::BoxButtons::Ok);
    EXPECT_EQ(boxes.last().text,
              QStringLiteral("Unable to load NOSUCHWRAPPER.DLL\nPlease make sure the location of all Pellara "
                             "Executables is included in the PATH Statement\nError Code = 126"));
}
