// The practice's users: their store in USERS.INI, their rights and their salted password hashes.
#pragma once

#include "ini.h"
#include "plr_export.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace plr {

// A user id: 1-8 letters, digits or underscores. Ids compare without regard to case.
PLR_EXPORT bool isValidUserId(const QString& id);

// Parses a right list such as "49,51,58" (blanks allowed around the numbers; an empty or blank text
// is the empty list). Rights are numbers 1-9999. Returns the rights sorted without repeats, or
// nothing when any item is not such a number.
PLR_EXPORT std::optional<QList<int>> parseRightList(const QString& text);
// "49,51,58"; the empty text for no rights.
PLR_EXPORT QString formatRightList(const QList<int>& rights);

// ---- Password hashes ---------------------------------------------------------------------------
// Stored as "pbkdf2-sha256$<iterations>$<salt, base64>$<hash, base64>": PBKDF2-HMAC-SHA256 with a
// 16-byte random salt and a 32-byte hash.

constexpr int kDefaultPasswordIterations = 120000;

// Hashes the password with a fresh random salt and the current iteration count. The password is
// not kept.
PLR_EXPORT QByteArray hashPassword(const QByteArray& password);
// True when the password matches the stored hash. A malformed hash, or one whose iteration count is
// out of bounds, never matches. The comparison takes the same time wherever the hashes differ.
PLR_EXPORT bool verifyPassword(const QByteArray& password, const QByteArray& storedHash);
// Test seam: new hashes use this many iterations (0 restores the default). Verification always uses
// the count stored with the hash.
PLR_EXPORT void setPasswordIterationsForTesting(int iterations);

// ---- The user store ----------------------------------------------------------------------------

struct PracticeUser
{
    QString id; // as it was added; compare with sameUserId()
    QString name;
    QList<int> rights;       // sorted, no repeats
    QByteArray passwordHash; // empty: the user has no password and can never authorise

    bool holds(int right) const { return rights.contains(right); }
    bool hasPassword() const { return !passwordHash.isEmpty(); }
};

PLR_EXPORT bool sameUserId(const QString& a, const QString& b);

// <home>/USERS.INI: one section "USER:<id>" per user with the keys Name, Rights and Password. The
// file is written readable and writable by its owner only.
PLR_EXPORT QString usersFilePath();

// The users of the practice, as read from and written back to USERS.INI. Not shared between threads.
class PLR_EXPORT UserStore
{
public:
    // Reads the file; a missing file is an empty store. False when the file exists but cannot be
    // read. Sections that are not users, or whose id is not valid, are ignored and kept on save; a
    // right list that does not parse reads as no rights.
    bool load();
    // Writes the file atomically with owner-only permissions; false on any failure.
    bool save() const;

    // The user with that id (any case), or nothing.
    std::optional<PracticeUser> find(const QString& id) const;
    // Every user, in the order of the file.
    QList<PracticeUser> users() const;
    // Adds the user, or replaces the one with the same id. The id must be valid.
    void put(const PracticeUser& user);
    // True when the user was there.
    bool remove(const QString& id);

private:
    IniFile m_ini; // the whole file, so comments and other sections survive a save
};

// ---- Administration and login -----------------------------------------------------------------

// The right to administer the practice's users (add, remove, change rights, set others' passwords).
constexpr int kUserAdminRight = 9001;

// An administrator holds kUserAdminRight and has a password (only a password can prove who acts).
PLR_EXPORT bool isAdministrator(const PracticeUser& user);
// True when any user of the store is an administrator. Until one exists the store is open: anyone who
// can run plruser may change it (the bootstrap of a new practice).
PLR_EXPORT bool hasAdministrator(const UserStore& store);

// <home>/USERS.KEY: the practice's login secret (32 random bytes as hex), readable and writable by its
// owner only. Created by the first login; a key that others may read or write is not trusted.
PLR_EXPORT QString practiceKeyPath();

// The login recorded in the settings: "LoginUser" names the user and "LoginTicket" proves that the
// login went through setLoggedInUserId (an HMAC of the id under the practice secret).
struct LoginRecord
{
    QString claimedId; // as written in the settings; empty when none
    bool proven = false; // the ticket matches the id under a trusted practice secret
};
PLR_EXPORT LoginRecord loginRecord();

// The user logged in at this workstation: the claimed id when its ticket is proven, else the empty
// text. A hand-edited "LoginUser" therefore names nobody.
PLR_EXPORT QString loggedInUserId();
// Records the login of `id` with its ticket (creating the practice secret when there is none), or with
// an empty id clears both. Checks no password: callers (plruser login) do that first. False when the
// secret or the settings cannot be written.
PLR_EXPORT bool setLoggedInUserId(const QString& id);

// The user who authorised an action of this process through the rights dialog (the override user), or
// the empty text while the logged-in user is the current user. Safe from any thread.
PLR_EXPORT QString overrideUserId();

} // namespace plr
