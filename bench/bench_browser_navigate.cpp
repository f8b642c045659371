// Time from navigate() to document complete (task 1042 at the owner) for a small stand-in page:
// the in-process engine and the Chromium engine library against a bare QWebEngineView loading the
// same page, in one run.
//
// Prints the median and 90th percentile per engine and the ratios to the bare view.

#include "box/browser/browsergame.h"
#include "box/browser/browserids.h"
#include "box/browser/cefbrowser.h"
#include "box/core/appcontext.h"
#include "box/task/taskmessage.h"
#include "platform/msg/messagewindow.h"
#include "platform/sysinfo.h"
#include "tests/support/sandbox.h"
#include "tests/support/standin.h"
#include "tests/support/webenginetest.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QWebEngineView>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using Clock = std::chrono::steady_clock;

namespace {

// Thirty counted rounds follow one warm-up; on 30 sorted samples the median is index 15 and p90 is
// index 27.
constexpr int kRounds = 30;
// Bound on each single navigate or load; a round that exceeds it ends that engine's rounds.
constexpr int kLimitMs = 30000;

// Parent widget for the browsers and receiver of their task messages; the time of the
// document-complete message is what ends a round.
class Owner final
    : public QWidget
    , public platform::MessageWindow
{
public:
    platform::LResult handleMessage(platform::UINT msg, platform::WParam, platform::LParam) override
    {
        // Any other message is ignored and answered with 0.
        if (msg == base::taskMessage(base::browser_ids::kTaskDocumentComplete))
            completed = Clock::now();
        return 0;
    }
    // The default time_point stands for "not yet"; each round resets to it before navigating.
    Clock::time_point completed {};
};

// Pumps events, blocking at most 5 ms per call, so that handleMessage and loadFinished can run;
// returns false once kLimitMs has passed without done() holding.
bool waitFor(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(kLimitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

struct Result
{
    double median = 0;
    double p90 = 0;
    int rounds = 0;
};

// The context is set before create. A failed create returns an empty Result, whose rounds of 0
// makes main exit with 1.
Result measure(base::IBrowserVirtrulBase &browser, Owner &owner, app::AppContext &context,
               const QString &page)
{
    browser.setContext(&context);
    if (!browser.create(&owner, owner.hwnd(), false, true))
        return {};
    // The window handle may be null; when it exists it gets the same 640x480 as the owner and the
    // bare view.
    if (browser.windowHandle())
        browser.windowHandle()->setGeometry(0, 0, 640, 480);
    std::vector<double> samples;
    // Round 0 warms the engine up and is not counted.
    for (int i = 0; i <= kRounds; ++i) {
        owner.completed = {};
        const auto start = Clock::now();
        // Each round's URL differs by its round query.
        browser.navigate(page + u"?round="_s + QString::number(i), false);
        if (!waitFor([&] { return owner.completed != Clock::time_point {}; })) {
            std::fprintf(stderr, "round %d: no document complete\n", i);
            // Breaks instead of returning, so the samples taken so far are still reported and
            // rounds tells how many were counted.
            break;
        }
        if (i > 0)
            samples.push_back(
                std::chrono::duration<double, std::milli>(owner.completed - start).count());
    }
    // Destroyed before returning, so the next engine starts on the same owner without this one.
    browser.destroy();
    if (samples.empty())
        return {};
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[samples.size() * 9 / 10],
            static_cast<int>(samples.size())};
}

// The same rounds with a plain view and its loadFinished signal: what the engine itself costs.
Result measureBare(const QString &page)
{
    QWebEngineView view;
    view.resize(640, 480);
    view.show();
    Clock::time_point completed {};
    // loadFinished fires with ok true or false alike and the flag is ignored, so a failed load is
    // timed as well.
    QObject::connect(&view, &QWebEngineView::loadFinished,
                     [&completed](bool) { completed = Clock::now(); });
    std::vector<double> samples;
    for (int i = 0; i <= kRounds; ++i) {
        completed = {};
        const auto start = Clock::now();
        view.load(QUrl(page + u"?bare="_s + QString::number(i)));
        if (!waitFor([&] { return completed != Clock::time_point {}; })) {
            std::fprintf(stderr, "bare round %d: no load finished\n", i);
            break;
        }
        if (i > 0)
            samples.push_back(std::chrono::duration<double, std::milli>(completed - start).count());
    }
    if (samples.empty())
        return {};
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples[samples.size() * 9 / 10],
            static_cast<int>(samples.size())};
}

} // namespace

int main(int argc, char **argv)
{
    testing_support::prepareWebEngine();
    QApplication application(argc, argv);
    testing_support::Sandbox sandbox;
    // Set before either engine is built.
    qputenv("KORVATH_PROGRAM_DIR", QByteArray(CEFSIMPLE_DIR));
    testing_support::PublisherStandin standin;
    if (!standin.isRunning()
        || !standin.loadScenario(
            QJsonObject {{u"pages"_s,
                          QJsonObject {{u"small"_s,
                                        u"<!doctype html><html><head><title>small</title></head>"
                                        "<body><p>small page</p></body></html>"_s}}}})) {
        std::fprintf(stderr, "publisher-standin did not start\n");
        return 1;
    }
    const QString page = standin.baseUrl() + u"/client.game/1/template/small.php"_s;
    app::AppContext context;
    Result a;
    Result b;
    // Runs before any of the box's engines exists in this process.
    const Result bare = measureBare(page);
    {
        // The block's end destroys both browsers and then the owner, which was declared first, all
        // before ShutdownLibrary.
        Owner owner;
        owner.resize(640, 480);
        owner.show();
        base::CBrowserGame inProcess;
        a = measure(inProcess, owner, context, page);
        base::ICefBrowser chromium;
        b = measure(chromium, owner, context, page);
    }

    std::printf("navigate -> document complete, small page, %d rounds each\n", kRounds);
    std::printf("  in-process engine : median %7.2f ms  p90 %7.2f ms  (%d rounds)\n", a.median,
                a.p90, a.rounds);
    std::printf("  Chromium library  : median %7.2f ms  p90 %7.2f ms  (%d rounds)\n", b.median,
                b.p90, b.rounds);
    std::printf("  bare QWebEngineView: median %7.2f ms  p90 %7.2f ms  (%d rounds)\n", bare.median,
                bare.p90, bare.rounds);
    if (bare.median > 0)
        std::printf("  ratio to the bare view (median): in-process %.2f, Chromium %.2f\n",
                    a.median / bare.median, b.median / bare.median);
    // As the program does at exit: the library's views go before the profiles they use, and
    // before the application.
    base::ICefBrowser::ShutdownLibrary();
    // Runs the deferred deletions still queued, so objects released with deleteLater go before the
    // application does.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Only the two engines decide the exit code; the bare view's round count is not checked.
    return a.rounds > 0 && b.rounds > 0 ? 0 : 1;
}
