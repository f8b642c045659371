#pragma once

#include "platform/msg/msg.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace launcher {
class LauncherLanguage;
}

// The account store: the main accounts the player has logged in with, the alternate accounts kept
// under each, and the games each has played, kept in the file "pro" of the box folder.
namespace json {

// Request codes of the store worker and the codes of its answers.
constexpr platform::UINT kStoreEnd = 18;
constexpr platform::UINT kStoreRecordGame = 1053;
constexpr platform::UINT kStoreSaveMainAccount = 1171;
constexpr platform::UINT kStoreCountAlternatesForAdd = 1203;
constexpr platform::UINT kStoreCountAlternates = 1221;
constexpr platform::UINT kStoreSaveAlternate = 1225;
constexpr platform::UINT kStoreListAccounts = 1227;
constexpr platform::UINT kStoreChangeAlternateServer = 1229;
constexpr platform::UINT kStoreDeleteAlternate = 1231;
constexpr platform::UINT kStoreReplaceAlternate = 1233;
constexpr platform::UINT kStoreListRegistered = 1238;
constexpr platform::UINT kStoreDeleteMainAccount = 1239;
constexpr platform::UINT kStoreActiveMainAccount = 1241;
constexpr platform::UINT kStoreAlternateList = 1242;
constexpr platform::UINT kStoreGameList = 1256;
constexpr platform::UINT kStoreDeleteGame = 1257;
constexpr platform::UINT kStoreGameListChanged = 1258;

// A main account record as the lists hand it out (all texts as stored).
struct MainAccountRecord
{
    QString type;
    QString username;
    QString pwd;
    QString remember;
    QString automatic;
    QString serviceArea;
    QString discription;
};

struct AlternateRecord
{
    QString type;
    QString username;
    QString pwd;
    QString serviceArea;
    QString discription;
};

// An answer of the store: the code it goes back under and its text.
struct StoreAnswer
{
    platform::UINT code = 0;
    QString text;
    bool operator==(const StoreAnswer &) const = default;
};

// One object of the store document, an account record or a game, with its members in the order
// the store writes them: a record's known keys first, in their order, then the others by key; a
// game's all by key. Nearly every one holds only texts of printable ASCII without quote or
// backslash: it is kept as the very JSON the store writes for it, and its texts are read from
// that. Any other keeps its members apart, a text as text and any other value as it was read.
struct StoreRecord
{
    QByteArray json; // a plain record as written; empty for an empty record or any other
    std::vector<std::pair<QString, std::variant<QString, QJsonValue>>> members; // of any other
};

// A main account ("zuhao") with its alternate accounts ("xiahao") and played games.
struct StoreMember
{
    StoreRecord zuhao;
    std::vector<StoreRecord> xiahao;
    std::vector<StoreRecord> playlist;
    bool active = false;
};

// The store document, its file and the lists derived from it. Not thread-safe: one worker owns it.
class CAccountStore final
{
public:
    enum class LoadResult { Empty, Loaded, Damaged };

    // folder: the box folder that holds "pro"; boxVersion: written in front of every save.
    CAccountStore(QString folder, QString boxVersion);

    // Reads the file. A file that cannot be read or parsed is moved aside as
    // "pro.damaged-<date>" and the store starts empty.
    LoadResult load();
    // A store read from a file without version gets its names, passwords and descriptions in
    // Base64 and is saved back with the box version (and read again).
    bool convertUnversioned();
    // Writes the whole document: atomically, owner-only, one save at a time.
    bool save();

    // Handles one request (the text without its leading space); nothing when it has no answer.
    // A save that fails is logged; the answer still reports the change in memory.
    std::optional<StoreAnswer> handle(platform::UINT code, const QString &text);

    // The statistics event "SmallUserCount" after a main account was saved.
    void setStatisticsHook(std::function<void(const QString &event, const QString &json)> hook)
    {
        m_statistics = std::move(hook);
    }

    QString filePath() const;
    QString storeVersion() const { return m_storeVersion; }
    // The lists as the document holds them now; the alternates and games are the active
    // account's.
    std::vector<MainAccountRecord> mainAccounts() const;
    std::vector<AlternateRecord> activeAlternates() const;
    std::vector<QJsonObject> games() const;

    // The UTF-8 text of a save (version + "_version_=" + compact JSON), before Base64.
    QByteArray storeText() const;

private:
    bool parse(QByteArrayView json);
    StoreMember *activeMember();
    const StoreMember *activeMember() const;
    void makeActive(std::size_t index);
    QString mainElement(const StoreMember *m, const QString &serviceArea, const QString &url,
                        bool withUrl) const;
    QString alternateList(const QString &serviceArea, const QString &url, bool withUrl,
                          bool storedServiceArea) const;
    static QString mainAccountObject(const StoreRecord &zuhao);

    void saveMainAccount(const QJsonObject &request);
    bool saveAlternate(const QJsonObject &request, bool overwrite);
    bool deleteMainAccount(const QString &username);
    void recordGame(const QJsonObject &game);
    bool deleteGame(const QString &gameid, const QString &serverSid);
    void saveOrLog();

    QString m_folder;
    QString m_boxVersion;
    QString m_storeVersion;
    std::vector<StoreMember> m_members;
    std::function<void(const QString &, const QString &)> m_statistics;
};

// Whether a main account may be deleted: refused while it is logged in in some process (its
// mutex "MainUser_Player_" + name exists).
bool mainAccountInUse(const QString &username);

// The refusal shown (task message 1057 in the main page) for deleting a main account that is
// logged in somewhere: {"message": Base64 of language line 96}. Nothing when it may be deleted.
std::optional<QString> mainAccountDeleteRefusal(const QString &username,
                                                const launcher::LauncherLanguage &language);
constexpr int kLineAccountInUse = 96;

} // namespace json
