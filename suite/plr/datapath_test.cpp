// Data paths: server URIs in any case, passwords in them refused, and their shown form free of any
// credential.
#include "datapath.h"

#include <gtest/gtest.h>

TEST(DataPath, ServerUrisAreKnownInAnyCaseAndPasswordsRefused)
{
    struct Case
    {
        const char* path;
        bool server;
        const char* normalised;
        bool refused;
        const char* shown;
    };
    const Case cases[] = {
        {"/srv/pellara/data", false, "/srv/pellara/data", false, "/srv/pellara/data"},
        {"postgresql-data", false, "postgresql-data", false, "postgresql-data"},
        {"postgresql://clinic@db/practice", true, "postgresql://clinic@db/practice", false,
         "postgresql://clinic@db/practice"},
        {"POSTGRESQL://clinic:secret@host/db", true, "postgresql://clinic:secret@host/db", true,
         "postgresql://clinic@host/db"},
        {"Postgres://db:5432/practice?sslmode=require", true, "postgres://db:5432/practice?sslmode=require",
         false, "postgres://db:5432/practice?sslmode=require"},
        {"postgresql://db/p?sslmode=require&sslpassword=secret", true,
         "postgresql://db/p?sslmode=require&sslpassword=secret", true, "postgresql://db/p?sslmode=require"},
        {"postgresql://db/p?PASSWORD=secret", true, "postgresql://db/p?PASSWORD=secret", true,
         "postgresql://db/p"},
        {"postgresql://db/p?pass%77ord=secret&user=x", true, "postgresql://db/p?pass%77ord=secret&user=x",
         true, "postgresql://db/p?user=x"},
        {"postgresql://db/p?%70assword=secret", true, "postgresql://db/p?%70assword=secret", true,
         "postgresql://db/p"},
        {"postgresql://:secret@db/p", true, "postgresql://:secret@db/p", true, "postgresql://@db/p"},
        {"postgresql://u@h1,u2:secret@h2/p", true, "postgresql://u@h1,u2:secret@h2/p", true,
         "postgresql://u@h1,u2@h2/p"},
        // Keyword/value connection strings: refused and never shown, with or without a password.
        {"host=db dbname=practice password=secret", false, "host=db dbname=practice password=secret", true,
         plr::kHiddenConnectionString},
        {"  dbname = practice", false, "  dbname = practice", true, plr::kHiddenConnectionString},
        {"sslmode=verify-full host=db", false, "sslmode=verify-full host=db", true,
         plr::kHiddenConnectionString},
        // A folder whose name holds '=' but does not start with a connection keyword is a folder.
        {"/srv/a=b", false, "/srv/a=b", false, "/srv/a=b"},
        {"notes=old", false, "notes=old", false, "notes=old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const QByteArray path(c.path);
        EXPECT_EQ(plr::isServerDataPath(path), c.server);
        EXPECT_EQ(plr::normalisedDataPath(path), QByteArray(c.normalised));
        const QString problem = plr::dataPathCredentialProblem(path);
        EXPECT_EQ(!problem.isEmpty(), c.refused);
        EXPECT_FALSE(problem.contains(QLatin1String("secret")));
        EXPECT_EQ(plr::shownDataPath(path), QString::fromLatin1(c.shown));
        EXPECT_FALSE(plr::shownDataPath(path).contains(QLatin1String("secret")));
        // A reason that quotes the path, in either spelling, shows it without the credential.
        const QString reason = QStringLiteral("no folder at %1 (%2)")
                                   .arg(QString::fromLatin1(c.path), QString::fromLatin1(c.normalised));
        EXPECT_FALSE(plr::withoutCredentials(reason, path).contains(QLatin1String("secret")));
    }
}
