/*
 * Builds one box process's settings in layers: the constructor seeds a few values, load() copies
 * the edition's string table and reads the box type from the box ini file, applySwitch() then
 * overrides single values from the parsed command line, and finishCommandLine() settles what
 * depends on the whole line. One mutex guards every mutable field; the helpers ending in Locked
 * expect it held, so public methods lock once and call them. Folder and ini paths are built from
 * the current language and title, so overriding either moves the box ini file, while the fixed
 * paths keep the edition's own names. The box type read and channel() also write their results
 * back to that ini file.
 */
#include "box/core/boxsettings.h"

#include "box/core/appids.h"
#include "box/core/applog.h"
#include "box/core/boxini.h"
#include "box/core/commandline.h"
#include "box/core/publisherhosts.h"
#include "box/core/webaddresses.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "platform/sysinfo.h"
#include "platform/text.h"

#include <QDir>
#include <QFileInfo>

#include <array>

using namespace Qt::StringLiterals;

namespace app {
namespace {

// Indexed by box type: position i is the name of type i, so type 2 reads as "tiyanversion".
constexpr std::array<QStringView, 4> kBoxTypeNames
    = {u"logingame", u"smallgame", u"tiyanversion", u"pushversion"};

// The older product's channel value; its name is build data of that product.
const QString kLegacyChannelKey = u"Software\\Corvane\\"_s;
// The registry read of the box fills a buffer of 260 characters.
constexpr qsizetype kRegistryValueLength = 259;

// The box folder is named by the language and the title, which the command line can change. A
// name that would leave its level of the folder tree stands back for the edition's own name.
QString folderName(const QString &name, const QString &fallback)
{
    // Refuses empty, ".", "..", any slash or backslash, and control characters below 0x20; "../x"
    // or "a/b" falls back, while "en" passes.
    const bool safe = !name.isEmpty() && name != u"."_s && name != u".."_s && !name.contains(u'/')
        && !name.contains(u'\\')
        && std::none_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() < 0x20; });
    if (safe)
        return name;
    qCDebug(lcApp) << "folder name refused:" << name;
    // When the edition's own name is empty too, "_" keeps this path level from being empty.
    return fallback.isEmpty() ? u"_"_s : fallback;
}

// The application-data folder, or the program folder when it cannot be had (it is missing and
// cannot be made, say under a read-only or broken home).
QString appDataOrProgramFolder()
{
    const QString appData = platform::folders::appData();
    // mkpath also reports success for a folder that already exists, so an existing folder is
    // returned as it is.
    if (!appData.isEmpty() && QDir().mkpath(appData))
        return appData;
    qCDebug(lcApp) << "no application-data folder at" << appData << "; using the program folder";
    return platform::folders::program();
}

QString boxFolderOf(const QString &language, const QString &title, const StringTable &strings)
{
    // For language "en" and title "Box", the result is the application-data folder followed by
    // "/Marliven/Player/en/Box".
    return appDataOrProgramFolder() + u"/Marliven/Player/"_s
        + folderName(language, strings.value(kStrLanguage)) + u'/'
        + folderName(title, strings.value(kStrTitle));
}

} // namespace

BoxSettings::BoxSettings(const CommandLine &commandLine, StringTable strings)
    : m_commandLine(commandLine)
    , m_strings(std::move(strings))
{
    // Only seeds these; load() replaces m_appId from the string table, and channel() or --channel
    // may replace m_channel.
    m_channel = m_strings.value(kStrChannel);
    m_appId = u"2040143943"_s;
    m_smallBoxName = u"smallbox"_s;
}

int BoxSettings::number(int id) const
{
    return static_cast<int>(platform::text::leadingNumber(m_strings.value(id)));
}

BoxRect BoxSettings::rectFrom(int firstId) const
{
    const int left = number(firstId);
    const int top = number(firstId + 1);
    // Table entries are left, top, width and height, turned into edges: 600, 4, 20, 16 gives {600,
    // 4, 620, 20}.
    return {left, top, left + number(firstId + 2), top + number(firstId + 3)};
}

void BoxSettings::load()
{
    QMutexLocker lock(&m_mutex);
    m_language = m_strings.value(kStrLanguage);
    m_gameId = m_strings.value(kStrGameId);
    m_gameName = m_strings.value(kStrGameName);
    m_publisherCode = m_strings.value(kStrPublisherCode);
    m_title = m_strings.value(kStrTitle);
    m_pageKind = m_strings.value(kStrPageKind);
    m_officialSite = m_strings.value(kStrOfficialSite);
    m_appId = m_strings.value(kStrAppId);
    // Must come after the language and title assignments, because the ini path it reads and may
    // rewrite is built from them; it runs under the lock taken above.
    readBoxTypeLocked();
    // PageArea keeps width and height as they are, unlike the BoxRect edges computed below.
    m_pageArea = {number(kStrPageLeft), number(kStrPageTop), number(kStrPageWidth),
                  number(kStrPageHeight)};
    // finishCommandLine() repeats this, since a --lg switch may still change the language.
    m_rightToLeft = m_language == u"ar"_s;
    // The wrapper library or the runtime it wraps, either one.
    const QString program = platform::folders::program();
    m_chromiumAvailable = QFileInfo::exists(program + u"/libcefsimple.so"_s)
        || QFileInfo::exists(program + u"/libcef.so"_s);
    m_closeArea = rectFrom(kStrCloseLeft);
    m_minimizeArea = rectFrom(kStrMinimizeLeft);
}

void BoxSettings::applySwitch(const QString &name, const QString &value)
{
    QMutexLocker lock(&m_mutex);
    // The name is written to the fixed box ini file even when it is unknown and the in-memory type
    // is left unchanged.
    if (name == kSwBoxType) {
        if (const auto type = boxTypeFromName(value))
            m_boxType = *type;
        writeIni(fixedBoxIniPath(), kKeyBoxVerType, value);
    } else if (name == kSwLgSetting) {
        m_language = value;
    } else if (name == kSwGameId) {
        m_gameId = value;
    } else if (name == kSwSmallGameId) {
        m_smallGameId = value;
    } else if (name == kSwTitle) {
        m_title = value;
    } else if (name == kSwChannel) {
        m_channel = value;
    } else if (name == kSwAppId) {
        m_appId = value;
    } else if (name == kSwMs) {
        // Any value other than exactly "true", including the empty value of a bare switch, turns
        // the option off.
        m_showMs = value == u"true"_s;
    } else if (name == kSwMsMenu) {
        m_showMsMenu = value == u"true"_s;
    }
}

void BoxSettings::finishCommandLine()
{
    QMutexLocker lock(&m_mutex);
    // Runs after every switch, so --OPENGAME wins over any --boxtype given on the same line.
    if (m_commandLine.hasOpenGame())
        m_boxType = kBoxTypeTiyanVersion;
    m_rightToLeft = m_language == u"ar"_s;
}

int BoxSettings::readBoxType()
{
    QMutexLocker lock(&m_mutex);
    return readBoxTypeLocked();
}

int BoxSettings::readBoxTypeLocked()
{
    // The two flags are on only when the table text is exactly "1".
    m_playIntroduction = m_strings.value(kStrPlayIntroduction) == u"1"_s;
    m_notifyShell = m_strings.value(kStrNotifyShell) == u"1"_s;
    const QString ini = boxIniPathLocked();
    // The saved type comes first, then the edition's default; an unknown name becomes the
    // login-game type 0.
    QString text = readIni(ini, kKeyBoxVerType);
    if (text.isEmpty())
        text = m_strings.value(kStrDefaultBoxType);
    m_boxType = boxTypeFromName(text).value_or(kBoxTypeLoginGame);
    if (m_commandLine.hasOpenGame()) {
        // An external start runs as a push box; the saved type comes back on a plain start.
        if (m_boxType != kBoxTypeTiyanVersion && m_boxType != kBoxTypePushVersion) {
            // The previous name is parked under "oldversion" for a later plain start: a saved
            // "smallgame" runs as a push box and "oldversion" becomes "smallgame".
            m_boxType = kBoxTypePushVersion;
            writeIni(ini, kKeyOldVersion, text);
        }
    } else if (!m_commandLine.has(kSwTabId)) {
        const QString old = readIni(ini, kKeyOldVersion);
        if (!old.isEmpty()) {
            writeIni(ini, kKeyBoxVerType, old);
            writeIni(ini, kKeyOldVersion, QString());
            if (const auto type = boxTypeFromName(old))
                m_boxType = *type;
        }
    }
    return m_boxType;
}

QString BoxSettings::boxTypeName()
{
    return boxTypeNameOf(readBoxType());
}

QString BoxSettings::channel()
{
    QMutexLocker lock(&m_mutex);
    const QString ini = boxIniPathLocked();
    const QString stored = readIni(ini, kKeyBoxChannel);
    QString found = stored;
    // The older product's registry value is consulted only when the ini file holds no channel.
    if (found.isEmpty()) {
        const auto legacy = platform::registry::queryString(
            platform::registry::Hive::LocalMachine, kLegacyChannelKey,
            QStringLiteral(KORVATH_CHANNEL_VALUE_NAME));
        if (legacy)
            found = legacy->left(kRegistryValueLength);
    }
    // With neither source, the channel from the string table or from a --channel override stays.
    if (!found.isEmpty())
        m_channel = found;
    // The file keeps the channel; it is asked for often, and each write is synced to the disk.
    if (stored != m_channel)
        writeIni(ini, kKeyBoxChannel, m_channel);
    return m_channel;
}

QString BoxSettings::boxTypeNameOf(int type)
{
    // Negative types and types 4 and up are named "null".
    if (type < 0 || type >= static_cast<int>(kBoxTypeNames.size()))
        return u"null"_s;
    return kBoxTypeNames[static_cast<size_t>(type)].toString();
}

std::optional<int> BoxSettings::boxTypeFromName(const QString &name)
{
    // An exact, case-sensitive match: "SmallGame" gives no type.
    for (size_t i = 0; i < kBoxTypeNames.size(); ++i) {
        if (name == kBoxTypeNames[i])
            return static_cast<int>(i);
    }
    return std::nullopt;
}

QString BoxSettings::boxFolder() const
{
    QMutexLocker lock(&m_mutex);
    return boxFolderOf(m_language, m_title, m_strings);
}

QString BoxSettings::fixedBoxFolder() const
{
    // No lock is needed, because only the const string table is read; --lg and --title overrides
    // are ignored, so the --boxtype write in applySwitch lands in the edition's own folder.
    return boxFolderOf(m_strings.value(kStrLanguage), m_strings.value(kStrTitle), m_strings);
}

QString BoxSettings::boxIniPathLocked() const
{
    // The caller must hold m_mutex, since m_language and m_title are read without it.
    return boxFolderOf(m_language, m_title, m_strings) + u"/gamebox.ini"_s;
}

QString BoxSettings::boxIniPath() const
{
    QMutexLocker lock(&m_mutex);
    return boxIniPathLocked();
}

QString BoxSettings::fixedBoxIniPath() const
{
    return fixedBoxFolder() + u"/gamebox.ini"_s;
}

QString BoxSettings::recordIniPath()
{
    return platform::folders::windows() + u"/Temp/sdrecord.ini"_s;
}

QString BoxSettings::buildPageAddress(const QString &pageTemplate, const QStringList &values)
{
    // Only the template's own placeholders are filled: a value holding "%s" stays as it is.
    const QString page = web::fillTemplate(pageTemplate, values);
    // buildPageAddress takes no lock itself: channel() and boxTypeName() lock on their own, and
    // QMutex is not recursive.
    const QString ch = channel();
    const QString playerType = boxTypeName();
    // A page "index.html?x=1" gives an address ending in "index.html?x=1&version=" plus the box
    // version, "&channel=" plus the channel and "&playertype=" plus the type name, such as
    // "logingame".
    return u"http://"_s + pageHost() + u"/client.game/"_s + m_strings.value(kStrPagePathVersion)
        + page + u"&version="_s + platform::sysinfo::boxVersion() + u"&channel="_s + ch
        + u"&playertype="_s + playerType;
}

void BoxSettings::setBoxType(int type)
{
    QMutexLocker lock(&m_mutex);
    m_boxType = type;
}

void BoxSettings::setPageKind(const QString &kind)
{
    QMutexLocker lock(&m_mutex);
    m_pageKind = kind;
}

} // namespace app
