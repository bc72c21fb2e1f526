// Small shell services of the host library: single instance, start-up check, names, starting
// programs, placing dialogs and the About box.
#include "plr.h"
#include "users.h"

#include "codec.h"
#include "instance.h"
#include "library.h"
#include "messagebox.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace plr {
namespace {

constexpr int32_t kPackLastFirstMiddle = 37;

// Results of PLR_RunProgram, as the suite's callers test them.
constexpr int32_t kRunStarted = 33;
constexpr int32_t kRunNotFound = 2;
constexpr int32_t kRunEmpty = 0;
constexpr int32_t kRunFailed = 5;

// The named mutexes this process took; each is held until the process ends. They are known by their lock
// file, which depends on the suite home as well as the name: a mutex of the same name under another home
// is another mutex.
struct HeldMutexes
{
    std::mutex mutex;
    std::map<QString, std::unique_ptr<platform::NamedMutex>> byPath;
};

HeldMutexes& heldMutexes()
{
    static HeldMutexes h;
    return h;
}

QByteArray trimmedPart(const char* text)
{
    return text ? QByteArray(text).trimmed() : QByteArray();
}

QByteArray joinNonEmpty(std::initializer_list<QByteArray> parts, const QByteArray& separator)
{
    QByteArray out;
    for (const QByteArray& part : parts) {
        if (part.isEmpty())
            continue;
        if (!out.isEmpty())
            out += separator;
        out += part;
    }
    return out;
}

// The names a program may have on disk: as given, and without a Windows ".exe".
QStringList programNames(const QString& name)
{
    QStringList names{name};
    if (name.size() > 4 && name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        names.append(name.chopped(4));
    return names;
}

// The program file for the first word of a command line: a path is taken as it is; a plain name
// is looked for in the program folder, then on the PATH. Empty when there is none.
QString findProgram(const QString& word)
{
    const QStringList names = programNames(word);
    if (word.contains(QLatin1Char('/'))) {
        for (const QString& name : names) {
            if (QFileInfo(name).isFile())
                return QFileInfo(name).absoluteFilePath();
        }
        return {};
    }
    const QDir folder(platform::programFolder());
    for (const QString& name : names) {
        const QFileInfo candidate(folder.filePath(name));
        if (candidate.isFile() && candidate.isExecutable())
            return candidate.absoluteFilePath();
    }
    for (const QString& name : names) {
        const QString found = QStandardPaths::findExecutable(name);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

// The rectangle, in screen coordinates, that a dialog is centred over.
QRect placementArea(QWidget* owner)
{
    if (owner) {
        if (owner->isWindow())
            return owner->frameGeometry();
        return QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size());
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return screen->availableGeometry();
    return {};
}

} // namespace
} // namespace plr

int32_t plr::takeInstanceMutex(const char* mutexName, std::string* why)
{
    const QString name = QString::fromLocal8Bit(mutexName ? mutexName : "");
    if (name.isEmpty())
        return 0;
    auto& held = plr::heldMutexes();
    std::lock_guard lock(held.mutex);
    const QString path = platform::namedMutexPath(name);
    if (!path.isEmpty() && held.byPath.contains(path))
        return 0; // ours already
    auto mutex = std::make_unique<platform::NamedMutex>(name);
    if (!mutex->owned()) {
        if (mutex->heldElsewhere())
            return 1;
        if (why)
            *why = mutex->error().toStdString();
        return -1;
    }
    held.byPath.emplace(path, std::move(mutex));
    return 0;
}

int32_t ExistsPreviousInstance(const char* mutexName)
{
    // A mutex that cannot be had is reported as taken: two first instances must never run.
    return plr::takeInstanceMutex(mutexName, nullptr) != 0 ? 1 : 0;
}

int32_t PLR_CheckForUpdates(int32_t /*reserved*/)
{
    return 0;
}

int32_t PLR_AppStartup(void* /*moduleInstance*/, QWidget* hostWindow)
{
    const plr::LoginRecord login = plr::loginRecord();
    const QString id = login.claimedId;
    QString problem;
    if (id.isEmpty()) {
        problem = QStringLiteral("No practice user is logged in at this workstation.");
    } else if (login.expired) {
        problem = QStringLiteral("No practice user is logged in: the login of \"%1\" has expired (logins at "
                                 "this workstation last %2 minutes).")
                      .arg(id)
                      .arg(plr::loginLifetimeMinutes());
    } else if (!login.proven) {
        problem =
            QStringLiteral("No practice user is logged in: the login of \"%1\" was not made with plruser, "
                           "or a later login or logout has ended it (or the practice key changed).")
                .arg(id);
    } else {
        plr::UserStore store;
        if (!store.load())
            problem = QStringLiteral("No practice user is logged in: the practice's users cannot be read. %1")
                          .arg(store.lastProblem());
        else if (!store.find(id))
            problem = QStringLiteral("No practice user is logged in: \"%1\" is not a practice user.").arg(id);
    }
    if (problem.isEmpty())
        return 0;
    platform::errorBox(hostWindow, problem + QStringLiteral("\nChoose the practice user of this workstation "
                                                            "with \"plruser login ID\", then start again."));
    return -1;
}

char* PLR_PackName(char* out, int32_t size, const char* last, const char* first, const char* middle,
                   int32_t format)
{
    if (!out || size <= 0)
        return out;
    const QByteArray lastName = plr::trimmedPart(last);
    const QByteArray given = plr::joinNonEmpty({plr::trimmedPart(first), plr::trimmedPart(middle)}, " ");
    const QByteArray packed = format == plr::kPackLastFirstMiddle ? plr::joinNonEmpty({lastName, given}, ", ")
                                                                  : plr::joinNonEmpty({given, lastName}, " ");
    const auto n = static_cast<std::size_t>(std::min<qsizetype>(packed.size(), size - 1));
    std::memcpy(out, packed.constData(), n);
    out[n] = '\0';
    return out;
}

int32_t PLR_RunProgram(const char* commandLine, int32_t /*showMode*/)
{
    QStringList words = QProcess::splitCommand(QString::fromLocal8Bit(commandLine ? commandLine : ""));
    if (words.isEmpty())
        return plr::kRunEmpty;
    const QString program = plr::findProgram(words.takeFirst());
    if (program.isEmpty())
        return plr::kRunNotFound;
    return QProcess::startDetached(program, words) ? plr::kRunStarted : plr::kRunFailed;
}

void PLR_SetupDialog(QWidget* dialog, QWidget* owner, int32_t /*mode*/)
{
    if (!dialog)
        return;
    const QRect area = plr::placementArea(owner);
    if (!area.isValid())
        return;
    QRect frame = dialog->frameGeometry();
    frame.moveCenter(area.center());
    // Keep the title bar on the owner's screen when the owner sits near an edge.
    const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect available = screen->availableGeometry();
        frame.moveLeft(std::clamp(frame.left(), available.left(),
                                  std::max(available.left(), available.right() - frame.width() + 1)));
        frame.moveTop(std::clamp(frame.top(), available.top(),
                                 std::max(available.top(), available.bottom() - frame.height() + 1)));
    }
    dialog->move(frame.topLeft());
}

void PLR_About(QWidget* window, const char* /*icon*/, const char* title, const char* version,
               const char* caption, const char* furtherText)
{
    const auto text = [](const char* t) { return platform::fromCp1252(QByteArray(t ? t : "")); };
    platform::MessageBoxRequest request;
    request.owner = window;
    request.kind = platform::BoxKind::Custom;
    request.caption = text(caption);
    request.icon = platform::BoxIcon::Information;
    request.text = text(title) + QStringLiteral("\nVersion ") + text(version);
    if (const QString further = text(furtherText); !further.isEmpty())
        request.text += QStringLiteral("\n\n") + further;
    platform::showMessageBox(std::move(request));
}
