// plruser: administers the practice's users (USERS.INI) and the user logged in at this workstation.
//
//   plruser add ID [--name NAME] [--rights LIST] [--no-password] [--admin ADMIN]
//   plruser passwd ID [--admin ADMIN]
//   plruser rights ID LIST [--admin ADMIN]
//   plruser remove ID [--admin ADMIN]
//   plruser login ID
//   plruser logout
//   plruser list
//   plruser --help
//
// Once the practice has an administrator (a user with a password holding right 9001), add, rights,
// remove and setting another user's password need --admin ADMIN and that administrator's password;
// passwd without --admin needs the user's current password; login needs the user's password when the
// user has one. Until the first administrator exists every command is open (the bootstrap), and no
// command may leave the practice without an administrator again.
//
// Passwords are read from the terminal without echo (a new one twice), or one per line from standard
// input when that is not a terminal, in the order asked: the administrator's or the current password
// first, then the new one. They never appear on the command line. Exit status: 0 done, 1 the command
// failed (unknown or existing user, password problem, file not written), 2 bad usage (bad command, id or
// right list), 3 refused (a missing or wrong password, or a user who may not do this).
//
// Every change (add, passwd, rights, remove, login, logout) is appended to the audit trail of the practice
// database at the data path once the change is stored, naming the administrator who made it (or the
// user who logs in or changes their own password). When that is not possible (no practice database
// there, say) a warning names the data path and the reason; the change stands and the exit status is
// that of the change.
#include "audit_event.h"
#include "datapath.h"
#include "ini.h"
#include "pdb/audit.h"
#include "plr.h"
#include "users.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <utility>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kBadUsage = 2;
constexpr int kRefused = 3;

// The usage table: one line per command form. The manual page test reads the commands, options and
// exit statuses from this text.
const char* const kUsage =
    "usage: plruser add ID [--name NAME] [--rights LIST] [--no-password] [--admin ADMIN]\n"
    "       plruser passwd ID [--admin ADMIN]\n"
    "       plruser rights ID LIST [--admin ADMIN]\n"
    "       plruser remove ID [--admin ADMIN]\n"
    "       plruser login ID\n"
    "       plruser logout\n"
    "       plruser list\n"
    "       plruser --help\n"
    "LIST is a comma-separated list of right numbers, e.g. 49,51,58; 9001 administers users.\n"
    "Exit status: 0 done, 1 failed, 2 bad usage, 3 refused.\n";

int fail(int status, const QString& message)
{
    std::cerr << "plruser: " << message.toLocal8Bit().constData() << '\n';
    return status;
}

int usage(const QString& message)
{
    std::cerr << "plruser: " << message.toLocal8Bit().constData() << '\n' << kUsage;
    return kBadUsage;
}

bool stdinIsTerminal()
{
#ifdef Q_OS_WIN
    return _isatty(_fileno(stdin)) != 0;
#else
    return isatty(STDIN_FILENO) != 0;
#endif
}

// Turns the terminal's echo off for its lifetime.
class EchoOff
{
public:
    EchoOff()
    {
#ifdef Q_OS_WIN
        m_input = GetStdHandle(STD_INPUT_HANDLE);
        m_saved = GetConsoleMode(m_input, &m_mode) != 0;
        if (m_saved)
            SetConsoleMode(m_input, m_mode & ~ENABLE_ECHO_INPUT);
#else
        m_saved = tcgetattr(STDIN_FILENO, &m_mode) == 0;
        if (m_saved) {
            termios quiet = m_mode;
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
#endif
    }
    ~EchoOff()
    {
        if (!m_saved)
            return;
#ifdef Q_OS_WIN
        SetConsoleMode(m_input, m_mode);
#else
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &m_mode);
#endif
        std::cerr << '\n'; // the Enter the user typed was not echoed
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    bool m_saved = false;
#ifdef Q_OS_WIN
    HANDLE m_input;
    DWORD m_mode = 0;
#else
    termios m_mode{};
#endif
};

// Wipes the bytes of a password when it goes out of scope.
struct Secret
{
    std::string text;
    ~Secret() { std::fill(text.begin(), text.end(), '\0'); }
};

std::optional<QByteArray> readLine(Secret& into)
{
    if (!std::getline(std::cin, into.text))
        return std::nullopt;
    if (!into.text.empty() && into.text.back() == '\r')
        into.text.pop_back();
    return QByteArray(into.text.data(), static_cast<qsizetype>(into.text.size()));
}

// One password line: asked on the terminal without echo, or the next line of standard input.
std::optional<QByteArray> askPassword(const QString& prompt, Secret& into)
{
    if (!stdinIsTerminal())
        return readLine(into);
    std::cerr << prompt.toLocal8Bit().constData() << ": " << std::flush;
    EchoOff quiet;
    return readLine(into);
}

// The new password of a user, or nothing after telling why.
std::optional<QByteArray> readNewPassword(const QString& id)
{
    Secret first;
    Secret second;
    std::optional<QByteArray> password = askPassword(QStringLiteral("New password for %1").arg(id), first);
    if (password && stdinIsTerminal()) {
        std::optional<QByteArray> again = askPassword(QStringLiteral("Repeat the password"), second);
        const bool same = again && *password == *again;
        if (again)
            again->fill('\0');
        if (!same) {
            password->fill('\0');
            fail(kFailed, QStringLiteral("the passwords do not match"));
            return std::nullopt;
        }
    }
    if (!password) {
        fail(kFailed, QStringLiteral("no password was given"));
        return std::nullopt;
    }
    if (password->isEmpty()) {
        fail(kFailed, QStringLiteral("the password is empty (use --no-password for a user without one)"));
        return std::nullopt;
    }
    return password;
}

// Hashes the password read for the user; empty after telling why it could not be read.
QByteArray newPasswordHash(const QString& id)
{
    auto password = readNewPassword(id);
    if (!password)
        return {};
    QByteArray hash = plr::hashPassword(*password);
    password->fill('\0');
    return hash;
}

// Waits before a password is checked, saying why.
void waitBeforeChecking(const QString& id, qint64 ms, int failures)
{
    std::cerr << "plruser: " << failures << " failed password attempts for " << id.toUpper().toStdString()
              << " in a row: waiting " << (ms + 999) / 1000 << " s before checking this one\n"
              << std::flush;
    plr::waitForPasswordAttempt(ms, false);
}

// Asks for the password of user `id` (`user`, or nothing for an unknown id) and checks it as an attempt
// of that id: after failed attempts in a row it waits first, and a failure is counted and appended to the
// audit trail (plr::attemptPassword). The attempt did not match when the password is missing or wrong (the
// caller refuses); the text says whose password it was, never what was typed.
plr::PasswordAttempt checkPassword(const QString& id, const std::optional<plr::PracticeUser>& user,
                                   const QString& prompt)
{
    Secret typed;
    auto password = askPassword(prompt, typed);
    if (!password)
        return {};
    const plr::PasswordAttempt attempt = plr::attemptPassword(
        id, *password, user, [&id](qint64 ms, int failures) { waitBeforeChecking(id, ms, failures); });
    password->fill('\0');
    if (!attempt.problem.isEmpty())
        std::cerr << "plruser: the password cannot be checked: " << attempt.problem.toLocal8Bit().constData()
                  << '\n';
    if (!attempt.auditProblem.isEmpty())
        std::cerr << "plruser: warning: the failed attempt is not in the audit trail: "
                  << attempt.auditProblem.toLocal8Bit().constData() << '\n';
    return attempt;
}

// Says how many attempts failed since the user's last successful one, when any did.
void tellFailedAttempts(const QString& id, const plr::PasswordAttempt& attempt)
{
    if (attempt.failedBefore == 0)
        return;
    const QString when = QDateTime::fromMSecsSinceEpoch(attempt.lastFailureMs).toString(Qt::ISODate);
    std::cerr << "plruser: note: " << attempt.failedBefore
              << (attempt.failedBefore == 1 ? " failed password attempt" : " failed password attempts")
              << " for " << id.toUpper().toStdString() << " since the last successful one, the last at "
              << when.toStdString() << "\n";
}

bool loadStore(plr::UserStore& store)
{
    if (store.load()) {
        // The hashes are no one else's business: the next save makes the file private again.
        if (const QString warning = plr::readableByOthersWarning(plr::usersFilePath()); !warning.isEmpty())
            std::cerr << "plruser: warning: " << warning.toLocal8Bit().constData() << '\n';
        return true;
    }
    fail(kFailed, store.lastProblem());
    return false;
}

int saveStore(const plr::UserStore& store)
{
    if (store.save())
        return kDone;
    return fail(kFailed, QStringLiteral("cannot write %1").arg(plr::usersFilePath()));
}

// ---- The audit trail ------------------------------------------------------------------------------

// The user's section as the trail hashes it: the password hash itself is left out, only whether there
// is one. Empty for no user.
std::vector<uint8_t> auditText(const std::optional<plr::PracticeUser>& user)
{
    if (!user)
        return {};
    const QByteArray text =
        QStringLiteral("[USER:%1]\nName=%2\nRights=%3\nPassword=%4\n")
            .arg(user->id, user->name, plr::formatRightList(user->rights),
                 user->hasPassword() ? QStringLiteral("password set") : QStringLiteral("no password"))
            .toUtf8();
    return std::vector<uint8_t>(text.begin(), text.end());
}

// Appends a stored change of a user to the practice's audit trail, with `actor` as the practice user.
// A trail that cannot be written leaves the change as it is and says so.
void recordUserChange(const QString& actor, const QString& id, const char* action,
                      const std::optional<plr::PracticeUser>& before,
                      const std::optional<plr::PracticeUser>& after)
{
    pdb::setAuditActorSource([user = actor.toUpper().toStdString()] { return pdb::AuditActor{user, {}}; });
    pdb::AuditEvent event;
    event.subject = QStringLiteral("user %1").arg(id.toUpper()).toStdString();
    event.action = action;
    event.before = auditText(before);
    event.after = auditText(after);
    event.hadBefore = before.has_value();
    event.hasAfter = after.has_value();
    event.keepBefore = false;
    const plr::AuditAppend appended = plr::appendAuditEventAtDataPath(event);
    if (appended.appended())
        return;
    std::cerr
        << "plruser: warning: the change is stored but not in the audit trail of the practice database at "
        << appended.shownPath.toLocal8Bit().constData() << ": " << appended.problem.toLocal8Bit().constData()
        << '\n';
}

// The options every changing command takes: --admin ADMIN.
struct Credentials
{
    QString adminId; // empty: none given
};

// Takes "--admin ID" / "--admin=ID" out of the options. False after a usage message when it is malformed.
bool takeAdminOption(QStringList& options, Credentials& credentials, int& status)
{
    for (qsizetype i = 0; i < options.size(); ++i) {
        QString value;
        if (options[i] == QLatin1String("--admin")) {
            if (i + 1 >= options.size()) {
                status = usage(QStringLiteral("--admin needs a user id"));
                return false;
            }
            value = options[i + 1];
            options.remove(i, 2);
        } else if (options[i].startsWith(QLatin1String("--admin="))) {
            value = options[i].mid(8);
            options.remove(i);
        } else {
            continue;
        }
        if (!plr::isValidUserId(value)) {
            status = usage(QStringLiteral("bad administrator id \"%1\"").arg(value));
            return false;
        }
        credentials.adminId = value;
        --i;
    }
    return true;
}

// Unchecked: the password could not be checked (the login state cannot be used; checkPassword said why).
enum class Authority { Granted, Refused, Unchecked };

// The exit status of a command that its authority stopped.
int stoppedStatus(Authority authority)
{
    return authority == Authority::Unchecked ? kFailed : kRefused;
}

// Checks that the command may change the store: with an administrator in the practice, --admin must
// name one and their password must match; without one, the store is open (with a note that says so).
// On refusal the reason has been printed.
Authority checkAdministrator(const plr::UserStore& store, const Credentials& credentials, const QString& what)
{
    if (credentials.adminId.isEmpty()) {
        if (!plr::hasAdministrator(store)) {
            std::cerr << "plruser: note: the practice has no administrator yet, so anyone may change its "
                         "users; create one with \"plruser add ID --rights "
                      << plr::kUserAdminRight << "\" (with a password)\n";
            return Authority::Granted;
        }
        fail(kRefused,
             QStringLiteral("%1 needs an administrator: give --admin ID and that user's password").arg(what));
        return Authority::Refused;
    }
    const auto admin = store.find(credentials.adminId);
    // The password is asked even for an unknown id, so the answer does not tell which ids exist.
    const plr::PasswordAttempt attempt =
        checkPassword(credentials.adminId, admin, QStringLiteral("Password of %1").arg(credentials.adminId));
    if (!attempt.problem.isEmpty())
        return Authority::Unchecked;
    if (!admin || !attempt.matches) {
        fail(kRefused, QStringLiteral("the administrator id or password is wrong"));
        return Authority::Refused;
    }
    if (!plr::isAdministrator(*admin)) {
        fail(kRefused, QStringLiteral("user %1 does not hold the user administration right (%2)")
                           .arg(admin->id)
                           .arg(plr::kUserAdminRight));
        return Authority::Refused;
    }
    return Authority::Granted;
}

// The practice user the trail names for a change the command made: the administrator who authorised
// it, or, while the practice has none, whoever is logged in at this workstation.
QString actingUser(const Credentials& credentials)
{
    return credentials.adminId.isEmpty() ? plr::loggedInUserId() : credentials.adminId;
}

// Refuses a change after which a practice that had an administrator would have none: the store would
// be open to anyone again.
bool keepsAnAdministrator(const plr::UserStore& before, const plr::UserStore& after)
{
    if (!plr::hasAdministrator(before) || plr::hasAdministrator(after))
        return true;
    fail(kFailed, QStringLiteral("this would leave the practice without an administrator (a user with a "
                                 "password holding right %1); give the right to another user first")
                      .arg(plr::kUserAdminRight));
    return false;
}

int addUser(const QString& id, QStringList options)
{
    plr::PracticeUser user;
    user.id = id;
    bool withPassword = true;
    Credentials credentials;
    if (int status = kDone; !takeAdminOption(options, credentials, status))
        return status;
    while (!options.isEmpty()) {
        const QString option = options.takeFirst();
        QString value;
        const auto takeValue = [&](const QString& name) {
            if (option.startsWith(name + QLatin1Char('='))) {
                value = option.mid(name.size() + 1);
                return true;
            }
            if (option == name && !options.isEmpty()) {
                value = options.takeFirst();
                return true;
            }
            return false;
        };
        if (option == QLatin1String("--no-password")) {
            withPassword = false;
        } else if (takeValue(QStringLiteral("--name"))) {
            user.name = value;
        } else if (takeValue(QStringLiteral("--rights"))) {
            const auto rights = plr::parseRightList(value);
            if (!rights)
                return usage(QStringLiteral("bad right list \"%1\"").arg(value));
            user.rights = *rights;
        } else {
            return usage(QStringLiteral("unexpected argument \"%1\"").arg(option));
        }
    }
    plr::UserStore store;
    if (!loadStore(store))
        return kFailed;
    if (const Authority authority = checkAdministrator(store, credentials, QStringLiteral("adding a user"));
        authority != Authority::Granted)
        return stoppedStatus(authority);
    if (store.find(id))
        return fail(kFailed, QStringLiteral("user %1 already exists").arg(id));
    if (withPassword) {
        user.passwordHash = newPasswordHash(id);
        if (user.passwordHash.isEmpty())
            return kFailed;
    }
    store.put(user);
    if (const int status = saveStore(store); status != kDone)
        return status;
    recordUserChange(actingUser(credentials), user.id, "add user", std::nullopt, user);
    return kDone;
}

// Loads the store and the user for a command on an existing user.
std::optional<plr::PracticeUser> existingUser(plr::UserStore& store, const QString& id)
{
    if (!loadStore(store))
        return std::nullopt;
    auto user = store.find(id);
    if (!user)
        fail(kFailed, QStringLiteral("unknown user %1").arg(id));
    return user;
}

// The command's own options: only --admin. Bad usage otherwise.
bool onlyAdminOption(QStringList options, Credentials& credentials, int& status)
{
    if (!takeAdminOption(options, credentials, status))
        return false;
    if (!options.isEmpty()) {
        status = usage(QStringLiteral("unexpected argument \"%1\"").arg(options.front()));
        return false;
    }
    return true;
}

int changePassword(const QString& id, const QStringList& options)
{
    Credentials credentials;
    if (int status = kDone; !onlyAdminOption(options, credentials, status))
        return status;
    plr::UserStore store;
    auto user = existingUser(store, id);
    if (!user)
        return kFailed;
    if (credentials.adminId.isEmpty() && user->hasPassword()) {
        // A user changes their own password by proving they know the current one.
        const plr::PasswordAttempt attempt =
            checkPassword(user->id, user, QStringLiteral("Current password of %1").arg(user->id));
        if (!attempt.problem.isEmpty())
            return kFailed; // not checked: said why
        if (!attempt.matches)
            return fail(kRefused, QStringLiteral("the current password of %1 is wrong").arg(user->id));
    } else if (const Authority authority =
                   checkAdministrator(store, credentials,
                                      QStringLiteral("setting the password of a user without one, or of "
                                                     "another user"));
               authority != Authority::Granted) {
        return stoppedStatus(authority);
    }
    const plr::PracticeUser before = *user;
    user->passwordHash = newPasswordHash(user->id);
    if (user->passwordHash.isEmpty())
        return kFailed;
    store.put(*user);
    if (const int status = saveStore(store); status != kDone)
        return status;
    // Without --admin a user with a password changed their own; otherwise the administrator acted.
    recordUserChange(credentials.adminId.isEmpty() && before.hasPassword() ? before.id
                                                                           : actingUser(credentials),
                     user->id, "password", before, *user);
    return kDone;
}

int changeRights(const QString& id, const QString& list, const QStringList& options)
{
    Credentials credentials;
    if (int status = kDone; !onlyAdminOption(options, credentials, status))
        return status;
    const auto rights = plr::parseRightList(list);
    if (!rights)
        return usage(QStringLiteral("bad right list \"%1\"").arg(list));
    plr::UserStore store;
    auto user = existingUser(store, id);
    if (!user)
        return kFailed;
    if (const Authority authority = checkAdministrator(store, credentials, QStringLiteral("changing rights"));
        authority != Authority::Granted)
        return stoppedStatus(authority);
    const plr::UserStore before = store;
    const plr::PracticeUser previous = *user;
    user->rights = *rights;
    store.put(*user);
    if (!keepsAnAdministrator(before, store))
        return kFailed;
    if (const int status = saveStore(store); status != kDone)
        return status;
    recordUserChange(actingUser(credentials), user->id, "rights", previous, *user);
    return kDone;
}

int removeUser(const QString& id, const QStringList& options)
{
    Credentials credentials;
    if (int status = kDone; !onlyAdminOption(options, credentials, status))
        return status;
    plr::UserStore store;
    const auto removed = existingUser(store, id);
    if (!removed)
        return kFailed;
    if (const Authority authority = checkAdministrator(store, credentials, QStringLiteral("removing a user"));
        authority != Authority::Granted)
        return stoppedStatus(authority);
    const plr::UserStore before = store;
    store.remove(id);
    if (!keepsAnAdministrator(before, store))
        return kFailed;
    if (const int status = saveStore(store); status != kDone)
        return status;
    recordUserChange(actingUser(credentials), removed->id, "remove user", removed, std::nullopt);
    // A removed user cannot stay logged in.
    if (plr::sameUserId(plr::loginRecord().claimedId, id) && !plr::setLoggedInUserId(QString()))
        return fail(kFailed, QStringLiteral("cannot clear the logged-in user in the settings"));
    return kDone;
}

int logIn(const QString& id)
{
    plr::UserStore store;
    const auto user = existingUser(store, id);
    if (!user)
        return kFailed;
    if (user->hasPassword()) {
        const plr::PasswordAttempt attempt =
            checkPassword(user->id, user, QStringLiteral("Password of %1").arg(user->id));
        if (!attempt.problem.isEmpty())
            return kFailed; // not checked: said why
        if (!attempt.matches)
            return fail(kRefused, QStringLiteral("the password of %1 is wrong").arg(user->id));
        tellFailedAttempts(user->id, attempt);
    }
    if (!plr::setLoggedInUserId(user->id)) {
        // The files a login writes, and why one of them may not be used.
        for (const auto& [path, secret] :
             {std::pair{plr::settingsFilePath(nullptr), false}, std::pair{plr::practiceKeyPath(), true},
              std::pair{plr::loginStatePath(), false}}) {
            if (const QString problem = plr::untrustedFileProblem(path, secret); !problem.isEmpty())
                return fail(kFailed, QStringLiteral("cannot record the login: %1").arg(problem));
        }
        return fail(kFailed,
                    QStringLiteral("cannot record the login: %1, %2 or %3 cannot be written")
                        .arg(plr::settingsFilePath(nullptr), plr::practiceKeyPath(), plr::loginStatePath()));
    }
    recordUserChange(user->id, user->id, "login", user, user);
    return kDone;
}

int logOut()
{
    const QString loggedIn = plr::loggedInUserId();
    if (!plr::setLoggedInUserId(QString()))
        return fail(kFailed, QStringLiteral("cannot write the settings"));
    if (!loggedIn.isEmpty()) {
        plr::UserStore store;
        const auto user = store.load() ? store.find(loggedIn) : std::nullopt;
        recordUserChange(loggedIn, loggedIn, "logout", user, user);
    }
    return kDone;
}

int listUsers()
{
    plr::UserStore store;
    if (!loadStore(store))
        return kFailed;
    const QString loggedIn = plr::loggedInUserId();
    std::cout << "ID        NAME                      RIGHTS          PASSWORD\n";
    for (const plr::PracticeUser& user : store.users()) {
        const QString rights =
            user.rights.isEmpty() ? QStringLiteral("-") : plr::formatRightList(user.rights);
        QString line = user.id.leftJustified(8) + QStringLiteral("  ") + user.name.leftJustified(24) +
                       QStringLiteral("  ") + rights.leftJustified(14) + QStringLiteral("  ") +
                       (user.hasPassword() ? QStringLiteral("set") : QStringLiteral("none"));
        if (plr::sameUserId(user.id, loggedIn))
            line += QStringLiteral("  (logged in)");
        std::cout << line.toLocal8Bit().constData() << '\n';
    }
    return kDone;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    plr::applyServerSettings();
    pdb::setAuditProgram("plruser");
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty())
        return usage(QStringLiteral("no command given"));
    const QString command = args.takeFirst();
    if (command == QLatin1String("--help") && args.isEmpty()) {
        std::cout << kUsage;
        return kDone;
    }
    for (const char* bare : {"list", "logout"}) {
        if (command != QLatin1String(bare))
            continue;
        if (!args.isEmpty())
            return usage(QStringLiteral("%1 takes no arguments").arg(command));
        return command == QLatin1String("list") ? listUsers() : logOut();
    }

    const QStringList commands{QStringLiteral("add"), QStringLiteral("passwd"), QStringLiteral("rights"),
                               QStringLiteral("remove"), QStringLiteral("login")};
    if (!commands.contains(command))
        return usage(QStringLiteral("unknown command \"%1\"").arg(command));
    if (args.isEmpty())
        return usage(QStringLiteral("%1 needs a user id").arg(command));
    const QString id = args.takeFirst();
    if (!plr::isValidUserId(id))
        return usage(QStringLiteral("bad user id \"%1\" (1-8 letters, digits or underscores)").arg(id));

    if (command == QLatin1String("add"))
        return addUser(id, args);
    if (command == QLatin1String("rights")) {
        if (args.isEmpty() || args.front().startsWith(QLatin1String("--admin")))
            return usage(QStringLiteral("rights needs a user id and a right list"));
        const QString list = args.takeFirst();
        return changeRights(id, list, args);
    }
    if (command == QLatin1String("passwd"))
        return changePassword(id, args);
    if (command == QLatin1String("remove"))
        return removeUser(id, args);
    if (!args.isEmpty())
        return usage(QStringLiteral("unexpected argument \"%1\"").arg(args.front()));
    return logIn(id);
}
