// korvath-msg: a small client of the message bus, to look inside a running box and to act as a
// window of another process.
//
//   korvath-msg list
//   korvath-msg post HWND MSG [WPARAM [LPARAM]]
//   korvath-msg send HWND MSG [WPARAM [LPARAM]]
//   korvath-msg copydata HWND ID TEXT [SENDER]
//   korvath-msg register NAME
//   korvath-msg window [TEXT [ANSWER]]
//
// Numbers are decimal or 0x-prefixed hexadecimal. "window" registers a top-level window, prints
// its handle, then one line per message it receives ("msg M W L", or "copydata ID SENDER CBDATA
// TEXT"), answers sends with ANSWER (default 1) and ends on WM_CLOSE.

#include "platform/msg/atoms.h"
#include "platform/msg/bus.h"
#include "platform/msg/messagewindow.h"
#include "platform/msg/msg.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

std::optional<qint64> number(const QString &text)
{
    bool ok = false;
    const qint64 v = text.startsWith(u"0x"_s, Qt::CaseInsensitive) ? text.mid(2).toLongLong(&ok, 16)
                                                                   : text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return v;
}

void out(const QString &line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int usage()
{
    std::fputs("usage: korvath-msg list | post HWND MSG [W [L]] | send HWND MSG [W [L]] |\n"
               "       copydata HWND ID TEXT [SENDER] | register NAME | window [TEXT [ANSWER]]\n",
               stderr);
    return 2;
}

class EchoWindow final : public platform::MessageWindow
{
public:
    explicit EchoWindow(platform::LResult answer)
        : m_answer(answer)
    {
    }
    platform::LResult handleMessage(platform::UINT msg, platform::WParam w,
                                    platform::LParam l) override
    {
        if (msg == platform::kWmCopyData) {
            const auto *cds = reinterpret_cast<const platform::CopyDataStruct *>(l);
            out(u"copydata %1 %2 %3 %4"_s.arg(w)
                    .arg(cds->dwData)
                    .arg(cds->cbData)
                    .arg(platform::copyDataText(*cds)));
            return m_answer;
        }
        out(u"msg %1 %2 %3"_s.arg(msg).arg(w).arg(l));
        if (msg == platform::kWmClose)
            QCoreApplication::quit();
        return m_answer;
    }

private:
    platform::LResult m_answer;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString command = args.at(0);

    if (command == u"list"_s) {
        for (qint64 pid : platform::msg::liveProcesses()) {
            out(u"process %1"_s.arg(pid));
            for (const auto &w : platform::msg::listWindows(pid)) {
                out(u"  %1 %2 %3 \"%4\""_s.arg(w.hwnd)
                        .arg(w.topLevel ? u"top"_s : u"child"_s)
                        .arg(w.visible ? u"visible"_s : u"hidden"_s)
                        .arg(w.text));
            }
        }
        return 0;
    }

    if ((command == u"post"_s || command == u"send"_s) && args.size() >= 3 && args.size() <= 5) {
        const auto hwnd = number(args.at(1));
        const auto msg = number(args.at(2));
        const auto w = args.size() > 3 ? number(args.at(3)) : std::optional<qint64>(0);
        const auto l = args.size() > 4 ? number(args.at(4)) : std::optional<qint64>(0);
        if (!hwnd || !msg || !w || !l)
            return usage();
        if (command == u"post"_s) {
            const bool ok
                = platform::postMessage(*hwnd, platform::UINT(*msg), platform::WParam(*w), *l);
            out(ok ? u"1"_s : u"0"_s);
            return ok ? 0 : 1;
        }
        out(QString::number(
            platform::sendMessage(*hwnd, platform::UINT(*msg), platform::WParam(*w), *l)));
        return 0;
    }

    if (command == u"copydata"_s && args.size() >= 4 && args.size() <= 5) {
        const auto hwnd = number(args.at(1));
        const auto id = number(args.at(2));
        const auto sender = args.size() > 4 ? number(args.at(4)) : std::optional<qint64>(0);
        if (!hwnd || !id || !sender)
            return usage();
        out(QString::number(
            platform::sendCopyData(*hwnd, *sender, platform::WParam(*id), args.at(3))));
        return 0;
    }

    if (command == u"register"_s && args.size() == 2) {
        out(QString::number(platform::registerWindowMessage(args.at(1))));
        return 0;
    }

    if (command == u"window"_s && args.size() <= 3) {
        const auto answer = args.size() > 2 ? number(args.at(2)) : std::optional<qint64>(1);
        if (!answer)
            return usage();
        EchoWindow window(*answer);
        if (args.size() > 1)
            window.setWindowText(args.at(1));
        window.showWindow(platform::kSwShow);
        if (window.hwnd() == 0 || !platform::msg::busRunning())
            return 1;
        out(QString::number(window.hwnd()));
        return app.exec();
    }

    return usage();
}
