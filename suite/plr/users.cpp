// The practice's users: USERS.INI, right lists, and PBKDF2 password hashes.
#include "users.h"
#include "plr.h"

#include "codec.h"

#include "audit_event.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plr {
namespace {

// Keeps the users as sections of one INI file, hashes and checks their passwords, and ties the
// login named in the settings to a secret in a key file. A UserStore edits a copy in memory:
// load() fills it, put() and remove() change it, and save() writes it back, so a save without a
// load replaces the file with an empty store. A stored hash carries its own salt and iteration
// count. Logging in writes an HMAC of the id under the secret, and loginRecord() computes it again
// to decide whether the name counts.
constexpr QByteArrayView kHashScheme = "pbkdf2-sha256";
constexpr qsizetype kSaltBytes = 16;
constexpr qsizetype kHashBytes = 32;
// Bounds on a stored iteration count, so a tampered file cannot stall a check for hours.
constexpr int kMaxIterations = 10'000'000;
constexpr int kMaxRight = 9999;

constexpr QByteArrayView kUserSectionPrefix = "USER:";

// Zero means no override. It is atomic so that one thread can set it while another makes a hash.
std::atomic<int> g_iterationsForTesting{0};

int currentIterations()
{
    const int forTesting = g_iterationsForTesting.load();
    return forTesting > 0 ? forTesting : kDefaultPasswordIterations;
}

// Making and checking a hash both go through here, so algorithm and output size cannot drift
// apart. Changing either makes the stored hashes stop matching.
QByteArray derive(const QByteArray& password, const QByteArray& salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password, salt, iterations,
                                              kHashBytes);
}

// Equal sizes are compared over every byte, so the time taken says nothing about where they differ.
bool equalInConstantTime(const QByteArray& a, const QByteArray& b)
{
    // The loop counts by the size of a, so this test also keeps it from reading past the end of b.
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    // XOR gives 0 for equal bytes, and OR keeps each difference: 0x41 ^ 0x43 sets diff to 0x02,
    // and no later byte can clear it again.
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// By default Qt skips characters outside the alphabet, which would let damaged text decode as if
// it were whole. The abort option turns them into a failure. Empty text decodes to an empty array,
// which verifyPassword() refuses by its size.
std::optional<QByteArray> strictBase64(const QByteArray& text)
{
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

QByteArray sectionOf(const QString& id)
{
    return kUserSectionPrefix.toByteArray() + id.toLatin1();
}

// The id of a user section, or nothing for any other section.
std::optional<QString> idOfSection(const QByteArray& section)
{
    // The prefix matches in any case and the id keeps its spelling: "user:nurse" gives "nurse". A
    // section shorter than the prefix comes back whole from left() and so cannot match.
    if (section.left(kUserSectionPrefix.size()).compare(kUserSectionPrefix, Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QString id = QString::fromLatin1(section.mid(kUserSectionPrefix.size()));
    if (!isValidUserId(id))
        return std::nullopt;
    return id;
}

} // namespace

bool isValidUserId(const QString& id)
{
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9_]{1,8}$"));
    return valid.match(id).hasMatch();
}

bool sameUserId(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

std::optional<QList<int>> parseRightList(const QString& text)
{
    QList<int> rights;
    // Splitting an empty text yields one empty item, which the loop would reject, so the empty
    // list needs this exit.
    if (text.trimmed().isEmpty())
        return rights;
    // One bad item discards the whole list instead of being dropped: "49,,51" has an empty middle
    // item and gives nothing, not 49 and 51.
    for (const QString& item : text.split(QLatin1Char(','))) {
        const QString t = item.trimmed();
        bool ok = false;
        const int right = t.toInt(&ok);
        // toInt accepts a sign; a right is plain digits.
        if (!ok || t.isEmpty() || !t.front().isDigit() || right < 1 || right > kMaxRight)
            return std::nullopt;
        if (!rights.contains(right))
            rights.append(right);
    }
    std::sort(rights.begin(), rights.end());
    return rights;
}

QString formatRightList(const QList<int>& rights)
{
    QStringList items;
    for (int r : rights)
        items.append(QString::number(r));
    return items.join(QLatin1Char(','));
}

QByteArray hashPassword(const QByteArray& password)
{
    // The generator fills 32-bit words, so the 16 salt bytes are drawn as four of them and then
    // copied out as raw bytes.
    std::array<quint32, kSaltBytes / sizeof(quint32)> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray salt(reinterpret_cast<const char*>(words.data()), kSaltBytes);
    const int iterations = currentIterations();
    // Neither the scheme, a decimal number nor base64 contains '$', so verifyPassword() can split
    // on it. With 120000 iterations the text is 13 + 1 + 6 + 1 + 24 + 1 + 44 = 90 characters.
    return kHashScheme.toByteArray() + '$' + QByteArray::number(iterations) + '$' + salt.toBase64() + '$' +
           derive(password, salt, iterations).toBase64();
}

bool verifyPassword(const QByteArray& password, const QByteArray& storedHash)
{
    const QList<QByteArray> parts = storedHash.split('$');
    if (parts.size() != 4 || parts[0] != kHashScheme)
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1 || iterations > kMaxIterations)
        return false;
    // Both sizes are checked before deriving, so a malformed entry costs no iterations.
    const auto salt = strictBase64(parts[2]);
    const auto expected = strictBase64(parts[3]);
    if (!salt || salt->size() != kSaltBytes || !expected || expected->size() != kHashBytes)
        return false;
    return equalInConstantTime(derive(password, *salt, iterations), *expected);
}

void setPasswordIterationsForTesting(int iterations)
{
    g_iterationsForTesting.store(iterations > 0 ? iterations : 0);
}

QString usersFilePath()
{
    return homeFolder() + QStringLiteral("/USERS.INI");
}

bool UserStore::load()
{
    const QString path = usersFilePath();
    m_problem.clear();
    if (m_ini.load(path) || m_ini.lastLoadResult() == IniFile::LoadResult::Missing)
        return true;
    m_problem = m_ini.lastLoadProblem();
    if (m_problem.isEmpty())
        m_problem = QStringLiteral("%1 cannot be read").arg(path);
    return false;
}

bool UserStore::save() const
{
    return m_ini.save(usersFilePath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

std::optional<PracticeUser> UserStore::find(const QString& id) const
{
    if (!isValidUserId(id))
        return std::nullopt;
    // Searching users() instead of the raw sections applies the same rules for invalid ids and
    // repeats. The list is built anew on each call and the result is a copy, so changes to it need
    // put().
    for (const PracticeUser& user : users()) {
        if (sameUserId(user.id, id))
            return user;
    }
    return std::nullopt;
}

QList<PracticeUser> UserStore::users() const
{
    QList<PracticeUser> out;
    for (const QByteArray& section : m_ini.sections()) {
        const auto id = idOfSection(section);
        // A repeated section (in any case) is the same user; the first one counts, as for lookups.
        if (!id ||
            std::any_of(out.cbegin(), out.cend(), [&](const auto& u) { return sameUserId(u.id, *id); }))
            continue;
        PracticeUser user;
        user.id = *id;
        user.name = platform::fromCp1252(m_ini.value(section, "Name").value_or(QByteArray()));
        // A list that fails to parse falls back to no rights, so a typing error in the file takes
        // rights away and cannot grant any.
        const auto rights = parseRightList(QString::fromLatin1(m_ini.value(section, "Rights").value_or("")));
        user.rights = rights.value_or(QList<int>());
        user.passwordHash = m_ini.value(section, "Password").value_or(QByteArray());
        out.append(user);
    }
    return out;
}

void UserStore::put(const PracticeUser& user)
{
    // Release builds usually compile this out, so callers must check the id themselves: a section
    // with an invalid id would be written but skipped by users().
    Q_ASSERT(isValidUserId(user.id));
    const QByteArray section = sectionOf(user.id);
    m_ini.setValue(section, "Name", platform::toCp1252(user.name));
    m_ini.setValue(section, "Rights", formatRightList(user.rights).toLatin1());
    // Without a password the key has to go, or the hash of a replaced user would stay in the file
    // and still be accepted.
    if (user.hasPassword())
        m_ini.setValue(section, "Password", user.passwordHash);
    else
        m_ini.removeKey(section, "Password");
}

bool UserStore::remove(const QString& id)
{
    if (!isValidUserId(id))
        return false;
    // A hand-edited file may hold the same id twice, in different cases; none of them may survive.
    bool removed = false;
    while (m_ini.removeSection(sectionOf(id)))
        removed = true;
    return removed;
}

bool isAdministrator(const PracticeUser& user)
{
    return user.holds(kUserAdminRight) && user.hasPassword();
}

bool hasAdministrator(const UserStore& store)
{
    const QList<PracticeUser> all = store.users();
    return std::any_of(all.cbegin(), all.cend(), [](const PracticeUser& u) { return isAdministrator(u); });
}

QString practiceKeyPath()
{
    return homeFolder() + QStringLiteral("/USERS.KEY");
}

QString loginStatePath()
{
    return homeFolder() + QStringLiteral("/LOGINS.INI");
}

namespace {

constexpr qsizetype kSecretBytes = 32;
constexpr qsizetype kNonceBytes = 16;
constexpr QByteArrayView kTicketContext = "pellara-login\n";
constexpr QByteArrayView kLoginSection = "LOGIN";
constexpr QByteArrayView kFailedSectionPrefix = "FAILED:";
// Failed attempts of ids that are not users are forgotten a day after the last one, so that the state
// file does not grow with every id anyone tries.
constexpr qint64 kForgetUnknownAfterMs = 24LL * 60 * 60 * 1000;
// The failed attempts of at most this many ids that are not users are kept (the latest ones).
constexpr int kMaxUnknownIds = 1000;

struct LoginClock
{
    std::mutex mutex;
    std::function<qint64()> now;
    std::function<void(qint64)> wait;
};

LoginClock& loginClock()
{
    static LoginClock c;
    return c;
}

qint64 nowMs()
{
    LoginClock& c = loginClock();
    std::function<qint64()> now;
    {
        std::lock_guard lock(c.mutex);
        now = c.now;
    }
    return now ? now() : QDateTime::currentMSecsSinceEpoch();
}

QByteArray randomBytes(qsizetype count)
{
    std::vector<quint32> words(size_t((count + 3) / 4));
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char*>(words.data()), count);
}

// The secret of a key file, or nothing when it is missing, malformed, another account's or open to other
// accounts (anyone else who could read the key could forge a login; anyone who could write it could swap
// it).
std::optional<QByteArray> readSecret(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    struct stat info = {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !untrustedFileProblem(fd, path, true).isEmpty())
        return std::nullopt;
    const QByteArray text = file.read(kSecretBytes * 2 + 2).trimmed();
    const QByteArray secret = QByteArray::fromHex(text);
    if (text.size() != kSecretBytes * 2 || secret.size() != kSecretBytes)
        return std::nullopt;
    return secret;
}

// The practice secret, created (owner-only, never replacing one that exists) when there is none.
std::optional<QByteArray> secretForLogin()
{
    const QString path = practiceKeyPath();
    if (auto secret = readSecret(path))
        return secret;
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return std::nullopt; // there, but not trusted: it is not ours to replace
    const QByteArray secret = randomBytes(kSecretBytes);
    if (!makePrivateFolder(homeFolder()))
        return std::nullopt;
    QFile file(path);
    // NewOnly: of two first logins at once, one creates the key and the other reads it.
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const QByteArray text = secret.toHex() + '\n';
        const bool written = file.write(text) == text.size() && file.flush();
        file.close();
        if (!written) {
            file.remove();
            return std::nullopt;
        }
    }
    return readSecret(path);
}

// The login state file, read and rewritten by one process at a time: the lock is held for the object's
// life. ok() is false when the lock cannot be had or the file cannot be used (problem() says why).
class LoginState
{
public:
    LoginState() : m_lock(loginStatePath() + QStringLiteral(".lock"))
    {
        if (!makePrivateFolder(homeFolder())) {
            m_problem = QStringLiteral("the suite home %1 cannot be made").arg(homeFolder());
            return;
        }
        // Something in the lock's place that is no file (a FIFO would block the look at its holder for
        // ever) is not waited on.
        const QString lockPath = loginStatePath() + QStringLiteral(".lock");
        struct stat info = {};
        if (::lstat(QFile::encodeName(lockPath).constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
            m_problem =
                QStringLiteral("the lock %1 of the login state is not a regular file (a FIFO, a device, "
                               "a folder or a link); remove it")
                    .arg(lockPath);
            return;
        }
        m_lock.setStaleLockTime(0); // a lock whose process died is taken over; a live one is waited for
        if (!m_lock.tryLock(30000)) {
            m_problem =
                QStringLiteral("the login state %1 is locked by another program").arg(loginStatePath());
            return;
        }
        if (!m_ini.load(loginStatePath()) && m_ini.lastLoadResult() != IniFile::LoadResult::Missing) {
            m_problem = m_ini.lastLoadProblem();
            return;
        }
        m_ok = true;
    }

    bool ok() const { return m_ok; }
    const QString& problem() const { return m_problem; }
    IniFile& ini() { return m_ini; }

    bool save()
    {
        if (!m_ini.save(loginStatePath())) {
            m_problem = QStringLiteral("the login state %1 cannot be written").arg(loginStatePath());
            return false;
        }
        return true;
    }

private:
    QLockFile m_lock;
    IniFile m_ini;
    bool m_ok = false;
    QString m_problem;
};

// The state as read without taking the lock (a reader sees a whole file: every save replaces it at once).
IniFile readLoginState(bool& trusted)
{
    IniFile ini;
    trusted = ini.load(loginStatePath()) || ini.lastLoadResult() == IniFile::LoadResult::Missing;
    return ini;
}

qint64 numberIn(const IniFile& ini, QByteArrayView section, const char* key)
{
    return ini.value(section.toByteArray(), key).value_or("0").toLongLong();
}

QByteArray ticketFor(const QString& id, const QByteArray& nonce, qint64 expiresMs, const QByteArray& secret)
{
    const QByteArray covered = kTicketContext.toByteArray() + id.toUpper().toLatin1() + '\n' + nonce + '\n' +
                               QByteArray::number(expiresMs);
    return QMessageAuthenticationCode::hash(covered, secret, QCryptographicHash::Sha256)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray settingText(const char* key)
{
    char buffer[128] = {};
    PLR_ReadSettingString("GENERAL", key, "", buffer, sizeof buffer);
    return QByteArray(buffer).trimmed();
}

QByteArray failedSection(const QString& id)
{
    return kFailedSectionPrefix.toByteArray() + id.toUpper().toLatin1();
}

// Drops the failed attempts of ids that are not users once their last one is a day old, and all but the
// kMaxUnknownIds latest: an unknown id can never log in, and ever new ones must not grow the state past
// what it may hold (kMaxSettingsFileBytes), after which no password could be checked at all.
void forgetUnknownIds(IniFile& ini, qint64 now)
{
    UserStore store;
    store.load();
    // The last failure of each section, in one pass however many sections the file holds.
    QHash<QByteArray, qint64> lastOf;
    ini.forEachValue([&lastOf](const QByteArray& section, const QByteArray& key, const QByteArray& value) {
        if (section.startsWith(kFailedSectionPrefix) && key.compare("Last", Qt::CaseInsensitive) == 0)
            lastOf.insert(section.toLower(), value.toLongLong());
    });
    std::vector<std::pair<qint64, QByteArray>> unknown; // last failure, section (lower case)
    for (const QByteArray& section : ini.sections()) {
        if (section.startsWith(kFailedSectionPrefix) &&
            !store.find(QString::fromLatin1(section.mid(kFailedSectionPrefix.size()))))
            unknown.emplace_back(lastOf.value(section.toLower(), 0), section.toLower());
    }
    // Oldest first; of equal times the earlier section (sections are added at the end).
    std::stable_sort(unknown.begin(), unknown.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    QSet<QByteArray> forgotten;
    for (std::size_t i = 0; i < unknown.size(); ++i) {
        const bool beyondTheLatest = unknown.size() - i > std::size_t(kMaxUnknownIds);
        if (beyondTheLatest || now - unknown[i].first > kForgetUnknownAfterMs)
            forgotten.insert(unknown[i].second);
    }
    if (!forgotten.isEmpty())
        ini.removeSections(
            [&forgotten](const QByteArray& section) { return forgotten.contains(section.toLower()); });
}

// Appends a failed attempt of `id` to the audit trail of the practice database at the data path; empty,
// or why it could not.
QString auditFailedAttempt(const QString& id)
{
    pdb::AuditEvent event;
    event.subject = QStringLiteral("user %1").arg(id.toUpper()).toStdString();
    event.action = "login failed";
    event.hadBefore = false;
    event.hasAfter = false;
    return appendAuditEventAtDataPath(event).problem;
}

} // namespace

int loginLifetimeMinutes()
{
    return std::max(0, PLR_GetSettingInt("GENERAL", "LoginExpiresAfterMinutes", 0));
}

LoginRecord loginRecord()
{
    LoginRecord record;
    record.claimedId = QString::fromLatin1(settingText("LoginUser"));
    if (record.claimedId.isEmpty() || !isValidUserId(record.claimedId))
        return record;
    const QByteArray ticket = settingText("LoginTicket");
    const auto secret = readSecret(practiceKeyPath());
    bool trusted = false;
    const IniFile state = readLoginState(trusted);
    const QByteArray nonce = state.value(kLoginSection.toByteArray(), "Nonce").value_or(QByteArray());
    const qint64 expires = numberIn(state, kLoginSection, "Expires");
    if (!secret || !trusted || ticket.isEmpty() || nonce.size() != kNonceBytes * 2 ||
        !equalInConstantTime(ticket, ticketFor(record.claimedId, nonce, expires, *secret)))
        return record;
    record.expired = expires > 0 && nowMs() >= expires;
    record.proven = !record.expired;
    return record;
}

QString loggedInUserId()
{
    const LoginRecord record = loginRecord();
    return record.proven ? record.claimedId : QString();
}

bool setLoggedInUserId(const QString& id)
{
    if (!id.isEmpty() && !isValidUserId(id))
        return false;
    std::optional<QByteArray> secret;
    if (!id.isEmpty() && !(secret = secretForLogin()))
        return false;
    // A fresh nonce first, for a logout too: from here on no earlier ticket counts.
    const QByteArray nonce = randomBytes(kNonceBytes).toHex();
    const int minutes = id.isEmpty() ? 0 : loginLifetimeMinutes();
    const qint64 expires = minutes > 0 ? nowMs() + qint64(minutes) * 60 * 1000 : 0;
    {
        LoginState state;
        if (!state.ok())
            return false;
        state.ini().setValue(kLoginSection.toByteArray(), "Nonce", nonce);
        state.ini().setValue(kLoginSection.toByteArray(), "Expires", QByteArray::number(expires));
        if (!state.save())
            return false;
    }
    const QByteArray ticket = id.isEmpty() ? QByteArray() : ticketFor(id, nonce, expires, *secret);
    // The ticket first: a name without its ticket names nobody, so no moment grants a stale ticket.
    return PLR_WritePrivateInfString("GENERAL", "LoginTicket", ticket.constData()) != 0 &&
           PLR_WritePrivateInfString("GENERAL", "LoginUser", id.toLatin1().constData()) != 0;
}

qint64 passwordWaitMs(int failures)
{
    if (failures < kFreePasswordAttempts)
        return 0;
    const int doublings = std::min(failures - kFreePasswordAttempts, 30);
    return std::min(kFirstPasswordWaitMs << doublings, kMaxPasswordWaitMs);
}

PasswordAttempt attemptPassword(const QString& id, const QByteArray& password,
                                const std::optional<PracticeUser>& user, const PasswordWait& wait)
{
    PasswordAttempt attempt;
    const auto matches = [&] {
        return user && user->hasPassword() && verifyPassword(password, user->passwordHash);
    };
    if (!isValidUserId(id)) {
        attempt.checked = true;
        return attempt; // no such user can exist: nothing to slow down or record
    }
    const QByteArray section = failedSection(id);
    for (;;) {
        qint64 ms = 0;
        int failures = 0;
        {
            // The check runs under the state's lock, so attempts at this workstation go one at a time.
            LoginState state;
            if (!state.ok()) {
                attempt.problem = state.problem();
                return attempt;
            }
            failures = int(numberIn(state.ini(), section, "Count"));
            qint64 last = numberIn(state.ini(), section, "Last");
            const qint64 now = nowMs();
            if (last > now) {
                // The clock was set back since the last failure: it counts as made now, so that no wait is
                // longer than the failures ask.
                last = now;
                state.ini().setValue(section, "Last", QByteArray::number(now));
                if (!state.save()) {
                    attempt.problem = state.problem();
                    return attempt;
                }
            }
            const qint64 due = last + passwordWaitMs(failures);
            if (failures >= kFreePasswordAttempts && now < due) {
                ms = due - now;
            } else {
                attempt.failedBefore = failures;
                attempt.lastFailureMs = last;
                attempt.matches = matches();
                if (attempt.matches) {
                    state.ini().removeSection(section);
                } else {
                    state.ini().setValue(section, "Count", QByteArray::number(failures + 1));
                    state.ini().setValue(section, "Last", QByteArray::number(now));
                }
                forgetUnknownIds(state.ini(), now);
                if (!state.save()) {
                    attempt.problem = state.problem();
                    attempt.matches = false;
                    return attempt;
                }
                attempt.checked = true;
                break;
            }
        }
        // Waited for outside the lock; then looked at again, as another attempt may have failed meanwhile.
        if (wait)
            wait(ms, failures);
        else
            waitForPasswordAttempt(ms, false);
        attempt.waitedMs += ms;
    }
    if (!attempt.matches)
        attempt.auditProblem = auditFailedAttempt(id);
    return attempt;
}

void waitForPasswordAttempt(qint64 ms, bool inEventLoop)
{
    std::function<void(qint64)> testWait;
    {
        std::lock_guard lock(loginClock().mutex);
        testWait = loginClock().wait;
    }
    if (testWait) {
        testWait(ms);
    } else if (inEventLoop) {
        QEventLoop loop;
        QTimer::singleShot(std::chrono::milliseconds(ms), &loop, &QEventLoop::quit);
        loop.exec();
    } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

void setLoginClockForTesting(std::function<qint64()> now, std::function<void(qint64 ms)> wait)
{
    LoginClock& c = loginClock();
    std::lock_guard lock(c.mutex);
    c.now = std::move(now);
    c.wait = std::move(wait);
}

} // namespace plr
