/*
 * Lets a process that loads the patcher reach the game hall's client library through plain C
 * exports. InitQQHallHelper finds and loads the library, creates one client object and publishes
 * it in g_client. Every later export reads that pointer atomically and returns 0 while it is null.
 * Messages the client delivers reach the stateless handler g_handler; a bring-to-front message
 * raises the game's window. Events go to a log file on the root of drive C, send results to a log
 * file under the current folder, and diagnostics to standard output.
 */
#include "patcher/hallexports.h"

#include "patcher/hallinterface.h"
#include "patcher/patchtexts.h"
#include "platform/folders.h"
#include "platform/library.h"
#include "platform/x11/windows.h"

#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QString>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace patcher {
namespace {

Q_LOGGING_CATEGORY(lcHall, "korvath.patcher.hall", QtInfoMsg)

constexpr char kHallLogName[] = "/patcherinfo.log";
// Relative to the current folder; the folder is not created, so without it the lines are lost.
constexpr char kSendLogPath[] = "log/patcherinfo.log";
// Where the hall library is looked for, relative to the current folder, in this order.
constexpr std::array<const char *, 3> kLibraryFolders = {".", "..", "../.."};
// The window class of the game's windows (the game client sets it as its X11 class).
constexpr char kGameWindowClass[] = "UnityWndClass";
constexpr qsizetype kTitleLimit = 79;
constexpr std::size_t kPrintLimit = 128;

// Opens, appends one line and closes on every call, so no handle is held between lines. Mode "ae"
// is append with close-on-exec (the glibc 'e' letter), so a started program does not inherit the
// handle. An empty path or a failed open drops the line.
void appendLine(const QString &path, const std::string &line)
{
    if (path.isEmpty())
        return;
    std::FILE *file = std::fopen(QFile::encodeName(path).constData(), "ae");
    if (!file) {
        qCDebug(lcHall) << "log line lost:" << path;
        return;
    }
    std::fwrite(line.data(), 1, line.size(), file);
    std::fputc('\n', file);
    std::fclose(file);
}

// Connection set-up and events: the root of drive C.
void hallLog(const std::string &line)
{
    const QString root = platform::folders::driveRoot(u'C');
    if (!root.isEmpty())
        appendLine(root + QString::fromUtf8(kHallLogName), line);
}

// The path is relative, so the file used follows the process's current folder at the time of each
// call.
void sendLog(const std::string &line)
{
    appendLine(QString::fromUtf8(kSendLogPath), line);
}

// Prints a line of diagnostics; returns its length (never negative, even without a console).
int print(const char *text)
{
    std::fputs(text, stdout);
    std::fflush(stdout);
    return static_cast<int>(std::strlen(text));
}

// The game's windows from the top; the first whose title holds the game's display title comes
// forward.
void bringGameWindowForward()
{
    const QString displayTitle = QString::fromUtf8(texts::kDisplayTitle);
    for (const platform::x11::TopLevelWindow &window :
         platform::x11::topLevelWindows(QString::fromLatin1(kGameWindowClass))) {
        // Every window of the class has its title cut to kTitleLimit characters and logged, even
        // when the title does not match.
        const QString title = window.title.left(kTitleLimit);
        hallLog(title.toStdString());
        if (!title.contains(displayTitle))
            continue;
        // The buffer holds the formatted line "raise:1\n" or "raise:0\n"; snprintf cuts anything
        // longer than kPrintLimit - 1 characters.
        char line[kPrintLimit];
        std::snprintf(line, sizeof line, "raise:%d\n",
                      platform::x11::raiseAndActivate(window.id) ? 1 : 0);
        print(line);
        return;
    }
}

class CProcEventHandler final : public hall::IClientProcMsgEventHandler
{
public:
    void onConnectSucc(int) override { hallLog("OnConnectSucc"); }
    void onConnectFailed(int, int) override { hallLog("OnConnectFailed"); }
    void onConnectionDestroyed(int) override { hallLog("OnConnectionDestroyed"); }
    // Only the 8-byte header is needed; a shorter delivery or a null pointer is dropped with a
    // debug line, and only type kTypeBringToFront triggers an action.
    void onReceiveMsg(int, int size, const void *message) override
    {
        const std::optional<std::uint32_t> type = hall::receivedType(size, message);
        if (!type) {
            qCDebug(lcHall) << "hall message of" << size << "bytes dropped: no whole header";
            return;
        }
        hallLog("OnReceiveMsg:" + std::to_string(*type));
        if (*type == hall::kTypeBringToFront)
            bringGameWindowForward();
    }
};

// The handler has no state, so one object serves every client; it is never destroyed while a
// client might still call it.
constinit CProcEventHandler g_handler;
// Atomic because the exports can be called from any thread; it holds the newest client and never
// owns it.
std::atomic<hall::IClientProcMsgObject *> g_client {nullptr};
std::mutex g_initMutex;

} // namespace

namespace hall {

std::vector<unsigned char> buildMessage(const void *payload, std::size_t length, std::uint32_t type)
{
    // Longer payloads are cut: the message never holds more than the hall's limit.
    const std::size_t size = std::min(length, kMaxPayload);
    // The vector starts zeroed and holds header plus payload: a 70000-byte payload is cut to
    // 65536, giving 65544 bytes and a length field of 65536.
    std::vector<unsigned char> message(kHeaderSize + size, 0);
    qToLittleEndian<quint32>(type, message.data());
    qToLittleEndian<quint32>(static_cast<quint32>(size), message.data() + 4);
    if (size > 0)
        std::memcpy(message.data() + kHeaderSize, payload, size);
    return message;
}

std::optional<std::uint32_t> receivedType(int size, const void *message)
{
    // Size 7 gives nothing, size 8 or more gives the first four bytes read as a little-endian
    // type.
    if (!message || size < static_cast<int>(kHeaderSize))
        return std::nullopt;
    return qFromLittleEndian<quint32>(static_cast<const uchar *>(message));
}

} // namespace hall
} // namespace patcher

using patcher::g_client;
using patcher::g_handler;
namespace hall = patcher::hall;

int InitQQHallHelper(const char *connection)
{
    // The lock serialises concurrent initialisations. A null connection becomes an empty text.
    const std::lock_guard lock(patcher::g_initMutex);
    const std::string connectionText = connection ? connection : "";

    QString found;
    // Tries "./", "../" then "../../" followed by the library name; the first that exists is
    // opened by its absolute path.
    for (const char *folder : patcher::kLibraryFolders) {
        const QString candidate
            = QString::fromUtf8(folder) + u'/' + QString::fromUtf8(hall::kLibraryName);
        if (QFileInfo::exists(candidate)) {
            found = QFileInfo(candidate).absoluteFilePath();
            break;
        }
    }
    std::unique_ptr<platform::Library> library;
    if (!found.isEmpty())
        library = platform::Library::open(found);
    patcher::print(library ? "Load library successed!\n" : "Load library failed!\n");
    if (!library) {
        patcher::hallLog("LoadLibFailed");
        return 0;
    }

    const auto create
        = library->function<hall::CreateClientProcMsgObjectFunction>(hall::kCreateFunction);
    // The library stays loaded for the rest of the process: its client object lives on.
    static_cast<void>(library.release());
    patcher::print(create ? "Get Create Client Object Function Success!\n"
                          : "Get Create Client Object Function failed!\n");
    if (!create)
        return 0;
    hall::IClientProcMsgObject *client = create();
    patcher::print(client ? "Create Client Object Function Success!\n"
                          : "Create Client Object Function failed!\n");
    if (!client)
        return 0;

    // The client is published before initialise and connect run, so the other exports can reach it
    // from that point on.
    g_client = client;
    client->initialise();
    client->addEventHandler(&g_handler);
    patcher::hallLog(connectionText);
    const int result = client->connect(connectionText.c_str());
    patcher::hallLog(std::to_string(result));
    return result;
}

int SendMsg(const char *payload, int length, int type)
{
    hall::IClientProcMsgObject *client = g_client.load();
    // A negative length, a null payload or no client sends nothing and returns 0.
    if (!client || !payload || length < 0)
        return 0;
    if (!client->isConnected())
        return 0;
    const std::vector<uchar> message = hall::buildMessage(payload, static_cast<std::size_t>(length),
                                                          static_cast<std::uint32_t>(type));
    // A send result of 0 means sent. In that case the return value is the length of "Send Msg
    // Success!\n", which is 18.
    const int result = client->send(static_cast<int>(message.size()), message.data());
    if (result == 0) {
        patcher::sendLog("Send Msg Success!");
        return patcher::print("Send Msg Success!\n");
    }
    patcher::sendLog("Send Msg Failed! Error Code:" + std::to_string(result));
    char line[patcher::kPrintLimit];
    // %u prints a negative code as unsigned, so -1 shows as 4294967295.
    std::snprintf(line, sizeof line, "Send Msg Failed! Error Code:%u\n",
                  static_cast<unsigned>(result));
    return patcher::print(line);
}

int SendMsgBuff(int size, const char *message)
{
    hall::IClientProcMsgObject *client = g_client.load();
    if (!client || !message)
        return 0;
    char line[patcher::kPrintLimit];
    // The client's result is printed with no newline; the return value is its character count, so
    // 0 gives 1 and -1 gives 2.
    std::snprintf(line, sizeof line, "%d", client->send(size, message));
    return patcher::print(line);
}

int IsConnected()
{
    hall::IClientProcMsgObject *client = g_client.load();
    return client ? client->isConnected() : 0;
}

int Disconnect()
{
    hall::IClientProcMsgObject *client = g_client.load();
    return client ? client->disconnect() : 0;
}

int RemoveEventHandler()
{
    hall::IClientProcMsgObject *client = g_client.load();
    return client ? client->removeEventHandler(&g_handler) : 0;
}

void CleanUp()
{
    g_client = nullptr;
}
