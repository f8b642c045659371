#pragma once

#include "box/core/stringtable.h"

#include <QMutex>
#include <QString>
#include <QStringList>

#include <optional>

namespace app {

class CommandLine;

// Page area of the main window: x, y, width, height in client pixels.
struct PageArea
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A rectangle by its edges (right = left + width, bottom = top + height).
struct BoxRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// The settings of one box process: the edition's build data, then the box ini file, then the
// command line. Safe to use from any thread.
class BoxSettings final
{
public:
    // commandLine is the process's parsed command line; it must outlive the settings.
    explicit BoxSettings(const CommandLine &commandLine,
                         StringTable strings = StringTable::compiledIn());

    // Settings loading: the string table, the box type read and the Chromium files. Run before
    // the command line is parsed.
    void load();
    // The override hook for one parsed command-line element.
    void applySwitch(const QString &name, const QString &value);
    // After the whole command line: --OPENGAME gives box type 2; right-to-left follows the
    // (possibly overridden) language.
    void finishCommandLine();

    PageArea pageArea() const { return locked(m_pageArea); }
    bool rightToLeft() const { return locked(m_rightToLeft); }
    bool chromiumAvailable() const { return locked(m_chromiumAvailable); }
    int boxType() const { return locked(m_boxType); }
    void setBoxType(int type);
    QString language() const { return locked(m_language); }
    QString gameId() const { return locked(m_gameId); }
    QString pageKind() const { return locked(m_pageKind); }
    void setPageKind(const QString &kind);
    QString smallGameId() const { return locked(m_smallGameId); }
    QString smallBoxName() const { return locked(m_smallBoxName); }
    QString officialSite() const { return locked(m_officialSite); }
    QString publisherCode() const { return locked(m_publisherCode); }
    QString title() const { return locked(m_title); }
    QString gameName() const { return locked(m_gameName); }
    QString appId() const { return locked(m_appId); }
    BoxRect closeButtonArea() const { return locked(m_closeArea); }
    BoxRect minimizeButtonArea() const { return locked(m_minimizeArea); }
    bool showMs() const { return locked(m_showMs); }
    bool showMsMenu() const { return locked(m_showMsMenu); }
    bool playIntroduction() const { return locked(m_playIntroduction); }
    bool notifyShell() const { return locked(m_notifyShell); }
    // The channel as it stands, without the channel read.
    QString currentChannel() const { return locked(m_channel); }

    // The box type read (box ini file, "oldversion", --OPENGAME); returns the box type.
    int readBoxType();
    // The box type read, then the name of the type ("null" outside 0..3).
    QString boxTypeName();
    // The channel read: "boxchannel", else the older product's registry value; the result is
    // written back to "boxchannel".
    QString channel();

    // The edition's build data.
    QString string(int id) const { return m_strings.value(id); }

    // The box folder of the settings language and title, and of the edition's own ones.
    QString boxFolder() const;
    QString fixedBoxFolder() const;
    QString boxIniPath() const;
    QString fixedBoxIniPath() const;
    // The shared record "sdrecord.ini" in the Windows folder's "Temp".
    static QString recordIniPath();

    // "http://" + page host + "/client.game/" + page path version + the template with its "%s"
    // filled from values in order, then the version, channel and player type.
    QString buildPageAddress(const QString &pageTemplate, const QStringList &values);

    static QString boxTypeNameOf(int type);
    static std::optional<int> boxTypeFromName(const QString &name);

private:
    template <typename T>
    T locked(const T &member) const
    {
        QMutexLocker lock(&m_mutex);
        return member;
    }
    int readBoxTypeLocked();
    QString boxIniPathLocked() const;
    int number(int id) const;
    BoxRect rectFrom(int firstId) const;

    const CommandLine &m_commandLine;
    const StringTable m_strings;
    mutable QMutex m_mutex;

    PageArea m_pageArea {24, 123, 678, 364};
    bool m_rightToLeft = false;
    bool m_chromiumAvailable = true;
    int m_boxType = 0;
    QString m_language;
    QString m_gameId;
    QString m_pageKind;
    QString m_smallGameId;
    QString m_smallBoxName;
    QString m_officialSite;
    QString m_publisherCode;
    QString m_title;
    QString m_gameName;
    QString m_appId;
    QString m_channel;
    BoxRect m_closeArea;
    BoxRect m_minimizeArea;
    bool m_showMs = true;
    bool m_showMsMenu = true;
    bool m_playIntroduction = false;
    bool m_notifyShell = true;
};

} // namespace app
