/*
 * Drives the HTTP layer against a real server bound to a free loopback port, on a thread of its
 * own. It covers whole-file downloads with progress reported through an atomic or through posted
 * window messages, streaming GETs into a sink, range resumption, caps on bodies without a length,
 * text fetches and POSTs. The fixture's routes send fixed byte patterns, stall, truncate, redirect
 * or keep going without end. The server thread records the last request's headers and body under a
 * mutex for the test thread to read. TearDown first releases any stalled handler, then stops the
 * server and joins its thread.
 */
#include "platform/http.h"
#include "platform/msg/messagewindow.h"

#include "tests/support/printers.h"
#include "tests/support/sandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
namespace http = platform::http;

namespace {

// ProgressWindow keeps only posts with this message number and a wParam of 0.
constexpr platform::UINT kProgressMessage = platform::kWmUser + 77;

// Byte i is (i*131 + i/251) & 0xFF: i=0 gives 0, i=1 gives 131, i=2 gives 6, and i=251 gives 114,
// because the i/251 term adds 1 there. A body compared with pattern(size) therefore reveals bytes
// written at the wrong offset.
std::string pattern(std::size_t size)
{
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        body[i] = static_cast<char>((i * 131 + i / 251) & 0xFF);
    return body;
}

// Returns an empty array when the file cannot be opened, so a missing file compares equal to an
// empty body.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A failed ASSERT here returns only from this helper, not from the calling test, which goes on
// running.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Records the progress messages that reach it.
class ProgressWindow final : public platform::MessageWindow
{
public:
    platform::LResult handleMessage(platform::UINT msg, platform::WParam wParam,
                                    platform::LParam lParam) override
    {
        // Only posts with wParam 0 are recorded; any other post under this number is ignored.
        if (msg == kProgressMessage && wParam == 0)
            m_values.push_back(lParam);
        return 0;
    }
    std::vector<platform::LParam> m_values;
};

// The tests compare its byte length with the Content-Length that the sink receives.
const std::string kUtf8Text = "Türkçe ğüşıöç — 中文 ✓";

// A real HTTP server on 127.0.0.1, on a port of its own.
class HttpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_sandbox.isValid());
        // Loopback is never to go through a proxy that the environment may name.
        qputenv("no_proxy", "127.0.0.1");
        qputenv("NO_PROXY", "127.0.0.1");
        // A stall is given up after a second, so the stall cases end quickly.
        http::setTransferLimits({5000ms, 1s});

        // The captured digits give the body size. The ETag lets the range test check the validator
        // passed to the sink.
        m_server.Get(R"(/file/(\d+))", [this](const httplib::Request &req, httplib::Response &res) {
            record(req);
            res.set_header("ETag", "\"v1\"");
            res.set_content(pattern(std::stoul(req.matches[1])), "application/octet-stream");
        });
        m_server.Get("/utf8", [](const httplib::Request &, httplib::Response &res) {
            res.set_content(kUtf8Text, "text/plain; charset=utf-8");
        });
        m_server.Get("/big-text", [this](const httplib::Request &req, httplib::Response &res) {
            record(req);
            std::string text;
            // Builds "0 1 2 ..." until the text reaches 10000 characters, well past the 2048 that
            // fetchSmallText keeps.
            for (int i = 0; text.size() < 10000; ++i)
                text += std::to_string(i) + ' ';
            res.set_content(text, "text/plain");
        });
        m_server.Get("/chunked", [](const httplib::Request &, httplib::Response &res) {
            res.set_chunked_content_provider("text/plain",
                                             [](std::size_t offset, httplib::DataSink &sink) {
                                                 // The first call writes 12 bytes and the next one
                                                 // ends the stream, giving a 12-byte body sent
                                                 // without a Content-Length.
                                                 if (offset == 0)
                                                     sink.write("chunked body", 12);
                                                 else
                                                     sink.done();
                                                 return true;
                                             });
        });
        // Bodies without a Content-Length that go on far past any cap a test sets, chunked and
        // delimited by the end of the connection.
        m_server.Get("/endless-chunked", [](const httplib::Request &, httplib::Response &res) {
            // Chunked, so the client sees no length and only the cap or the free-space check can
            // stop it.
            res.set_chunked_content_provider("application/octet-stream", &sendEndless);
        });
        m_server.Get("/endless-close", [](const httplib::Request &, httplib::Response &res) {
            // No size is given, so the body is ended only by closing the connection.
            res.set_content_provider("application/octet-stream", &sendEndless);
        });
        m_server.Get("/missing", [](const httplib::Request &, httplib::Response &res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        m_server.Get("/redirect-ok", [](const httplib::Request &, httplib::Response &res) {
            res.set_redirect("/utf8");
        });
        m_server.Get("/redirect-file", [](const httplib::Request &, httplib::Response &res) {
            // Redirects to a non-HTTP scheme, which the client must not follow.
            res.set_redirect("file:///etc/passwd");
        });
        // Sends part of the body, then nothing until the test ends.
        m_server.Get("/stall", [this](const httplib::Request &, httplib::Response &res) {
            res.set_content_provider(
                65536, "application/octet-stream",
                [this](std::size_t offset, std::size_t, httplib::DataSink &sink) {
                    // The first call sends 30000 of the 65536 declared bytes. The next call blocks
                    // until m_release is set and then returns false, which ends the response.
                    if (offset == 0)
                        return sink.write(pattern(30000).data(), 30000);
                    // This is the fixture's bounded sleep loop, so a handler left blocked gives up
                    // after 20 seconds even without a release.
                    waitFor([this] { return m_release.load(); });
                    return false;
                });
        });
        // Sends part of the body and closes the connection.
        m_server.Get("/truncated", [](const httplib::Request &, httplib::Response &res) {
            res.set_content_provider(65536, "application/octet-stream",
                                     [](std::size_t offset, std::size_t, httplib::DataSink &sink) {
                                         // Returns false on every call after the first, so the
                                         // connection drops with 35536 of the declared bytes never
                                         // sent.
                                         return offset == 0
                                             && sink.write(pattern(30000).data(), 30000);
                                     });
        });
        // Sends the first 64 KiB, waits until the client shows progress, sets the client's cancel
        // flag and goes on sending.
        m_server.Get("/cancel", [this](const httplib::Request &, httplib::Response &res) {
            res.set_content_provider(
                kCancelSize, "application/octet-stream",
                [this](std::size_t offset, std::size_t, httplib::DataSink &sink) {
                    // At the start of the second 64 KiB block, the server waits until the client
                    // has reported progress. It then sets the cancel flag the test handed to
                    // downloadToFile and keeps sending, so only the client can end the transfer.
                    if (offset == 65536) {
                        waitFor([this] { return m_progress.load() > 0; });
                        m_cancel = true;
                    }
                    const std::string block = pattern(65536);
                    return sink.write(block.data(),
                                      std::min<std::size_t>(65536, kCancelSize - offset));
                });
        });
        m_server.Post("/echo", [this](const httplib::Request &req, httplib::Response &res) {
            record(req);
            res.status = 201;
            // Answers with the received body's size, so the test can check the whole POST body
            // arrived.
            res.set_content("got " + std::to_string(req.body.size()), "text/plain");
        });
        m_server.Post("/fail", [](const httplib::Request &, httplib::Response &res) {
            res.status = 500;
            res.set_content("broken", "text/plain");
        });

        // Returns the port the system picked, or a value not above zero on failure, which the next
        // check catches.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(m_port, 0);
        // listen_after_bind blocks until stop(), so it runs on its own thread while the test
        // thread acts as the client.
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }

    void TearDown() override
    {
        // Set before stop() so a handler stalled in /stall returns at once instead of waiting out
        // its 20-second guard, which would hold up stop() and join().
        m_release = true;
        m_server.stop();
        if (m_thread.joinable())
            m_thread.join();
    }

    QString url(const char *path) const
    {
        return u"http://127.0.0.1:%1%2"_s.arg(m_port).arg(QLatin1StringView(path));
    }

    // Called on the server thread. The lock pairs with lastHeader, which the test thread calls.
    void record(const httplib::Request &req)
    {
        const std::lock_guard lock(m_mutex);
        m_lastHeaders = req.headers;
        m_lastBody = req.body;
    }

    std::string lastHeader(const char *name)
    {
        const std::lock_guard lock(m_mutex);
        const auto it = m_lastHeaders.find(name);
        // "(absent)" tells a missing header apart from one sent with an empty value.
        return it == m_lastHeaders.end() ? std::string("(absent)") : it->second;
    }

    static bool sendEndless(std::size_t offset, httplib::DataSink &sink)
    {
        // Past 256 MiB the body ends, far above the 1 MiB cap the cap test sets, so a client that
        // never stops still cannot keep the server busy forever.
        if (offset >= kEndlessBound) {
            sink.done();
            return true;
        }
        const std::string block = pattern(65536);
        return sink.write(block.data(), block.size());
    }

    // Guards against hangs only.
    template <typename Condition>
    static void waitFor(Condition done)
    {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
    }

    // 1 << 20 is 1048576 bytes, exactly 16 blocks of 65536.
    static constexpr std::size_t kCancelSize = 1 << 20;
    static constexpr std::size_t kEndlessBound = std::size_t(256) << 20;

    testing_support::Sandbox m_sandbox;
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    // These atomics are shared by the server thread and the test thread: m_release frees /stall,
    // m_cancel is the client's cancel flag, and m_progress is its progress value.
    std::atomic<bool> m_release {false};
    std::atomic<bool> m_cancel {false};
    std::atomic<int> m_progress {0};
    std::mutex m_mutex;
    httplib::Headers m_lastHeaders;
    std::string m_lastBody;
};

TEST_F(HttpTest, DownloadWritesExactBodyAndEndsAtFullProgress)
{
    const QString target = m_sandbox.path(u"download.bin"_s);
    // Around the KiB threshold and the chunk size, and a body of many chunks.
    for (const std::size_t size : {0ul, 1000ul, 2048ul, 2049ul, 20480ul, 61445ul, 1048699ul}) {
        SCOPED_TRACE(size);
        // Each round starts over an existing file, so the body check also shows the old content
        // was replaced, not appended to.
        writeFile(target, "an earlier file");
        std::atomic<int> progress {-1};
        const QString address = url(("/file/" + std::to_string(size)).c_str());
        EXPECT_TRUE(http::downloadToFile(address, target, 0, 0, nullptr, &progress));
        const QByteArray body = readAll(target);
        EXPECT_EQ(body.size(), static_cast<qsizetype>(size));
        EXPECT_TRUE(body == QByteArray::fromStdString(pattern(size)));
        // Progress is checked only for non-empty bodies; the test makes no claim about the value
        // for a 0-byte body.
        if (size > 0) {
            EXPECT_EQ(progress.load(), 100);
        }
    }
    // After every size, only the target file remains in the sandbox, with no temporary or partial
    // file left beside it.
    EXPECT_EQ(QDir(m_sandbox.path(u""_s)).entryList(QDir::Files), QStringList {u"download.bin"_s});
    // These headers come from the last download, the 1048699-byte one, as recorded by the /file
    // route.
    EXPECT_EQ(lastHeader("User-Agent"), "MyOpen");
    EXPECT_EQ(lastHeader("Accept"), "*/*");
    EXPECT_EQ(lastHeader("Pragma"), "no-cache");
    EXPECT_EQ(lastHeader("Cache-Control"), "no-cache");
}

TEST_F(HttpTest, DownloadPostsOneProgressMessagePerChunk)
{
    ProgressWindow window;
    ASSERT_NE(window.hwnd(), 0);
    const QString target = m_sandbox.path(u"download.bin"_s);
    constexpr std::size_t kSize = 1048699; // 51 whole chunks of 20480 bytes and a last short one
    ASSERT_TRUE(http::downloadToFile(url("/file/1048699"), target, window.hwnd(), kProgressMessage,
                                     nullptr, nullptr));

    // Progress arrives as queued posts, so events are pumped until the 100 shows up or 20 seconds
    // pass.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while ((window.m_values.empty() || window.m_values.back() != 100)
           && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    // 1048699 / 20480 is 51 in integer division; 51 whole chunks plus the short last one give 52
    // messages.
    ASSERT_EQ(window.m_values.size(), kSize / 20480 + 1);
    EXPECT_TRUE(std::is_sorted(window.m_values.begin(), window.m_values.end()));
    // After the first 20480 bytes, 20 KiB out of a 1024 KiB total (1048699 / 1024) gives
    // 20*100/1024 = 1.
    EXPECT_EQ(window.m_values.front(), 20 * 100 / 1024); // counted in KiB
    EXPECT_EQ(window.m_values.back(), 100);
}

TEST_F(HttpTest, FailedDownloadLeavesNoFileAndKeepsAnEarlierOne)
{
    // The last two addresses use schemes the client must refuse before sending any request.
    const QList<QString> addresses = {
        url("/chunked"),       // no Content-Length
        url("/missing"),       // 404
        url("/stall"),         // server stops sending mid-body
        url("/truncated"),     // connection closed mid-body
        url("/redirect-file"), // redirect away from http
        u"file:///etc/passwd"_s, u"ftp://127.0.0.1:%1/x"_s.arg(m_port),
    };
    for (const QString &address : addresses) {
        SCOPED_TRACE(address.toStdString());
        const QString fresh = m_sandbox.path(u"fresh"_s);
        const QString kept = m_sandbox.path(u"kept"_s);
        QDir(fresh).removeRecursively();
        QDir(kept).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(fresh) && QDir().mkpath(kept));
        // The kept folder gets an existing file each round, to show that a failure leaves it
        // untouched.
        writeFile(kept + u"/file.bin"_s, "an earlier file");

        EXPECT_FALSE(http::downloadToFile(address, fresh + u"/file.bin"_s, 0, 0, nullptr, nullptr));
        EXPECT_FALSE(http::downloadToFile(address, kept + u"/file.bin"_s, 0, 0, nullptr, nullptr));
        // A failed download into an empty folder leaves neither the target nor any partial file
        // behind.
        EXPECT_TRUE(QDir(fresh).isEmpty());
        EXPECT_EQ(QDir(kept).entryList(QDir::Files), QStringList {u"file.bin"_s});
        EXPECT_EQ(readAll(kept + u"/file.bin"_s), "an earlier file");
    }
}

TEST_F(HttpTest, CancelStopsDownloadAndKeepsEarlierFile)
{
    const QString target = m_sandbox.path(u"file.bin"_s);
    writeFile(target, "an earlier file");
    // The server sets m_cancel partway through the body, once m_progress is above zero, and
    // downloadToFile must then return false.
    EXPECT_FALSE(http::downloadToFile(url("/cancel"), target, 0, 0, &m_cancel, &m_progress));
    EXPECT_TRUE(m_cancel.load());
    EXPECT_LT(m_progress.load(), 100);
    EXPECT_EQ(readAll(target), "an earlier file");
    EXPECT_EQ(QDir(m_sandbox.path(u""_s)).entryList(QDir::Files), QStringList {u"file.bin"_s});
}

// Keeps what a streaming GET hands over; stops at the first body bytes when asked to.
class RecordingSink final : public http::Sink
{
public:
    explicit RecordingSink(bool stopInBody)
        : m_stopInBody(stopInBody)
    {
    }
    bool onResponse(const http::ResponseHead &head) override
    {
        ++m_responses;
        m_status = head.status;
        m_length = head.contentLength;
        m_range = head.contentRange;
        m_etag = head.etag;
        return true;
    }
    // Returning false stops the transfer; the GET then ends as TransferEnd::Stopped, as the last
    // case expects.
    bool onData(const char *data, std::size_t size) override
    {
        m_body.append(data, size);
        return !m_stopInBody;
    }
    bool keepGoing() override { return true; }

    const bool m_stopInBody;
    int m_responses = 0;
    long m_status = 0;
    // -2 marks that onResponse never ran. A response without a length reports -1, as in the
    // chunked case.
    qint64 m_length = -2;
    std::optional<http::ContentRange> m_range;
    QByteArray m_etag;
    std::string m_body;
};

TEST_F(HttpTest, GetHandsTheFinalAnswerToTheSink)
{
    struct Case
    {
        const char *path;
        bool stopInBody;
        http::TransferEnd end;
        int responses;
        long status;
        qint64 length;
        std::string body;
    };
    const auto utf8Length = static_cast<qint64>(kUtf8Text.size());
    const std::vector<Case> cases = {
        {"/file/61445", false, http::TransferEnd::Complete, 1, 200, 61445, pattern(61445)},
        // The redirect's own head is not the answer.
        {"/redirect-ok", false, http::TransferEnd::Complete, 1, 200, utf8Length, kUtf8Text},
        {"/chunked", false, http::TransferEnd::Complete, 1, 200, -1, "chunked body"},
        // An error status is an answer like any other; the sink judges it.
        {"/missing", false, http::TransferEnd::Complete, 1, 404, 8, "not here"},
        {"/redirect-file", false, http::TransferEnd::Failed, 0, 0, -2, ""},
        {"/file/1048699", true, http::TransferEnd::Stopped, 1, 200, 1048699, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        RecordingSink sink(c.stopInBody);
        // The redirect-to-file case fails before any answer reaches the sink, so m_responses stays
        // 0 and m_length keeps its -2.
        const http::GetResult result = http::get(url(c.path), sink);
        EXPECT_EQ(result.end, c.end);
        EXPECT_EQ(result.responseSeen, c.responses > 0);
        EXPECT_EQ(sink.m_responses, c.responses);
        EXPECT_EQ(sink.m_status, c.status);
        EXPECT_EQ(sink.m_length, c.length);
        if (c.stopInBody)
            EXPECT_LT(sink.m_body.size(), std::size_t(1048699));
        else
            EXPECT_TRUE(sink.m_body == c.body);
    }
}

// A range request continues a partial file where it ends; a range that starts anywhere else is
// refused and the partial file stays as it was. The sink sees the range and the validator.
TEST_F(HttpTest, RangeContinuesThePartialFileOnlyWhereItEnds)
{
    const QByteArray whole = QByteArray::fromStdString(pattern(61445));
    const QString target = m_sandbox.path(u"file.bin"_s);
    const QString part = target + u".part"_s;
    struct Case
    {
        qint64 have;
        qint64 askFrom;
        bool continues;
    };
    // A partial file of 1000 bytes continues only when the request also starts at 1000. Asking
    // from 2000 leaves a gap, which the sink reports as Failure::Range.
    for (const Case c : {Case {1000, 1000, true}, Case {1000, 2000, false}}) {
        SCOPED_TRACE(c.askFrom);
        QFile::remove(target);
        // The partial file is the target's name plus ".part", and it holds the first c.have bytes
        // of the real body.
        writeFile(part, whole.left(c.have));
        http::FileSink::Options options;
        options.keepPartial = true;
        options.resumeFrom = c.have;
        {
            http::FileSink sink(target, options);
            http::GetOptions request;
            request.rangeFrom = c.askFrom;
            const http::GetResult result = http::get(url("/file/61445"), sink, request);
            // commit() is called only when the GET completed, because && skips it otherwise.
            EXPECT_EQ(result.end == http::TransferEnd::Complete && sink.commit(), c.continues);
            EXPECT_EQ(sink.failure(),
                      c.continues ? http::FileSink::Failure::None : http::FileSink::Failure::Range);
        }
        // The files are read only after the sink's block has closed, once the sink is destroyed.
        if (c.continues)
            EXPECT_EQ(readAll(target), whole);
        else
            EXPECT_EQ(readAll(part), whole.left(c.have));
    }

    RecordingSink sink(false);
    http::GetOptions request;
    request.rangeFrom = 61000;
    EXPECT_EQ(http::get(url("/file/61445"), sink, request).end, http::TransferEnd::Complete);
    // A range answer comes back as 206, covering bytes 61000 to 61444 inclusive: the last 445 of
    // 61445.
    EXPECT_EQ(sink.m_status, 206);
    ASSERT_TRUE(sink.m_range);
    EXPECT_EQ(sink.m_range->first, 61000);
    EXPECT_EQ(sink.m_range->last, 61444);
    EXPECT_EQ(sink.m_range->total, 61445);
    EXPECT_EQ(sink.m_etag, "\"v1\"");
    EXPECT_EQ(QByteArray::fromStdString(sink.m_body), whole.mid(61000));
}

TEST_F(HttpTest, BodyWithoutLengthEndsAtTheCapOrTheFreeSpaceMargin)
{
    using Failure = http::FileSink::Failure;
    // The cap of 1 MiB (1048576 bytes) applies only to bodies without a length.
    constexpr qint64 kCap = 1 << 20;
    struct Case
    {
        const char *path;
        qint64 margin;
        Failure failure;
        // For LowSpace this is 0: no body bytes may reach the file before the free-space check
        // refuses them.
        qint64 mostWritten; // what the file may have held at any time
    };
    const std::vector<Case> cases = {
        {"/endless-chunked", 0, Failure::TooLong, kCap},
        {"/endless-close", 0, Failure::TooLong, kCap},
        // A margin above the disk's free space stands for a nearly full disk.
        {"/endless-chunked", std::numeric_limits<qint64>::max(), Failure::LowSpace, 0},
        {"/endless-close", std::numeric_limits<qint64>::max(), Failure::LowSpace, 0},
        // A body without a length that ends under the cap is whole.
        {"/chunked", 0, Failure::None, 12},
    };
    const QString target = m_sandbox.path(u"file.bin"_s);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " margin " + std::to_string(c.margin));
        // Sets the cap and the free-space margin for this case. The next test's SetUp sets the
        // limits again.
        http::setTransferLimits({5000ms, 1s, kCap, c.margin});
        writeFile(target, "an earlier file");
        qint64 mostWritten = 0;
        http::FileSink::Options options;
        options.onPiece = [&](qint64 written, qint64 length) {
            // Neither route sends a length, so every piece reports -1.
            EXPECT_EQ(length, -1);
            mostWritten = std::max(mostWritten, written);
            return true;
        };
        {
            http::FileSink sink(target, options);
            const http::GetResult result = http::get(url(c.path), sink);
            // commit() runs only for a complete GET, and a body that hit the cap or the margin
            // must not commit.
            const bool whole = result.end == http::TransferEnd::Complete && sink.commit();
            EXPECT_EQ(sink.failure(), c.failure);
            EXPECT_EQ(whole, c.failure == Failure::None);
        }
        EXPECT_LE(mostWritten, c.mostWritten);
        // Only the short chunked body replaces the earlier file; every failure leaves the earlier
        // file as it was.
        EXPECT_EQ(readAll(target), c.failure == Failure::None ? "chunked body" : "an earlier file");
        EXPECT_EQ(QDir(m_sandbox.path(u""_s)).entryList(QDir::Files), QStringList {u"file.bin"_s});
    }
}

// Every failure, including a 404 that has a body, gives an empty string rather than partial text.
TEST_F(HttpTest, DownloadTextDecodesUtf8AndIsEmptyOnFailure)
{
    const QString utf8 = QString::fromStdString(kUtf8Text);
    const QList<std::pair<QString, QString>> cases = {
        {url("/utf8"), utf8},
        {url("/redirect-ok"), utf8},
        {url("/chunked"), u"chunked body"_s},
        {url("/missing"), QString()},
        {url("/redirect-file"), QString()},
        {url("/stall"), QString()},
        {u"file:///etc/passwd"_s, QString()},
        {u"javascript:alert(1)"_s, QString()},
        {u"http://127.0.0.1:%1/utf8\r\nX-Injected: 1"_s.arg(m_port), QString()},
    };
    for (const auto &[address, expected] : cases) {
        SCOPED_TRACE(address.toStdString());
        EXPECT_EQ(http::downloadText(address), expected);
    }
}

TEST_F(HttpTest, FetchSmallTextReadsAtMost2048Bytes)
{
    const QString text = http::fetchSmallText(url("/big-text"));
    // The User-Agent differs from the one downloadToFile sends, which was checked as "MyOpen".
    EXPECT_EQ(lastHeader("User-Agent"), "Testing");
    ASSERT_EQ(text.size(), 2048);
    EXPECT_TRUE(text.startsWith(u"0 1 2 3 "_s));
    // The cut falls at 2048 characters of the same text a full download returns.
    EXPECT_EQ(text, http::downloadText(url("/big-text")).left(2048));

    EXPECT_EQ(http::fetchSmallText(url("/utf8")), QString::fromStdString(kUtf8Text));
    EXPECT_EQ(http::fetchSmallText(url("/missing")), QString());
}

TEST_F(HttpTest, PostDeliversBodyAndHeaders)
{
    const QByteArray body = R"({"event":"start","text":"ğü"})";
    const http::PostResult sent = http::post(
        url("/echo"), body,
        {"Content-Type:  application/json", "User-Agent: VlmOpen", "X-Event: start"}, 5s);
    EXPECT_TRUE(sent.ok);
    EXPECT_EQ(sent.status, 201);
    EXPECT_EQ(sent.body, "got " + QByteArray::number(body.size()));
    EXPECT_EQ(QByteArray::fromStdString(m_lastBody), body);
    // The header was passed with two spaces after the colon, and the server sees the value without
    // them.
    EXPECT_EQ(lastHeader("Content-Type"), "application/json");
    EXPECT_EQ(lastHeader("User-Agent"), "VlmOpen");
    EXPECT_EQ(lastHeader("X-Event"), "start");

    // A 500 answer sets ok to false but still fills in the status.
    const http::PostResult failed = http::post(url("/fail"), body, {}, 5s);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.status, 500);

    // A non-HTTP address is refused and ok is false.
    EXPECT_FALSE(http::post(u"file:///tmp/x"_s, body, {}, 5s).ok);
    // A header line cannot smuggle in a second header.
    EXPECT_FALSE(http::post(url("/echo"), body, {"X-Event: a\r\nX-Forged: 1"}, 5s).ok);
}

} // namespace
