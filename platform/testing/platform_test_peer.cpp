// A second process for the cross-process tests of the single-instance services.
//
//   platform_test_peer mutex NAME [hold]
//       Tries the named mutex; prints "owned" or "busy" (exit 0 or 1). With "hold" and the mutex
//       owned, keeps it until killed.
//   platform_test_peer handoff BLOCK VALUE1 VALUE2 CLASS MESSAGE...
//       Writes the two values as 32-bit words into the 8-byte shared block, then posts each MESSAGE
//       (with wParam VALUE1, lParam VALUE2) to the message window of CLASS. Exit 0 when all went.
//   platform_test_peer listen CLASS
//       Listens as the message window of CLASS, prints "listening", and runs until killed.
//   platform_test_peer drafts PATH
//       Writes drafts to PATH without end, each payload 256 KiB of one byte value (1, 2, 3, ...), and
//       prints "writing" after the first; runs until killed.
//
// Bad arguments exit with 2; a failed step exits with 3.
#include "drafts.h"
#include "instance.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

bool toUInt32(const QString& text, std::uint32_t* value)
{
    bool ok = false;
    *value = text.toUInt(&ok);
    return ok;
}

int runMutex(const QStringList& args)
{
    if (args.size() < 1 || args.size() > 2 || (args.size() == 2 && args[1] != QLatin1String("hold")))
        return 2;
    platform::NamedMutex mutex(args[0]);
    say(mutex.owned() ? "owned" : "busy");
    if (mutex.owned() && args.size() == 2)
        return QCoreApplication::exec();
    return mutex.owned() ? 0 : 1;
}

int runHandoff(const QStringList& args)
{
    if (args.size() < 5)
        return 2;
    std::uint32_t words[2];
    if (!toUInt32(args[1], &words[0]) || !toUInt32(args[2], &words[1]))
        return 2;
    auto block = platform::SharedBlock::create(args[0], sizeof words);
    void* view = block ? block->map() : nullptr;
    if (!view)
        return 3;
    std::memcpy(view, words, sizeof words);
    for (int i = 4; i < args.size(); ++i) {
        std::uint32_t message = 0;
        if (!toUInt32(args[i], &message))
            return 2;
        if (!platform::postToMessageWindow(args[3], {message, words[0], words[1]}))
            return 3;
    }
    return 0;
}

int runListen(const QStringList& args)
{
    if (args.size() != 1)
        return 2;
    platform::MessageWindowServer server;
    if (!server.listen(args[0]))
        return 3;
    say("listening");
    return QCoreApplication::exec();
}

int runDrafts(const QStringList& args)
{
    if (args.size() != 1)
        return 2;
    for (unsigned round = 1;; ++round) {
        const QByteArray payload(256 * 1024, static_cast<char>(1 + round % 250));
        if (!platform::writeDraftFile(args[0], payload))
            return 3;
        if (round == 1)
            say("writing");
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty())
        return 2;
    const QString command = args.takeFirst();
    if (command == QLatin1String("mutex"))
        return runMutex(args);
    if (command == QLatin1String("handoff"))
        return runHandoff(args);
    if (command == QLatin1String("listen"))
        return runListen(args);
    if (command == QLatin1String("drafts"))
        return runDrafts(args);
    return 2;
}
