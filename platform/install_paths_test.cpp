// Finding shipped files beside the program (build tree) and under share/ (installed tree).
#include "install_paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Lays out a temporary prefix for each case, with the help page under bin, under share, in both or
// in neither, and compares the path shippedFilePath returns with the expected one. The program
// folder is passed in, so the real one plays no part. The files stay empty because only their
// existence counts.
void touch(const QString& path)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
}

} // namespace

TEST(InstallPaths, HelpPageBesideTheProgramThenUnderShareElseWhereItWasLookedFor)
{
    struct Case
    {
        const char* what;
        bool beside;
        bool installed;
        const char* expected; // relative to the prefix
    };
    const Case cases[] = {
        {"build tree", true, false, "bin/help/examform.html"},
        {"installed tree", false, true, "share/pellara-clinical-record/help/examform.html"},
        {"both: the program folder wins", true, true, "bin/help/examform.html"},
        {"neither: the program-folder path", false, false, "bin/help/examform.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each pass, deleted when the pass ends, so a page made for one case
        // cannot be found by the next.
        QTemporaryDir prefix;
        ASSERT_TRUE(prefix.isValid());
        const QDir root(prefix.path());
        ASSERT_TRUE(root.mkpath(QStringLiteral("bin")));
        if (c.beside)
            touch(root.filePath(QStringLiteral("bin/help/examform.html")));
        if (c.installed)
            touch(root.filePath(QStringLiteral("share/pellara-clinical-record/help/examform.html")));
        EXPECT_EQ(platform::shippedFilePath(QStringLiteral("help/examform.html"),
                                            root.filePath(QStringLiteral("bin"))),
                  root.filePath(QString::fromLatin1(c.expected)));
    }
}
