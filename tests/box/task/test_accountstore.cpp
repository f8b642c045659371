// The account store on real files: the answers of every request, the file format and its
// versions, damaged files and what the store logs.

#include "tests/box/task/tasktestsupport.h"
#include "tests/platform/msg/testwindow.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"

#include "box/core/launcherlanguage.h"
#include "box/task/accountstore.h"
#include "box/task/doofdate.h"
#include "platform/namedmutex.h"
#include "platform/text.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <mutex>

using namespace Qt::StringLiterals;
using json::CAccountStore;
using json::StoreAnswer;

namespace {

// Version every store in these tests is created with; a saved file begins with it followed by
// "_version_=", and a loaded file of another version is written back under it on save.
const QString kVersion = u"2.0.0.1"_s;
// Expected permissions of each saved store file: read and write for its owner and nothing for
// group or others. QFile::permissions reports the User flags next to the Owner flags when the
// running user owns the file, so both pairs are listed for the exact comparison.
constexpr QFileDevice::Permissions kOwnerOnly {QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                               | QFileDevice::ReadUser | QFileDevice::WriteUser};

// A missing or unreadable file reads as an empty array, so the comparison fails on content instead
// of stopping the test here.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Tests write the store file before any store has made its folder, so parent folders are created
// first. A failed open fails the test but returns from this helper only, and the caller runs on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Strips the Base64 layer the store writes, so tests can compare the version prefix and JSON as
// readable text; an unreadable file gives an empty string.
QString decodedFile(const QString &path)
{
    return QString::fromUtf8(platform::text::base64Decode(readFile(path)));
}

// Collects every message logged while it lives, debug included.
class LogCapture final
{
public:
    // Turns on every debug category under "korvath." so debug messages reach the handler too.
    // s_self is set before the handler is installed so a message logged at once finds this
    // instance; only one capture may live at a time, as the pointer is shared.
    LogCapture()
    {
        QLoggingCategory::setFilterRules(u"korvath.*.debug=true"_s);
        s_self = this;
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    // The earlier handler is restored before s_self is cleared, so no message can reach the static
    // handler once the pointer is null; empty filter rules drop the debug rule again.
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
        s_self = nullptr;
    }
    // Returns a copy taken under the lock, since the store worker can log from its own thread
    // while the test reads.
    QString all()
    {
        std::lock_guard lock(m_mutex);
        return m_text;
    }

private:
    // Qt message handlers are plain function pointers without user data, hence the static s_self;
    // message type and context are ignored and each message becomes one line.
    static void handler(QtMsgType, const QMessageLogContext &, const QString &msg)
    {
        std::lock_guard lock(s_self->m_mutex);
        s_self->m_text += msg + u'\n';
    }
    static inline LogCapture *s_self = nullptr;
    QtMessageHandler m_previous = nullptr;
    std::mutex m_mutex;
    QString m_text;
};

// One scripted call of CAccountStore::handle: the request code, its JSON text (empty when the
// request takes none) and the expected answer, where std::nullopt means the request must give no
// answer at all.
struct Step
{
    platform::UINT code;
    QString request;
    std::optional<StoreAnswer> answer;
};

// Expected answer texts. Answers put a space after each colon while requests are compact, so these
// constants serve only as answers; kAlice2 differs from kAlice in pwd only, kCarol in username,
// pwd and automatic.
const QString kAlice
    = uR"({"type": "dmxt","username": "YWxpY2U=","pwd": "cHcx","remember": "1","automatic": "0"})"_s;
const QString kAlice2
    = uR"({"type": "dmxt","username": "YWxpY2U=","pwd": "cHcy","remember": "1","automatic": "0"})"_s;
const QString kCarol
    = uR"({"type": "dmxt","username": "Y2Fyb2w=","pwd": "cHcy","remember": "1","automatic": "1"})"_s;
// The two game records differ only in server_sid. They are sent through qufu and come back
// unchanged and compact in the 1256 list, so the same text serves both directions.
const QString kGame7 = uR"({"gameid":"Zw==","language":"ZW4=","server_sid":"7","url":"dQ=="})"_s;
const QString kGame8 = uR"({"gameid":"Zw==","language":"ZW4=","server_sid":"8","url":"dQ=="})"_s;

// Request 1053 as the game page sends it: the game record as text, after a space.
QString qufu(const QString &game)
{
    // Works on a copy, escapes each double quote so the record can sit inside a JSON string, and
    // puts it after a leading space. Example: {"a":"b"} becomes {"Qufustr":" {\"a\":\"b\"}"}.
    return u"{\"Qufustr\":\" "_s + QString(game).replace(u"\""_s, u"\\\""_s) + u"\"}"_s;
}

// vlm = "dmxt", youke = "eW91a2U=", vlm_bangding = "dmxtX2JhbmdkaW5n"; passwords "cHcx", "cHcy".
const std::vector<Step> &script()
{
    // Built once and run in order against a single store, so every step depends on what the steps
    // before it left. An empty store answers 1241 with "{}", 1256 with "[]" and 1221 with "0".
    // Answers carry the request's code, except that each 1053 and 1257 request is answered with
    // code 1258. 1227 returns the alternates with the given url and service area without storing
    // them, as the 1242 answer after it shows. 1231 and 1239 answer "1" the first time and "0"
    // once the named record is gone.
    static const std::vector<Step> steps {
        {1241, u""_s, StoreAnswer {1241, u"{}"_s}},
        {1256, u""_s, StoreAnswer {1256, u"[]"_s}},
        {1221, u""_s, StoreAnswer {1221, u"0"_s}},
        {1171,
         uR"({"type":"dmxt","username":"YWxpY2U=","pwd":"cHcx","remember":"1","automatic":"0"})"_s,
         std::nullopt},
        // An identical record changes nothing.
        {1171,
         uR"({"type":"dmxt","username":"YWxpY2U=","pwd":"cHcx","remember":"1","automatic":"0"})"_s,
         std::nullopt},
        {1238, u""_s, StoreAnswer {1238, u'[' + kAlice + u']'}},
        // A guest is appended and active, but not listed among the registered accounts.
        {1171,
         uR"({"type":"eW91a2U=","username":"Z3Vlc3Q=","pwd":"","remember":"0","automatic":"0"})"_s,
         std::nullopt},
        {1238, u""_s, StoreAnswer {1238, u'[' + kAlice + u']'}},
        {1241, u""_s,
         StoreAnswer {
             1241,
             uR"({"type": "eW91a2U=","username": "Z3Vlc3Q=","remember": "0","automatic": "0"})"_s}},
        // Binding turns the guest into a registered account in its place.
        {1171,
         uR"({"type":"dmxtX2JhbmdkaW5n","username":"Y2Fyb2w=","pwd":"cHcy","remember":"1","automatic":"1"})"_s,
         std::nullopt},
        {1238, u""_s, StoreAnswer {1238, u'[' + kAlice + u',' + kCarol + u']'}},
        // The same name replaces the record and makes it active.
        {1171,
         uR"({"type":"dmxt","username":"YWxpY2U=","pwd":"cHcy","remember":"1","automatic":"0"})"_s,
         std::nullopt},
        {1241, u""_s, StoreAnswer {1241, kAlice2}},
        {1238, u""_s, StoreAnswer {1238, u'[' + kAlice2 + u',' + kCarol + u']'}},
        {1225,
         uR"({"type":"dmxt","username":"Ym9i","pwd":"cHcx","service_area":"s1","discription_":"ZA==","FUGAI":"0"})"_s,
         std::nullopt},
        // Without "FUGAI" = "true" an alternate account of the same name stays.
        {1225,
         uR"({"type":"dmxt","username":"Ym9i","pwd":"cHcx","service_area":"s9","discription_":"","FUGAI":"0"})"_s,
         std::nullopt},
        {1221, u""_s, StoreAnswer {1221, u"1"_s}},
        {1203, u""_s, StoreAnswer {1203, u"1"_s}},
        {1227, uR"({"url":"aHR0cA==","service_area":"YXJlYQ=="})"_s,
         StoreAnswer {
             1227,
             uR"([{"type": "dmxt","username": "YWxpY2U=","pwd": "cHcy","remember": "1","service_area": "YXJlYQ==","url": "aHR0cA==","discription_": "","automatic": "0"},{"type": "dmxt","username": "Ym9i","pwd": "cHcx","service_area": "YXJlYQ==","url": "aHR0cA==","discription_": "ZA=="}])"_s}},
        {1227, uR"({"url":"","service_area":""})"_s,
         StoreAnswer {
             1227,
             uR"([{"type": "dmxt","username": "YWxpY2U=","pwd": "cHcy","remember": "1","service_area": "","discription_": "","automatic": "0"},{"type": "dmxt","username": "Ym9i","pwd": "cHcx","service_area": "","url": "","discription_": "ZA=="}])"_s}},
        {1242, u""_s,
         StoreAnswer {
             1242,
             uR"([{"type": "dmxt","username": "YWxpY2U=","pwd": "cHcy","remember": "1","service_area": "","discription_": "","automatic": "0"},{"type": "dmxt","username": "Ym9i","pwd": "cHcx","service_area": "s1","discription_": "ZA=="}])"_s}},
        {1229, uR"({"service_area":"s2","username":"Ym9i"})"_s, std::nullopt},
        {1242, u""_s,
         StoreAnswer {
             1242,
             uR"([{"type": "dmxt","username": "YWxpY2U=","pwd": "cHcy","remember": "1","service_area": "","discription_": "","automatic": "0"},{"type": "dmxt","username": "Ym9i","pwd": "cHcx","service_area": "s2","discription_": "ZA=="}])"_s}},
        {1233,
         uR"({"type":"dmxt","username":"Ym9i","pwd":"cHcx","service_area":"s3","discription_":"bmV3","FUGAI":"true"})"_s,
         StoreAnswer {1233, u"1"_s}},
        {1242, u""_s,
         StoreAnswer {
             1242,
             uR"([{"type": "dmxt","username": "YWxpY2U=","pwd": "cHcy","remember": "1","service_area": "","discription_": "","automatic": "0"},{"type": "dmxt","username": "Ym9i","pwd": "cHcx","service_area": "s3","discription_": "bmV3"}])"_s}},
        {1053, qufu(kGame7), StoreAnswer {1258, u"1"_s}},
        {1053, qufu(kGame8), StoreAnswer {1258, u"1"_s}},
        {1256, u""_s, StoreAnswer {1256, u'[' + kGame8 + u',' + kGame7 + u']'}},
        // Playing a game again brings it to the front instead of listing it twice.
        {1053, qufu(kGame7), StoreAnswer {1258, u"1"_s}},
        {1256, u""_s, StoreAnswer {1256, u'[' + kGame7 + u',' + kGame8 + u']'}},
        {1257, uR"({"server_sid":"7","gameid":"Zw=="})"_s, StoreAnswer {1258, u"1"_s}},
        {1256, u""_s, StoreAnswer {1256, u'[' + kGame8 + u']'}},
        {1231, uR"({"username":"Ym9i","type":"dmxt"})"_s, StoreAnswer {1231, u"1"_s}},
        {1231, uR"({"username":"Ym9i","type":"dmxt"})"_s, StoreAnswer {1231, u"0"_s}},
        {1221, u""_s, StoreAnswer {1221, u"0"_s}},
        {1239, uR"({"username":"Y2Fyb2w=","callback":"onDeleted"})"_s,
         StoreAnswer {1239, u"onDeleted(1)"_s}},
        {1239, uR"({"username":"Y2Fyb2w=","callback":"onDeleted"})"_s,
         StoreAnswer {1239, u"onDeleted(0)"_s}},
        {1238, u""_s, StoreAnswer {1238, u'[' + kAlice2 + u']'}},
    };
    return steps;
}

} // namespace

// Runs the whole script on one store, then checks that a second store reading the same folder sees
// the final state, that the file has owner-only permissions and that no captured message holds a
// password text. The first store lives in an inner block, so it is destroyed before events is read
// and before the folder is read again.
TEST(AccountStore, RequestsAnswerAndPersistInOrder)
{
    testing_support::Sandbox sandbox;
    LogCapture log;
    const QString folder = sandbox.path(u"box"_s);
    // Filled by the statistics hook, which captures it by reference; it outlives the store because
    // the store's block ends first.
    std::vector<QString> events;
    {
        CAccountStore store(folder, kVersion);
        store.setStatisticsHook(
            [&](const QString &event, const QString &json) { events.push_back(event + json); });
        // A folder without a store file loads as Empty, which the first steps rely on for their
        // empty answers.
        ASSERT_EQ(store.load(), CAccountStore::LoadResult::Empty);
        int n = 0;
        for (const Step &step : script()) {
            // Labels a failure with the step's index as well as its code, since many steps share a
            // code.
            SCOPED_TRACE(::testing::Message() << "step " << n++ << " request " << step.code);
            // handle returns std::optional<StoreAnswer>, so a step expecting std::nullopt fails if
            // the store answers at all.
            EXPECT_EQ(store.handle(step.code, step.request), step.answer);
        }
    }
    // The hook must fire exactly five times during the script, each time with the same event name
    // and count payload.
    EXPECT_EQ(events, std::vector<QString>(5, u"SmallUserCount{\"count\":0}"_s));

    // Every change was saved at once: a store read afresh answers the same.
    CAccountStore reread(folder, kVersion);
    // The file exists now, so this load reports Loaded and the version written by the last save.
    ASSERT_EQ(reread.load(), CAccountStore::LoadResult::Loaded);
    EXPECT_EQ(reread.storeVersion(), kVersion);
    // The arrow dereferences the optional answer; 1238 and 1256 gave an answer at every step of
    // the script.
    EXPECT_EQ(reread.handle(1238, QString())->text, u'[' + kAlice2 + u']');
    EXPECT_EQ(reread.handle(1256, QString())->text, u'[' + kGame8 + u']');
    EXPECT_EQ(QFile::permissions(reread.filePath()), kOwnerOnly);

    // Debug output is captured as well, so this also covers passwords written at debug level.
    const QString logged = log.all();
    for (const QString &secret : {u"cHcx"_s, u"cHcy"_s, u"pw1"_s, u"pw2"_s})
        EXPECT_FALSE(logged.contains(secret)) << logged.toStdString();
}

// Deleting a main account with 1239 is refused while a named mutex for that username exists:
// mainAccountDeleteRefusal then gives a JSON message holding language text 96 in Base64, and the
// request answers "cb(0)". Once the mutex is gone the same request deletes and answers "cb(1)".
TEST(AccountStore, MainAccountInUseIsNotDeleted)
{
    testing_support::Sandbox sandbox;
    CAccountStore store(sandbox.path(u"box"_s), kVersion);
    // The load result is not checked; a fresh sandbox gives an empty store, and the 1171 request
    // adds the account.
    store.load();
    store.handle(
        1171,
        uR"({"type":"dmxt","username":"YWxpY2U=","pwd":"cHcx","remember":"1","automatic":"0"})"_s);
    launcher::LauncherLanguage language;
    language.load(u"en_us"_s);
    // Text 96 must exist, or the expected refusal below would carry an empty message and not show
    // that the language text is used.
    ASSERT_FALSE(language.text(96).isEmpty());
    // No mutex exists yet, so nothing refuses the deletion.
    EXPECT_EQ(json::mainAccountDeleteRefusal(u"YWxpY2U="_s, language), std::nullopt);
    {
        // The mutex name is "MainUser_Player_" followed by the username exactly as stored; the
        // mutex exists only inside this block.
        const auto loggedIn = platform::NamedMutex::create(u"MainUser_Player_YWxpY2U="_s);
        ASSERT_TRUE(loggedIn);
        EXPECT_EQ(json::mainAccountDeleteRefusal(u"YWxpY2U="_s, language),
                  u"{\"message\":\""_s + platform::text::base64EncodeText(language.text(96))
                      + u"\"}"_s);
        EXPECT_EQ(store.handle(1239, uR"({"username":"YWxpY2U=","callback":"cb"})"_s)->text,
                  u"cb(0)"_s);
    }
    // The mutex was released at the end of the block, so the same request now deletes the account.
    EXPECT_EQ(store.handle(1239, uR"({"username":"YWxpY2U=","callback":"cb"})"_s)->text,
              u"cb(1)"_s);
}

// The smallest file the store writes: Base64 of the current version, the marker and an empty
// object.
TEST(AccountStore, EmptyStoreSavesVersionAndEmptyObject)
{
    testing_support::Sandbox sandbox;
    CAccountStore store(sandbox.path(u"box"_s), kVersion);
    ASSERT_EQ(store.load(), CAccountStore::LoadResult::Empty);
    ASSERT_TRUE(store.save());
    EXPECT_EQ(readFile(store.filePath()), platform::text::base64Encode("2.0.0.1_version_={}"));
    EXPECT_EQ(QFile::permissions(store.filePath()), kOwnerOnly);
}

TEST(AccountStore, StoreWithoutVersionIsConvertedAndSavedBack)
{
    testing_support::Sandbox sandbox;
    const QString folder = sandbox.path(u"box"_s);
    // Plain names and passwords, one already in Base64 ("Ym9i"), a long one that must not be
    // mistaken for Base64, and more than nine members (their order is numeric).
    QString json = u"{"_s;
    // Eleven members share the same alternate; only member 11 gets "dHJ1ZQ==" in
    // active_of_this_User, the others "ZmFsc2U=", so the active alternates can come from member 11
    // alone.
    for (int i = 1; i <= 11; ++i) {
        if (i > 1)
            json += u',';
        json
            += uR"("zhanghao%1":{"zuhao":{"type":"dmxt","username":"user%1","pwd":"secret","remember":"1","automatic":"0"},"xiahao":[{"type":"dmxt","username":"Ym9i","pwd":"a long pass phrase","service_area":"s","discription_":"my notes"}],"playlist":[],"active_of_this_User":"%2"})"_s
                   .arg(i)
                   .arg(i == 11 ? u"dHJ1ZQ=="_s : u"ZmFsc2U="_s);
    }
    json += u'}';
    // The store keeps its data in the file "pro" inside its folder; here it is Base64 with no
    // version prefix.
    writeFile(folder + u"/pro"_s, platform::text::base64Encode(json.toUtf8()));

    CAccountStore store(folder, kVersion);
    ASSERT_EQ(store.load(), CAccountStore::LoadResult::Loaded);
    EXPECT_EQ(store.storeVersion(), u"0.0.0.0"_s);
    ASSERT_TRUE(store.convertUnversioned());

    EXPECT_EQ(store.storeVersion(), kVersion);
    // The converted file was saved at once. The loop below checks numeric order, where text order
    // would put members 10 and 11 right after member 1.
    EXPECT_TRUE(decodedFile(store.filePath()).startsWith(u"2.0.0.1_version_={\"zhanghao1\":"_s));
    ASSERT_EQ(store.mainAccounts().size(), 11u);
    // mainAccounts keeps member order, so index i holds member i + 1, whose plain name comes back
    // Base64-encoded.
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(store.mainAccounts()[i].username,
                  platform::text::base64EncodeText(u"user"_s + QString::number(i + 1)));
    EXPECT_EQ(store.mainAccounts()[0].pwd, platform::text::base64EncodeText(u"secret"_s));
    ASSERT_EQ(store.activeAlternates().size(), 1u);
    // "Ym9i" stays as it was, while the pass phrase with spaces and the notes are encoded.
    EXPECT_EQ(store.activeAlternates()[0].username, u"Ym9i"_s);
    EXPECT_EQ(store.activeAlternates()[0].pwd,
              platform::text::base64EncodeText(u"a long pass phrase"_s));
    EXPECT_EQ(store.activeAlternates()[0].discription,
              platform::text::base64EncodeText(u"my notes"_s));
    // The service area is not encoded by the conversion.
    EXPECT_EQ(store.activeAlternates()[0].serviceArea, u"s"_s);
}

TEST(AccountStore, VersionMarkerCountsOnlyNearTheStart)
{
    struct Case
    {
        QString text;
        CAccountStore::LoadResult result;
        QString version;
    };
    // at29 puts the marker at index 29, the last place it counts; at30 puts it at index 30, the
    // first place it does not.
    const QString at29 = QString(29, u'9');
    const QString at30 = QString(30, u'9');
    const std::vector<Case> cases {
        {u"1.1.4.0_version_={}"_s, CAccountStore::LoadResult::Loaded, u"1.1.4.0"_s},
        {at29 + u"_version_={}"_s, CAccountStore::LoadResult::Loaded, at29},
        // Further in, the whole text is read as JSON, which it is not.
        {at30 + u"_version_={}"_s, CAccountStore::LoadResult::Damaged, u"0.0.0.0"_s},
        {u"{}"_s, CAccountStore::LoadResult::Loaded, u"0.0.0.0"_s},
        // Near the start even inside a JSON string it is the marker; further in it is text.
        {u"{\"n\":\"_version_={\"}"_s, CAccountStore::LoadResult::Damaged, u"0.0.0.0"_s},
        {u"{\"n\":\""_s + at30 + u"_version_={\"}"_s, CAccountStore::LoadResult::Loaded,
         u"0.0.0.0"_s},
    };
    // Each case gets its own sandbox, so no file from an earlier case is read.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        testing_support::Sandbox sandbox;
        const QString folder = sandbox.path(u"box"_s);
        writeFile(folder + u"/pro"_s, platform::text::base64Encode(c.text.toUtf8()));
        CAccountStore store(folder, kVersion);
        EXPECT_EQ(store.load(), c.result);
        EXPECT_EQ(store.storeVersion(), c.version);
    }
}

// A started worker loads the store. A file that fails to load, or a folder in its place, is
// renamed to "pro.damaged-" plus today's ISO date, the log names that path, and the worker answers
// from an empty store.
TEST(AccountStore, DamagedStoreIsKeptAsideAndTheBoxStartsEmpty)
{
    struct Case
    {
        const char *name;
        QByteArray contents; // empty: "pro" is a folder
    };
    const std::vector<Case> cases {
        {"cut off", platform::text::base64Encode("2.0.0.1_version_={\"zhanghao1\":{")},
        {"no object", platform::text::base64Encode("2.0.0.1_version_=[1,2]")},
        {"not Base64 of a store", QByteArray("\x01\x02 not a store \xff")},
        {"a folder", QByteArray()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::Sandbox sandbox;
        LogCapture log;
        const QString folder = sandbox.path(u"box"_s);
        // Making a child folder makes "pro" a non-empty folder, so the rename has to move the
        // folder together with its content.
        if (c.contents.isEmpty())
            ASSERT_TRUE(QDir().mkpath(folder + u"/pro/inside"_s));
        else
            writeFile(folder + u"/pro"_s, c.contents);

        // The first argument is 0 here; answers reach the sink set below, which is guarded by a
        // mutex because it may run off the test thread.
        json::doofdate worker(0, folder, kVersion);
        std::vector<QString> answers;
        std::mutex answersLock;
        worker.setAnswerSink([&](platform::Hwnd, const QString &text) {
            std::lock_guard lock(answersLock);
            answers.push_back(text);
        });
        ASSERT_TRUE(worker.Start());
        // Target 7 is non-zero, so an answer is produced; its text is the request code, a newline
        // and the answer text.
        worker.queueRequest(json::doofdate::requestText(7, 1241, QString()));
        // Polls under the lock until the first answer arrives, which shows the empty store was in
        // place before the checks below.
        ASSERT_TRUE(testing_support::waitFor([&] {
            std::lock_guard lock(answersLock);
            return !answers.empty();
        }));
        EXPECT_EQ(answers[0], u"1241\n{}"_s);
        // Stopping first ensures the worker is done with the file and the log before they are
        // read.
        ASSERT_TRUE(worker.stop(10000));

        // The aside name uses the date of the run; for a folder, the whole folder with its child
        // is moved there.
        const QString aside
            = folder + u"/pro.damaged-"_s + QDate::currentDate().toString(Qt::ISODate);
        if (c.contents.isEmpty())
            EXPECT_TRUE(QFileInfo::exists(aside + u"/inside"_s));
        else
            EXPECT_EQ(readFile(aside), c.contents);
        // The start-up conversion saved the empty store in its place.
        EXPECT_EQ(decodedFile(folder + u"/pro"_s), u"2.0.0.1_version_={}"_s);
        EXPECT_TRUE(log.all().contains(aside)) << log.all().toStdString();
    }
}

// One worker handles queued requests in order. 1171 and 1225 give no answer, a request for window
// 0 is handled without an answer, and request 18 ends the worker, so the 1256 queued after it is
// never answered and Wait returns once the thread has ended.
TEST(StoreWorker, AnswersInOrderAndEndsOnRequest18)
{
    testing_support::Sandbox sandbox;
    json::doofdate worker(0, sandbox.path(u"box"_s), kVersion);
    // Each answer is recorded with the window it was sent to.
    std::vector<std::pair<platform::Hwnd, QString>> answers;
    std::mutex answersLock;
    worker.setAnswerSink([&](platform::Hwnd target, const QString &text) {
        std::lock_guard lock(answersLock);
        answers.emplace_back(target, text);
    });
    ASSERT_TRUE(worker.Start());
    worker.queueRequest(json::doofdate::requestText(
        11, 1171,
        uR"({"type":"dmxt","username":"YWxpY2U=","pwd":"cHcx","remember":"1","automatic":"0"})"_s));
    worker.queueRequest(json::doofdate::requestText(
        11, 1225,
        uR"({"type":"dmxt","username":"Ym9i","pwd":"cHcx","service_area":"s1","discription_":"","FUGAI":"0"})"_s));
    // No window: handled, but no answer.
    worker.queueRequest(json::doofdate::requestText(0, 1221, QString()));
    // Answers "1" because the 1225 request before it added an alternate.
    worker.queueRequest(json::doofdate::requestText(12, 1221, QString()));
    worker.queueRequest(json::doofdate::requestText(13, 1241, QString()));
    // Window 0 is enough here; request 18 ends the worker and gives no answer.
    worker.queueRequest(json::doofdate::requestText(0, 18, QString()));
    worker.queueRequest(json::doofdate::requestText(14, 1256, QString()));
    ASSERT_TRUE(worker.Wait(30000));
    const std::vector<std::pair<platform::Hwnd, QString>> expected {
        {12, u"1221\n1"_s},
        {13, u"1241\n"_s + kAlice},
    };
    EXPECT_EQ(answers, expected);
}

// With real windows, the answer reaches the asking window as task command 1060, with the main
// window given to the worker as sender and the text "1256\n[]" from the empty store.
TEST(StoreWorker, AnswerReachesTheAskingWindowAsTaskCommand1060)
{
    testing_support::Sandbox sandbox;
    std::vector<testing_support::RecordingTask::Call> log;
    {
        testing_support::TaskOwner mainWindow;
        testing_support::TaskOwner page;
        (new testing_support::RecordingTask(&page, 1058, 1060, &log))
            ->RegisterTaskRanges(1058, 1058, 1060, 1060);
        // The main window's handle becomes the sender of each answer, as checked below.
        json::doofdate worker(mainWindow.hwnd(), sandbox.path(u"box"_s), kVersion);
        ASSERT_TRUE(worker.Start());
        // The page's handle is the target; it holds the recording task registered for 1058 and
        // 1060.
        worker.queueRequest(json::doofdate::requestText(page.hwnd(), 1256, QString()));
        // The worker's send waits for the window's thread, which runs here.
        ASSERT_TRUE(testing_support::waitFor([&] { return !log.empty(); }));
        EXPECT_TRUE(log[0].command);
        EXPECT_EQ(log[0].id, 1060u);
        EXPECT_EQ(log[0].text, u"1256\n[]"_s);
        EXPECT_EQ(log[0].sender, mainWindow.hwnd());
        // Stopped inside the block, before the windows it sends to are destroyed.
        EXPECT_TRUE(worker.stop(10000));
    }
    // Runs only after the windows and the worker are gone.
    base::ReleaseAllTasks();
}

// Passes only if stop can end the worker while the worker's send to a window of the test thread is
// blocked, since this thread is inside stop and takes no messages.
TEST(StoreWorker, StopsOnTheWindowsThreadWhileAnAnswerWaitsForIt)
{
    testing_support::Sandbox sandbox;
    std::vector<testing_support::RecordingTask::Call> log;
    {
        testing_support::TaskOwner mainWindow;
        testing_support::TaskOwner page;
        (new testing_support::RecordingTask(&page, 1058, 1060, &log))
            ->RegisterTaskRanges(1058, 1058, 1060, 1060);
        json::doofdate worker(mainWindow.hwnd(), sandbox.path(u"box"_s), kVersion);
        ASSERT_TRUE(worker.Start());
        // Fifty answers queue up behind that blocked send, so stop has to drop them instead of
        // delivering each.
        for (int i = 0; i < 50; ++i)
            worker.queueRequest(json::doofdate::requestText(page.hwnd(), 1221, QString()));
        // The worker is sending answers to a window of this thread, which is not taking them;
        // at most the answer in flight arrives, the rest are dropped.
        EXPECT_TRUE(worker.stop(60000));
        EXPECT_LE(log.size(), 1u);
    }
    base::ReleaseAllTasks();
}

// The file as the store writes it: Base64 of the version and the compact document in the store's
// key order, in lines of 76 characters ended by CR LF.
TEST(AccountStore, SavesExactlyTheseBytes)
{
    testing_support::Sandbox sandbox;
    const QString folder = sandbox.path(u"box"_s);
    writeFile(
        folder + u"/pro"_s,
        platform::text::base64Encode(
            R"(1.0.0.0_version_={"zhanghao1":{"active_of_this_User":"dHJ1ZQ==","playlist":[{"url":"dQ==","server_sid":"7","language":"ZW4=","gameid":"Zw=="}],"xiahao":[{"discription_":"ZA==","service_area":"czE=","pwd":"cHcy","username":"Ym9i","type":"dmxt"}],"zuhao":{"automatic":"0","remember":"1","pwd":"cHcx","username":"YWxpY2U=","type":"dmxt"}}})"));
    CAccountStore store(folder, kVersion);
    ASSERT_EQ(store.load(), CAccountStore::LoadResult::Loaded);
    // Nothing is changed before this save, so it is the plain rewrite of a loaded store.
    ASSERT_TRUE(store.save());
    EXPECT_EQ(readFile(store.filePath()),
              QByteArray(
                  "Mi4wLjAuMV92ZXJzaW9uXz17InpoYW5naGFvMSI6eyJ6dWhhbyI6eyJ0eXBlIjoiZG14dCIsInVz\r\n"
                  "ZXJuYW1lIjoiWVd4cFkyVT0iLCJwd2QiOiJjSGN4IiwicmVtZW1iZXIiOiIxIiwiYXV0b21hdGlj\r\n"
                  "IjoiMCJ9LCJ4aWFoYW8iOlt7InR5cGUiOiJkbXh0IiwidXNlcm5hbWUiOiJZbTlpIiwicHdkIjoi\r\n"
                  "Y0hjeSIsInNlcnZpY2VfYXJlYSI6ImN6RT0iLCJkaXNjcmlwdGlvbl8iOiJaQT09In1dLCJwbGF5\r\n"
                  "bGlzdCI6W3siZ2FtZWlkIjoiWnc9PSIsImxhbmd1YWdlIjoiWlc0PSIsInNlcnZlcl9zaWQiOiI3\r\n"
                  "IiwidXJsIjoiZFE9PSJ9XSwiYWN0aXZlX29mX3RoaXNfVXNlciI6ImRISjFaUT09In19"));
}

// Documents as other versions of the box or a hand edit leave them: what the store reads from
// them and how it writes them back in its own order. Escaped text, values that are no text,
// nested values, keys it does not know and keys written twice all keep their meaning.
TEST(AccountStore, ReadsAndRewritesStoredDocuments)
{
    struct Case
    {
        const char *name;
        QString document;
        QString alternates; // answer 1242
        QString games;      // answer 1256
        QString registered; // answer 1238
        QString saved;
    };
    // In the first case members are renumbered from zhanghao1 in the order 2, " 4", X, 10, and the
    // member that is a string, the member whose zuhao is no object and "settings" are dropped.
    // Unknown record keys are kept, sorted, after the known ones, and list entries that are no
    // object are saved as {}. In the second case answers show numbers and booleans as text while
    // the file keeps their JSON types. In the last case the later of two equal keys wins, and with
    // two active members 1229 changes the first one's alternate while 1242 lists the last one's.
    const std::vector<Case> cases {
        {"plain text, any order and spacing", uR"({
 "zhanghao10": {"zuhao": {"username": "Ym9i", "type": "dmxt", "zz": "1", "aa": "2", "pwd": "cA==", "remember": "1", "automatic": "0"},
   "xiahao": [{"pwd": "eA==", "username": "eDE=", "type": "dmxt", "service_area": "s1", "discription_": "ZA==", "extra": "e"}, "not a record", {"username": "eDI=", "type": "dmxt", "pwd": "eQ=="}, {}],
   "playlist": [{"url": "dQ==", "gameid": "Zw==", "server_sid": "7", "language": "ZW4="}, ["x"]],
   "active_of_this_User": "dHJ1ZQ==", "other": {"dropped": ["on", "save"]}},
 "zhanghao2": {"zuhao": {"type": "dmxt", "username": "YWxpY2U=", "pwd": "cHcx", "remember": "0", "automatic": "0"}, "active_of_this_User": "ZmFsc2U="},
 "zhanghaoX": {"zuhao": {}},
 "settings": {"kept": "no"},
 "zhanghao3": "not a member",
 "zhanghao 4": {"zuhao": {"type": "eW91a2U=", "username": "c3BhY2U="}},
 "zhanghao7": {"zuhao": "not a record", "xiahao": {}, "playlist": "none", "active_of_this_User": ["dHJ1ZQ=="]}
})"_s,
         uR"([{"type": "dmxt","username": "Ym9i","pwd": "cA==","remember": "1","service_area": "","discription_": "","automatic": "0"},{"type": "dmxt","username": "eDE=","pwd": "eA==","service_area": "s1","discription_": "ZA=="},{"type": "","username": "","pwd": "","service_area": "","discription_": ""},{"type": "dmxt","username": "eDI=","pwd": "eQ==","service_area": "bmV3","discription_": ""},{"type": "","username": "","pwd": "","service_area": "","discription_": ""}])"_s, uR"([{"gameid":"Zw==","language":"ZW4=","server_sid":"7","url":"dQ=="},{}])"_s, uR"([{"type": "dmxt","username": "YWxpY2U=","pwd": "cHcx","remember": "0","automatic": "0"},{"type": "dmxt","username": "Ym9i","pwd": "cA==","remember": "1","automatic": "0"}])"_s, uR"({"zhanghao1":{"zuhao":{"type":"dmxt","username":"YWxpY2U=","pwd":"cHcx","remember":"0","automatic":"0"},"xiahao":[],"playlist":[],"active_of_this_User":"ZmFsc2U="},"zhanghao2":{"zuhao":{"type":"eW91a2U=","username":"c3BhY2U="},"xiahao":[],"playlist":[],"active_of_this_User":"ZmFsc2U="},"zhanghao3":{"zuhao":{},"xiahao":[],"playlist":[],"active_of_this_User":"ZmFsc2U="},"zhanghao4":{"zuhao":{"type":"dmxt","username":"Ym9i","pwd":"cA==","remember":"1","automatic":"0","aa":"2","zz":"1"},"xiahao":[{"type":"dmxt","username":"eDE=","pwd":"eA==","service_area":"s1","discription_":"ZA==","extra":"e"},{},{"type":"dmxt","username":"eDI=","pwd":"eQ==","service_area":"bmV3"},{}],"playlist":[{"gameid":"Zw==","language":"ZW4=","server_sid":"7","url":"dQ=="},{}],"active_of_this_User":"dHJ1ZQ=="}})"_s},
        {"escaped text and values that are no text",
         uR"({"zhanghao1": {"zuhao": {"type": "dmxt", "username": "cQ\u003d\u003d", "pwd": "a\"b\\c\/d\n", "remember": 1, "automatic": true, "service_area": null, "discription_": 1.50, "big": 12345678901234567890, "nested": {"b": [1, "x"], "a": {}}},
  "xiahao": [{"type": "dmxt", "username": "eDI=", "pwd": "\u0001\t", "service_area": 7, "discription_": false}],
  "playlist": [{"gameid": "Zw==", "server_sid": 12, "url": "http:\/\/127.0.0.1\/g?a=1&b=\u00e9", "extra": {"z": null, "y": [true, -0.0, 1e300]}}],
  "active_of_this_User": "dHJ1ZQ=="}})"_s,
         uR"([{"type": "dmxt","username": "cQ==","pwd": "a"b\c/d)"
         u"\n"
         uR"(","remember": "1","service_area": "","discription_": "1.5","automatic": "true"},{"type": "dmxt","username": "eDI=","pwd": ")"
         u"\x01\t"
         uR"(","service_area": "bmV3","discription_": "false"}])"_s,
         uR"([{"extra":{"y":[true,0,1e+300],"z":null},"gameid":"Zw==","server_sid":12,"url":"http://127.0.0.1/g?a=1&b=é"}])"_s,
         uR"([{"type": "dmxt","username": "cQ==","pwd": "a"b\c/d)"
         u"\n"
         uR"(","remember": "1","discription_": "1.5","automatic": "true"}])"_s,
         uR"({"zhanghao1":{"zuhao":{"type":"dmxt","username":"cQ==","pwd":"a\"b\\c/d\n","remember":1,"automatic":true,"service_area":null,"discription_":1.5,"big":12345678901234567000,"nested":{"a":{},"b":[1,"x"]}},"xiahao":[{"type":"dmxt","username":"eDI=","pwd":"\u0001\t","service_area":"bmV3","discription_":false}],"playlist":[{"extra":{"y":[true,0,1e+300],"z":null},"gameid":"Zw==","server_sid":12,"url":"http://127.0.0.1/g?a=1&b=é"}],"active_of_this_User":"dHJ1ZQ=="}})"_s},
        // A lone surrogate stays in memory; the UTF-8 file holds "?" in its place.
        {"text beyond ASCII",
         uR"({"zhanghao1": {"zuhao": {"type": "dmxt", "username": "中文 ğ", "pwd": "\ud83c\udfae \ud800", "remember": "1", "automatic": "0"},
  "xiahao": [{"type": "dmxt", "username": "eDI=", "pwd": "é", "discription_": "🎮"}],
  "playlist": [{"gameid": "oyun ı", "bad": "\udc00x"}], "active_of_this_User": "dHJ1ZQ=="}})"_s,
         uR"([{"type": "dmxt","username": "中文 ğ","pwd": "🎮 )"_s + QChar(0xd800)
             + uR"(","remember": "1","service_area": "","discription_": "","automatic": "0"},{"type": "dmxt","username": "eDI=","pwd": "é","service_area": "bmV3","discription_": "🎮"}])"_s,
         uR"([{"bad":"\udc00x","gameid":"oyun ı"}])"_s,
         uR"([{"type": "dmxt","username": "中文 ğ","pwd": "🎮 )"_s + QChar(0xd800)
             + uR"(","remember": "1","automatic": "0"}])"_s,
         uR"({"zhanghao1":{"zuhao":{"type":"dmxt","username":"中文 ğ","pwd":"🎮 ?","remember":"1","automatic":"0"},"xiahao":[{"type":"dmxt","username":"eDI=","pwd":"é","service_area":"bmV3","discription_":"🎮"}],"playlist":[{"bad":"\udc00x","gameid":"oyun ı"}],"active_of_this_User":"dHJ1ZQ=="}})"_s},
        {"keys written twice, numbers written two ways, two active accounts",
         uR"({"zhanghao1": {"zuhao": {"type": "dmxt", "username": "Zmlyc3Q=", "username": "c2Vjb25k", "pwd": "cA==", "remember": "1", "automatic": "0"}, "active_of_this_User": "ZmFsc2U=", "active_of_this_User": "dHJ1ZQ=="},
 "zhanghao1": {"zuhao": {"type": "dmxt", "username": "bGFzdA==", "pwd": "cA==", "remember": "1", "automatic": "0"}, "xiahao": [{"username": "eDI="}], "active_of_this_User": "dHJ1ZQ=="},
 "zhanghao02": {"zuhao": {"type": "dmxt", "username": "dHdv", "pwd": "cA==", "remember": "1", "automatic": "0"}},
 "zhanghao2": {"zuhao": {"type": "dmxt", "username": "dHdvYg==", "pwd": "cA==", "remember": "1", "automatic": "0"}, "xiahao": [{"username": "eDI="}], "active_of_this_User": "dHJ1ZQ=="}})"_s,
         uR"([{"type": "dmxt","username": "dHdvYg==","pwd": "cA==","remember": "1","service_area": "","discription_": "","automatic": "0"},{"type": "","username": "eDI=","pwd": "","service_area": "","discription_": ""}])"_s,
         u"[]"_s,
         uR"([{"type": "dmxt","username": "bGFzdA==","pwd": "cA==","remember": "1","automatic": "0"},{"type": "dmxt","username": "dHdv","pwd": "cA==","remember": "1","automatic": "0"},{"type": "dmxt","username": "dHdvYg==","pwd": "cA==","remember": "1","automatic": "0"}])"_s,
         uR"({"zhanghao1":{"zuhao":{"type":"dmxt","username":"bGFzdA==","pwd":"cA==","remember":"1","automatic":"0"},"xiahao":[{"username":"eDI=","service_area":"bmV3"}],"playlist":[],"active_of_this_User":"dHJ1ZQ=="},"zhanghao2":{"zuhao":{"type":"dmxt","username":"dHdv","pwd":"cA==","remember":"1","automatic":"0"},"xiahao":[],"playlist":[],"active_of_this_User":"ZmFsc2U="},"zhanghao3":{"zuhao":{"type":"dmxt","username":"dHdvYg==","pwd":"cA==","remember":"1","automatic":"0"},"xiahao":[{"username":"eDI="}],"playlist":[],"active_of_this_User":"dHJ1ZQ=="}})"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::Sandbox sandbox;
        const QString folder = sandbox.path(u"box"_s);
        // Every case starts from a fresh sandbox holding only its own document.
        writeFile(folder + u"/pro"_s,
                  platform::text::base64Encode((u"1.0.0.0_version_="_s + c.document).toUtf8()));
        CAccountStore store(folder, kVersion);
        ASSERT_EQ(store.load(), CAccountStore::LoadResult::Loaded);
        // A changed alternate account takes its service area in the known order of its keys.
        store.handle(1229, uR"({"service_area":"bmV3","username":"eDI="})"_s);
        // The active member's own record comes first, with empty service_area and discription_
        // added, then its alternates; an alternate entry that is no object answers as a record of
        // empty fields.
        EXPECT_EQ(store.handle(1242, QString())->text, c.alternates);
        // Game records answer in compact form with sorted keys; an entry that is no object answers
        // as {}.
        EXPECT_EQ(store.handle(1256, QString())->text, c.games);
        // Only registered main accounts are listed: the guest type and the empty zuhao are left
        // out, and a null service_area is omitted here although 1242 shows it as empty.
        EXPECT_EQ(store.handle(1238, QString())->text, c.registered);
        ASSERT_TRUE(store.save());
        // The saved text drops the member-level key "other", writes "\/" as "/" and -0.0 as 0, and
        // keeps the 20-digit integer only to the precision of a double.
        EXPECT_EQ(decodedFile(store.filePath()), u"2.0.0.1_version_="_s + c.saved);
    }
}

// A store whose Base64 another writer laid out differently (without line breaks, with LF only, with
// spaces) is read all the same.
TEST(AccountStore, ReadsBase64InAnyLayout)
{
    const QByteArray text
        = "1.0.0.0_version_={\"zhanghao1\":{\"zuhao\":{\"type\":\"dmxt\",\"username\":"
          "\"YWxpY2U=\",\"pwd\":\"cHcx\",\"remember\":\"1\",\"automatic\":\"0\"},"
          "\"active_of_this_User\":\"dHJ1ZQ==\"}}";
    const QByteArray canonical = platform::text::base64Encode(text);
    // The canonical form must contain CR LF, or the replaced variants would equal it and test
    // nothing new.
    ASSERT_TRUE(canonical.contains("\r\n"));
    for (const QByteArray &contents :
         {canonical, text.toBase64(), QByteArray(canonical).replace("\r\n", "\n"),
          QByteArray(canonical).replace("\r\n", " \r\n "), canonical + "\r\n"}) {
        SCOPED_TRACE(contents.constData());
        testing_support::Sandbox sandbox;
        const QString folder = sandbox.path(u"box"_s);
        writeFile(folder + u"/pro"_s, contents);
        CAccountStore store(folder, kVersion);
        ASSERT_EQ(store.load(), CAccountStore::LoadResult::Loaded);
        EXPECT_EQ(store.storeVersion(), u"1.0.0.0"_s);
        ASSERT_EQ(store.mainAccounts().size(), 1u);
        EXPECT_EQ(store.mainAccounts()[0].username, u"YWxpY2U="_s);
        // The 1241 answer is the active member's main record in answer form.
        EXPECT_EQ(
            store.handle(1241, QString())->text,
            uR"({"type": "dmxt","username": "YWxpY2U=","pwd": "cHcx","remember": "1","automatic": "0"})"_s);
    }
}

// Any byte at any place of a text reads as QJsonDocument reads it, or makes the store damaged when
// QJsonDocument refuses it: the store reads its own plain texts itself and leaves every other
// text to QJsonDocument.
TEST(AccountStore, ReadsEveryByteOfATextAsJsonDoes)
{
    testing_support::Sandbox sandbox;
    // Each byte value gets its own folder, and its file is rewritten for every position.
    for (int byte = 0; byte < 256; ++byte) {
        const QString folder = sandbox.path(u"box%1"_s.arg(byte));
        for (int at = 0; at < 12; ++at) {
            SCOPED_TRACE(::testing::Message() << "byte " << byte << " at " << at);
            // The byte is inserted at positions 0 to 11 of sixteen letters. Example: a backslash
            // (92) at position 1 gives "a\bcd…", a valid escape that reads as a backspace, while
            // at position 0 it precedes "a", an escape JSON does not allow, so the store must
            // report Damaged.
            QByteArray name = "abcdefghijklmnop";
            name.insert(at, char(byte));
            const QByteArray json = R"({"zhanghao1":{"zuhao":{"type":"dmxt","username":")" + name
                + R"(","pwd":"cHcx"},"active_of_this_User":"dHJ1ZQ=="}})";
            writeFile(folder + u"/pro"_s, platform::text::base64Encode("1.0.0.0_version_=" + json));
            // What the store has always read: the text as UTF-8, parsed by QJsonDocument.
            QJsonParseError error;
            const QJsonDocument expected
                = QJsonDocument::fromJson(QString::fromUtf8(json).toUtf8(), &error);
            CAccountStore store(folder, kVersion);
            // When QJsonDocument refuses the text, the store must report Damaged too, and nothing
            // else is checked for that position.
            if (error.error != QJsonParseError::NoError) {
                EXPECT_EQ(store.load(), CAccountStore::LoadResult::Damaged);
                continue;
            }
            ASSERT_EQ(store.load(), CAccountStore::LoadResult::Loaded);
            ASSERT_EQ(store.mainAccounts().size(), 1u);
            // The username must match what QJsonDocument made of the text, replacement characters
            // and resolved escapes included.
            EXPECT_EQ(store.mainAccounts()[0].username,
                      expected[u"zhanghao1"_s][u"zuhao"_s][u"username"_s].toString());
        }
    }
}
