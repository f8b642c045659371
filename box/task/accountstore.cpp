#include "box/task/accountstore.h"

#include "box/core/launcherlanguage.h"
#include "platform/files.h"
#include "platform/namedmutex.h"
#include "platform/text.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcStore, "korvath.task.store", QtInfoMsg)

using namespace Qt::StringLiterals;

namespace json {

namespace {

const QString kFileName = u"pro"_s;
const QString kVersionMarker = u"_version_="_s;
const QString kNoVersion = u"0.0.0.0"_s;
// "_version_={" further in than this is no version marker but part of the JSON.
constexpr qsizetype kLastMarkerPosition = 29;
// About a kilobyte per main account: far above any player's store, yet never a whole disk read.
constexpr std::int64_t kStoreFileLimit = 64 * 1024 * 1024;

const QString kType = u"type"_s;
const QString kUsername = u"username"_s;
const QString kPwd = u"pwd"_s;
const QString kRemember = u"remember"_s;
const QString kAutomatic = u"automatic"_s;
const QString kServiceArea = u"service_area"_s;
const QString kDiscription = u"discription_"_s;
const QString kUrl = u"url"_s;
const QString kGameId = u"gameid"_s;
const QString kServerSid = u"server_sid"_s;
const QString kZuhao = u"zuhao"_s;
const QString kXiahao = u"xiahao"_s;
const QString kPlaylist = u"playlist"_s;
const QString kActive = u"active_of_this_User"_s;
const QString kMemberPrefix = u"zhanghao"_s;

const QString &b64True()
{
    static const QString v = platform::text::base64EncodeText(u"true"_s);
    return v;
}
const QString &b64False()
{
    static const QString v = platform::text::base64EncodeText(u"false"_s);
    return v;
}

// Keys in the order they are written; any other keys of a record follow them.
const QStringList &zuhaoOrder()
{
    static const QStringList keys {kType,      kUsername,    kPwd,        kRemember,
                                   kAutomatic, kServiceArea, kDiscription};
    return keys;
}
const QStringList &xiahaoOrder()
{
    static const QStringList keys {kType, kUsername, kPwd, kServiceArea, kDiscription};
    return keys;
}

QString str(const QJsonObject &o, const QString &key)
{
    const QJsonValue v = o.value(key);
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 17);
    if (v.isBool())
        return v.toBool() ? u"true"_s : u"false"_s;
    return {};
}

void appendQuoted(QString *out, const QString &s)
{
    out->append(u'"');
    for (QChar c : s) {
        switch (c.unicode()) {
        case u'"':
            out->append(u"\\\"");
            break;
        case u'\\':
            out->append(u"\\\\");
            break;
        case u'\b':
            out->append(u"\\b");
            break;
        case u'\f':
            out->append(u"\\f");
            break;
        case u'\n':
            out->append(u"\\n");
            break;
        case u'\r':
            out->append(u"\\r");
            break;
        case u'\t':
            out->append(u"\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out->append(u"\\u%1"_s.arg(c.unicode(), 4, 16, QLatin1Char('0')));
            else
                out->append(c);
        }
    }
    out->append(u'"');
}

// A record of string values with its known keys first, in their order.
void appendRecord(QString *out, const QJsonObject &o, const QStringList &order)
{
    out->append(u'{');
    bool first = true;
    auto member = [&](const QString &key) {
        if (!first)
            out->append(u',');
        first = false;
        appendQuoted(out, key);
        out->append(u':');
        const QJsonValue v = o.value(key);
        if (v.isString())
            appendQuoted(out, v.toString());
        else
            out->append(
                QString::fromUtf8(QJsonDocument(QJsonArray {v}).toJson(QJsonDocument::Compact))
                    .mid(1)
                    .chopped(1));
    };
    for (const QString &key : order)
        if (o.contains(key))
            member(key);
    for (auto it = o.begin(); it != o.end(); ++it)
        if (!order.contains(it.key()))
            member(it.key());
    out->append(u'}');
}

QString compactJson(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QString withoutLineBreaks(QString s)
{
    s.remove(u'\r');
    s.remove(u'\n');
    s.remove(u'\t');
    return s;
}

bool isBase64Text(const QString &value)
{
    const QByteArray ascii = value.toLatin1();
    return QString::fromLatin1(platform::text::base64Encode(platform::text::base64Decode(ascii)))
        == value;
}

// `"key": "value"` as the list answers write it: concatenated, never escaped.
QString listMember(const QString &key, const QString &value)
{
    return u"\""_s + key + u"\": \""_s + value + u'"';
}

QJsonObject parseObject(const QString &text)
{
    return QJsonDocument::fromJson(text.trimmed().toUtf8()).object();
}

} // namespace

CAccountStore::CAccountStore(QString folder, QString boxVersion)
    : m_folder(std::move(folder))
    , m_boxVersion(std::move(boxVersion))
    , m_storeVersion(kNoVersion)
{
}

QString CAccountStore::filePath() const
{
    return m_folder + u'/' + kFileName;
}

CAccountStore::LoadResult CAccountStore::load()
{
    m_members.clear();
    m_storeVersion = kNoVersion;
    rebuildLists();

    const platform::SmallFile file = platform::readSmallFile(filePath(), kStoreFileLimit);
    if (file.status == platform::SmallFile::Status::Absent
        || (file.status == platform::SmallFile::Status::Ok && file.contents.isEmpty()))
        return LoadResult::Empty;

    bool damaged = file.status != platform::SmallFile::Status::Ok;
    if (!damaged) {
        const QByteArray decoded = platform::text::base64Decode(file.contents);
        const bool utf8 = platform::text::base64Encode(decoded) == file.contents;
        const QString text
            = utf8 ? platform::text::fromUtf8(decoded) : platform::text::fromAnsi(decoded);
        QString json = text;
        const qsizetype marker = text.indexOf(kVersionMarker + u'{');
        if (marker >= 0 && marker <= kLastMarkerPosition) {
            m_storeVersion = text.left(marker);
            json = text.mid(marker + kVersionMarker.size());
        }
        damaged = !json.isEmpty() && !parse(json);
    }
    if (!damaged) {
        rebuildLists();
        return LoadResult::Loaded;
    }

    // Keep what cannot be read for the player instead of overwriting it with the next save.
    m_members.clear();
    m_storeVersion = kNoVersion;
    rebuildLists();
    QString aside = filePath() + u".damaged-"_s + QDate::currentDate().toString(Qt::ISODate);
    for (int n = 2; QFile::exists(aside); ++n)
        aside = filePath() + u".damaged-"_s + QDate::currentDate().toString(Qt::ISODate) + u'-'
            + QString::number(n);
    if (QFile::rename(filePath(), aside))
        qCWarning(lcStore) << "the account store could not be read; kept as" << aside
                           << "and started empty";
    else
        qCWarning(lcStore) << "the account store could not be read nor moved aside; started empty";
    return LoadResult::Damaged;
}

bool CAccountStore::parse(const QString &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qCDebug(lcStore) << "store document is no JSON object:" << error.errorString();
        return false;
    }
    const QJsonObject root = doc.object();
    // Members are numbered from 1; a reader keeps their numeric order (not the key order).
    std::vector<std::pair<long long, QJsonObject>> numbered;
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (!it.key().startsWith(kMemberPrefix) || !it.value().isObject())
            continue;
        bool ok = false;
        const long long n = it.key().mid(kMemberPrefix.size()).toLongLong(&ok);
        if (ok)
            numbered.emplace_back(n, it.value().toObject());
    }
    std::sort(numbered.begin(), numbered.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    m_members.clear();
    for (const auto &[n, o] : numbered) {
        Member m;
        m.zuhao = o.value(kZuhao).toObject();
        for (const QJsonValue &v : o.value(kXiahao).toArray())
            m.xiahao.push_back(v.toObject());
        for (const QJsonValue &v : o.value(kPlaylist).toArray())
            m.playlist.push_back(v.toObject());
        m.active = o.value(kActive).toString() == b64True();
        m_members.push_back(std::move(m));
    }
    return true;
}

QString CAccountStore::storeText() const
{
    QString json;
    json.append(u'{');
    for (std::size_t i = 0; i < m_members.size(); ++i) {
        const Member &m = m_members[i];
        if (i)
            json.append(u',');
        appendQuoted(&json, kMemberPrefix + QString::number(i + 1));
        json.append(u":{");
        appendQuoted(&json, kZuhao);
        json.append(u':');
        appendRecord(&json, m.zuhao, zuhaoOrder());
        json.append(u',');
        appendQuoted(&json, kXiahao);
        json.append(u":[");
        for (std::size_t k = 0; k < m.xiahao.size(); ++k) {
            if (k)
                json.append(u',');
            appendRecord(&json, m.xiahao[k], xiahaoOrder());
        }
        json.append(u"],");
        appendQuoted(&json, kPlaylist);
        json.append(u":[");
        for (std::size_t k = 0; k < m.playlist.size(); ++k) {
            if (k)
                json.append(u',');
            json.append(compactJson(m.playlist[k]));
        }
        json.append(u"],");
        appendQuoted(&json, kActive);
        json.append(u':');
        appendQuoted(&json, m.active ? b64True() : b64False());
        json.append(u'}');
    }
    json.append(u'}');
    return m_boxVersion + kVersionMarker + withoutLineBreaks(json);
}

bool CAccountStore::save()
{
    if (!QDir().mkpath(m_folder)) {
        qCWarning(lcStore) << "cannot create the box folder for the account store";
        return false;
    }
    const QByteArray contents = platform::text::base64Encode(platform::text::toUtf8(storeText()));
    // The flock of the update waits for a save in progress (of this process or another).
    platform::LockedFileUpdate update(filePath());
    if (!update.isLocked() || !update.commit(contents)) {
        qCWarning(lcStore) << "the account store could not be saved";
        return false;
    }
    return true;
}

void CAccountStore::saveOrLog()
{
    save(); // logs its own failure; the change stays in memory for the next save
}

bool CAccountStore::convertUnversioned()
{
    if (m_storeVersion != kNoVersion)
        return true;
    const QStringList keys {kUsername, kPwd, kDiscription};
    auto convert = [&keys](QJsonObject *o) {
        for (const QString &key : keys) {
            const QJsonValue v = o->value(key);
            if (v.isString() && !isBase64Text(v.toString()))
                o->insert(key, platform::text::base64EncodeText(v.toString()));
        }
    };
    for (Member &m : m_members) {
        convert(&m.zuhao);
        for (QJsonObject &x : m.xiahao)
            convert(&x);
    }
    if (!save())
        return false;
    return load() != LoadResult::Damaged;
}

void CAccountStore::rebuildLists()
{
    m_mainAccounts.clear();
    m_alternates.clear();
    m_games.clear();
    for (const Member &m : m_members) {
        const QJsonObject &z = m.zuhao;
        m_mainAccounts.push_back({str(z, kType), str(z, kUsername), str(z, kPwd), str(z, kRemember),
                                  str(z, kAutomatic), str(z, kServiceArea), str(z, kDiscription)});
    }
    if (const Member *active = activeMember()) {
        for (const QJsonObject &x : active->xiahao)
            m_alternates.push_back({str(x, kType), str(x, kUsername), str(x, kPwd),
                                    str(x, kServiceArea), str(x, kDiscription)});
        m_games = active->playlist;
    }
}

CAccountStore::Member *CAccountStore::activeMember()
{
    for (Member &m : m_members)
        if (m.active)
            return &m;
    return nullptr;
}

void CAccountStore::makeActive(std::size_t index)
{
    for (std::size_t i = 0; i < m_members.size(); ++i)
        m_members[i].active = i == index;
}

void CAccountStore::saveMainAccount(const QJsonObject &request)
{
    QJsonObject record;
    for (const QString &key : {kType, kUsername, kPwd, kRemember, kAutomatic})
        record.insert(key, str(request, key));
    const QString type = platform::text::base64DecodeText(str(record, kType));

    if (type == u"vlm_bangding"_s) {
        // The bound guest account becomes the registered one, keeping its place and its lists.
        record.insert(kType, platform::text::base64EncodeText(u"vlm"_s));
        Member *active = activeMember();
        if (active && platform::text::base64DecodeText(str(active->zuhao, kType)) == u"youke"_s) {
            active->zuhao = record;
            rebuildLists();
            return;
        }
    }
    for (const Member &m : m_members) {
        bool same = true;
        for (const QString &key : {kType, kUsername, kPwd, kRemember, kAutomatic})
            same = same && str(m.zuhao, key) == str(record, key);
        if (same)
            return;
    }
    for (std::size_t i = 0; i < m_members.size(); ++i) {
        if (str(m_members[i].zuhao, kUsername) == str(record, kUsername)) {
            m_members[i].zuhao = record;
            makeActive(i);
            rebuildLists();
            return;
        }
    }
    Member m;
    m.zuhao = record;
    m_members.push_back(std::move(m));
    makeActive(m_members.size() - 1);
    rebuildLists();
}

bool CAccountStore::saveAlternate(const QJsonObject &request, bool overwrite)
{
    Member *active = activeMember();
    if (!active) {
        qCDebug(lcStore) << "no active main account: alternate account not stored";
        return false;
    }
    QJsonObject record;
    for (const QString &key : xiahaoOrder())
        record.insert(key, str(request, key));
    for (QJsonObject &x : active->xiahao) {
        if (str(x, kUsername) == str(record, kUsername)) {
            if (!overwrite)
                return false;
            x = record;
            return true;
        }
    }
    active->xiahao.push_back(record);
    return true;
}

bool CAccountStore::deleteMainAccount(const QString &username)
{
    const auto it = std::find_if(m_members.begin(), m_members.end(), [&](const Member &m) {
        return str(m.zuhao, kUsername) == username;
    });
    if (username.isEmpty() || it == m_members.end())
        return false;
    m_members.erase(it);
    return true;
}

void CAccountStore::recordGame(const QJsonObject &game)
{
    Member *active = activeMember();
    if (!active) {
        qCDebug(lcStore) << "no active main account: game not recorded";
        return;
    }
    // The most recent game comes first; a game is listed once per server.
    std::erase_if(active->playlist, [&](const QJsonObject &g) {
        return str(g, kGameId) == str(game, kGameId) && str(g, kServerSid) == str(game, kServerSid);
    });
    active->playlist.insert(active->playlist.begin(), game);
}

bool CAccountStore::deleteGame(const QString &gameid, const QString &serverSid)
{
    Member *active = activeMember();
    if (!active)
        return false;
    return std::erase_if(active->playlist,
                         [&](const QJsonObject &g) {
                             return str(g, kGameId) == gameid && str(g, kServerSid) == serverSid;
                         })
        > 0;
}

QString CAccountStore::mainAccountObject(const QJsonObject &zuhao)
{
    if (str(zuhao, kType).isEmpty())
        return u"{}"_s;
    QString out = u"{"_s + listMember(kType, str(zuhao, kType));
    for (const QString &key :
         {kUsername, kPwd, kRemember, kServiceArea, kDiscription, kAutomatic}) {
        const QString value = str(zuhao, key);
        if (!value.isEmpty())
            out += u',' + listMember(key, value);
    }
    return out + u'}';
}

QString CAccountStore::mainElement(const Member *m, const QString &serviceArea, const QString &url,
                                   bool withUrl) const
{
    const QJsonObject z = m ? m->zuhao : QJsonObject();
    QStringList members {listMember(kType, str(z, kType)), listMember(kUsername, str(z, kUsername)),
                         listMember(kPwd, str(z, kPwd)), listMember(kRemember, str(z, kRemember)),
                         listMember(kServiceArea, serviceArea)};
    if (withUrl)
        members << listMember(kUrl, url);
    members << listMember(kDiscription, str(z, kDiscription))
            << listMember(kAutomatic, str(z, kAutomatic));
    return u'{' + members.join(u',') + u'}';
}

QString CAccountStore::alternateList(const QString &serviceArea, const QString &url, bool withUrl,
                                     bool storedServiceArea) const
{
    const Member *active = nullptr;
    for (const Member &m : m_members)
        if (m.active)
            active = &m;
    QString out = u"["_s
        + mainElement(active,
                      storedServiceArea && active ? str(active->zuhao, kServiceArea) : serviceArea,
                      url, withUrl && !url.isEmpty());
    if (active) {
        for (const QJsonObject &x : active->xiahao) {
            QStringList members {
                listMember(kType, str(x, kType)), listMember(kUsername, str(x, kUsername)),
                listMember(kPwd, str(x, kPwd)),
                listMember(kServiceArea, storedServiceArea ? str(x, kServiceArea) : serviceArea)};
            if (withUrl)
                members << listMember(kUrl, url);
            members << listMember(kDiscription, str(x, kDiscription));
            out += u",{"_s + members.join(u',') + u'}';
        }
    }
    return out + u']';
}

std::optional<StoreAnswer> CAccountStore::handle(platform::UINT code, const QString &text)
{
    const QJsonObject request = parseObject(text);
    switch (code) {
    case kStoreRecordGame: {
        QString game = str(request, u"Qufustr"_s);
        if (game.startsWith(u' '))
            game.remove(0, 1);
        const QJsonObject record = parseObject(game);
        if (!record.isEmpty()) {
            recordGame(record);
            rebuildLists();
            saveOrLog();
        }
        return StoreAnswer {kStoreGameListChanged, u"1"_s};
    }
    case kStoreSaveMainAccount: {
        saveMainAccount(request);
        saveOrLog();
        if (m_statistics)
            m_statistics(u"SmallUserCount"_s,
                         u"{\"count\":%1}"_s.arg(qulonglong(m_alternates.size())));
        return std::nullopt;
    }
    case kStoreCountAlternatesForAdd:
    case kStoreCountAlternates:
        return StoreAnswer {code, QString::number(m_alternates.size())};
    case kStoreSaveAlternate:
        if (saveAlternate(request, str(request, u"FUGAI"_s) == u"true"_s)) {
            rebuildLists();
            saveOrLog();
        }
        return std::nullopt;
    case kStoreListAccounts:
        return StoreAnswer {
            code, alternateList(str(request, kServiceArea), str(request, kUrl), true, false)};
    case kStoreAlternateList:
        return StoreAnswer {code, alternateList(QString(), QString(), false, true)};
    case kStoreChangeAlternateServer:
    case kStoreReplaceAlternate: {
        bool changed = false;
        if (Member *active = activeMember()) {
            for (QJsonObject &x : active->xiahao) {
                if (str(x, kUsername) != str(request, kUsername))
                    continue;
                x.insert(kServiceArea, str(request, kServiceArea));
                if (code == kStoreReplaceAlternate)
                    x.insert(kDiscription, str(request, kDiscription));
                changed = true;
            }
        }
        if (changed) {
            rebuildLists();
            saveOrLog();
        }
        if (code == kStoreReplaceAlternate)
            return StoreAnswer {code, u"1"_s};
        return std::nullopt;
    }
    case kStoreDeleteAlternate: {
        bool deleted = false;
        if (Member *active = activeMember())
            deleted = std::erase_if(active->xiahao,
                                    [&](const QJsonObject &x) {
                                        return str(x, kUsername) == str(request, kUsername);
                                    })
                > 0;
        if (deleted) {
            rebuildLists();
            saveOrLog();
        }
        return StoreAnswer {code, deleted ? u"1"_s : u"0"_s};
    }
    case kStoreListRegistered: {
        const QString vlm = platform::text::base64EncodeText(u"vlm"_s);
        QStringList objects;
        for (const Member &m : m_members)
            if (str(m.zuhao, kType) == vlm)
                objects << mainAccountObject(m.zuhao);
        return StoreAnswer {code, u'[' + objects.join(u',') + u']'};
    }
    case kStoreDeleteMainAccount: {
        const QString username = str(request, kUsername);
        bool deleted = false;
        if (mainAccountInUse(username)
            || mainAccountInUse(platform::text::base64DecodeText(username)))
            qCDebug(lcStore) << "main account in use: not deleted";
        else if ((deleted = deleteMainAccount(username))) {
            rebuildLists();
            saveOrLog();
        }
        return StoreAnswer {code, str(request, u"callback"_s) + (deleted ? u"(1)"_s : u"(0)"_s)};
    }
    case kStoreActiveMainAccount: {
        const Member *active = activeMember();
        return StoreAnswer {code, mainAccountObject(active ? active->zuhao : QJsonObject())};
    }
    case kStoreGameList: {
        QStringList games;
        for (const QJsonObject &g : m_games)
            games << compactJson(g);
        return StoreAnswer {code, withoutLineBreaks(u'[' + games.join(u',') + u']')};
    }
    case kStoreDeleteGame:
        if (deleteGame(str(request, kGameId), str(request, kServerSid))) {
            rebuildLists();
            saveOrLog();
        }
        return StoreAnswer {kStoreGameListChanged, u"1"_s};
    default:
        qCDebug(lcStore) << "unknown store request" << code;
        return std::nullopt;
    }
}

bool mainAccountInUse(const QString &username)
{
    return platform::NamedMutex::exists(u"MainUser_Player_"_s + username);
}

std::optional<QString> mainAccountDeleteRefusal(const QString &username,
                                                const launcher::LauncherLanguage &language)
{
    if (!mainAccountInUse(username))
        return std::nullopt;
    qCDebug(lcStore) << "main account in use: deleting it is refused";
    return u"{\"message\":\""_s + platform::text::base64EncodeText(language.text(kLineAccountInUse))
        + u"\"}"_s;
}

} // namespace json
