#include "pages.h"

#include <string>

namespace standin {
namespace {

// Searching resumes after the inserted text, so a replacement that contains from is not replaced
// again; "</" to "<\\/" ends instead of looping.
void replaceAll(std::string &text, std::string_view from, std::string_view to)
{
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

std::string address(int port)
{
    return "http://127.0.0.1:" + std::to_string(port);
}

// The script of the patch page: it records what the patcher hands to progressvalue1 and what
// happened to each window.external call. Records are posted one after another so they arrive
// in the order the page made them.
constexpr std::string_view kPatchScript = R"JS(
const plan = {"calls": /*CALLS*/};
let chain = Promise.resolve();
let seq = 0;
function record(kind, item) {
  item.seq = ++seq;
  const body = JSON.stringify(item);
  chain = chain.then(() => fetch('/_record/' + kind, {
    method: 'POST', headers: {'Content-Type': 'application/json'}, body: body
  })).catch(() => {});
}
function progressvalue1(x) {
  document.getElementById('progress').textContent = String(x);
  record('progress', {value: String(x), type: typeof x});
}
function pause(ms) {
  return new Promise(resolve => setTimeout(resolve, ms));
}
async function runCalls() {
  for (const call of plan.calls) {
    if (call.delayMs)
      await pause(call.delayMs);
    try {
      window.external[call.method](...(call.args || []));
      record('records', {event: 'call', method: call.method, ok: true});
    } catch (e) {
      record('records', {event: 'call', method: call.method, ok: false, error: String(e)});
    }
  }
}
window.addEventListener('load', () => {
  record('records', {event: 'load', href: location.href});
  runCalls();
});
)JS";

} // namespace

std::string substitutePlaceholders(std::string text, const Ports &ports)
{
    // Text without a brace has no placeholder and is returned unchanged.
    if (text.find('{') == std::string::npos)
        return text;
    replaceAll(text, "{base}", address(ports.main));
    replaceAll(text, "{host}", "127.0.0.1:" + std::to_string(ports.main));
    replaceAll(text, "{port}", std::to_string(ports.main));
    for (int i = 1; i <= 9; ++i) {
        const std::size_t index = static_cast<std::size_t>(i - 1);
        // Placeholders for patch hosts that were not started fall back to the main port. Example:
        // with 2 patch listeners, {patch3} becomes the main host's address.
        const int port = index < ports.patch.size() ? ports.patch[index] : ports.main;
        replaceAll(text, "{patch" + std::to_string(i) + "}", address(port));
    }
    return text;
}

std::string escapeHtml(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Both name and query are escaped, since each may come from the request.
std::string defaultPage(std::string_view name, std::string_view query)
{
    const std::string n = escapeHtml(name);
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + n
        + "</title></head>\n<body>\n<h1>" + n
        + "</h1>\n<p>Publisher stand-in page.</p>\n<pre id=\"query\">" + escapeHtml(query)
        + "</pre>\n</body></html>\n";
}

std::optional<std::string> sitePage(std::string_view name)
{
    // Only whole pages: the site's partials (*.inc) and assets are no templates.
    const std::string_view page = siteFile(std::string(name) + ".html");
    // An empty site file counts as no page.
    if (page.empty())
        return std::nullopt;
    constexpr std::string_view kOpen = "{{include ";
    constexpr std::string_view kClose = "}}";
    std::string out;
    out.reserve(page.size() * 4);
    std::size_t from = 0;
    // Each marker is replaced by the named file's text, which is not expanded again. A marker
    // without "}}" stops the expansion, and the rest is copied as it is.
    for (std::size_t at = page.find(kOpen); at != std::string_view::npos;
         at = page.find(kOpen, from)) {
        const std::size_t end = page.find(kClose, at + kOpen.size());
        if (end == std::string_view::npos)
            break;
        out.append(page.substr(from, at - from));
        out.append(siteFile(page.substr(at + kOpen.size(), end - at - kOpen.size())));
        from = end + kClose.size();
    }
    out.append(page.substr(from));
    return out;
}

// withMarker adds a hidden element with the text "htmlcheck" before the heading.
std::string patchPage(const Json &calls, bool withMarker)
{
    std::string script(kPatchScript);
    std::string callsText = dumpJson(calls);
    // Data inside a script element must not close it.
    replaceAll(callsText, "</", "<\\/");
    // The calls become the array plan.calls, which runCalls walks in order, waiting each call's
    // delayMs first.
    replaceAll(script, "/*CALLS*/", callsText);
    std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                       "<title>Patch page (stand-in)</title></head>\n<body>\n";
    if (withMarker)
        page += "<div id=\"check\" hidden>htmlcheck</div>\n";
    page += "<h1>Patch page (stand-in)</h1>\n<p>Progress: <span id=\"progress\">-</span></p>\n"
            "<script>";
    page += script;
    page += "</script>\n</body></html>\n";
    return page;
}

} // namespace standin
