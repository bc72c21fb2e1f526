// The practice's users: USERS.INI, right lists, and PBKDF2 password hashes.
#include "users.h"
#include "plr.h"

#include "codec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <array>
#include <atomic>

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
    if (!QFileInfo::exists(path)) {
        // Starting afresh drops what an earlier load() or put() left in a reused store.
        m_ini = IniFile();
        return true;
    }
    return m_ini.load(path);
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

namespace {

constexpr qsizetype kSecretBytes = 32;
constexpr QByteArrayView kTicketContext = "pellara-login\n";

// The secret of a key file, or nothing when it is missing, malformed or open to other users.
std::optional<QByteArray> readSecret(const QString& path)
{
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    // Anyone else who could read the key could forge a login; anyone who could write it could swap it.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::WriteOther | QFileDevice::ExeOther;
    if ((file.permissions() & others) != 0 || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Room for 64 hex digits and a line end of up to two characters. The limit keeps an oversized
    // file from being read whole.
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
    if (QFileInfo::exists(path))
        return std::nullopt; // there, but not trusted: it is not ours to replace
    std::array<quint32, kSecretBytes / sizeof(quint32)> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray secret(reinterpret_cast<const char*>(words.data()), kSecretBytes);
    // The key can be the first file of a new practice, so its folder has to exist before the open
    // below.
    if (!makePrivateFolder(homeFolder()))
        return std::nullopt;
    QFile file(path);
    // NewOnly: of two first logins at once, one creates the key and the other reads it.
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const QByteArray text = secret.toHex() + '\n';
        // A half-written key must not stay behind: readSecret() would refuse it, and the check for
        // an existing file would then block every later login.
        const bool written = file.write(text) == text.size() && file.flush();
        file.close();
        if (!written) {
            file.remove();
            return std::nullopt;
        }
    }
    // Reading back, not returning the secret drawn above, gives the loser of that race the key
    // which is really on disk. It also covers a failed open and applies the permission check to
    // the new file.
    return readSecret(path);
}

// Upper case makes "dr1" and "DR1" share one ticket, as they are one user. The context text keeps
// this HMAC apart from other uses of the same secret. The 32 bytes become 43 characters without
// '=' padding, which fits the buffer in settingText().
QByteArray ticketFor(const QString& id, const QByteArray& secret)
{
    return QMessageAuthenticationCode::hash(kTicketContext.toByteArray() + id.toUpper().toLatin1(), secret,
                                            QCryptographicHash::Sha256)
        .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray settingText(const char* key)
{
    char buffer[128] = {};
    PLR_ReadSettingString("GENERAL", key, "", buffer, sizeof buffer);
    return QByteArray(buffer).trimmed();
}

} // namespace

LoginRecord loginRecord()
{
    LoginRecord record;
    record.claimedId = QString::fromLatin1(settingText("LoginUser"));
    if (record.claimedId.isEmpty() || !isValidUserId(record.claimedId))
        return record;
    const QByteArray ticket = settingText("LoginTicket");
    // Reads the key without creating one: asking who is logged in must not leave files behind.
    // Without a readable key, proven stays false.
    const auto secret = readSecret(practiceKeyPath());
    record.proven = secret && !ticket.isEmpty() && equalInConstantTime(ticket, ticketFor(record.claimedId, *secret));
    return record;
}

QString loggedInUserId()
{
    const LoginRecord record = loginRecord();
    return record.proven ? record.claimedId : QString();
}

bool setLoggedInUserId(const QString& id)
{
    QByteArray ticket;
    // An empty id skips the secret and leaves the ticket empty, so logging out works even when the
    // key is unusable. When DR1 follows DR2, the new ticket stands beside the old name for a
    // moment, and that pair does not match.
    if (!id.isEmpty()) {
        if (!isValidUserId(id))
            return false;
        const auto secret = secretForLogin();
        if (!secret)
            return false;
        ticket = ticketFor(id, *secret);
    }
    // The ticket first: a name without its ticket names nobody, so no moment grants a stale ticket.
    return PLR_WritePrivateInfString("GENERAL", "LoginTicket", ticket.constData()) != 0 &&
           PLR_WritePrivateInfString("GENERAL", "LoginUser", id.toLatin1().constData()) != 0;
}

} // namespace plr
