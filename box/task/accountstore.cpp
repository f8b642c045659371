/*
 * Keeps the player's account store: numbered members, each with a main-account record, a list of
 * alternate records, a list of played games and an active flag. The file is the Base64 of a
 * version text, a marker and a JSON object. load decodes it and splits off the version. It then
 * tries PlainReader, a fast reader for the plain form that save writes, and falls back to
 * QJsonDocument for anything else. Records are held either as compact JSON bytes or as a member
 * list, and the helpers read and rewrite both forms alike. handle maps each numbered request to a
 * change, a save and an answer text.
 */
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
#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

Q_LOGGING_CATEGORY(lcStore, "korvath.task.store", QtInfoMsg)

using namespace Qt::StringLiterals;

namespace json {

namespace {

// The file name inside the folder given to the constructor; filePath joins the two.
const QString kFileName = u"pro"_s;
// Separates the writing box's version from the JSON: storeText writes version, marker and then the
// object, and load splits the text at this marker followed by a brace.
const QString kVersionMarker = u"_version_="_s;
// The version of a store read without a marker; convertUnversioned only does its work while the
// version still has this value.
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
// Each member of the document is keyed by this prefix plus a number from 1, for example
// "zhanghao3".
const QString kMemberPrefix = u"zhanghao"_s;

// The active flag is stored as the Base64 of "true" or "false"; readers compare against this text,
// so any other text reads as not active.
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
// A game is written by key alone.
const QStringList &gameOrder()
{
    // An empty order gives every key the same rank, so game records sort by key alone.
    static const QStringList keys;
    return keys;
}

// Strings come back as they are, numbers with 17 significant digits (3 gives "3", 0.1 gives
// "0.10000000000000001"), and booleans as "true"/"false"; null, arrays, objects and absent values
// give an empty text.
QString valueText(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 17);
    if (v.isBool())
        return v.toBool() ? u"true"_s : u"false"_s;
    return {};
}

QString str(const QJsonObject &o, const QString &key)
{
    return valueText(o.value(key));
}

// --- Records ------------------------------------------------------------------------------------

using RecordValue = std::variant<QString, QJsonValue>;
using RecordMembers = std::vector<std::pair<QString, RecordValue>>;

// Printable ASCII without quote or backslash: written as it is, whatever the escaping.
bool isPlain(QStringView s)
{
    // An empty text counts as plain; any control character, non-ASCII unit, quote or backslash
    // rules the text out.
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u >= 0x7f || u == u'"' || u == u'\\')
            return false;
    }
    return true;
}

// Calls f(key, text) for each member of a plain record's JSON, until f returns false.
template <typename F>
void forEachPlainMember(QByteArrayView json, F &&f)
{
    // Neither keys nor texts hold a quote: the quotes alone delimit them. {"key":"text",...}
    const auto quote = [&json](qsizetype from) {
        // Gives json.size() when no quote follows, so a missing quote ends the walk instead of
        // reading past the end.
        return qsizetype(std::find(json.begin() + from, json.end(), '"') - json.begin());
    };
    // Worked example on {"a":"bc"}: at 1, keyEnd 3, textStart 6, textEnd 8, which yields key "a"
    // and text "bc"; at then becomes 10, the size, and the loop stops.
    qsizetype at = 1;
    while (at < json.size() && json[at] == '"') {
        const qsizetype keyEnd = quote(at + 1);
        // Skips the closing quote, colon and opening quote that separate the key from its text.
        const qsizetype textStart = keyEnd + 3;
        const qsizetype textEnd = quote(textStart);
        if (!f(json.sliced(at + 1, keyEnd - at - 1), json.sliced(textStart, textEnd - textStart)))
            return;
        // Skips the text's closing quote and the comma, so that at lands on the next key's opening
        // quote, or on the closing brace.
        at = textEnd + 2;
    }
}

// A key or text of a plain record against a text.
bool sameText(QByteArrayView plain, QStringView text)
{
    // Compares single bytes with UTF-16 units one by one; this is exact because plain texts are
    // ASCII only.
    if (plain.size() != text.size())
        return false;
    for (qsizetype i = 0; i < text.size(); ++i)
        if (static_cast<unsigned char>(plain[i]) != text[i].unicode())
            return false;
    return true;
}

// The JSON of plain members given in written order as (key, text); nothing for none.
template <typename Members>
QByteArray plainJson(const Members &members)
{
    // An empty array is written and read as {} by appendRecord and storeText.
    if (members.empty())
        return {};
    // One byte for the opening brace, plus six per member for four quotes, a colon and a comma;
    // for ("a","bc") that is 1 + 1 + 2 + 6 = 10, which is exactly the length of {"a":"bc"}.
    qsizetype size = 1;
    for (const auto &[key, text] : members)
        size += key.size() + text.size() + 6; // "key":"text" and a comma or the brace
    QByteArray json(size, Qt::Uninitialized);
    char *o = json.data();
    *o++ = '{';
    for (const auto &[key, text] : members) {
        *o++ = '"';
        o = std::copy(key.begin(), key.end(), o);
        *o++ = '"';
        *o++ = ':';
        *o++ = '"';
        o = std::copy(text.begin(), text.end(), o);
        *o++ = '"';
        *o++ = ',';
    }
    // The last comma becomes the closing brace; members is non-empty here, so o has moved past at
    // least one comma.
    o[-1] = '}';
    return json;
}

// Builds the single form a record takes. When every value is a plain text, the record is kept as
// compact JSON bytes with its members empty. Otherwise it is kept as its member list with its JSON
// empty. Readers check members first, which relies on this rule.
StoreRecord recordOf(RecordMembers members)
{
    std::vector<std::pair<QByteArray, QByteArray>> plain;
    plain.reserve(members.size());
    for (const auto &[key, value] : members) {
        const QString *text = std::get_if<QString>(&value);
        // A value that is not text, or a key or text that would need escaping, keeps the whole
        // record as members.
        if (!text || !isPlain(key) || !isPlain(*text))
            return StoreRecord {{}, std::move(members)};
        plain.emplace_back(key.toLatin1(), text->toLatin1());
    }
    return StoreRecord {plainJson(plain), {}};
}

// Copies the member list, or rebuilds it from the compact JSON in written order; a record with
// neither form gives no members.
RecordMembers membersOf(const StoreRecord &r)
{
    if (!r.members.empty())
        return r.members;
    RecordMembers members;
    forEachPlainMember(r.json, [&members](QByteArrayView key, QByteArrayView text) {
        members.emplace_back(QString::fromLatin1(key), QString::fromLatin1(text));
        return true;
    });
    return members;
}

// The first member with the key wins in both forms; an absent key reads as an empty text.
QString str(const StoreRecord &r, const QString &key)
{
    for (const auto &[k, value] : r.members) {
        if (k != key)
            continue;
        if (const QString *text = std::get_if<QString>(&value))
            return *text;
        return valueText(std::get<QJsonValue>(value));
    }
    QString found;
    forEachPlainMember(r.json, [&](QByteArrayView k, QByteArrayView text) {
        if (!sameText(k, key))
            return true;
        found = QString::fromLatin1(text);
        return false;
    });
    return found;
}

// Whether str(r, key) is value, without making the text: the requests compare every main
// account this way.
bool hasText(const StoreRecord &r, const QString &key, const QString &value)
{
    if (!r.members.empty())
        return str(r, key) == value;
    // Example: with value "" and no such key, the result stays true, the same answer str(r, key)
    // == "" would give.
    bool same = value.isEmpty(); // an absent key reads as empty
    forEachPlainMember(r.json, [&](QByteArrayView k, QByteArrayView text) {
        if (!sameText(k, key))
            return true;
        same = sameText(text, value);
        return false;
    });
    return same;
}

// The texts of several keys at once, as str() reads them one by one.
void readTexts(const StoreRecord &r,
               std::initializer_list<std::pair<const QString &, QString *>> keys)
{
    // Each key's text pointer is written only when the key is found, so the caller's defaults stay
    // for absent keys.
    if (!r.members.empty()) {
        for (const auto &[key, text] : keys)
            *text = str(r, key);
        return;
    }
    // A single walk over the JSON fills every requested key, rather than one walk per key.
    forEachPlainMember(r.json, [&keys](QByteArrayView k, QByteArrayView text) {
        for (const auto &[key, out] : keys)
            if (sameText(k, key))
                *out = QString::fromLatin1(text);
        return true;
    });
}

// The place of a key in the written order: its index among the known keys, or after them.
qsizetype keyRank(const QString &key, const QStringList &order)
{
    // For the alternate order, "pwd" ranks 2 and an unknown key ranks 5, after all five known
    // ones.
    const qsizetype i = order.indexOf(key);
    return i < 0 ? order.size() : i;
}

// Sets a text value; a new key takes its place in the written order.
void setText(StoreRecord *r, const QString &key, const QString &value, const QStringList &order)
{
    // Works on a copy of the members, then rebuilds the record, which may switch between its JSON
    // and member forms.
    RecordMembers members = membersOf(*r);
    const auto same = std::find_if(members.begin(), members.end(),
                                   [&key](const auto &member) { return member.first == key; });
    if (same != members.end()) {
        same->second = value;
    } else {
        const qsizetype rank = keyRank(key, order);
        // The new key goes before the first member that ranks after it; among unknown keys, that
        // is the first with a larger name. Example: service_area (rank 3) goes in front of
        // discription (rank 4).
        const auto at = std::find_if(members.begin(), members.end(), [&](const auto &member) {
            const qsizetype other = keyRank(member.first, order);
            return other > rank || (other == rank && member.first > key);
        });
        members.insert(at, {key, value});
    }
    *r = recordOf(std::move(members));
}

// Known keys come first in the given order, then the others in QJsonObject's iteration order;
// strings stay text and other values stay JSON values.
StoreRecord recordFrom(const QJsonObject &o, const QStringList &order)
{
    RecordMembers members;
    members.reserve(o.size());
    const auto add = [&members](const QString &key, const QJsonValue &v) {
        if (v.isString())
            members.emplace_back(key, v.toString());
        else
            members.emplace_back(key, v);
    };
    for (const QString &key : order)
        if (o.contains(key))
            add(key, o.value(key));
    for (auto it = o.begin(); it != o.end(); ++it)
        if (!order.contains(it.key()))
            add(it.key(), it.value());
    return recordOf(std::move(members));
}

// The texts of a request under the given keys, in their order.
StoreRecord textRecord(const QJsonObject &request, const QStringList &keys)
{
    // Every listed key gets a member even when the request lacks it, as an empty text; numbers and
    // booleans turn into text through valueText.
    RecordMembers members;
    for (const QString &key : keys)
        members.emplace_back(key, str(request, key));
    return recordOf(std::move(members));
}

// Strings and other JSON values come back as they were stored; a later member with the same key
// replaces an earlier one in the object.
QJsonObject objectFrom(const StoreRecord &r)
{
    QJsonObject o;
    for (const auto &[key, value] : membersOf(r)) {
        if (const QString *text = std::get_if<QString>(&value))
            o.insert(key, *text);
        else
            o.insert(key, std::get<QJsonValue>(value));
    }
    return o;
}

// --- Writing ------------------------------------------------------------------------------------

// Account records have always been written with the store's own escapes and games as
// QJsonDocument writes them; the two differ only in rare texts (a lone surrogate).
enum class Escapes { Record, Json };

// Escapes quote, backslash and the named control characters; any other unit is appended as it is,
// and the caller encodes the result as UTF-8.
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

// A value as QJsonDocument writes it in compact form.
QByteArray compactJson(const QJsonValue &v)
{
    // The value is wrapped in a one-element array because QJsonDocument writes only arrays and
    // objects; slicing off the brackets leaves the value, for example "x" from ["x"].
    return QJsonDocument(QJsonArray {v}).toJson(QJsonDocument::Compact).sliced(1).chopped(1);
}

void appendQuoted(QByteArray *out, const QString &s, Escapes escapes)
{
    // Plain texts are the same under both escapings, so they are copied as Latin-1 bytes without
    // building a QString.
    if (isPlain(s)) {
        out->append('"').append(s.toLatin1()).append('"');
    } else if (escapes == Escapes::Json) {
        out->append(compactJson(QJsonValue(s)));
    } else {
        QString quoted;
        appendQuoted(&quoted, s);
        out->append(quoted.toUtf8());
    }
}

// A record in the JSON form is copied as it is, and an empty record of either form is written as
// {}.
void appendRecord(QByteArray *out, const StoreRecord &r, Escapes escapes)
{
    if (r.members.empty()) {
        out->append(r.json.isEmpty() ? QByteArrayView("{}") : QByteArrayView(r.json));
        return;
    }
    out->append('{');
    bool first = true;
    for (const auto &[key, value] : r.members) {
        if (!first)
            out->append(',');
        first = false;
        appendQuoted(out, key, escapes);
        out->append(':');
        if (const QString *text = std::get_if<QString>(&value))
            appendQuoted(out, *text, escapes);
        else
            out->append(compactJson(std::get<QJsonValue>(value)));
    }
    out->append('}');
}

// Appends through a pointer: a save writes tens of thousands of small pieces.
class ByteWriter final
{
public:
    void put(QByteArrayView piece)
    {
        // Grows to at least twice the old size plus 4096 bytes: the first 10-byte piece makes the
        // buffer 4106 bytes long, so most later pieces need no reallocation.
        if (m_used + piece.size() > m_bytes.size())
            m_bytes.resize(std::max(2 * m_bytes.size(), m_used + piece.size()) + 4096);
        std::memcpy(m_bytes.data() + m_used, piece.data(), piece.size());
        m_used += piece.size();
    }
    QByteArray take()
    {
        // Drops the unused tail of the buffer before handing it over; the writer is left empty
        // afterwards.
        m_bytes.truncate(m_used);
        return std::move(m_bytes);
    }

private:
    QByteArray m_bytes;
    qsizetype m_used = 0;
};

// What a save writes around a member's records, made once from the keys.
struct MemberSyntax
{
    // Written with the member number and the other pieces as the record lists and the active flag
    // sit between them: "zhanghao, N, ":{"zuhao":, the main record, ,"xiahao":[, and so on.
    QByteArray open; // before the member's number
    QByteArray zuhao;
    QByteArray xiahao;
    QByteArray playlist;
    QByteArray active;
    QByteArray isTrue;
    QByteArray isFalse;
};

const MemberSyntax &memberSyntax()
{
    // Built on first use from the key constants, so the writer and the keys cannot drift apart.
    static const MemberSyntax syntax {
        '"' + kMemberPrefix.toLatin1(),
        "\":{\"" + kZuhao.toLatin1() + "\":",
        ",\"" + kXiahao.toLatin1() + "\":[",
        "],\"" + kPlaylist.toLatin1() + "\":[",
        "],\"" + kActive.toLatin1() + "\":\"",
        b64True().toLatin1(),
        b64False().toLatin1(),
    };
    return syntax;
}

// --- Reading ------------------------------------------------------------------------------------

// Reads the store document in the form the store writes it, with any spacing, key order and
// unknown keys: objects, arrays and texts of printable ASCII without escapes. Anything else (an
// escape, other characters, numbers, true, false, null, a key written twice, deep nesting) is
// left to QJsonDocument, so that every document reads as it always has; the store's own files
// never need it.
class PlainReader final
{
public:
    explicit PlainReader(QByteArrayView json)
        : m_p(json.data())
        , m_end(json.data() + json.size())
    {
    }

    // Nothing when the document is not in the plain form.
    std::optional<std::vector<StoreMember>> document();

private:
    // Nesting of values that are only skipped, far below QJsonDocument's limit.
    static constexpr int kSkipDepth = 64;

    // Skips JSON white space and returns '\0' at the end; no caller expects '\0', so the end of
    // input always fails a match.
    char peek()
    {
        while (m_p != m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\n' || *m_p == '\r'))
            ++m_p;
        return m_p != m_end ? *m_p : '\0';
    }
    bool next(char c)
    {
        if (peek() != c)
            return false;
        ++m_p;
        return true;
    }
    std::optional<QByteArrayView> text();
    // Calls value(key) for each member, which reads the member's value.
    template <typename Value>
    bool object(Value &&value);
    template <typename Element>
    bool array(Element &&element);
    bool skipValue(int depth = 0);
    bool record(StoreRecord *r, const QStringList &order);
    bool recordList(std::vector<StoreRecord> *list, const QStringList &order);
    bool member(StoreMember *m);

    // The cursor moves forward only; a failed read leaves it wherever the failure was found, and
    // document then gives up as a whole.
    const char *m_p;
    const char *m_end;
};

// Printable ASCII but quote and backslash.
constexpr std::array<bool, 256> makePlainTable()
{
    // Only bytes 0x20 to 0x7e, except quote and backslash, are marked true.
    std::array<bool, 256> table {};
    for (int c = 0x20; c < 0x7f; ++c)
        table[c] = c != '"' && c != '\\';
    return table;
}

constexpr std::array<bool, 256> kPlainByte = makePlainTable();

// Where the run of plain bytes from p ends. Texts make up most of a store, so eight bytes are
// checked at once: a word passes when no byte is below 0x20 or above 0x7e, a quote or a
// backslash.
const char *plainBytesEnd(const char *p, const char *end)
{
    // The word test only has to catch every word that holds an offending byte; it may also stop at
    // a harmless word, and the exact byte loop below then finishes the run.
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    const auto anyZero = [](std::uint64_t w) { return (w - kOnes) & ~w & kHigh; };
    for (; end - p >= 8; p += 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        // The classic has-less-than test: for each byte below 0x20, subtracting 0x20 borrows into
        // its high bit, and & ~w drops bytes that were already 0x80 or above.
        const std::uint64_t below = (w - kOnes * 0x20) & ~w & kHigh;
        // Bytes of 0x80 and above already have the high bit set; adding one moves 0x7f to 0x80.
        const std::uint64_t above = ((w + kOnes) | w) & kHigh; // 0x7f + 1 sets it too
        // XOR turns a quote or backslash byte into zero, and anyZero then flags it.
        if (below | above | anyZero(w ^ (kOnes * '"')) | anyZero(w ^ (kOnes * '\\')))
            break;
    }
    // The exact byte-by-byte check covers a stopped word and the last bytes that do not fill a
    // word.
    while (p != end && kPlainByte[static_cast<unsigned char>(*p)])
        ++p;
    return p;
}

std::optional<QByteArrayView> PlainReader::text()
{
    // The returned view points into the input, without its quotes; an escape or a byte that is not
    // plain ASCII ends the run early and fails.
    if (!next('"'))
        return std::nullopt;
    const char *const start = m_p;
    m_p = plainBytesEnd(m_p, m_end);
    if (m_p == m_end || *m_p != '"')
        return std::nullopt;
    return QByteArrayView(start, m_p++ - start);
}

template <typename Value>
bool PlainReader::object(Value &&value)
{
    if (!next('{'))
        return false;
    // An empty object succeeds without calling value.
    if (next('}'))
        return true;
    do {
        const std::optional<QByteArrayView> key = text();
        // value must read the member's value itself; if it reports false, the whole object fails.
        if (!key || !next(':') || !value(*key))
            return false;
    } while (next(','));
    // A trailing comma fails here, because text then meets a brace instead of a quote.
    return next('}');
}

template <typename Element>
bool PlainReader::array(Element &&element)
{
    if (!next('['))
        return false;
    if (next(']'))
        return true;
    do {
        if (!element())
            return false;
    } while (next(','));
    return next(']');
}

bool PlainReader::skipValue(int depth)
{
    // Nesting deeper than 64 fails the plain read, and the document is then left to QJsonDocument.
    if (depth > kSkipDepth)
        return false;
    switch (peek()) {
    case '"':
        return text().has_value();
    case '{':
        return object([&](QByteArrayView) { return skipValue(depth + 1); });
    case '[':
        return array([&] { return skipValue(depth + 1); });
    // Numbers, true, false and null are not plain, so a document holding any of them is read by
    // QJsonDocument.
    default:
        return false;
    }
}

bool PlainReader::record(StoreRecord *r, const QStringList &order)
{
    // A non-object value such as a string is skipped, and the record stays empty.
    if (peek() != '{')
        return skipValue(); // any other value reads as an empty record
    struct Member
    {
        qsizetype rank; // in the written order
        QByteArrayView key;
        QByteArrayView text;
    };
    // Sorted by rank and then by key as the members are read, which is the order setText and
    // plainJson write.
    QVarLengthArray<Member, 16> members;
    const auto before = [](const Member &a, const Member &b) {
        return a.rank < b.rank || (a.rank == b.rank && a.key < b.key);
    };
    bool inOrder = true;
    const char *const start = m_p;
    const bool read = object([&](QByteArrayView key) {
        const std::optional<QByteArrayView> value = text();
        if (!value)
            return false;
        qsizetype rank = 0;
        // A linear search is enough for orders of at most seven keys; an unknown key ends with the
        // order's size.
        while (rank < order.size() && !sameText(key, order[rank]))
            ++rank;
        const Member member {rank, key, *value};
        // Members come in written order unless another writer wrote them; then one written
        // twice is left to QJsonDocument, which knows which one counts.
        if (inOrder && (members.isEmpty() || before(members.back(), member))) {
            members.append(member);
            return true;
        }
        // From the first member out of order on, each new member is checked for duplicates and
        // inserted at its sorted place.
        inOrder = false;
        for (const Member &m : members)
            if (m.rank == rank && (rank < order.size() || m.key == key))
                return false;
        // upper_bound keeps the list sorted by the same comparison that the in-order test uses.
        members.insert(std::upper_bound(members.begin(), members.end(), member, before), member);
        return true;
    });
    if (!read)
        return false;
    // A record as the store writes it, in order and without spacing, is taken as it is.
    qsizetype written = members.isEmpty() ? 0 : 1;
    // The length the record would have in compact form, by the same count that plainJson uses.
    for (const Member &m : members)
        written += m.key.size() + m.text.size() + 6;
    // Members in order with no spacing mean the input bytes already are the compact form, so they
    // are copied instead of rebuilt.
    if (inOrder && m_p - start == written) {
        r->json = QByteArray(start, written);
        return true;
    }
    QVarLengthArray<std::pair<QByteArrayView, QByteArrayView>, 16> plain;
    for (const Member &m : members)
        plain.append({m.key, m.text});
    // Spaced or reordered records are rewritten in sorted compact form, so a later save writes
    // them in the store's own layout.
    r->json = plainJson(plain);
    return true;
}

bool PlainReader::recordList(std::vector<StoreRecord> *list, const QStringList &order)
{
    // A non-array value is skipped and leaves the list empty.
    if (peek() != '[')
        return skipValue(); // any other value reads as no records
    return array([&] {
        // The record is added before it is read, so a partly read record stays in the list; a
        // failed read then fails the whole document.
        list->emplace_back();
        return record(&list->back(), order);
    });
}

bool PlainReader::member(StoreMember *m)
{
    bool seenZuhao = false;
    bool seenXiahao = false;
    bool seenPlaylist = false;
    bool seenActive = false;
    // True on the first sight of a key and false after that, so a key written twice fails the
    // plain read.
    const auto once = [](bool *seen) { return !std::exchange(*seen, true); };
    return object([&](QByteArrayView key) {
        if (key == "zuhao")
            return once(&seenZuhao) && record(&m->zuhao, zuhaoOrder());
        if (key == "xiahao")
            return once(&seenXiahao) && recordList(&m->xiahao, xiahaoOrder());
        if (key == "playlist")
            return once(&seenPlaylist) && recordList(&m->playlist, gameOrder());
        if (key == "active_of_this_User") {
            if (!once(&seenActive))
                return false;
            // A non-text flag is skipped, and the member's active value stays as it was set
            // before.
            if (peek() != '"')
                return skipValue();
            const std::optional<QByteArrayView> value = text();
            // Only the exact Base64 of "true" marks the member active.
            m->active = value && QLatin1StringView(*value) == b64True();
            return value.has_value();
        }
        return skipValue();
    });
}

std::optional<std::vector<StoreMember>> PlainReader::document()
{
    if (peek() != '{')
        return std::nullopt;
    // Holds every numbered member key, including those whose value is not an object, so that
    // duplicate numbers are found.
    std::vector<std::pair<long long, std::optional<StoreMember>>> numbered;
    const auto member = [&](QByteArrayView key) {
        const QLatin1StringView name(key);
        // Keys without the prefix are skipped, whatever their value.
        if (!name.startsWith(kMemberPrefix))
            return skipValue();
        bool ok = false;
        // "zhanghao12" gives 12; "zhanghao" or "zhanghaox" do not convert, so their values are
        // skipped like unknown keys.
        const long long n = QString(name.sliced(kMemberPrefix.size())).toLongLong(&ok);
        if (!ok)
            return skipValue();
        if (peek() != '{') {
            // Matches readJsonDocument, which drops non-object members too.
            numbered.emplace_back(n, std::nullopt); // no member, but its number is taken
            return skipValue();
        }
        StoreMember m;
        if (!this->member(&m))
            return false;
        numbered.emplace_back(n, std::move(m));
        return true;
    };
    if (!object(member))
        return std::nullopt;
    // peek skips trailing white space; anything else after the closing brace makes the document
    // not plain.
    peek(); // spacing after the document
    if (m_p != m_end)
        return std::nullopt;
    // Members are ordered by number, not by their place in the text, as in readJsonDocument.
    std::sort(numbered.begin(), numbered.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    // Members of the same number (a key written twice, "zhanghao01" beside "zhanghao1") are
    // ordered by QJsonDocument's rules.
    if (std::adjacent_find(numbered.begin(), numbered.end(),
                           [](const auto &a, const auto &b) { return a.first == b.first; })
        != numbered.end())
        return std::nullopt;
    std::vector<StoreMember> members;
    members.reserve(numbered.size());
    // Entries with numbers but without members are dropped after the duplicate check.
    for (auto &[n, m] : numbered)
        if (m)
            members.push_back(std::move(*m));
    return members;
}

// The document read by QJsonDocument: any JSON, with its rules for keys written twice.
std::optional<std::vector<StoreMember>> readJsonDocument(QByteArrayView json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.toByteArray(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qCDebug(lcStore) << "store document is no JSON object:" << error.errorString();
        return std::nullopt;
    }
    const QJsonObject root = doc.object();
    // Members are numbered from 1; a reader keeps their numeric order (not the key order).
    std::vector<std::pair<long long, QJsonObject>> numbered;
    for (auto it = root.begin(); it != root.end(); ++it) {
        // Keys without the prefix and non-object values are ignored.
        if (!it.key().startsWith(kMemberPrefix) || !it.value().isObject())
            continue;
        bool ok = false;
        const long long n = it.key().mid(kMemberPrefix.size()).toLongLong(&ok);
        if (ok)
            numbered.emplace_back(n, it.value().toObject());
    }
    std::sort(numbered.begin(), numbered.end(),
              [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<StoreMember> members;
    for (const auto &[n, o] : numbered) {
        StoreMember m;
        // A missing or non-object value gives an empty object, and so an empty record.
        m.zuhao = recordFrom(o.value(kZuhao).toObject(), zuhaoOrder());
        for (const QJsonValue &v : o.value(kXiahao).toArray())
            m.xiahao.push_back(recordFrom(v.toObject(), xiahaoOrder()));
        for (const QJsonValue &v : o.value(kPlaylist).toArray())
            m.playlist.push_back(recordFrom(v.toObject(), gameOrder()));
        // A missing or non-text flag reads as not active.
        m.active = o.value(kActive).toString() == b64True();
        members.push_back(std::move(m));
    }
    return members;
}

bool isAscii(QByteArrayView bytes)
{
    // Word by word: a store is read at start-up, and it may be large.
    std::uint64_t high = 0;
    qsizetype i = 0;
    // The high bits of all bytes are ORed together; one non-ASCII byte sets one of them.
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        high |= word;
    }
    for (; i < bytes.size(); ++i)
        high |= static_cast<unsigned char>(bytes[i]);
    return (high & 0x8080808080808080ull) == 0;
}

bool isBase64Text(const QString &value)
{
    // A text is taken as already encoded when decoding and encoding it again gives back the same
    // text.
    const QByteArray ascii = value.toLatin1();
    return QString::fromLatin1(platform::text::base64Encode(platform::text::base64Decode(ascii)))
        == value;
}

// `"key": "value"` as the list answers write it: concatenated, never escaped.
QString listMember(const QString &key, const QString &value)
{
    // Example: key "pwd" with value "x" gives "pwd": "x", with a space after the colon; neither
    // part is escaped.
    return u"\""_s + key + u"\": \""_s + value + u'"';
}

QJsonObject parseObject(const QString &text)
{
    // Surrounding white space is trimmed first; text that is not a JSON object gives an empty
    // object, which every str() reads as empty texts.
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
    // A failed or partial load never leaves the previous members behind.
    m_members.clear();
    m_storeVersion = kNoVersion;

    // Reads at most the size limit; any status other than Ok or Absent counts as damaged.
    const platform::SmallFile file = platform::readSmallFile(filePath(), kStoreFileLimit);
    // A missing file or an empty one loads as an empty store and is not moved aside.
    if (file.status == platform::SmallFile::Status::Absent
        || (file.status == platform::SmallFile::Status::Ok && file.contents.isEmpty()))
        return LoadResult::Empty;

    bool damaged = file.status != platform::SmallFile::Status::Ok;
    if (!damaged) {
        bool utf8 = false;
        // The decoder reports whether the decoded bytes are UTF-8; for ASCII text the re-encoding
        // is skipped.
        QByteArray text = platform::text::base64Decode(file.contents, &utf8);
        // A file in exactly the store's Base64 is UTF-8, any other ANSI; ASCII reads alike in
        // both. The JSON reader takes UTF-8.
        if (!isAscii(text))
            text
                = (utf8 ? platform::text::fromUtf8(text) : platform::text::fromAnsi(text)).toUtf8();
        QByteArrayView json = text;
        // Searches for the marker followed by a brace, so the marker text inside a JSON value is
        // not taken.
        const qsizetype marker = text.indexOf(kVersionMarker.toLatin1() + '{');
        // The marker position counts characters; one takes at most three bytes.
        if (marker >= 0 && marker <= 3 * kLastMarkerPosition) {
            const QString version = QString::fromUtf8(text.first(marker));
            // A version text is taken only when it has at most 29 characters; otherwise the whole
            // text is read as JSON and the version stays unknown.
            if (version.size() <= kLastMarkerPosition) {
                m_storeVersion = version;
                // Skips the version and the marker but keeps the brace, which starts the JSON
                // object.
                json = json.sliced(marker + kVersionMarker.size());
            }
        }
        // Nothing after the marker counts as a store without members.
        damaged = !json.isEmpty() && !parse(json);
    }
    if (!damaged)
        return LoadResult::Loaded;

    // Keep what cannot be read for the player instead of overwriting it with the next save.
    m_members.clear();
    m_storeVersion = kNoVersion;
    // When that name is taken, -2, -3 and so on are added until a free name is found.
    QString aside = filePath() + u".damaged-"_s + QDate::currentDate().toString(Qt::ISODate);
    for (int n = 2; QFile::exists(aside); ++n)
        aside = filePath() + u".damaged-"_s + QDate::currentDate().toString(Qt::ISODate) + u'-'
            + QString::number(n);
    // If the rename fails, the file stays, and the next save replaces it.
    if (QFile::rename(filePath(), aside))
        qCWarning(lcStore) << "the account store could not be read; kept as" << aside
                           << "and started empty";
    else
        qCWarning(lcStore) << "the account store could not be read nor moved aside; started empty";
    return LoadResult::Damaged;
}

bool CAccountStore::parse(QByteArrayView json)
{
    // The fast reader goes first; QJsonDocument reads whatever it declines.
    std::optional<std::vector<StoreMember>> members = PlainReader(json).document();
    if (!members)
        members = readJsonDocument(json);
    if (!members)
        return false;
    m_members = std::move(*members);
    return true;
}

// Writes the version, the marker and one object with a member per main account, numbered from 1 by
// position; numbers are therefore made dense again on each save, whatever the file held.
QByteArray CAccountStore::storeText() const
{
    const MemberSyntax &syntax = memberSyntax();
    ByteWriter text;
    text.put(platform::text::toUtf8(m_boxVersion));
    text.put(kVersionMarker.toLatin1());
    text.put("{");
    // Member records go through appendRecord; JSON records are copied, and an empty record becomes
    // {}.
    const auto putRecord = [&text](const StoreRecord &r, Escapes escapes) {
        if (!r.members.empty()) {
            QByteArray json;
            appendRecord(&json, r, escapes);
            text.put(json);
        } else {
            text.put(r.json.isEmpty() ? QByteArrayView("{}") : QByteArrayView(r.json));
        }
    };
    for (std::size_t i = 0; i < m_members.size(); ++i) {
        const StoreMember &m = m_members[i];
        if (i)
            text.put(",");
        text.put(syntax.open);
        char number[24];
        // Formats i + 1 in decimal; 24 bytes hold any std::size_t.
        text.put(QByteArrayView(number, std::to_chars(number, number + sizeof number, i + 1).ptr));
        text.put(syntax.zuhao);
        // Account records use the store's own escaping, while games use QJsonDocument's; the two
        // only differ for rare texts.
        putRecord(m.zuhao, Escapes::Record);
        text.put(syntax.xiahao);
        for (std::size_t k = 0; k < m.xiahao.size(); ++k) {
            if (k)
                text.put(",");
            putRecord(m.xiahao[k], Escapes::Record);
        }
        text.put(syntax.playlist);
        for (std::size_t k = 0; k < m.playlist.size(); ++k) {
            if (k)
                text.put(",");
            putRecord(m.playlist[k], Escapes::Json);
        }
        text.put(syntax.active);
        text.put(m.active ? syntax.isTrue : syntax.isFalse);
        text.put("\"}");
    }
    text.put("}");
    return text.take();
}

bool CAccountStore::save()
{
    if (!QDir().mkpath(m_folder)) {
        qCWarning(lcStore) << "cannot create the box folder for the account store";
        return false;
    }
    // The whole text, version included, is Base64 encoded, matching what load decodes.
    const QByteArray contents = platform::text::base64Encode(storeText());
    // The flock of the update waits for a save in progress (of this process or another).
    platform::LockedFileUpdate update(filePath());
    // A failed lock or commit leaves the members in memory; the next save writes them again.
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
    // A store that already carries a version is left as it is.
    if (m_storeVersion != kNoVersion)
        return true;
    const QStringList keys {kUsername, kPwd, kDiscription};
    auto convert = [&keys](StoreRecord *r) {
        RecordMembers members = membersOf(*r);
        for (auto &[key, value] : members) {
            QString *text = std::get_if<QString>(&value);
            // Only texts that are not already Base64 are encoded, so a second run changes nothing;
            // other keys and games stay as they are.
            if (text && keys.contains(key) && !isBase64Text(*text))
                *text = platform::text::base64EncodeText(*text);
        }
        *r = recordOf(std::move(members));
    };
    for (StoreMember &m : m_members) {
        convert(&m.zuhao);
        for (StoreRecord &x : m.xiahao)
            convert(&x);
    }
    // The save writes this box's version, so the reload that follows finds a marker, and later
    // calls return early.
    if (!save())
        return false;
    return load() != LoadResult::Damaged;
}

std::vector<MainAccountRecord> CAccountStore::mainAccounts() const
{
    // One record per member, in store order; absent keys leave empty texts.
    std::vector<MainAccountRecord> accounts;
    accounts.reserve(m_members.size());
    for (const StoreMember &m : m_members) {
        MainAccountRecord &a = accounts.emplace_back();
        readTexts(m.zuhao,
                  {{kType, &a.type},
                   {kUsername, &a.username},
                   {kPwd, &a.pwd},
                   {kRemember, &a.remember},
                   {kAutomatic, &a.automatic},
                   {kServiceArea, &a.serviceArea},
                   {kDiscription, &a.discription}});
    }
    return accounts;
}

std::vector<AlternateRecord> CAccountStore::activeAlternates() const
{
    std::vector<AlternateRecord> alternates;
    // Without an active member, the list is empty.
    if (const StoreMember *active = activeMember()) {
        for (const StoreRecord &x : active->xiahao) {
            AlternateRecord &a = alternates.emplace_back();
            readTexts(x,
                      {{kType, &a.type},
                       {kUsername, &a.username},
                       {kPwd, &a.pwd},
                       {kServiceArea, &a.serviceArea},
                       {kDiscription, &a.discription}});
        }
    }
    return alternates;
}

std::vector<QJsonObject> CAccountStore::games() const
{
    std::vector<QJsonObject> games;
    // Each game comes back as its own JSON object, in playlist order with the most recent first.
    if (const StoreMember *active = activeMember())
        for (const StoreRecord &g : active->playlist)
            games.push_back(objectFrom(g));
    return games;
}

StoreMember *CAccountStore::activeMember()
{
    // The first member flagged active wins, when a loaded file flags several.
    for (StoreMember &m : m_members)
        if (m.active)
            return &m;
    return nullptr;
}

const StoreMember *CAccountStore::activeMember() const
{
    // The non-const lookup changes nothing, so it serves the const one as well.
    return const_cast<CAccountStore *>(this)->activeMember();
}

void CAccountStore::makeActive(std::size_t index)
{
    // Flags exactly one member; an index past the end clears every flag.
    for (std::size_t i = 0; i < m_members.size(); ++i)
        m_members[i].active = i == index;
}

void CAccountStore::saveMainAccount(const QJsonObject &request)
{
    // Only these five keys are taken, so a stored service area or description is not part of the
    // new record.
    StoreRecord record = textRecord(request, {kType, kUsername, kPwd, kRemember, kAutomatic});
    const QString type = platform::text::base64DecodeText(str(record, kType));

    // A bound guest account replaces the active guest member's record in place; if the active
    // member is not a guest, the record is stored like any other.
    if (type == u"vlm_bangding"_s) {
        // The bound guest account becomes the registered one, keeping its place and its lists.
        setText(&record, kType, platform::text::base64EncodeText(u"vlm"_s), zuhaoOrder());
        StoreMember *active = activeMember();
        if (active && platform::text::base64DecodeText(str(active->zuhao, kType)) == u"youke"_s) {
            active->zuhao = record;
            return;
        }
    }
    const QStringList keys {kType, kUsername, kPwd, kRemember, kAutomatic};
    QStringList values;
    for (const QString &key : keys)
        values << str(record, key);
    // A member whose five texts all match already holds this login, so nothing changes, not even
    // the active flag.
    for (const StoreMember &m : m_members) {
        bool same = true;
        for (qsizetype k = 0; k < keys.size() && same; ++k)
            same = hasText(m.zuhao, keys[k], values[k]);
        if (same)
            return;
    }
    const QString username = str(record, kUsername);
    // The same user name replaces the first matching record and makes that member active.
    for (std::size_t i = 0; i < m_members.size(); ++i) {
        if (hasText(m_members[i].zuhao, kUsername, username)) {
            m_members[i].zuhao = record;
            makeActive(i);
            return;
        }
    }
    // A new main account is appended and becomes the active one.
    StoreMember m;
    m.zuhao = record;
    m_members.push_back(std::move(m));
    makeActive(m_members.size() - 1);
}

bool CAccountStore::saveAlternate(const QJsonObject &request, bool overwrite)
{
    StoreMember *active = activeMember();
    if (!active) {
        qCDebug(lcStore) << "no active main account: alternate account not stored";
        return false;
    }
    const StoreRecord record = textRecord(request, xiahaoOrder());
    // User names are compared as stored, so encoded names only match their own encoding.
    for (StoreRecord &x : active->xiahao) {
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
    // Only the first member with that user name is removed.
    const auto it = std::find_if(m_members.begin(), m_members.end(), [&](const StoreMember &m) {
        return hasText(m.zuhao, kUsername, username);
    });
    // An empty name is refused even if some record has an empty or missing user name.
    if (username.isEmpty() || it == m_members.end())
        return false;
    m_members.erase(it);
    return true;
}

void CAccountStore::recordGame(const QJsonObject &game)
{
    StoreMember *active = activeMember();
    if (!active) {
        qCDebug(lcStore) << "no active main account: game not recorded";
        return;
    }
    // The most recent game comes first; a game is listed once per server.
    std::erase_if(active->playlist, [&](const StoreRecord &g) {
        // A game is the same when both its gameid and server_sid texts match, in either record
        // form.
        return str(g, kGameId) == str(game, kGameId) && str(g, kServerSid) == str(game, kServerSid);
    });
    // The new game goes to the front, so playlist order is most recent first.
    active->playlist.insert(active->playlist.begin(), recordFrom(game, gameOrder()));
}

bool CAccountStore::deleteGame(const QString &gameid, const QString &serverSid)
{
    StoreMember *active = activeMember();
    if (!active)
        return false;
    // The result tells the caller whether to save.
    return std::erase_if(active->playlist,
                         [&](const StoreRecord &g) {
                             return str(g, kGameId) == gameid && str(g, kServerSid) == serverSid;
                         })
        > 0;
}

QString CAccountStore::mainAccountObject(const StoreRecord &zuhao)
{
    // A record without a type reads as no account at all.
    if (str(zuhao, kType).isEmpty())
        return u"{}"_s;
    // Type comes first, then each other key only when it has a value, with automatic after
    // discription.
    QString out = u"{"_s + listMember(kType, str(zuhao, kType));
    for (const QString &key :
         {kUsername, kPwd, kRemember, kServiceArea, kDiscription, kAutomatic}) {
        const QString value = str(zuhao, key);
        if (!value.isEmpty())
            out += u',' + listMember(key, value);
    }
    return out + u'}';
}

QString CAccountStore::mainElement(const StoreMember *m, const QString &serviceArea,
                                   const QString &url, bool withUrl) const
{
    // With no member, every stored text reads as empty.
    static const StoreRecord kNone;
    const StoreRecord &z = m ? m->zuhao : kNone;
    // Unlike mainAccountObject, every key is written even when it is empty.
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
    // The loop keeps the last member flagged active, or null.
    const StoreMember *active = nullptr;
    for (const StoreMember &m : m_members)
        if (m.active)
            active = &m;
    // The main account's element always opens the list, even when empty; its url appears only when
    // a non-empty url is asked for.
    QString out = u"["_s
        + mainElement(active,
                      storedServiceArea && active ? str(active->zuhao, kServiceArea) : serviceArea,
                      url, withUrl && !url.isEmpty());
    if (active) {
        for (const StoreRecord &x : active->xiahao) {
            QStringList members {
                listMember(kType, str(x, kType)), listMember(kUsername, str(x, kUsername)),
                listMember(kPwd, str(x, kPwd)),
                listMember(kServiceArea, storedServiceArea ? str(x, kServiceArea) : serviceArea)};
            // Alternates get the url key whenever withUrl is set, even when the url is empty.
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
    // Text that is not a JSON object gives an empty request, so every field reads as empty.
    const QJsonObject request = parseObject(text);
    const auto alternateCount = [this] {
        const StoreMember *active = activeMember();
        return qulonglong(active ? active->xiahao.size() : 0);
    };
    switch (code) {
    case kStoreRecordGame: {
        // The game comes as JSON text inside a text field; one leading space is removed before
        // parsing.
        QString game = str(request, u"Qufustr"_s);
        if (game.startsWith(u' '))
            game.remove(0, 1);
        const QJsonObject record = parseObject(game);
        if (!record.isEmpty()) {
            recordGame(record);
            saveOrLog();
        }
        // The answer goes out even when the game text did not parse.
        return StoreAnswer {kStoreGameListChanged, u"1"_s};
    }
    case kStoreSaveMainAccount: {
        saveMainAccount(request);
        saveOrLog();
        // The statistics callback receives the active member's alternate count, for example
        // {"count":3}.
        if (m_statistics)
            m_statistics(u"SmallUserCount"_s, u"{\"count\":%1}"_s.arg(alternateCount()));
        return std::nullopt;
    }
    case kStoreCountAlternatesForAdd:
    case kStoreCountAlternates:
        // Both codes answer with the count as decimal text, under the code they came with.
        return StoreAnswer {code, QString::number(alternateCount())};
    case kStoreSaveAlternate:
        // An existing alternate is overwritten only when FUGAI is exactly "true".
        if (saveAlternate(request, str(request, u"FUGAI"_s) == u"true"_s))
            saveOrLog();
        return std::nullopt;
    case kStoreListAccounts:
        // The request's service area and url go into every element; stored service areas are not
        // used.
        return StoreAnswer {
            code, alternateList(str(request, kServiceArea), str(request, kUrl), true, false)};
    case kStoreAlternateList:
        // Each element carries its stored service area and no url.
        return StoreAnswer {code, alternateList(QString(), QString(), false, true)};
    case kStoreChangeAlternateServer:
    case kStoreReplaceAlternate: {
        bool changed = false;
        if (StoreMember *active = activeMember()) {
            // Every alternate with the requested name is changed, not only the first.
            for (StoreRecord &x : active->xiahao) {
                if (str(x, kUsername) != str(request, kUsername))
                    continue;
                setText(&x, kServiceArea, str(request, kServiceArea), xiahaoOrder());
                if (code == kStoreReplaceAlternate)
                    setText(&x, kDiscription, str(request, kDiscription), xiahaoOrder());
                changed = true;
            }
        }
        if (changed)
            saveOrLog();
        // Only the replace request answers, with "1" whether or not a record changed.
        if (code == kStoreReplaceAlternate)
            return StoreAnswer {code, u"1"_s};
        return std::nullopt;
    }
    case kStoreDeleteAlternate: {
        bool deleted = false;
        // Every alternate with that name is removed; the answer is "1" when at least one was.
        if (StoreMember *active = activeMember())
            deleted = std::erase_if(active->xiahao,
                                    [&](const StoreRecord &x) {
                                        return str(x, kUsername) == str(request, kUsername);
                                    })
                > 0;
        if (deleted)
            saveOrLog();
        return StoreAnswer {code, deleted ? u"1"_s : u"0"_s};
    }
    case kStoreListRegistered: {
        // Stored types are Base64, so the request's plain type is encoded before comparing.
        const QString vlm = platform::text::base64EncodeText(u"vlm"_s);
        QStringList objects;
        for (const StoreMember &m : m_members)
            if (hasText(m.zuhao, kType, vlm))
                objects << mainAccountObject(m.zuhao);
        return StoreAnswer {code, u'[' + objects.join(u',') + u']'};
    }
    case kStoreDeleteMainAccount: {
        const QString username = str(request, kUsername);
        bool deleted = false;
        // Use is checked under the name as sent and under its Base64 decoding, since either may
        // name the lock.
        if (mainAccountInUse(username)
            || mainAccountInUse(platform::text::base64DecodeText(username)))
            qCDebug(lcStore) << "main account in use: not deleted";
        else if ((deleted = deleteMainAccount(username)))
            saveOrLog();
        // Answers as a call text: the callback name, then (1) or (0).
        return StoreAnswer {code, str(request, u"callback"_s) + (deleted ? u"(1)"_s : u"(0)"_s)};
    }
    case kStoreActiveMainAccount: {
        static const StoreRecord kNone;
        const StoreMember *active = activeMember();
        return StoreAnswer {code, mainAccountObject(active ? active->zuhao : kNone)};
    }
    case kStoreGameList: {
        QByteArray games = "[";
        if (const StoreMember *active = activeMember()) {
            for (std::size_t k = 0; k < active->playlist.size(); ++k) {
                if (k)
                    games.append(',');
                // Games are written with QJsonDocument's escaping, as save writes them.
                appendRecord(&games, active->playlist[k], Escapes::Json);
            }
        }
        games.append(']');
        return StoreAnswer {code, QString::fromUtf8(games)};
    }
    case kStoreDeleteGame:
        if (deleteGame(str(request, kGameId), str(request, kServerSid)))
            saveOrLog();
        // The list-changed answer is sent whether or not a game was removed.
        return StoreAnswer {kStoreGameListChanged, u"1"_s};
    default:
        // Unknown codes get no answer.
        qCDebug(lcStore) << "unknown store request" << code;
        return std::nullopt;
    }
}

bool mainAccountInUse(const QString &username)
{
    // An account counts as in use when a named mutex under its user name exists.
    return platform::NamedMutex::exists(u"MainUser_Player_"_s + username);
}

std::optional<QString> mainAccountDeleteRefusal(const QString &username,
                                                const launcher::LauncherLanguage &language)
{
    if (!mainAccountInUse(username))
        return std::nullopt;
    qCDebug(lcStore) << "main account in use: deleting it is refused";
    // The refusal message is Base64 encoded inside a small JSON object.
    return u"{\"message\":\""_s + platform::text::base64EncodeText(language.text(kLineAccountInUse))
        + u"\"}"_s;
}

} // namespace json
