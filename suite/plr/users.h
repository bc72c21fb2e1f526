// The practice's users: their store in USERS.INI, their rights and their salted password hashes.
#pragma once

#include "ini.h"
#include "plr_export.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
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
    // Reads the file; a missing file is an empty store. False when the file exists but cannot be read or
    // is not to be trusted (another account's, or others may change it: see untrustedFileProblem), the
    // store then being empty; lastProblem() says why. Sections that are not users, or whose id is not
    // valid, are ignored and kept on save; a right list that does not parse reads as no rights.
    bool load();
    // Why the last load failed, naming the file; empty after a load that succeeded.
    QString lastProblem() const { return m_problem; }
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
    QString m_problem;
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
// owner only. Created by the first login; a key of another account, or one that others may read or write,
// is not trusted.
PLR_EXPORT QString practiceKeyPath();

// <home>/LOGINS.INI: this workstation's login state, owner-only: the nonce of the current login (fresh
// random bytes, replaced at every login and logout) with the login's expiry, and the failed password
// attempts of each user id. Not to be trusted, like USERS.KEY, when another account owns it or others may
// write it.
PLR_EXPORT QString loginStatePath();

// The login recorded in the settings: "LoginUser" names the user and "LoginTicket" proves that the
// login went through setLoggedInUserId: an HMAC, under the practice secret, of the id, the login's nonce
// and its expiry. A ticket therefore counts only until the next login or logout at this workstation
// (which replace the nonce), and never past its expiry.
struct LoginRecord
{
    QString claimedId;    // as written in the settings; empty when none
    bool proven = false;  // the ticket matches the id and the current login under a trusted secret
    bool expired = false; // the ticket was that of the current login, but its time is up
};
PLR_EXPORT LoginRecord loginRecord();

// How long a login lasts, in minutes: "LoginExpiresAfterMinutes" of [GENERAL], read at each login; 0 (the
// default) or less: until the next login or logout.
PLR_EXPORT int loginLifetimeMinutes();

// The user logged in at this workstation: the claimed id when its ticket is proven, else the empty
// text. A hand-edited "LoginUser" therefore names nobody.
PLR_EXPORT QString loggedInUserId();
// Records the login of `id` with a fresh nonce and its ticket (creating the practice secret when there is
// none), or with an empty id logs out: a fresh nonce, and the name and ticket cleared. Either way every
// earlier ticket stops counting. Checks no password: callers (plruser login) do that first. False when the
// secret, the login state or the settings cannot be written.
PLR_EXPORT bool setLoggedInUserId(const QString& id);

// ---- Password attempts ------------------------------------------------------------------------
// Every check of a user's password (plruser's login, passwd and --admin, the rights dialog) is an attempt
// of that user id at this workstation. After kFreePasswordAttempts failed attempts in a row, each further
// attempt waits first: 1 s after the third failure, doubling with each failure up to kMaxPasswordWaitMs,
// counted from the last failure; the counts are kept in LOGINS.INI across runs and end with the next
// attempt that succeeds. Attempts at one workstation are checked one at a time, so that running many at
// once gains nothing.

inline constexpr int kFreePasswordAttempts = 3;
inline constexpr qint64 kFirstPasswordWaitMs = 1000;
inline constexpr qint64 kMaxPasswordWaitMs = 5 * 60 * 1000;

// The wait before an attempt that follows `failures` failed attempts in a row.
PLR_EXPORT qint64 passwordWaitMs(int failures);

struct PasswordAttempt
{
    bool checked = false; // false: the attempt could not be made (see problem); nothing was counted
    bool matches = false;
    int failedBefore = 0;     // failed attempts of the id in a row before this one
    qint64 lastFailureMs = 0; // when the last of them was (milliseconds since 1970), 0 for none
    qint64 waitedMs = 0;      // how long this attempt waited before the password was checked
    QString problem;          // why it was not checked (the login state cannot be read or written)
    QString auditProblem;     // why a failure could not be appended to the audit trail; empty when it was
};

// The wait before an attempt: tells the user how long and after how many failures, then waits with
// waitForPasswordAttempt.
using PasswordWait = std::function<void(qint64 ms, int failures)>;
// Waits `ms` before an attempt: blocking (a tool), or in a local event loop so that windows stay alive (a
// dialog, which keeps its inputs off meanwhile). Under the test clock it moves that clock on instead.
PLR_EXPORT void waitForPasswordAttempt(qint64 ms, bool inEventLoop);

// Checks `password` against `user` (the user of id `id`, or nothing for an unknown id, which never
// matches) as an attempt of `id`, waiting through `wait` (unset: a blocking wait) as the failures so far
// ask. A failed attempt is
// counted and appended to the audit trail of the practice database at the data path: subject "user ID",
// action "login failed" (the trail names the workstation, the program and the account). An id that is not
// a valid user id is checked without counting. The password is not kept.
PLR_EXPORT PasswordAttempt attemptPassword(const QString& id, const QByteArray& password,
                                           const std::optional<PracticeUser>& user, const PasswordWait& wait);

// Test seam: the clock the attempts and logins read (milliseconds since 1970) and the wait of attempts.
// While set, waitForPasswordAttempt calls `wait`, which should move on what `now` answers, instead of
// letting time pass; empty functions restore the system clock.
PLR_EXPORT void setLoginClockForTesting(std::function<qint64()> now, std::function<void(qint64 ms)> wait);

// The user who authorised an action of this process through the rights dialog (the override user), or
// the empty text while the logged-in user is the current user. Safe from any thread.
PLR_EXPORT QString overrideUserId();

} // namespace plr
