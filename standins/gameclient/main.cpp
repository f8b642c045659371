// A fake game client. It writes its arguments and working folder as JSON to the file named by
// $KORVATH_GAMECLIENT_RECORD (else "gameclient-record.json" beside itself). With
// $KORVATH_GAMECLIENT_TITLE set it then shows a window with that title, of the X11 class the
// game's windows have, until the window is closed; with the argument --fullscreen that window
// covers the whole screen, as a full-screen player's does.

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QScreen>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace {

constexpr char kRecordVariable[] = "KORVATH_GAMECLIENT_RECORD";
constexpr char kTitleVariable[] = "KORVATH_GAMECLIENT_TITLE";
constexpr char kFullScreenSwitch[] = "--fullscreen";
constexpr char kDefaultRecordName[] = "gameclient-record.json";
// The X11 class of the game's windows, which the patcher's hall handler looks for.
constexpr char kWindowClass[] = "UnityWndClass";

bool writeRecord(int argc, char **argv)
{
    QJsonArray arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const QJsonObject record {
        {u"arguments"_s, arguments},
        {u"workingFolder"_s, QDir::currentPath()},
        {u"pid"_s, QCoreApplication::applicationPid()},
    };
    QString path = qEnvironmentVariable(kRecordVariable);
    if (path.isEmpty()) {
        path = QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath() + u'/'
            + QString::fromLatin1(kDefaultRecordName);
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(record).toJson());
    return file.commit();
}

} // namespace

int main(int argc, char **argv)
{
    if (!writeRecord(argc, argv))
        return 1;
    const QString title = qEnvironmentVariable(kTitleVariable);
    if (title.isEmpty())
        return 0;

    // A window that a window tool can find: on the X server, whatever the tests' default is.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication::setApplicationName(QString::fromLatin1(kWindowClass));
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(title);
    if (app.arguments().contains(QString::fromLatin1(kFullScreenSwitch))) {
        // Without a window manager nobody resizes a full-screen window: it takes the screen
        // itself.
        window.setWindowFlag(Qt::FramelessWindowHint);
        window.setGeometry(window.screen()->geometry());
        window.showFullScreen();
    } else {
        window.resize(320, 200);
        window.show();
    }
    return app.exec();
}
