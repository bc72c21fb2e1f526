// plruser: administers the practice's users (USERS.INI) and the user logged in at this workstation.
//
//   plruser add ID [--name NAME] [--rights LIST] [--no-password]
//   plruser passwd ID
//   plruser rights ID LIST
//   plruser remove ID
//   plruser login ID
//   plruser list
//
// Passwords are read from the terminal without echo (twice), or as one line from standard input
// when that is not a terminal; they never appear on the command line. Exit status: 0 done, 1 the
// command failed (unknown or existing user, password problem, file not written), 2 bad usage (bad
// command, id or right list).
#include "users.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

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

const char* const kUsage = "usage: plruser add ID [--name NAME] [--rights LIST] [--no-password]\n"
                           "       plruser passwd ID\n"
                           "       plruser rights ID LIST\n"
                           "       plruser remove ID\n"
                           "       plruser login ID\n"
                           "       plruser list\n"
                           "LIST is a comma-separated list of right numbers, e.g. 49,51,58.\n";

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

// The new password of a user, or nothing after telling why.
std::optional<QByteArray> readNewPassword(const QString& id)
{
    Secret first;
    Secret second;
    std::optional<QByteArray> password;
    if (stdinIsTerminal()) {
        std::cerr << "New password for " << id.toLocal8Bit().constData() << ": " << std::flush;
        {
            EchoOff quiet;
            password = readLine(first);
        }
        std::cerr << "Repeat the password: " << std::flush;
        std::optional<QByteArray> again;
        {
            EchoOff quiet;
            again = readLine(second);
        }
        if (password && again && *password != *again) {
            password->fill('\0');
            again->fill('\0');
            fail(kFailed, QStringLiteral("the passwords do not match"));
            return std::nullopt;
        }
        if (again)
            again->fill('\0');
    } else {
        password = readLine(first);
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

bool loadStore(plr::UserStore& store)
{
    if (store.load())
        return true;
    fail(kFailed, QStringLiteral("cannot read %1").arg(plr::usersFilePath()));
    return false;
}

int saveStore(const plr::UserStore& store)
{
    if (store.save())
        return kDone;
    return fail(kFailed, QStringLiteral("cannot write %1").arg(plr::usersFilePath()));
}

int addUser(const QString& id, QStringList options)
{
    plr::PracticeUser user;
    user.id = id;
    bool withPassword = true;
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
    if (store.find(id))
        return fail(kFailed, QStringLiteral("user %1 already exists").arg(id));
    if (withPassword) {
        user.passwordHash = newPasswordHash(id);
        if (user.passwordHash.isEmpty())
            return kFailed;
    }
    store.put(user);
    return saveStore(store);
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

int changePassword(const QString& id)
{
    plr::UserStore store;
    auto user = existingUser(store, id);
    if (!user)
        return kFailed;
    user->passwordHash = newPasswordHash(user->id);
    if (user->passwordHash.isEmpty())
        return kFailed;
    store.put(*user);
    return saveStore(store);
}

int changeRights(const QString& id, const QString& list)
{
    const auto rights = plr::parseRightList(list);
    if (!rights)
        return usage(QStringLiteral("bad right list \"%1\"").arg(list));
    plr::UserStore store;
    auto user = existingUser(store, id);
    if (!user)
        return kFailed;
    user->rights = *rights;
    store.put(*user);
    return saveStore(store);
}

int removeUser(const QString& id)
{
    plr::UserStore store;
    if (!existingUser(store, id))
        return kFailed;
    store.remove(id);
    if (const int status = saveStore(store); status != kDone)
        return status;
    // A removed user cannot stay logged in.
    if (plr::sameUserId(plr::loggedInUserId(), id) && !plr::setLoggedInUserId(QString()))
        return fail(kFailed, QStringLiteral("cannot clear the logged-in user in the settings"));
    return kDone;
}

int logIn(const QString& id)
{
    plr::UserStore store;
    const auto user = existingUser(store, id);
    if (!user)
        return kFailed;
    if (!plr::setLoggedInUserId(user->id))
        return fail(kFailed, QStringLiteral("cannot write the settings"));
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
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty())
        return usage(QStringLiteral("no command given"));
    const QString command = args.takeFirst();
    if (command == QLatin1String("list")) {
        if (!args.isEmpty())
            return usage(QStringLiteral("list takes no arguments"));
        return listUsers();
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
        if (args.size() != 1)
            return usage(QStringLiteral("rights needs a user id and a right list"));
        return changeRights(id, args.front());
    }
    if (!args.isEmpty())
        return usage(QStringLiteral("unexpected argument \"%1\"").arg(args.front()));
    if (command == QLatin1String("passwd"))
        return changePassword(id);
    if (command == QLatin1String("remove"))
        return removeUser(id);
    return logIn(id);
}
