#include "standinserver.h"

#include "archivehost.h"
#include "routefaults.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <vector>

namespace standin {
namespace {

// Each stalled or trickling answer holds a worker for its whole length.
constexpr std::size_t kWorkerThreads = 32;
// Larger bodies are refused; what is kept of a body is capped lower still.
constexpr std::size_t kMaxPayload = 4 * 1024 * 1024;
constexpr std::size_t kMaxStoredBody = 1024 * 1024;
// Files larger than this are not read into memory by readFile.
constexpr std::uintmax_t kMaxStaticFile = 512 * 1024 * 1024;

constexpr char kJsonType[] = "application/json; charset=utf-8";
constexpr char kTextType[] = "text/plain; charset=utf-8";
constexpr char kHtmlType[] = "text/html; charset=utf-8";
// Names the fault an answer carries, for the request log and the test that reads it.
constexpr char kFaultHeader[] = "X-Standin-Fault";

// The box reads "no update" from "flag": false.
const Json &noUpdate()
{
    // Built once and shared; callers copy it when they need to change it.
    static const Json answer
        = {{"url", ""},     {"file", ""},      {"type", ""},       {"md5", ""},
           {"flag", false}, {"update", false}, {"newversion", ""}, {"changelog", ""}};
    return answer;
}

// Any "rc" other than "0" means no notice.
const Json &noNotice()
{
    static const Json answer = {{"rc", "1"}, {"msg", "no notice"}};
    return answer;
}

// Wall-clock milliseconds since the Unix epoch, used as each stored item's receivedAt.
std::int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string queryOf(const std::string &target)
{
    // Everything after the first '?', raw and undecoded; empty when there is no query.
    const std::size_t mark = target.find('?');
    return mark == std::string::npos ? std::string() : target.substr(mark + 1);
}

Json paramsOf(const httplib::Request &req)
{
    Json params = Json::object();
    for (const auto &[key, value] : req.params) {
        // Only the first value of a repeated key is kept, e.g. ?a=1&a=2 stores a as "1".
        if (!params.contains(key))
            params[key] = value;
    }
    return params;
}

// A body as stored: at most kMaxStoredBody bytes, with the cut marked.
void putBody(Json &item, const std::string &body)
{
    // substr keeps a shorter body whole; only bodies over 1 MiB gain truncated and their full
    // bodySize.
    item["body"] = body.substr(0, kMaxStoredBody);
    if (body.size() > kMaxStoredBody) {
        item["truncated"] = true;
        item["bodySize"] = body.size();
    }
}

// One path segment from outside: never empty, ".", ".." or anything that could leave a folder.
bool isSafeSegment(const std::string &segment)
{
    // Only a lone dot or two dots are refused as special names; names such as ".hidden" or "..a"
    // pass, since the character set already excludes slashes, backslashes and colons.
    if (segment.empty() || segment == "." || segment == ".." || segment.size() > 200)
        return false;
    return std::all_of(segment.begin(), segment.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '.' || c == '_' || c == '-';
    });
}

// relative ("a/b/c.js") under folder, or nothing when any segment is unsafe.
std::optional<std::filesystem::path> underFolder(const std::filesystem::path &folder,
                                                 const std::string &relative)
{
    // An empty folder, e.g. no root given, yields nothing rather than a path relative to the
    // working directory.
    if (folder.empty())
        return std::nullopt;
    std::filesystem::path path = folder;
    std::stringstream parts(relative);
    std::string segment;
    bool any = false;
    while (std::getline(parts, segment, '/')) {
        if (!isSafeSegment(segment))
            return std::nullopt;
        path /= segment;
        any = true;
    }
    // Refuses an empty relative and a trailing slash, which getline would silently drop; a leading
    // slash or "a//b" already failed on its empty segment.
    if (!any || relative.back() == '/')
        return std::nullopt;
    return path;
}

std::optional<std::string> readFile(const std::filesystem::path &path)
{
    std::error_code ec;
    // If either filesystem call fails, the path is refused rather than read.
    if (!std::filesystem::is_regular_file(path, ec)
        || std::filesystem::file_size(path, ec) > kMaxStaticFile || ec)
        return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string contentTypeFor(const std::filesystem::path &path)
{
    // Matched case-sensitively, so ".HTML" is served as octet-stream.
    const std::string ext = path.extension().string();
    if (ext == ".html" || ext == ".htm")
        return kHtmlType;
    if (ext == ".js")
        return "text/javascript; charset=utf-8";
    if (ext == ".css")
        return "text/css; charset=utf-8";
    if (ext == ".json")
        return kJsonType;
    if (ext == ".txt")
        return kTextType;
    if (ext == ".png")
        return "image/png";
    if (ext == ".jpg" || ext == ".jpeg")
        return "image/jpeg";
    return "application/octet-stream";
}

// Which patch host a request on the main port plays: "patch2.localhost" plays host 2 (curl
// resolves *.localhost to 127.0.0.1). Anything else plays host 1.
int hostIndexFromHeader(const std::string &host)
{
    // Takes the first label before a dot or colon: "patch2.localhost:8080" gives host 2, while
    // "patch12.localhost" and "localhost" give host 1.
    const std::size_t end = host.find_first_of(".:");
    const std::string label = host.substr(0, end);
    if (label.size() == 6 && label.compare(0, 5, "patch") == 0 && label[5] >= '1'
        && label[5] <= '9')
        return label[5] - '0';
    return 1;
}

// A scenario is refused when a part the stand-in interprets is malformed, so a test learns of
// its typo at load time rather than from a confusing answer later.
bool validateScenario(const Json &scenario, std::string *error)
{
    if (!scenario.is_object()) {
        *error = "the scenario must be a JSON object";
        return false;
    }
    // Each of these keys, when present, must be an object before its entries are read below.
    for (const char *key : {"notices", "pages", "patch", "downloads", "faults"}) {
        if (scenario.contains(key) && !scenario[key].is_object()) {
            *error = std::string(key) + " must be an object";
            return false;
        }
    }
    if (scenario.contains("pages")) {
        for (const auto &[name, body] : scenario["pages"].items()) {
            if (!body.is_string()) {
                *error = "pages." + name + " must be a string";
                return false;
            }
        }
    }
    if (scenario.contains("downloads")) {
        for (const auto &[name, body] : scenario["downloads"].items()) {
            if (!body.is_string()) {
                *error = "downloads." + name + " must be a string";
                return false;
            }
        }
    }
    if (scenario.contains("faults") && !validateFaults(scenario["faults"], error))
        return false;
    if (!scenario.contains("patch"))
        return true;
    const Json &patch = scenario["patch"];
    if (patch.contains("hosts")) {
        if (!patch["hosts"].is_object()) {
            *error = "patch.hosts must be an object";
            return false;
        }
        for (const auto &[key, host] : patch["hosts"].items()) {
            if (key.size() != 1 || key[0] < '1' || key[0] > '9') {
                *error = "patch.hosts keys are \"1\" ... \"9\"";
                return false;
            }
            // Each listed host's plan is built through hostPlan now, so a bad plan fails the load
            // rather than a later download.
            if (!hostPlan(patch, key[0] - '0', error))
                return false;
        }
    } else if (!hostPlan(patch, 1, error)) {
        return false;
    }
    if (patch.contains("calls")) {
        if (!patch["calls"].is_array()) {
            *error = "patch.calls must be an array";
            return false;
        }
        for (const Json &call : patch["calls"]) {
            // args, when present, must be an array; delayMs is not checked here.
            if (!call.is_object() || !call.contains("method") || !call["method"].is_string()
                || (call.contains("args") && !call["args"].is_array())) {
                *error = "each of patch.calls is {\"method\": text, \"args\": [...]}";
                return false;
            }
        }
    }
    return true;
}

} // namespace

// An empty root leaves /static/ answering 404 and gives archives no default folder.
StandinServer::StandinServer(std::filesystem::path root)
    : m_root(std::move(root))
{
}

void StandinServer::setPorts(Ports ports)
{
    // m_ports is read without the lock by fill and /_control/ports, so ports are set before
    // requests arrive.
    m_ports = std::move(ports);
}

void StandinServer::setStartScenario(Json scenario)
{
    std::lock_guard lock(m_mutex);
    // The start scenario becomes both the current one and what /_control/reset goes back to.
    m_startScenario = std::move(scenario);
    m_scenario = m_startScenario;
    ++m_generation;
}

void StandinServer::stop()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock before notifying, so a waiter cannot check the flag and then miss the
        // wake-up.
        m_stopping = true;
    }
    m_wake.notify_all();
}

Json StandinServer::scenario() const
{
    std::lock_guard lock(m_mutex);
    return m_scenario;
}

std::uint64_t StandinServer::generation() const
{
    std::lock_guard lock(m_mutex);
    return m_generation;
}

// True when the full time passed, false when stop or a newer generation cut it; a wait whose
// generation is already stale returns false at once.
bool StandinServer::waitFor(std::chrono::milliseconds ms, std::uint64_t generation)
{
    std::unique_lock lock(m_mutex);
    const bool cut
        = m_wake.wait_for(lock, ms, [&] { return m_stopping || m_generation != generation; });
    return !cut;
}

// seq and receivedAt come first and the item's own keys after; an item key named seq or receivedAt
// replaces the stamp's value.
Json StandinServer::stamped(Json item)
{
    Json out = {{"seq", ++m_seq}, {"receivedAt", nowMs()}};
    for (auto &[key, value] : item.items())
        out[key] = std::move(value);
    return out;
}

std::string StandinServer::fill(const std::string &text) const
{
    return substitutePlaceholders(text, m_ports);
}

// listener is 0 for the main port and i for patch host i; it reaches the logger and the archive
// and report handlers.
void StandinServer::attach(httplib::Server &server, int listener)
{
    // httplib owns the queue it is given.
    server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    server.set_payload_max_length(kMaxPayload);
    // A reply goes out in several writes; without this the second waits for the client's
    // delayed acknowledgement (about 40 ms) on every request of a kept-alive connection.
    server.set_tcp_nodelay(true);
    server.set_logger([this, listener](const httplib::Request &req, const httplib::Response &res) {
        logRequest(listener, req, res);
    });
    server.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        // Only a bare error status gets a text body; a body or provider a handler or fault already
        // set is kept.
        if (res.body.empty() && !res.content_provider_)
            res.set_content("status " + std::to_string(res.status) + "\n", kTextType);
    });

    using Req = const httplib::Request &;
    using Res = httplib::Response &;

    // Test control.
    server.Get("/_control/health", [](Req, Res res) { res.set_content("ok", kTextType); });
    server.Get("/_control/scenario",
               [this](Req, Res res) { res.set_content(dumpJson(scenario()), kJsonType); });
    server.Post("/_control/scenario", [this](Req req, Res res) { handleScenario(req, res); });
    server.Get("/_control/received", [this](Req req, Res res) {
        // An absent kind parameter asks for the empty kind, which nothing records under, so the
        // answer is [].
        res.set_content(dumpJson(m_received.list(req.get_param_value("kind"))), kJsonType);
    });
    // The store is cleared before the scenario goes back, and the generation bump with notify_all
    // ends delays and stalls begun under the old one.
    server.Post("/_control/reset", [this](Req, Res res) {
        m_received.clear();
        {
            std::lock_guard lock(m_mutex);
            m_scenario = m_startScenario;
            ++m_generation;
        }
        m_wake.notify_all();
        res.set_content(R"({"ok":true})", kJsonType);
    });
    server.Get("/_control/ports", [this](Req, Res res) {
        // dropped tells a test the store overflowed and its lists are incomplete.
        const Json answer = {{"port", m_ports.main},
                             {"patchPorts", m_ports.patch},
                             {"dropped", m_received.dropped()}};
        res.set_content(dumpJson(answer), kJsonType);
    });
    // Kinds are 1 to 40 letters, digits, underscores or dashes, so a page may record under any
    // such name, built-in kinds such as "statistics" included.
    server.Post(R"(/_record/([A-Za-z0-9_-]{1,40}))",
                [this](Req req, Res res) { handleRecord(req, res); });

    // The publisher's services, each answer turned faulty where the scenario asks for it.
    auto faulty = [this](httplib::Server::Handler handler) {
        // The fault runs after the handler so it can wrap or replace the body and status the
        // handler produced.
        return [this, handler = std::move(handler)](Req req, Res res) {
            handler(req, res);
            applyFault(req, res);
        };
    };
    server.Post("/mdata.php", faulty([this](Req req, Res res) { handleStatistics(req, res); }));
    server.Get("/gamebox/time.php", faulty([this](Req, Res res) { handleTime(res); }));
    server.Get("/api/player.php", faulty([this](Req req, Res res) { handlePlayer(req, res); }));
    server.Get("/gameboxnav/index.php/upgrade",
               faulty([this](Req, Res res) { handleUpgrade(res); }));
    // The captured template name picks the page; both template routes share handlePage.
    server.Get(R"(/client\.game/[^/]+/template/([A-Za-z0-9_-]+)\.php)",
               faulty([this](Req req, Res res) { handlePage(req.matches[1].str(), req, res); }));
    server.Get(R"(/gamebox/update/([A-Za-z0-9_-]+)\.php)",
               faulty([this](Req req, Res res) { handlePage(req.matches[1].str(), req, res); }));
    // The suggestions page of the web host.
    server.Get("/gamebox/suggest.php",
               faulty([this](Req req, Res res) { handlePage("suggest", req, res); }));
    server.Get("/interface/qtz/patcher_qtz.aspx",
               faulty([this](Req req, Res res) { handlePatchPage(req, res); }));
    server.Get(R"(/logintools/([^/]+)/([^/]+))",
               faulty([this, listener](Req req, Res res) { handleArchive(listener, req, res); }));
    // Any path ending in userloadexe.aspx, whatever comes before it, is recorded as a report.
    server.Get(R"((.*)userloadexe\.aspx)",
               faulty([this, listener](Req req, Res res) { handleReport(listener, req, res); }));
    server.Get(R"(/static/(.+))", faulty([this](Req req, Res res) { handleStatic(req, res); }));
    server.Get(R"(/download/([A-Za-z0-9._-]{1,80}))",
               faulty([this](Req req, Res res) { handleDownload(req.matches[1].str(), res); }));
    // Anything else is a 404, which a fault may replace too (a tab's favicon, say).
    server.Get(".*", faulty([](Req, Res res) { res.status = 404; }));
}

void StandinServer::applyFault(const httplib::Request &req, httplib::Response &res)
{
    // Faults are read from a fresh scenario copy per request, so a new scenario applies from the
    // next answer on.
    const std::optional<RouteFault> fault
        = routeFaultFor(scenario().value("faults", Json::object()), req.path);
    if (!fault)
        return;
    // Captured now so the stall's waiter ends once the scenario changes or the server stops.
    const std::uint64_t gen = generation();
    applyRouteFault(
        *fault, [this, gen](std::chrono::milliseconds ms) { return waitFor(ms, gen); }, res);
    res.set_header(kFaultHeader, routeFaultName(fault->kind));
}

void StandinServer::handleScenario(const httplib::Request &req, httplib::Response &res)
{
    // Parsing without exceptions gives a discarded value on bad JSON, which keeps the preset error
    // text; otherwise validateScenario writes its own.
    const Json parsed = Json::parse(req.body, nullptr, false);
    std::string error = "the body is not JSON";
    if (parsed.is_discarded() || !validateScenario(parsed, &error)) {
        res.status = 400;
        res.set_content(dumpJson(Json {{"ok", false}, {"error", error}}), kJsonType);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_scenario = parsed;
        ++m_generation;
    }
    m_wake.notify_all();
    res.set_content(R"({"ok":true})", kJsonType);
}

void StandinServer::handleStatistics(const httplib::Request &req, httplib::Response &res)
{
    // The request line and headers are kept beside the body so a test can check how the client
    // sent the event.
    Json item = {{"method", req.method},
                 {"target", req.target},
                 {"httpVersion", req.version},
                 {"contentType", req.get_header_value("Content-Type")},
                 {"userAgent", req.get_header_value("User-Agent")}};
    putBody(item, req.body);
    // The parsed event, when the body is JSON, spares every test its own parsing.
    if (Json event = Json::parse(req.body, nullptr, false); !event.is_discarded())
        item["json"] = std::move(event);
    m_received.add("statistics", stamped(std::move(item)));
    res.set_content("ok", kTextType);
}

void StandinServer::handleTime(httplib::Response &res)
{
    const Json current = scenario();
    // A string timeBody replaces the whole answer with placeholders filled; a timeBody of any
    // other type is ignored.
    if (current.contains("timeBody") && current["timeBody"].is_string()) {
        res.set_content(fill(current["timeBody"].get<std::string>()), kTextType);
        return;
    }
    // time may be a string or a number, e.g. 12345 becomes "12345" through textOf; absent or empty
    // falls back to the current Unix seconds.
    std::string time = textOf(current, "time");
    if (time.empty()) {
        time = std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count());
    }
    // time is always sent as a JSON string.
    res.set_content(dumpJson(Json {{"time", time}}), kJsonType);
}

void StandinServer::handlePlayer(const httplib::Request &req, httplib::Response &res)
{
    // An exact uid entry wins over "*", and with neither noNotice is sent; a missing uid parameter
    // looks up the empty key.
    const Json notices = scenario().value("notices", Json::object());
    const std::string uid = req.get_param_value("uid");
    Json answer = noNotice();
    if (notices.contains(uid))
        answer = notices[uid];
    else if (notices.contains("*"))
        answer = notices["*"];
    // A text is served as it is, so a test can wrap the record in other text.
    if (answer.is_string())
        res.set_content(fill(answer.get<std::string>()), kTextType);
    else
        res.set_content(fill(dumpJson(answer)), kJsonType);
}

void StandinServer::handleUpgrade(httplib::Response &res)
{
    // upgrade replaces the whole no-update answer; a string is sent as text, anything else as
    // JSON.
    const Json answer = scenario().value("upgrade", noUpdate());
    if (answer.is_string())
        res.set_content(fill(answer.get<std::string>()), kTextType);
    else
        res.set_content(fill(dumpJson(answer)), kJsonType);
}

void StandinServer::handlePage(const std::string &name, const httplib::Request &req,
                               httplib::Response &res)
{
    // Sources in order: the scenario's page, <root>/pages/<name>.html, the compiled-in site page,
    // then the built-in page naming the template and query; only the first two are
    // placeholder-filled.
    const Json pages = scenario().value("pages", Json::object());
    if (pages.contains(name) && pages[name].is_string()) {
        res.set_content(fill(pages[name].get<std::string>()), kHtmlType);
        return;
    }
    // With an empty root this looks in a pages folder relative to the working directory.
    if (const auto path = underFolder(m_root / "pages", name + ".html")) {
        if (const auto body = readFile(*path)) {
            res.set_content(fill(*body), kHtmlType);
            return;
        }
    }
    if (const auto page = sitePage(name)) {
        res.set_content(*page, kHtmlType);
        return;
    }
    res.set_content(defaultPage(name, queryOf(req.target)), kHtmlType);
}

void StandinServer::handlePatchPage(const httplib::Request &req, httplib::Response &res)
{
    // Every request for the patch page is recorded first, even when a scenario page replaces it.
    m_received.add("patchpage", stamped({{"target", req.target}, {"params", paramsOf(req)}}));
    const Json current = scenario();
    const Json pages = current.value("pages", Json::object());
    if (pages.contains("patcher_qtz") && pages["patcher_qtz"].is_string()) {
        res.set_content(fill(pages["patcher_qtz"].get<std::string>()), kHtmlType);
        return;
    }
    const Json patch = current.value("patch", Json::object());
    Json calls = patch.value("calls", Json::array());
    // startGame appends a StartGame call after any listed calls, with startDelayMs as its delay
    // when that is a whole number.
    if (patch.contains("startGame")) {
        Json start = {{"method", "StartGame"}, {"args", Json::array({textOf(patch, "startGame")})}};
        if (const auto delay = integerOf(patch, "startDelayMs"))
            start["delayMs"] = *delay;
        calls.push_back(std::move(start));
    }
    // Only an explicit htmlcheck of false drops the marker; absent, true or any other value keeps
    // it.
    const bool withMarker = !patch.contains("htmlcheck") || patch["htmlcheck"] != false;
    // Placeholders are plain text without quotes, so filling the whole page is safe.
    res.set_content(fill(patchPage(calls, withMarker)), kHtmlType);
}

void StandinServer::handleArchive(int listener, const httplib::Request &req, httplib::Response &res)
{
    // A patch port names its host by listener number; on the main port the Host header picks it,
    // e.g. patch3.localhost plays host 3.
    const int hostIndex
        = listener > 0 ? listener : hostIndexFromHeader(req.get_header_value("Host"));
    const std::string version = req.matches[1].str();
    const std::string asked = req.matches[2].str();
    const Json current = scenario();
    const std::uint64_t gen = generation();
    const Json patch = current.value("patch", Json::object());

    std::string error;
    const std::optional<HostPlan> plan = hostPlan(patch, hostIndex, &error);
    // A plan's file overrides the requested name, so a plan can serve one archive for any name
    // asked.
    const std::string file = plan && !plan->file.empty() ? plan->file : asked;
    const RangeRequest range {req.get_header_value("Range"), req.get_header_value("If-Range")};
    // The archive host answers ranges itself (a plan may ignore them), so the HTTP library must
    // not cut the body a second time.
    const_cast<httplib::Request &>(req).ranges.clear();
    Json item = {{"target", req.target},
                 {"path", req.path},
                 {"version", version},
                 {"file", file},
                 {"dt", req.get_param_value("dt")},
                 {"params", paramsOf(req)},
                 {"hostIndex", hostIndex},
                 {"listener", listener},
                 {"host", req.get_header_value("Host")},
                 {"mode", plan ? modeName(plan->mode) : "invalid"},
                 {"range", range.range},
                 {"ifRange", range.ifRange}};
    // Recorded before the plan is checked, so an invalid plan still leaves a "patch" item with
    // mode "invalid".
    m_received.add("patch", stamped(std::move(item)));
    if (!plan) {
        res.status = 500;
        res.set_content(error + "\n", kTextType);
        return;
    }
    // A delay cut by a scenario change or stop answers 503 without a body, which the error handler
    // fills as "status 503".
    if (plan->delayMs > 0 && !waitFor(std::chrono::milliseconds(plan->delayMs), gen)) {
        res.status = 503;
        return;
    }
    if (plan->mode == FaultMode::Status) {
        res.status = plan->status;
        return;
    }
    // The patch's "archives" folder, when given, takes precedence over <root>/archives.
    std::filesystem::path folder;
    if (const std::string archives = textOf(patch, "archives"); !archives.empty())
        folder = archives;
    else if (!m_root.empty())
        folder = m_root / "archives";
    // version and file must each be one segment, so file cannot carry a slash even though
    // underFolder would split one.
    const auto path = isSafeSegment(version) && isSafeSegment(file)
        ? underFolder(folder / version, file)
        : std::nullopt;
    const Waiter wait = [this, gen](std::chrono::milliseconds ms) { return waitFor(ms, gen); };
    // serveArchive returning false is treated like a missing path: a 404.
    if (!path || !serveArchive(*path, *plan, wait, range, res)) {
        res.status = 404;
        res.set_content("no such archive\n", kTextType);
    }
}

void StandinServer::handleReport(int listener, const httplib::Request &req, httplib::Response &res)
{
    Json item = {{"target", req.target}, {"path", req.path}, {"listener", listener}};
    // These parameters are always present in the item, empty when the request lacks them.
    for (const char *key : {"uid", "str", "times", "exef", "v"})
        item[key] = req.get_param_value(key);
    item["params"] = paramsOf(req);
    m_received.add("reports", stamped(std::move(item)));
    res.set_content("ok", kTextType);
}

void StandinServer::handleStatic(const httplib::Request &req, httplib::Response &res)
{
    // The captured rest of the path goes through underFolder, so an unsafe segment or an empty
    // root is a 404.
    const auto path = underFolder(m_root, req.matches[1].str());
    const auto body = path ? readFile(*path) : std::nullopt;
    if (!body) {
        res.status = 404;
        return;
    }
    res.set_content(*body, contentTypeFor(*path));
}

void StandinServer::handleDownload(const std::string &name, httplib::Response &res)
{
    const Json downloads = scenario().value("downloads", Json::object());
    if (!downloads.contains(name)) {
        res.status = 404;
        return;
    }
    // Served byte for byte, without placeholder filling.
    res.set_content(downloads[name].get<std::string>(), "application/octet-stream");
}

void StandinServer::handleRecord(const httplib::Request &req, httplib::Response &res)
{
    // A JSON object body is stored as its members; any other body, a JSON array or number
    // included, is kept as text under "body".
    Json item = Json::parse(req.body, nullptr, false);
    if (item.is_discarded() || !item.is_object()) {
        item = Json::object();
        putBody(item, req.body);
    }
    // Stamped like everything received, so a benchmark can time a page's own signal.
    m_received.add(req.matches[1].str(), stamped(std::move(item)));
    res.set_content(R"({"ok":true})", kJsonType);
}

void StandinServer::logRequest(int listener, const httplib::Request &req,
                               const httplib::Response &res)
{
    // Zero or more means a fault's provider counted what it sent; -1 means none did, so res.body's
    // size is logged. It is set back to -1 for the next request.
    std::int64_t &provided = providerBytes();
    const std::int64_t bytes
        = provided >= 0 ? provided : static_cast<std::int64_t>(res.body.size());
    provided = -1;
    // Listener 0 logs as "main" and patch listener i as "patch" plus i.
    const std::string where = listener == 0 ? "main" : "patch" + std::to_string(listener);
    // Tests poll what was received many times a second; those lines would bury the rest.
    const std::string fault = res.get_header_value(kFaultHeader);
    if (req.path != "/_control/received")
        std::fprintf(stderr, "standin %s %s %s %d %lld%s%s\n", where.c_str(), req.method.c_str(),
                     req.target.c_str(), res.status, static_cast<long long>(bytes),
                     fault.empty() ? "" : " fault ", fault.c_str());

    // Control and record traffic stays out of "requests", so a test's own polling and a page's
    // signals do not show as client requests.
    if (req.path.rfind("/_control/", 0) == 0 || req.path.rfind("/_record/", 0) == 0)
        return;
    m_received.add("requests",
                   stamped({{"method", req.method},
                            {"target", req.target},
                            {"path", req.path},
                            {"status", res.status},
                            {"bytes", bytes},
                            {"listener", listener},
                            {"host", req.get_header_value("Host")},
                            {"userAgent", req.get_header_value("User-Agent")},
                            {"fault", fault}}));
}

} // namespace standin
