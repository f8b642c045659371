// publisher-standin against real HTTP clients on 127.0.0.1: the control API, the recorded
// statistics and reports, the patch page and the fault modes of the patch hosts.

#include "box/core/webaddresses.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"
#include "tests/support/standin.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using testing_support::PublisherStandin;

// One HTTP exchange as fetch saw it; the tests read code, status, headers and body from it
// directly.
struct Fetched
{
    // Stays CURLE_OK only when curl_easy_perform finished the whole transfer; resets, timeouts and
    // short bodies show up here as curl error codes.
    CURLcode code = CURLE_OK;
    // Taken from CURLINFO_RESPONSE_CODE, so it stays 0 when no status line arrived, and keeps the
    // received status when the body was cut short.
    long status = 0;
    std::string headers; // every header line, lower case
    std::string body;
};

// Per-request settings for fetch; designated initializers let each test set only the fields it
// needs.
struct FetchOptions
{
    // The whole transfer, connection included, must end within this many milliseconds, otherwise
    // curl stops with CURLE_OPERATION_TIMEDOUT and keeps the bytes it already read.
    long timeoutMs = 10000;
    // Full header lines as curl sends them, for example "Host: patch2.localhost", which replaces
    // the header curl would otherwise send.
    std::vector<std::string> headers {};
    // When null the request is a GET. curl reads from this string during the call and does not
    // copy it, so it must outlive fetch.
    const std::string *postBody = nullptr;
    bool http10 = false;
    std::string requestTarget {}; // sent as it is instead of the address's path
    bool rawChunks = false;       // keep the chunked transfer encoding in the body
};

// Write callback for both body and headers. It appends each piece to the std::string passed as
// user data and returns the full byte count, because curl treats any smaller return as an error
// and aborts the transfer.
size_t collect(char *data, size_t size, size_t count, void *out)
{
    static_cast<std::string *>(out)->append(data, size * count);
    return size * count;
}

// Runs one blocking request with a fresh easy handle. Body and header bytes go into the result as
// they arrive, so a transfer that fails halfway still returns what came before the failure. The
// header list is freed only after perform.
Fetched fetch(const QString &address, const FetchOptions &options = {})
{
    Fetched result;
    CURL *curl = curl_easy_init();
    curl_slist *headers = nullptr;
    // curl_slist_append starts a new list from nullptr; with no headers the list stays null, and
    // CURLOPT_HTTPHEADER then adds nothing.
    for (const std::string &line : options.headers)
        headers = curl_slist_append(headers, line.c_str());
    // The UTF-8 copy stays alive until the function returns, which covers the perform call that
    // reads the URL.
    const QByteArray url = address.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    // "*" turns proxies off for every host, so proxy variables in the environment cannot send
    // local requests somewhere else.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.timeoutMs);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result.headers);
    if (options.postBody) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, options.postBody->data());
        // An explicit size makes curl send the body by length rather than by strlen, so the 2 MiB
        // body is sent whole.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(options.postBody->size()));
    }
    if (options.http10)
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    // Left at its empty default, curl sends the path taken from the URL.
    if (!options.requestTarget.empty())
        curl_easy_setopt(curl, CURLOPT_REQUEST_TARGET, options.requestTarget.c_str());
    // With decoding off, the body keeps the hex chunk lengths and CRLFs exactly as the server sent
    // them.
    if (options.rawChunks)
        curl_easy_setopt(curl, CURLOPT_HTTP_TRANSFER_DECODING, 0L);
    result.code = curl_easy_perform(curl);
    // Read even after a failed perform, so a reset or a stall in mid-body still shows the status
    // that was already received.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // Header lines are lowercased byte by byte, so tests can search for "content-length: 300000"
    // whatever case the server used. The body is left unchanged.
    for (char &c : result.headers)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// Parses text as a JSON document and returns its object. A parse error or a top-level array gives
// an empty object, so key lookups then return undefined values and the checks fail.
QJsonObject jsonOf(const std::string &text)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// Same as jsonOf, for the JSON literals written inside the tests.
QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// A deterministic body whose bytes depend on their position, so a byte dropped, repeated or moved
// breaks the comparison with substr. For example i=0 gives 0, i=1 gives 131, and i=2 gives 262 &
// 0xFF = 6.
std::string pattern(std::size_t size)
{
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return body;
}

// archives/<version>/<file> under the sandbox, holding body.
QString writeArchive(const testing_support::Sandbox &sandbox, const std::string &body)
{
    // The returned folder is the archives root, the value scenarios pass as "archives". It is not
    // the version folder that holds the file.
    const QString folder = sandbox.path(u"archives"_s);
    QDir().mkpath(folder + u"/1.0.5"_s);
    QFile file(folder + u"/1.0.5/PDNX.7z"_s);
    // An empty result tells the caller the file could not be written; every caller asserts that
    // the folder is not empty.
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(body.data(), static_cast<qint64>(body.size()));
    return folder;
}

// Checks the default answers, then a scenario that replaces them, then the request logs, and last
// that reset clears logs and scenario together.
TEST(PublisherStandin, ScenarioDrivesTheAnswersAndResetRestoresDefaults)
{
    testing_support::Sandbox sandbox;
    PublisherStandin standin;
    ASSERT_TRUE(standin.isRunning());
    const QString base = standin.baseUrl();

    EXPECT_EQ(fetch(base + u"/_control/health"_s).body, "ok");
    // toLongLong gives 0 when the value is missing or not numeric, so a broken default time fails
    // this lower bound.
    const QJsonObject defaultTime = jsonOf(fetch(base + u"/gamebox/time.php"_s).body);
    EXPECT_GT(defaultTime.value(u"time"_s).toString().toLongLong(), 1600000000);
    // With no scenario, player 42 gets no rc of "0". The same check after reset proves the
    // scenario was removed.
    EXPECT_NE(jsonOf(fetch(base + u"/api/player.php?uid=42"_s).body).value(u"rc"_s), u"0"_s);
    const QJsonObject noUpdate
        = jsonOf(fetch(base + u"/gameboxnav/index.php/upgrade?lg=tr"_s).body);
    EXPECT_EQ(noUpdate.value(u"flag"_s), QJsonValue(false));
    // The default no-update answer has exactly eight keys; a key added or dropped shows here.
    EXPECT_EQ(noUpdate.keys().size(), 8);

    ASSERT_TRUE(standin.loadScenario(object(R"json({
        "time": "1700000123",
        "notices": {"42": {"rc": "0", "name": "n42", "notice_html": "{base}/notice"},
                    "*": "cb({\"rc\":\"0\",\"name\":\"any\"})"},
        "upgrade": {"flag": true, "type": "1", "file": "{base}/static/setup.exe"},
        "pages": {"main": "<p>{host}</p>"}})json")));
    EXPECT_EQ(fetch(base + u"/gamebox/time.php"_s).body, R"({"time":"1700000123"})");
    const QJsonObject notice = jsonOf(fetch(base + u"/api/player.php?uid=42&lang=tr"_s).body);
    EXPECT_EQ(notice.value(u"rc"_s), u"0"_s);
    // Traces "{base}/notice" in the scenario to base + "/notice" in the answer.
    EXPECT_EQ(notice.value(u"notice_html"_s), QJsonValue(base + u"/notice"_s));
    // uid 7 has no entry of its own, so the "*" string comes back exactly as written, not
    // re-encoded as JSON.
    EXPECT_EQ(fetch(base + u"/api/player.php?uid=7"_s).body, R"(cb({"rc":"0","name":"any"}))");
    EXPECT_EQ(jsonOf(fetch(base + u"/gameboxnav/index.php/upgrade"_s).body).value(u"file"_s),
              QJsonValue(base + u"/static/setup.exe"_s));
    EXPECT_EQ(fetch(base + u"/client.game/1.1.0/template/main.php?lg=tr"_s).body,
              "<p>127.0.0.1:" + std::to_string(standin.port()) + "</p>");
    // A page of neither the scenario nor the demo site shows its name and its query.
    const std::string unknown
        = fetch(base + u"/client.game/1.1.0/template/unknown.php?token=%3Cb%3E"_s).body;
    // The query stays percent-encoded in the page, so "%3Cb%3E" appears as it was sent.
    EXPECT_NE(unknown.find("<h1>unknown</h1>"), std::string::npos);
    EXPECT_NE(unknown.find("token=%3Cb%3E"), std::string::npos);
    EXPECT_EQ(fetch(base + u"/nothing/here"_s).status, 404);

    // Malformed scenarios are refused and leave the current one in place.
    EXPECT_FALSE(standin.loadScenario(object(R"({"patch": {"hosts": {"1": {"mode": "slow"}}}})")));
    // Both refused scenarios are checked against the time answer that follows: it still comes from
    // the scenario loaded before them.
    EXPECT_FALSE(standin.loadScenario(object(R"({"patch": {"calls": [{"args": []}]}})")));
    EXPECT_EQ(fetch(base + u"/gamebox/time.php"_s).body, R"({"time":"1700000123"})");

    // One JSON body and one non-JSON body: the first is kept as the parsed object, the second is
    // wrapped under "body".
    const std::string record = R"({"a":1})";
    const std::string text = "plain";
    fetch(base + u"/_record/custom"_s, {.postBody = &record});
    fetch(base + u"/_record/custom"_s, {.postBody = &text});
    const QJsonArray custom = standin.received(u"custom"_s);
    ASSERT_EQ(custom.size(), 2);
    EXPECT_EQ(custom[0].toObject().value(u"a"_s), QJsonValue(1));
    EXPECT_EQ(custom[1].toObject().value(u"body"_s), u"plain"_s);

    // The "requests" log also holds the 404 from earlier, with its status, so unknown paths are
    // logged like the others.
    const QJsonArray requests = standin.received(u"requests"_s);
    const auto missing = std::find_if(requests.begin(), requests.end(), [](const QJsonValue &r) {
        return r.toObject().value(u"path"_s) == u"/nothing/here"_s;
    });
    ASSERT_NE(missing, requests.end());
    EXPECT_EQ(missing->toObject().value(u"status"_s), QJsonValue(404));

    // reset empties every log and drops the scenario; the player answer afterwards goes back to
    // the default non-zero rc.
    ASSERT_TRUE(standin.reset());
    EXPECT_TRUE(standin.received(u"requests"_s).isEmpty());
    EXPECT_TRUE(standin.received(u"custom"_s).isEmpty());
    EXPECT_NE(jsonOf(fetch(base + u"/api/player.php?uid=42"_s).body).value(u"rc"_s), u"0"_s);
}

// Every page the box opens (the home tab's login and main page, the game, the server list, the
// account dialogs, the notice, the update service's pages and the suggestions) is the demo site's:
// whole, self-contained, and telling the stand-in when it has loaded.
TEST(PublisherStandin, ServesTheDemoSiteAtEveryAddressTheBoxOpens)
{
    PublisherStandin standin;
    ASSERT_TRUE(standin.isRunning());
    // Appended after every filled template, so each address ends with the version, channel and
    // player type query the box sends.
    const QString tail = u"&version=1.1.0.10142&channel=vlm&playertype=logingame"_s;
    const QString client = u"/client.game/1.1.0"_s;
    using app::web::fillTemplate;
    struct Page
    {
        QString address;
        // Markers only this page must hold; the checks inside the loop apply to every page.
        std::vector<const char *> parts; // what the page must hold beyond the common parts
    };
    // Each address is built from the same templates the box uses to fill its URLs. A change to a
    // template in the box therefore changes the address tested here.
    const std::vector<Page> pages = {
        {client + fillTemplate(app::web::kLoginPage, {u"krvxtr"_s, u"tr"_s, u"home"_s, u"login"_s}),
         {"<svg", "class=\"nav\"", "id=\"login-form\"", "id=\"register-form\"", "type=\"password\"",
          "class=\"games\"", "class=\"news", "Oyunlarımız", "Giriş Yap", "korvathLoginAnswer",
          "WINIE_LoginOK"}},
        {client + fillTemplate(app::web::kMainPage, {u"tr"_s, u"krvxtr"_s, u"vlm"_s}),
         {"id=\"player\"", "class=\"games\"", "WINIE_MainUserOpenGame", "WINIE_StartExeGame",
          "WINIE_StartServerList"}},
        {client + fillTemplate(app::web::kGamePage, {u"tr"_s, u"krvxtr"_s, u"t1"_s, u"true"_s}),
         {"<canvas", "AudioContext"}},
        {client + fillTemplate(app::web::kServerListPage, {u"t1"_s, u"tr"_s, u"krvxtr"_s}),
         {"id=\"servers\"", "WINIE_LoginQufu"}},
        {client + fillTemplate(app::web::kAccountsPage, {u"krvxtr"_s, u"tr"_s, u"account"_s}),
         {"WINIE_XiaoInitData", "WINIE_XiaoAdd", "WINIE_XiaoDel", "WINIE_LoginCliekMultyButton",
          "WINIE_InitUserData", "WINIE_DelMainUser"}},
        {client + fillTemplate(app::web::kSmallLoadPage, {u"tr"_s, u"krvxtr"_s, u""_s, u"false"_s}),
         {"small_load"}},
        {client
             + fillTemplate(app::web::kPushMessagePage, {u"tr"_s, u"krvxtr"_s, u"t1"_s, u"txt"_s}),
         {"WINIE_GetPushMessageSet", "WINIE_PushMsg_Click", "WINIE_CLOSEDLG"}},
        {fillTemplate(app::web::kUpgradePagePath, {u"tr"_s, u"1.0.0.0"_s, u"krvxtr"_s, u"1"_s}),
         {"WINIE_GetUpdateChangeLog", "UpdateOk", "UpdateCancel", "WINIE_SkipThisVersion",
          "UpdateProgreass"}},
        {fillTemplate(app::web::kAboutPath, {u"en"_s, u"1.0.0.0"_s, u"krvxtr"_s}), {"box-version"}},
        {u"/gamebox/update/latest.php?lg=tr&version=1.0.0.0&gameid=krvxtr"_s, {"box-version"}},
        {u"/gamebox/suggest.php?lg=tr&gameid=krvxtr"_s, {"id=\"suggest-form\""}},
    };
    for (const Page &page : pages) {
        const QString &path = page.address;
        SCOPED_TRACE(path.toStdString());
        const Fetched answer = fetch(standin.baseUrl() + path + tail);
        EXPECT_EQ(answer.status, 200);
        // The headers were lowercased by fetch, so the search string is written in lower case.
        EXPECT_NE(answer.headers.find("content-type: text/html; charset=utf-8"), std::string::npos);
        const std::string &body = answer.body;
        for (const char *part : page.parts)
            EXPECT_NE(body.find(part), std::string::npos) << part;
        // Turkish and English texts, and the signal the tests and scripts/run wait for.
        for (const char *part : {"data-en=", "/_record/site", "event: 'load'"})
            EXPECT_NE(body.find(part), std::string::npos) << part;
        // A leftover "{{include" would mean a page fragment was never expanded into the page.
        EXPECT_EQ(body.find("{{include"), std::string::npos);
        // Nothing is fetched from another host: no absolute or protocol-relative address, no
        // style sheet or font from outside, and url() names only parts of the page itself.
        for (const char *outside : {"http:", "https:", "=\"//", "@import", "@font-face"})
            EXPECT_EQ(body.find(outside), std::string::npos) << outside;
        // Each search starts one byte after the last match, so every occurrence is checked; each
        // must start with "url(#", a reference to an element of the same page.
        for (std::size_t at = body.find("url("); at != std::string::npos;
             at = body.find("url(", at + 1))
            EXPECT_EQ(body.compare(at, 5, "url(#"), 0) << body.substr(at, 40);
    }
}

// --demo starts with the demo's scenario, and a reset returns to it; the upgrade is offered only
// with --demo-upgrade, and its installer is the one its answer describes.
TEST(PublisherStandin, DemoScenarioAndItsUpgrade)
{
    struct Case
    {
        const char *name;
        QStringList arguments;
        bool upgrade;
    };
    // The second case also switches the edition's language to English, which changes both the game
    // code and the notice language that are expected.
    const Case cases[] = {
        {"demo", {u"--demo"_s}, false},
        {"demo with upgrade", {u"--demo-upgrade"_s, u"--demo-language"_s, u"en"_s}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PublisherStandin standin(2, QString(), c.arguments);
        ASSERT_TRUE(standin.isRunning());
        const QString base = standin.baseUrl();
        // Round 0 checks the answers at start; round 1 checks them after reset, which here must
        // bring back the demo scenario rather than the empty default.
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round == 0 ? "at start" : "after a reset");
            // A game notice for every player: a click opens the game's server.
            const QJsonObject notice = jsonOf(fetch(base + u"/api/player.php?uid=991"_s).body);
            EXPECT_EQ(notice.value(u"rc"_s), u"0"_s);
            EXPECT_EQ(notice.value(u"notice_address_type"_s), u"1"_s);
            const QString target = notice.value(u"notice_address"_s).toString();
            EXPECT_TRUE(target.startsWith(base + u"/client.game/"_s)) << target.toStdString();
            // The English edition expects "krvxen", the Turkish one "krvxtr".
            const QString game = c.upgrade ? u"krvxen"_s : u"krvxtr"_s; // the edition's game
            for (const QString &part : {u"game_code="_s + game, u"server_id=1"_s, u"{uid}"_s})
                EXPECT_TRUE(target.contains(part)) << part.toStdString();
            EXPECT_EQ(notice.value(u"lang"_s), c.upgrade ? u"en"_s : u"tr"_s);

            // The patch page passes the check and starts the client from both patch hosts.
            const std::string patch
                = fetch(base + u"/interface/qtz/patcher_qtz.aspx?v=1&dt=x"_s).body;
            EXPECT_NE(patch.find("htmlcheck"), std::string::npos);
            const std::string start = "StartGame('-screen 1|1.0.5|"
                + standin.patchUrl(1).toStdString() + "|" + standin.patchUrl(2).toStdString()
                + "|127.0.0.1|" + std::to_string(standin.port()) + "|";
            EXPECT_NE(patch.find(start), std::string::npos) << patch;

            const QJsonObject answer
                = jsonOf(fetch(base + u"/gameboxnav/index.php/upgrade?lg=tr"_s).body);
            EXPECT_EQ(answer.value(u"flag"_s).toBool(), c.upgrade);
            if (c.upgrade) {
                EXPECT_EQ(answer.value(u"update"_s), QJsonValue(false)) << "offered, not forced";
                EXPECT_TRUE(answer.value(u"url"_s).toString().startsWith(
                    base + u"/gamebox/update/upgrade.php?lg=en"_s));
                const Fetched installer = fetch(answer.value(u"file"_s).toString());
                EXPECT_EQ(installer.status, 200);
                // rfind with start position 0 can only match at the beginning, so this checks that
                // the installer starts with a shell script line.
                EXPECT_EQ(installer.body.rfind("#!/bin/sh\n", 0), 0u);
                EXPECT_GE(installer.body.size(), 3072u) << "the box takes a smaller file as failed";
                const QByteArray md5 = QCryptographicHash::hash(
                    QByteArray::fromStdString(installer.body), QCryptographicHash::Md5);
                // The answer's md5 must equal the lowercase hex MD5 of the bytes actually served,
                // so the box's integrity check passes.
                EXPECT_EQ(answer.value(u"md5"_s).toString(), QString::fromLatin1(md5.toHex()));
            }
            // An empty scenario must take the demo notice away, which shows that the notice came
            // from the scenario. The reset that follows must then bring it back for the next
            // round.
            ASSERT_TRUE(standin.loadScenario(QJsonObject {}));
            EXPECT_NE(jsonOf(fetch(base + u"/api/player.php?uid=991"_s).body).value(u"rc"_s),
                      u"0"_s);
            ASSERT_TRUE(standin.reset());
        }
    }
}

TEST(PublisherStandin, KeepsEveryStatisticsEventAsReceived)
{
    testing_support::Sandbox sandbox;
    PublisherStandin standin;
    ASSERT_TRUE(standin.isRunning());
    const QString collector = standin.baseUrl() + u"/mdata.php"_s;

    const std::string event = R"({"channel":"vlm","appid":7,"event":"logintime"})";
    // The Content-Type value is written after two spaces; the recorded contentType must come back
    // without them.
    const Fetched answer
        = fetch(collector,
                {.headers = {"Content-Type:  application/json", "User-Agent: VlmOpen"},
                 .postBody = &event,
                 .http10 = true});
    EXPECT_EQ(answer.status, 200);
    // 2 MiB of 'x', twice the 1 MiB that is kept of a body.
    const std::string big(2 * 1024 * 1024, 'x');
    fetch(collector, {.headers = {"Content-Type: application/json"}, .postBody = &big});

    // Asks for two statistics entries; the entries keep the order in which the two posts were
    // made.
    const QJsonArray events = standin.waitReceived(u"statistics"_s, 2);
    ASSERT_EQ(events.size(), 2);
    const QJsonObject first = events[0].toObject();
    EXPECT_EQ(first.value(u"body"_s), QJsonValue(QString::fromStdString(event)));
    EXPECT_EQ(first.value(u"httpVersion"_s), u"HTTP/1.0"_s);
    EXPECT_EQ(first.value(u"userAgent"_s), u"VlmOpen"_s);
    EXPECT_EQ(first.value(u"contentType"_s), u"application/json"_s);
    EXPECT_EQ(first.value(u"json"_s).toObject().value(u"event"_s), u"logintime"_s);
    // A huge body is kept only in part, so a long run cannot exhaust the stand-in's memory.
    const QJsonObject second = events[1].toObject();
    EXPECT_EQ(second.value(u"truncated"_s), QJsonValue(true));
    // bodySize keeps the full 2097152 bytes received, although body holds only the first 1048576.
    EXPECT_EQ(second.value(u"bodySize"_s).toInteger(), static_cast<qint64>(big.size()));
    EXPECT_EQ(second.value(u"body"_s).toString().size(), 1024 * 1024);
}

struct FaultCase
{
    const char *name;
    const char *host; // patch.hosts."1"
    bool complete;    // the transfer ends without a client error
    // The expected HTTP status; body and header checks run only when it is 200.
    long status;
    std::size_t bytes; // body bytes the client gets
    bool length;       // a Content-Length is sent
};

TEST(PublisherStandin, PatchHostFaultModes)
{
    testing_support::Sandbox sandbox;
    PublisherStandin standin(1);
    ASSERT_TRUE(standin.isRunning());
    const std::string archive = pattern(300000);
    const QString archives = writeArchive(sandbox, archive);
    ASSERT_FALSE(archives.isEmpty());

    // Each mode is loaded on patch host 1 only, with the same 300000-byte archive.
    const FaultCase cases[] = {
        {"ok", R"({"mode": "ok"})", true, 200, archive.size(), true},
        {"404", R"({"mode": "404"})", true, 404, 0, true},
        {"reset-after", R"({"mode": "reset-after", "bytes": 50000})", false, 200, 50000, true},
        {"no-length", R"({"mode": "no-length"})", true, 200, archive.size(), false},
        {"trickle", R"({"mode": "trickle", "bytes": 100000, "ms": 20})", true, 200, archive.size(),
         true},
        // The client gives up after a second; the stand-in sent exactly the bytes before the stall.
        {"stall-after", R"({"mode": "stall-after", "bytes": 20000, "seconds": 30})", false, 200,
         20000, true},
    };
    int n = 0;
    for (const FaultCase &c : cases) {
        SCOPED_TRACE(c.name);
        // The scenario is rebuilt and loaded for every case, so one case's mode cannot carry over
        // into the next.
        QJsonObject patch {{u"archives"_s, archives}, {u"chunk"_s, 10240}};
        patch[u"hosts"_s] = QJsonObject {{u"1"_s, object(c.host)}};
        ASSERT_TRUE(standin.loadScenario({{u"patch"_s, patch}}));

        // A new dt per case lets the last patch record be matched to this request; n also counts
        // the records expected.
        const QString tag = u"2024010203040"_s + QString::number(n++);
        const Fetched got = fetch(standin.patchUrl(1) + u"/logintools/1.0.5/PDNX.7z?dt="_s + tag,
                                  {.timeoutMs = 1000 + (c.complete ? 9000 : 0)});
        EXPECT_EQ(got.code == CURLE_OK, c.complete) << curl_easy_strerror(got.code);
        EXPECT_EQ(got.status, c.status);
        if (c.status == 200) {
            ASSERT_EQ(got.body.size(), c.bytes);
            EXPECT_EQ(got.body, archive.substr(0, c.bytes));
            // A Content-Length of 300000 must appear exactly when the case expects a length, and
            // chunked encoding exactly when it does not.
            EXPECT_EQ(got.headers.find("content-length: 300000") != std::string::npos, c.length);
            EXPECT_EQ(got.headers.find("transfer-encoding: chunked") != std::string::npos,
                      !c.length);
        }
        const QJsonArray asked = standin.received(u"patch"_s);
        // Every request is recorded, 404s and broken transfers included, so the log grows by one
        // per case.
        ASSERT_EQ(asked.size(), n);
        const QJsonObject last = asked.last().toObject();
        EXPECT_EQ(last.value(u"dt"_s), tag);
        EXPECT_EQ(last.value(u"version"_s), u"1.0.5"_s);
        EXPECT_EQ(last.value(u"file"_s), u"PDNX.7z"_s);
        EXPECT_EQ(last.value(u"hostIndex"_s), QJsonValue(1));
    }

    // The chunk size is the size of each write: visible as the chunk lengths of a no-length body.
    QJsonObject patch {{u"archives"_s, archives}, {u"chunk"_s, 10240}};
    patch[u"hosts"_s] = object(R"({"1": {"mode": "no-length"}})");
    ASSERT_TRUE(standin.loadScenario({{u"patch"_s, patch}}));
    const std::string raw
        = fetch(standin.patchUrl(1) + u"/logintools/1.0.5/PDNX.7z"_s, {.rawChunks = true}).body;
    // Chunk lengths are hex, and 10240 is 2800 in hex. The first chunk line is the 6 bytes
    // "2800\r\n".
    EXPECT_EQ(raw.substr(0, 6), "2800\r\n");
    // 6 header bytes plus 10240 data bytes put the end of the first chunk at offset 10246: its
    // CRLF, then the second chunk's "2800\r\n".
    EXPECT_EQ(raw.substr(10246, 8), "\r\n2800\r\n");
}

struct RouteFaultCase
{
    const char *fault; // faults."/gamebox/time.php" and faults."/logintools/"
    CURLcode code;     // of a client that gives up after a second
    long status;
    const char *header; // a header line the answer carries (lower case); empty: none
    int bodyPart;       // body the client gets: 0 none, 1 half, 2 whole, 3 other bytes
};

// Every route turns faulty on request: a plain answer (the time page) and one that streams from
// a file (an archive) alike, while the route still records what it records.
TEST(PublisherStandin, RouteFaultsTurnAnyAnswerFaulty)
{
    testing_support::Sandbox sandbox;
    PublisherStandin standin;
    ASSERT_TRUE(standin.isRunning());
    const std::string archive = pattern(30000);
    const QString archives = writeArchive(sandbox, archive);
    ASSERT_FALSE(archives.isEmpty());
    // 2000 bytes of padding give the time answer a body large enough that half of it is a clear
    // partial read.
    const std::string time = R"({"time":"1700000000","pad":")" + std::string(2000, 'p') + "\"}";

    const RouteFaultCase cases[] = {
        {R"("reset")", CURLE_PARTIAL_FILE, 200, "", 1},
        // The client reads what the length promised; the rest is on the wire (see the log).
        {R"("overlong")", CURLE_OK, 200, "", 2},
        {R"({"fault": "stall", "seconds": 600})", CURLE_OPERATION_TIMEDOUT, 200, "", 0},
        {R"("garbage")", CURLE_OK, 200, "content-type: application/octet-stream", 3},
        {R"("status")", CURLE_OK, 500, "", 3},
        {R"({"fault": "status", "status": 503})", CURLE_OK, 503, "", 3},
        {R"({"fault": "redirect", "to": "file:///etc/passwd"})", CURLE_OK, 302,
         "location: file:///etc/passwd", 3},
    };
    for (const RouteFaultCase &c : cases) {
        SCOPED_TRACE(c.fault);
        // Reset before each case sets the statistics and patch logs back to zero, which the checks
        // of exactly one entry rely on.
        ASSERT_TRUE(standin.reset());
        const QJsonValue fault
            = QJsonDocument::fromJson(QByteArray("[") + c.fault + ']').array().at(0);
        // The same fault is set on the time page, the archive prefix and the collector, so one
        // value is checked on a plain answer, a streamed file and a recording route.
        ASSERT_TRUE(standin.loadScenario({{u"timeBody"_s, QString::fromStdString(time)},
                                          {u"patch"_s, QJsonObject {{u"archives"_s, archives}}},
                                          {u"faults"_s,
                                           QJsonObject {{u"/gamebox/time.php"_s, fault},
                                                        {u"/logintools/"_s, fault},
                                                        {u"/mdata.php"_s, fault}}}}));
        const std::pair<QString, std::string> routes[]
            = {{u"/gamebox/time.php"_s, time}, {u"/logintools/1.0.5/PDNX.7z?dt=1"_s, archive}};
        for (const auto &[route, whole] : routes) {
            SCOPED_TRACE(route.toStdString());
            // The 1000 ms limit turns the 600 s stall into CURLE_OPERATION_TIMEDOUT after one
            // second.
            const Fetched got = fetch(standin.baseUrl() + route, {.timeoutMs = 1000});
            EXPECT_EQ(got.code, c.code) << curl_easy_strerror(got.code);
            EXPECT_EQ(got.status, c.status);
            if (*c.header) {
                EXPECT_NE(got.headers.find(c.header), std::string::npos) << got.headers;
            }
            // For a reset or a stall the headers still announce the whole length, so the client
            // knows the body was cut short.
            if (c.bodyPart == 1 || c.bodyPart == 0) {
                EXPECT_NE(got.headers.find("content-length: " + std::to_string(whole.size())),
                          std::string::npos)
                    << got.headers;
            }
            switch (c.bodyPart) {
            case 0:
                EXPECT_TRUE(got.body.empty());
                break;
            case 1:
                // "reset" sends the first half of the body: 1013 of the 2027-byte time answer, or
                // 15000 of the 30000-byte archive.
                EXPECT_EQ(got.body, whole.substr(0, whole.size() / 2));
                break;
            case 2:
                EXPECT_EQ(got.body, whole);
                break;
            default:
                EXPECT_FALSE(got.body.empty());
                // "Other bytes" means the body does not contain even the first 16 bytes of the
                // real answer anywhere.
                EXPECT_EQ(got.body.find(whole.substr(0, 16)), std::string::npos);
            }
        }
        // The collector keeps the event although its answer is faulty.
        const std::string event = R"({"event":"x"})";
        fetch(
            standin.baseUrl() + u"/mdata.php"_s,
            {.timeoutMs = 1000, .headers = {"Content-Type: application/json"}, .postBody = &event});
        // One statistics event and one patch record: the routes record before their fault takes
        // over the answer.
        EXPECT_EQ(standin.received(u"statistics"_s).size(), 1);
        EXPECT_EQ(standin.received(u"patch"_s).size(), 1);

        // A stalled answer is logged once it ends: a change of scenario ends it.
        ASSERT_TRUE(standin.loadScenario({}));
        // Three requests: the time page, the archive and the collector; the stalled ones are
        // logged only after loading a scenario ends them.
        const QJsonArray requests = standin.waitReceived(u"requests"_s, 3);
        ASSERT_EQ(requests.size(), 3);
        const QString name
            = fault.isString() ? fault.toString() : fault.toObject().value(u"fault"_s).toString();
        for (const QJsonValue &request : requests)
            EXPECT_EQ(request.toObject().value(u"fault"_s), name);
        if (name == u"overlong"_s) {
            // The time page request is logged first; for "overlong" it shows over ten times the
            // answer's size written, although the client read only the announced length.
            EXPECT_GT(requests[0].toObject().value(u"bytes"_s).toInteger(),
                      qint64(time.size()) * 10);
        }
    }
}

TEST(PublisherStandin, RouteFaultOfTheLongestPrefixAndUnknownPaths)
{
    PublisherStandin standin;
    ASSERT_TRUE(standin.isRunning());
    // An unknown fault name is refused, and so is a redirect without "to".
    EXPECT_FALSE(standin.loadScenario({{u"faults"_s, object(R"({"/x": "melt"})")}}));
    EXPECT_FALSE(standin.loadScenario({{u"faults"_s, object(R"({"/x": {"fault": "redirect"}})")}}));
    ASSERT_TRUE(standin.loadScenario(
        {{u"faults"_s, object(R"({"/gamebox/": {"fault": "status", "status": 502},
                                  "/gamebox/time.php": {"fault": "status", "status": 501},
                                  "/favicon": {"fault": "redirect",
                                               "to": "ftp://127.0.0.1/x"}})")}}));
    // Both "/gamebox/" and "/gamebox/time.php" match this path; the longer prefix wins, so the
    // status is 501.
    EXPECT_EQ(fetch(standin.baseUrl() + u"/gamebox/time.php"_s).status, 501);
    // Only the shorter prefix matches here, so its 502 applies.
    EXPECT_EQ(fetch(standin.baseUrl() + u"/gamebox/suggest.php"_s).status, 502);
    EXPECT_EQ(fetch(standin.baseUrl() + u"/api/player.php?uid=1"_s).status, 200);
    // A path no route serves is still a 404, unless a fault names it.
    EXPECT_EQ(fetch(standin.baseUrl() + u"/nothing.here"_s).status, 404);
    // No route serves "/favicon.ico", but the "/favicon" prefix still redirects it.
    const Fetched icon = fetch(standin.baseUrl() + u"/favicon.ico"_s);
    EXPECT_EQ(icon.status, 302);
    EXPECT_NE(icon.headers.find("location: ftp://127.0.0.1/x"), std::string::npos);
}

TEST(PublisherStandin, HostRoleComesFromThePortOrTheHostHeader)
{
    testing_support::Sandbox sandbox;
    PublisherStandin standin(2);
    ASSERT_TRUE(standin.isRunning());
    // A port of 0 would mean the second patch host is not listening.
    ASSERT_NE(standin.patchPort(2), 0);
    const std::string archive = pattern(4096);
    const QString archives = writeArchive(sandbox, archive);
    ASSERT_TRUE(
        standin.loadScenario({{u"patch"_s,
                               QJsonObject {{u"archives"_s, archives},
                                            {u"hosts"_s, object(R"({"1": {"mode": "404"}})")}}}}));

    const QString path = u"/logintools/1.0.5/PDNX.7z?dt=1"_s;
    // Host 1 is set to 404 and host 2 keeps the default, so the status tells which role answered.
    EXPECT_EQ(fetch(standin.patchUrl(1) + path).status, 404);
    EXPECT_EQ(fetch(standin.patchUrl(2) + path).body, archive);
    // On the main port the Host header "patch2.localhost" picks host 2's role.
    EXPECT_EQ(fetch(standin.baseUrl() + path, {.headers = {"Host: patch2.localhost"}}).body,
              archive);
    // Without that header the main port answers the patch path as host 1, and so with 404.
    EXPECT_EQ(fetch(standin.baseUrl() + path).status, 404);

    const QJsonArray asked = standin.received(u"patch"_s);
    ASSERT_EQ(asked.size(), 4);
    // The four requests in the order above: host 1 by port, host 2 by port, host 2 by Host header,
    // host 1 by default.
    const int expected[] = {1, 2, 2, 1};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(asked[i].toObject().value(u"hostIndex"_s), QJsonValue(expected[i])) << i;
}

TEST(PublisherStandin, NamesFromOutsideStayInTheirFolders)
{
    testing_support::Sandbox sandbox;
    const QString archives = writeArchive(sandbox, pattern(100));
    QDir().mkpath(sandbox.path(u"www"_s));
    // leak.bin lies in the sandbox root, outside both www and archives, so reaching it would mean
    // a name got out of its folder.
    for (const QString &name : {u"www/hello.txt"_s, u"leak.bin"_s}) {
        QFile file(sandbox.path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    PublisherStandin standin(0, sandbox.path(u"www"_s));
    ASSERT_TRUE(standin.isRunning());
    ASSERT_TRUE(standin.loadScenario({{u"patch"_s, QJsonObject {{u"archives"_s, archives}}}}));

    // The folder given to the constructor is what "/static/" serves.
    EXPECT_EQ(fetch(standin.baseUrl() + u"/static/hello.txt"_s).body, "x");
    EXPECT_EQ(fetch(standin.baseUrl() + u"/logintools/1.0.5/PDNX.7z"_s).status, 200);
    // %2E%2E reaches the stand-in as ".." (curl leaves it encoded, the server decodes it).
    for (const QString &escape : {u"/static/%2E%2E/leak.bin"_s, u"/logintools/%2E%2E/leak.bin"_s,
                                  u"/logintools/1.0.5/%2E%2E%2F%2E%2E%2Fleak.bin"_s})
        EXPECT_EQ(fetch(standin.baseUrl() + escape).status, 404) << escape.toStdString();
}

TEST(PublisherStandin, StalledAnswerEndsWhenTheScenarioIsReset)
{
    testing_support::Sandbox sandbox;
    PublisherStandin standin;
    ASSERT_TRUE(standin.isRunning());
    const QString archives = writeArchive(sandbox, pattern(100000));
    ASSERT_TRUE(standin.loadScenario(
        {{u"patch"_s,
          QJsonObject {{u"archives"_s, archives},
                       {u"hosts"_s, object(R"({"1": {"mode": "stall-after", "bytes": 1000,
                                                          "seconds": 600}})")}}}}));
    // The client stops after one second with the 1000 bytes sent before the stall.
    const Fetched got
        = fetch(standin.baseUrl() + u"/logintools/1.0.5/PDNX.7z?dt=1"_s, {.timeoutMs = 1000});
    EXPECT_EQ(got.code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(got.body.size(), 1000u);

    // The stalled answer is logged when it ends; a reset ends it long before its 600 s.
    ASSERT_TRUE(standin.reset());
    const QJsonArray requests = standin.waitReceived(u"requests"_s, 1);
    ASSERT_EQ(requests.size(), 1);
    // The logged byte count is what was actually sent before the stall, 1000.
    EXPECT_EQ(requests[0].toObject().value(u"bytes"_s), QJsonValue(1000));
}

TEST(PublisherStandin, RecordsLoadReports)
{
    testing_support::Sandbox sandbox;
    PublisherStandin standin;
    ASSERT_TRUE(standin.isRunning());
    const std::string query = "uid=9&str=over&times=-80035&exef=2.3.7&v=3";

    // The normal form: a path with a leading slash and the query behind it.
    EXPECT_EQ(
        fetch(standin.baseUrl() + u"/interface/userloadexe.aspx?"_s + QString::fromStdString(query))
            .status,
        200);
    // The patcher's report text has no leading slash; the stand-in takes it as it comes.
    EXPECT_EQ(fetch(standin.baseUrl(),
                    {.requestTarget = "userloadexe.aspx?uid=9&str=20&times=1"
                                      "&exef=2.3.7&v=3"})
                  .status,
              200);

    // Both forms are recorded, in order, with each query field kept as a string, including a
    // negative times value.
    const QJsonArray reports = standin.received(u"reports"_s);
    ASSERT_EQ(reports.size(), 2);
    const QJsonObject first = reports[0].toObject();
    EXPECT_EQ(first.value(u"uid"_s), u"9"_s);
    EXPECT_EQ(first.value(u"str"_s), u"over"_s);
    EXPECT_EQ(first.value(u"times"_s), u"-80035"_s);
    EXPECT_EQ(first.value(u"exef"_s), u"2.3.7"_s);
    EXPECT_EQ(first.value(u"v"_s), u"3"_s);
    EXPECT_EQ(reports[1].toObject().value(u"str"_s), u"20"_s);
}

TEST(PublisherStandin, PatchPageCarriesMarkerCallsAndProgressHook)
{
    testing_support::Sandbox sandbox;
    PublisherStandin standin(2);
    ASSERT_TRUE(standin.isRunning());
    // dt is percent-encoded in the page address; the recorded params hold it decoded, with spaces.
    const QString page = standin.baseUrl()
        + u"/interface/qtz/patcher_qtz.aspx?v=2.3.7&fst=1&t=20240102030405"
          "&dt=/pf%20qtzgame%20/token%20abc"_s;

    // "{patch1}", "{patch2}" and "{port}" in startGame are replaced the same way the demo's start
    // line is built; each entry of calls becomes a call placed before StartGame.
    ASSERT_TRUE(standin.loadScenario(object(R"({"patch": {
        "startGame": "-x|1.0.5|{patch1}|{patch2}|127.0.0.1|{port}|1|1|9",
        "calls": [{"method": "SetVersion", "args": ["1"]}]}})")));
    const std::string html = fetch(page).body;
    EXPECT_NE(html.find("htmlcheck"), std::string::npos);
    EXPECT_NE(html.find("function progressvalue1"), std::string::npos);
    const std::string start = "-x|1.0.5|" + standin.patchUrl(1).toStdString() + "|"
        + standin.patchUrl(2).toStdString() + "|127.0.0.1|" + std::to_string(standin.port());
    EXPECT_NE(html.find(start), std::string::npos);
    // find returns npos when missing, so this also fails if SetVersion is absent.
    EXPECT_LT(html.find("SetVersion"), html.find("StartGame"));

    // With htmlcheck false the marker disappears from the page entirely.
    ASSERT_TRUE(standin.loadScenario(object(R"({"patch": {"htmlcheck": false}})")));
    EXPECT_EQ(fetch(page).body.find("htmlcheck"), std::string::npos);

    // One record per page load, two here, and each holds the decoded query under params.
    const QJsonArray loads = standin.received(u"patchpage"_s);
    ASSERT_EQ(loads.size(), 2);
    const QJsonObject params = loads[0].toObject().value(u"params"_s).toObject();
    EXPECT_EQ(params.value(u"v"_s), u"2.3.7"_s);
    EXPECT_EQ(params.value(u"dt"_s), u"/pf qtzgame /token abc"_s);
}

} // namespace
