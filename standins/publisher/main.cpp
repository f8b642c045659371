// publisher-standin: plays every host of the publisher on 127.0.0.1 for the demo and the tests.
//
//   publisher-standin [--port N] [--bind 127.0.0.1] [--root DIR] [--patch-ports N] [--stdin-watch]
//                     [--demo] [--demo-upgrade] [--demo-language tr|en]
//
// Prints "patch-host <i> <port>" per extra listener, then "listening <port>", on stdout.

#include "demo.h"
#include "standinserver.h"

#include <httplib.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char kLoopback[] = "127.0.0.1";
// At most 9 patch listeners, matching the {patch1} to {patch9} placeholders of pages.cpp.
constexpr int kMaxPatchPorts = 9;

// Written only by the signal handler; volatile sig_atomic_t is the type a handler may set.
volatile std::sig_atomic_t g_stopSignal = 0;
// Set by the stdin-watch thread when its input ends.
std::atomic<bool> g_stdinClosed {false};

// Only raises the flag; the main loop polls it and shuts down outside the handler.
extern "C" void onStopSignal(int)
{
    g_stopSignal = 1;
}

struct Options
{
    int port = 0;
    int patchPorts = 0;
    std::string root;
    bool stdinWatch = false;
    bool demo = false;
    standin::DemoOptions demoOptions;
};

// Returns 2 so main can hand it straight back as the exit status.
int usage(const char *why)
{
    std::fprintf(stderr,
                 "publisher-standin: %s\n"
                 "usage: publisher-standin [--port N] [--bind 127.0.0.1] [--root DIR]"
                 " [--patch-ports N] [--stdin-watch]\n"
                 "       [--demo] [--demo-upgrade] [--demo-language tr|en]\n",
                 why);
    return 2;
}

// The whole text must be a base-10 number in [low, high]. "12x", "" and out-of-range values fail
// and leave *out alone.
bool parseNumber(const char *text, int low, int high, int *out)
{
    char *end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > high)
        return false;
    *out = static_cast<int>(value);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that takes a value but is the last argument falls through to "unknown
        // argument".
        const bool hasValue = i + 1 < argc;
        if (arg == "--stdin-watch") {
            // Ends the stand-in when its parent (a test) goes away and closes the pipe.
            options.stdinWatch = true;
        } else if (arg == "--port" && hasValue) {
            if (!parseNumber(argv[++i], 0, 65535, &options.port))
                return usage("bad --port");
        } else if (arg == "--patch-ports" && hasValue) {
            if (!parseNumber(argv[++i], 0, kMaxPatchPorts, &options.patchPorts))
                return usage("bad --patch-ports (0 to 9)");
        } else if (arg == "--bind" && hasValue) {
            if (std::string(argv[++i]) != kLoopback)
                return usage("only 127.0.0.1 can be bound");
        } else if (arg == "--demo") {
            options.demo = true;
        } else if (arg == "--demo-upgrade") {
            options.demo = true;
            options.demoOptions.upgrade = true;
        } else if (arg == "--demo-language" && hasValue) {
            options.demoOptions.language = argv[++i];
            if (options.demoOptions.language != "tr" && options.demoOptions.language != "en")
                return usage("--demo-language is tr or en");
        } else if (arg == "--root" && hasValue) {
            options.root = argv[++i];
        } else {
            return usage(("unknown argument " + arg).c_str());
        }
    }

    std::signal(SIGTERM, onStopSignal);
    std::signal(SIGINT, onStopSignal);
    // Ignoring SIGPIPE makes writes to a client that went away fail with an error instead of
    // ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    standin::StandinServer standin(options.root);
    if (options.demo)
        standin.setStartScenario(standin::demoScenario(options.demoOptions));
    std::vector<std::unique_ptr<httplib::Server>> servers;
    standin::Ports ports;
    // Listener 0 is the main host; 1 to patchPorts are patch hosts. Each gets its own server,
    // attached with its index.
    for (int listener = 0; listener <= options.patchPorts; ++listener) {
        auto server = std::make_unique<httplib::Server>();
        standin.attach(*server, listener);
        int port = -1;
        // Only the main listener can take a fixed port; every other listener, and the main one
        // without --port, takes any free port.
        if (listener == 0 && options.port != 0)
            port = server->bind_to_port(kLoopback, options.port) ? options.port : -1;
        else
            port = server->bind_to_any_port(kLoopback);
        // Both outcomes map failure to a port of 0 or less.
        if (port <= 0) {
            std::fprintf(stderr, "publisher-standin: cannot listen on 127.0.0.1:%d\n",
                         listener == 0 ? options.port : 0);
            return 1;
        }
        if (listener == 0)
            ports.main = port;
        else
            ports.patch.push_back(port);
        servers.push_back(std::move(server));
    }
    // Given before any listener serves, so pages and placeholders see every port from the first
    // request.
    standin.setPorts(ports);

    std::vector<std::thread> threads;
    // Each thread keeps a reference into servers, which is not resized after this, so the
    // references stay valid.
    for (auto &server : servers)
        threads.emplace_back([&server] { server->listen_after_bind(); });

    // Printed only after every listener is bound, so a test reading stdout can connect at once.
    for (std::size_t i = 0; i < ports.patch.size(); ++i)
        std::printf("patch-host %zu %d\n", i + 1, ports.patch[i]);
    std::printf("listening %d\n", ports.main);
    std::fflush(stdout);

    if (options.stdinWatch) {
        // Detached because getchar blocks until input ends, so the thread could not be joined.
        std::thread([] {
            while (std::getchar() != EOF) { }
            g_stdinClosed = true;
        }).detach();
    }
    // Polls every 50 ms; the signal handler and the stdin thread only set flags.
    while (!g_stopSignal && !g_stdinClosed)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));

    standin.stop();
    for (auto &server : servers)
        server->stop();
    for (auto &thread : threads)
        thread.join();
    return 0;
}
