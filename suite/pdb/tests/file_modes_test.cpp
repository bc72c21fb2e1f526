// The modes of everything the engine creates in a data folder, whatever the umask: owner only, or owner
// and group in a folder shared with its group; and the warning about files others can read.
#include "fixture_files.h"
#include "pdb/pdb.h"
#include "pdb/pdb_testing.h"
#include "pdb/practice_db.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace {

mode_t modeOf(const std::string& path)
{
    struct stat info
    {
    };
    // A failed stat is reported but does not stop the case: info was zeroed, so the function then
    // returns 0, which matches none of the expected modes.
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // The mask drops the file type bits but keeps the setgid bit, so a shared folder with st_mode
    // 042770 gives 02770.
    return info.st_mode & 07777;
}

// Sets the umask for the scope of a case.
class Umask
{
public:
    explicit Umask(mode_t mask) : m_old(::umask(mask)) {}
    ~Umask() { ::umask(m_old); }
    // A copy would put the old umask back a second time, when its own scope ends.
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t m_old;
};

TEST(FileModes, EveryCreatedFileIsPrivateWhateverTheUmask)
{
    struct Case
    {
        mode_t umask;
        bool group;
        mode_t folder;
        mode_t file;
    };
    // Umask 000 removes nothing, so modes that are too wide would show; 077 removes all group
    // bits, so a plain create with 0660 would end up as 0600 and fail the group case.
    const Case cases[] = {
        {000, false, 0700, 0600},
        {022, false, 0700, 0600},
        {000, true, 02770, 0660},
        {077, true, 02770, 0660},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "umask " << std::oct << c.umask << (c.group ? ", group" : ""));
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const std::string home = dir.path().toStdString() + "/home";
        // Neither folder exists yet, so the engine has to create both levels; home is expected to
        // stay 0700 even when data is shared with the group.
        const std::string data = home + "/data";
        {
            // The umask belongs to the whole process; this inner block puts it back even when an
            // ASSERT returns early.
            Umask mask(c.umask);
            std::string error;
            if (c.group) {
                ASSERT_TRUE(pdb::makeDataFolder(data, true, error)) << error;
            }
            // The fixture table has to be in place before the database is created, since the case
            // then opens kItems in it.
            fixture::install();
            ASSERT_TRUE(pdb::createPracticeDatabase(data, error)) << error;
            ASSERT_EQ(PDB_InitDataBase(data.c_str()), PDB_INIT_READY) << pdb::lastInitError();
            const uint16_t session = PDB_StartSession(1);
            ASSERT_NE(session, 0);
            const uint32_t f = PDB_OpenFile(session, fixture::kItems);
            const auto record = fixture::itemRecord({1, 5, 5, 0, 0, "x", ""});
            ASSERT_EQ(PDB_AddRec(f, record.data()), 0);
            // While the session is open the database has its -wal and -shm files beside it.
            EXPECT_EQ(modeOf(home), 0700u);
            EXPECT_EQ(modeOf(data), c.folder);
            for (const char* name : {"practice.db", "practice.db-wal", "practice.db-shm", "practice.lck"})
                EXPECT_EQ(modeOf(data + "/" + name), c.file) << name;
            // Group access at 0660 in a folder shared with its group must not count as exposed.
            EXPECT_TRUE(pdb::exposedDataFiles(data).empty());
            PDB_EndSession(session);
            pdb::useFilesForTesting({});
        }
    }
}

TEST(FileModes, FilesOthersCanReadAreWarnedAbout)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string data = dir.path().toStdString() + "/data";
    std::string error;
    ASSERT_TRUE(pdb::createPracticeDatabase(data, error)) << error;
    EXPECT_TRUE(pdb::exposedDataFiles(data).empty());
    struct Case
    {
        const char* name;
        mode_t mode;
        const char* warning;
    };
    const Case cases[] = {
        {"practice.db", 0644, "practice.db can be read by every account on this computer (mode 0644)"},
        {"practice.db", 0640, "practice.db can be read by its group although"},
        {"", 0755, "data can be read by every account on this computer (mode 0755); chmod 700"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.warning);
        // An empty name stands for the data folder itself.
        const std::string path = *c.name ? data + "/" + c.name : data;
        const mode_t was = modeOf(path);
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        const std::vector<std::string> warnings = pdb::exposedDataFiles(data);
        ASSERT_EQ(warnings.size(), 1u) << testing::PrintToString(warnings);
        EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
        // Each case must start from private modes: if practice.db stayed at 0640, the folder case
        // would find two warnings instead of one.
        ASSERT_EQ(::chmod(path.c_str(), was), 0);
    }
    // A server URI names no local folder, so there is nothing to warn about.
    EXPECT_TRUE(pdb::exposedDataFiles("postgresql://clinic@server/practice").empty());
}

} // namespace
