// publisher-standin against real HTTP clients on 127.0.0.1: the control API, the recorded
// statistics and reports, the patch page and the fault modes of the patch hosts.

#include "box/core/webaddresses.h"
#include "tests/support/printers.h"
#include "tests/support/sandbox.h"
#include "tests/support/standin.h"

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

struct Fetched
{
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string headers; // every header line, lower case
    std::string body;
};

struct FetchOptions
{
    long timeoutMs = 10000;
    std::vector<std::string> headers {};
    const std::string *postBody = nullptr;
    bool http10 = false;
    std::string requestTarget {}; // sent as it is instead of the address's path
    bool rawChunks = false;       // keep the chunked transfer encoding in the body
};

size_t collect(char *data, size_t size, size_t count, void *out)
{
    static_cast<std::string *>(out)->append(data, size * count);
    return size * count;
}

Fetched fetch(const QString &address, const FetchOptions &options = {})
{
    Fetched result;
    CURL *curl = curl_easy_init();
    curl_slist *headers = nullptr;
    for (const std::string &line : options.headers)
        headers = curl_slist_append(headers, line.c_str());
    const QByteArray url = address.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.timeoutMs);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result.headers);
    if (options.postBody) {
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, options.postBody->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(options.postBody->size()));
    }
    if (options.http10)
        curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_0);
    if (!options.requestTarget.empty())
        curl_easy_setopt(curl, CURLOPT_REQUEST_TARGET, options.requestTarget.c_str());
    if (options.rawChunks)
        curl_easy_setopt(curl, CURLOPT_HTTP_TRANSFER_DECODING, 0L);
    result.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    for (char &c : result.headers)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

QJsonObject jsonOf(const std::string &text)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

QJsonObject object(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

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
    const QString folder = sandbox.path(u"archives"_s);
    QDir().mkpath(folder + u"/1.0.5"_s);
    QFile file(folder + u"/1.0.5/PDNX.7z"_s);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(body.data(), static_cast<qint64>(body.size()));
    return folder;
}

TEST(PublisherStandin, ScenarioDrivesTheAnswersAndResetRestoresDefaults)
{
    testing_support::Sandbox sandbox;
    PublisherStandin standin;
    ASSERT_TRUE(standin.isRunning());
    const QString base = standin.baseUrl();

    EXPECT_EQ(fetch(base + u"/_control/health"_s).body, "ok");
    const QJsonObject defaultTime = jsonOf(fetch(base + u"/gamebox/time.php"_s).body);
    EXPECT_GT(defaultTime.value(u"time"_s).toString().toLongLong(), 1600000000);
    EXPECT_NE(jsonOf(fetch(base + u"/api/player.php?uid=42"_s).body).value(u"rc"_s), u"0"_s);
    const QJsonObject noUpdate
        = jsonOf(fetch(base + u"/gameboxnav/index.php/upgrade?lg=tr"_s).body);
    EXPECT_EQ(noUpdate.value(u"flag"_s), QJsonValue(false));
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
    EXPECT_EQ(notice.value(u"notice_html"_s), QJsonValue(base + u"/notice"_s));
    EXPECT_EQ(fetch(base + u"/api/player.php?uid=7"_s).body, R"(cb({"rc":"0","name":"any"}))");
    EXPECT_EQ(jsonOf(fetch(base + u"/gameboxnav/index.php/upgrade"_s).body).value(u"file"_s),
              QJsonValue(base + u"/static/setup.exe"_s));
    EXPECT_EQ(fetch(base + u"/client.game/1.1.0/template/main.php?lg=tr"_s).body,
              "<p>127.0.0.1:" + std::to_string(standin.port()) + "</p>");
    // A page of neither the scenario nor the demo site shows its name and its query.
    const std::string serverList
        = fetch(base + u"/client.game/1.1.0/template/serverlist.php?token=%3Cb%3E"_s).body;
    EXPECT_NE(serverList.find("<h1>serverlist</h1>"), std::string::npos);
    EXPECT_NE(serverList.find("token=%3Cb%3E"), std::string::npos);
    EXPECT_EQ(fetch(base + u"/nothing/here"_s).status, 404);

    // Malformed scenarios are refused and leave the current one in place.
    EXPECT_FALSE(standin.loadScenario(object(R"({"patch": {"hosts": {"1": {"mode": "slow"}}}})")));
    EXPECT_FALSE(standin.loadScenario(object(R"({"patch": {"calls": [{"args": []}]}})")));
    EXPECT_EQ(fetch(base + u"/gamebox/time.php"_s).body, R"({"time":"1700000123"})");

    const std::string record = R"({"a":1})";
    const std::string text = "plain";
    fetch(base + u"/_record/custom"_s, {.postBody = &record});
    fetch(base + u"/_record/custom"_s, {.postBody = &text});
    const QJsonArray custom = standin.received(u"custom"_s);
    ASSERT_EQ(custom.size(), 2);
    EXPECT_EQ(custom[0].toObject().value(u"a"_s), QJsonValue(1));
    EXPECT_EQ(custom[1].toObject().value(u"body"_s), u"plain"_s);

    const QJsonArray requests = standin.received(u"requests"_s);
    const auto missing = std::find_if(requests.begin(), requests.end(), [](const QJsonValue &r) {
        return r.toObject().value(u"path"_s) == u"/nothing/here"_s;
    });
    ASSERT_NE(missing, requests.end());
    EXPECT_EQ(missing->toObject().value(u"status"_s), QJsonValue(404));

    ASSERT_TRUE(standin.reset());
    EXPECT_TRUE(standin.received(u"requests"_s).isEmpty());
    EXPECT_TRUE(standin.received(u"custom"_s).isEmpty());
    EXPECT_NE(jsonOf(fetch(base + u"/api/player.php?uid=42"_s).body).value(u"rc"_s), u"0"_s);
}

// The home tab loads the login or the main page; the stand-in must answer exactly the addresses
// the box forms from its templates with the demo site, whole and self-contained.
TEST(PublisherStandin, ServesTheDemoSiteAtTheBoxsLoginAndMainAddresses)
{
    testing_support::Sandbox sandbox;
    PublisherStandin standin;
    ASSERT_TRUE(standin.isRunning());
    const QString tail = u"&version=1.1.0.10142&channel=vlm&playertype=logingame"_s;
    const QString pages[] = {
        app::web::fillTemplate(app::web::kLoginPage, {u"krvxtr"_s, u"tr"_s, u"home"_s, u"login"_s}),
        app::web::fillTemplate(app::web::kMainPage, {u"tr"_s, u"krvxtr"_s, u"vlm"_s}),
    };
    for (const QString &page : pages) {
        SCOPED_TRACE(page.toStdString());
        const Fetched answer = fetch(standin.baseUrl() + u"/client.game/1.1.0"_s + page + tail);
        EXPECT_EQ(answer.status, 200);
        EXPECT_NE(answer.headers.find("content-type: text/html; charset=utf-8"), std::string::npos);
        const std::string &body = answer.body;
        // Logo, navigation, login form, game cards and news, with Turkish texts in UTF-8.
        for (const char *part :
             {"<svg", "class=\"nav\"", "id=\"login-form\"", "type=\"password\"", "class=\"games\"",
              "class=\"news", "Oyunlarımız", "Giriş Yap", "korvathLoginAnswer"})
            EXPECT_NE(body.find(part), std::string::npos) << part;
        EXPECT_EQ(body.find("{{include"), std::string::npos);
        // Nothing is fetched from another host: no absolute or protocol-relative address, no
        // style sheet or font from outside, and url() names only parts of the page itself.
        for (const char *outside : {"http:", "https:", "=\"//", "@import", "@font-face"})
            EXPECT_EQ(body.find(outside), std::string::npos) << outside;
        for (std::size_t at = body.find("url("); at != std::string::npos;
             at = body.find("url(", at + 1))
            EXPECT_EQ(body.compare(at, 5, "url(#"), 0) << body.substr(at, 40);
    }
}

TEST(PublisherStandin, KeepsEveryStatisticsEventAsReceived)
{
    testing_support::Sandbox sandbox;
    PublisherStandin standin;
    ASSERT_TRUE(standin.isRunning());
    const QString collector = standin.baseUrl() + u"/mdata.php"_s;

    const std::string event = R"({"channel":"vlm","appid":7,"event":"logintime"})";
    const Fetched answer
        = fetch(collector,
                {.headers = {"Content-Type:  application/json", "User-Agent: VlmOpen"},
                 .postBody = &event,
                 .http10 = true});
    EXPECT_EQ(answer.status, 200);
    const std::string big(2 * 1024 * 1024, 'x');
    fetch(collector, {.headers = {"Content-Type: application/json"}, .postBody = &big});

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
    EXPECT_EQ(second.value(u"bodySize"_s).toInteger(), static_cast<qint64>(big.size()));
    EXPECT_EQ(second.value(u"body"_s).toString().size(), 1024 * 1024);
}

struct FaultCase
{
    const char *name;
    const char *host; // patch.hosts."1"
    bool complete;    // the transfer ends without a client error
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
        QJsonObject patch {{u"archives"_s, archives}, {u"chunk"_s, 10240}};
        patch[u"hosts"_s] = QJsonObject {{u"1"_s, object(c.host)}};
        ASSERT_TRUE(standin.loadScenario({{u"patch"_s, patch}}));

        const QString tag = u"2024010203040"_s + QString::number(n++);
        const Fetched got = fetch(standin.patchUrl(1) + u"/logintools/1.0.5/PDNX.7z?dt="_s + tag,
                                  {.timeoutMs = 1000 + (c.complete ? 9000 : 0)});
        EXPECT_EQ(got.code == CURLE_OK, c.complete) << curl_easy_strerror(got.code);
        EXPECT_EQ(got.status, c.status);
        if (c.status == 200) {
            ASSERT_EQ(got.body.size(), c.bytes);
            EXPECT_EQ(got.body, archive.substr(0, c.bytes));
            EXPECT_EQ(got.headers.find("content-length: 300000") != std::string::npos, c.length);
            EXPECT_EQ(got.headers.find("transfer-encoding: chunked") != std::string::npos,
                      !c.length);
        }
        const QJsonArray asked = standin.received(u"patch"_s);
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
    EXPECT_EQ(raw.substr(0, 6), "2800\r\n");
    EXPECT_EQ(raw.substr(10246, 8), "\r\n2800\r\n");
}

TEST(PublisherStandin, HostRoleComesFromThePortOrTheHostHeader)
{
    testing_support::Sandbox sandbox;
    PublisherStandin standin(2);
    ASSERT_TRUE(standin.isRunning());
    ASSERT_NE(standin.patchPort(2), 0);
    const std::string archive = pattern(4096);
    const QString archives = writeArchive(sandbox, archive);
    ASSERT_TRUE(
        standin.loadScenario({{u"patch"_s,
                               QJsonObject {{u"archives"_s, archives},
                                            {u"hosts"_s, object(R"({"1": {"mode": "404"}})")}}}}));

    const QString path = u"/logintools/1.0.5/PDNX.7z?dt=1"_s;
    EXPECT_EQ(fetch(standin.patchUrl(1) + path).status, 404);
    EXPECT_EQ(fetch(standin.patchUrl(2) + path).body, archive);
    EXPECT_EQ(fetch(standin.baseUrl() + path, {.headers = {"Host: patch2.localhost"}}).body,
              archive);
    EXPECT_EQ(fetch(standin.baseUrl() + path).status, 404);

    const QJsonArray asked = standin.received(u"patch"_s);
    ASSERT_EQ(asked.size(), 4);
    const int expected[] = {1, 2, 2, 1};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(asked[i].toObject().value(u"hostIndex"_s), QJsonValue(expected[i])) << i;
}

TEST(PublisherStandin, NamesFromOutsideStayInTheirFolders)
{
    testing_support::Sandbox sandbox;
    const QString archives = writeArchive(sandbox, pattern(100));
    QDir().mkpath(sandbox.path(u"www"_s));
    for (const QString &name : {u"www/hello.txt"_s, u"leak.bin"_s}) {
        QFile file(sandbox.path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    PublisherStandin standin(0, sandbox.path(u"www"_s));
    ASSERT_TRUE(standin.isRunning());
    ASSERT_TRUE(standin.loadScenario({{u"patch"_s, QJsonObject {{u"archives"_s, archives}}}}));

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
    const Fetched got
        = fetch(standin.baseUrl() + u"/logintools/1.0.5/PDNX.7z?dt=1"_s, {.timeoutMs = 1000});
    EXPECT_EQ(got.code, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(got.body.size(), 1000u);

    // The stalled answer is logged when it ends; a reset ends it long before its 600 s.
    ASSERT_TRUE(standin.reset());
    const QJsonArray requests = standin.waitReceived(u"requests"_s, 1);
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].toObject().value(u"bytes"_s), QJsonValue(1000));
}

TEST(PublisherStandin, RecordsLoadReports)
{
    testing_support::Sandbox sandbox;
    PublisherStandin standin;
    ASSERT_TRUE(standin.isRunning());
    const std::string query = "uid=9&str=over&times=-80035&exef=2.3.7&v=3";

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
    const QString page = standin.baseUrl()
        + u"/interface/qtz/patcher_qtz.aspx?v=2.3.7&fst=1&t=20240102030405"
          "&dt=/pf%20qtzgame%20/token%20abc"_s;

    ASSERT_TRUE(standin.loadScenario(object(R"({"patch": {
        "startGame": "-x|1.0.5|{patch1}|{patch2}|127.0.0.1|{port}|1|1|9",
        "calls": [{"method": "SetVersion", "args": ["1"]}]}})")));
    const std::string html = fetch(page).body;
    EXPECT_NE(html.find("htmlcheck"), std::string::npos);
    EXPECT_NE(html.find("function progressvalue1"), std::string::npos);
    const std::string start = "-x|1.0.5|" + standin.patchUrl(1).toStdString() + "|"
        + standin.patchUrl(2).toStdString() + "|127.0.0.1|" + std::to_string(standin.port());
    EXPECT_NE(html.find(start), std::string::npos);
    EXPECT_LT(html.find("SetVersion"), html.find("StartGame"));

    ASSERT_TRUE(standin.loadScenario(object(R"({"patch": {"htmlcheck": false}})")));
    EXPECT_EQ(fetch(page).body.find("htmlcheck"), std::string::npos);

    const QJsonArray loads = standin.received(u"patchpage"_s);
    ASSERT_EQ(loads.size(), 2);
    const QJsonObject params = loads[0].toObject().value(u"params"_s).toObject();
    EXPECT_EQ(params.value(u"v"_s), u"2.3.7"_s);
    EXPECT_EQ(params.value(u"dt"_s), u"/pf qtzgame /token abc"_s);
}

} // namespace
