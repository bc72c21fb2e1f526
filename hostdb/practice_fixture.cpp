// A fresh practice database for each host database test.
#include "practice_fixture.h"

#include "dbsession.h"
#include "plr.h"
#include "practice_db.h"

#include <QDir>

// Creates a practice database in the test's data folder and opens the host's session on it before
// each test, then closes that session and resets the layer's state.
void PracticeFixture::SetUp()
{
    QDir().mkpath(dataPath());
    ASSERT_TRUE(pdb::createPracticeDatabase(dataPath().toStdString()));
    ASSERT_EQ(DbInitDatabase(), 1);
}

void PracticeFixture::TearDown()
{
    if (DbLayer().session != 0)
        DbEndSession();
    DbLayer() = DbLayerState{};
}

void PracticeFixture::setSetting(const char* section, const char* key, const char* value)
{
    ASSERT_EQ(PLR_WritePrivateInfString(section, key, value), 1);
}
