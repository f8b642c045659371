#pragma once

// A patch page for tests that drive the patcher's bridge step by step. It passes the page check,
// records what the patcher hands to progressvalue1 ("progress") and every press the page gets
// ("pointer": the client position), and once the window is shown records "shown" (the page's
// viewport) and runs the steps: script statements in an async function, where
// "await signal(n);" waits for the test's n-th signal (PublisherStandin::record("go")).

#include <QString>

namespace testing_support {

// What every test patch page has: record(kind, item), which posts item to the stand-in before
// it returns (so nothing is lost when the program ends right after); progressvalue1, which
// records each value ("progress"); and whenShown(f), which runs f once the patcher shows its
// window (it does so once the page passed its check, and only then takes the page's calls).
inline QString patchPageHelpers()
{
    return QStringLiteral(R"(function record(kind, item) {
  var r = new XMLHttpRequest();
  r.open('POST', '/_record/' + kind, false);
  r.setRequestHeader('Content-Type', 'application/json');
  r.send(JSON.stringify(item || {}));
}
function progressvalue1(x) { record('progress', {value: String(x)}); }
function whenShown(f) {
  if (document.visibilityState === 'visible') { f(); return; }
  document.addEventListener('visibilitychange', function shown() {
    if (document.visibilityState !== 'visible') return;
    document.removeEventListener('visibilitychange', shown);
    f();
  });
}
)");
}

inline QString scriptedPatchPage(const QString &steps)
{
    static const char page[] = R"(<!DOCTYPE html>
<html><head><meta charset="utf-8">
<style>html, body { margin: 0; width: 100%; height: 100%; overflow: hidden; background: #3a7d5c; }</style>
</head><body><div hidden>htmlcheck</div>
<script>
HELPERS
document.addEventListener('mousedown', function (e) {
  record('pointer', {x: e.clientX, y: e.clientY});
});
function signal(n) {
  return new Promise(function (resolve) {
    (function poll() {
      var r = new XMLHttpRequest();
      r.open('GET', '/_control/received?kind=go', false);
      r.send();
      if (JSON.parse(r.responseText).length >= n) resolve(); else setTimeout(poll, 50);
    })();
  });
}
window.addEventListener('load', function () {
  whenShown(async function () {
    record('shown', {width: window.innerWidth, height: window.innerHeight});
    STEPS
  });
});
</script></body></html>
)";
    return QString::fromUtf8(page)
        .replace(QStringLiteral("HELPERS"), patchPageHelpers())
        .replace(QStringLiteral("STEPS"), steps);
}

} // namespace testing_support
