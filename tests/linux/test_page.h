/*
 * Serves two in-memory assets, a page and its module script, looked up by path through testAsset.
 * The page only loads /assets/test.js; the script first calls the bound "Ready" with its address
 * and whether the context is secure, then waits for "go" events whose "what" names one of its
 * actions, each of which reports its outcome through "Report". Values sent as "tick" events pile
 * up until the value "end" arrives, and then the whole list is reported at once.
 */
#pragma once
// A small page served by the shell in the tests instead of the card: a module
// script (as the card's build makes it) that answers the test's "go" events
// and reports back through the bound method "Report".
#include <array>
#include <string_view>

#include "base/assets.h"

namespace dptest {

// The #grip box is fixed at the top-left corner, 120 by 80 pixels, and is the only element that
// carries the --duskpane-drag property; the paragraph's top margin keeps it clear of the box.
inline constexpr char kTestHtml[] = R"(<!doctype html>
<html><head><meta charset="utf-8"><script type="module" crossorigin src="/assets/test.js"></script>
<style>html,body{margin:0;height:100%;background:#1b1d1a;color:#ddd}
#grip{position:fixed;left:0;top:0;width:120px;height:80px;--duskpane-drag:drag;background:#333}</style>
</head><body><div id="grip"></div><p style="margin-top:100px">test page</p></body></html>
)";

// Echo receives every entry of values spread as separate arguments, and "same" compares the JSON
// text of what comes back with the JSON text of what was sent. Fail and Throw are expected to
// reject, and only their messages are reported. The slow action fires Slow without awaiting it, so
// it reports nothing at all. Any "what" not present in actions throws inside the handler.
inline constexpr char kTestJs[] = R"JS(
const dp = window.duskpane;
const report = (name, value) => dp.call('Report', name, value);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const ticks = [];
dp.on('tick', (v) => { if (v === 'end') report('ticks', ticks); else ticks.push(v); });
const values = [1, -2.5, 'é "q" </script> ${x} \u2028 \\', { a: [1, 2] }, null, true, "');throw 1;//"];
const actions = {
  async echo() {
    const back = await dp.call('Echo', ...values);
    let fail = null, thrown = null;
    try { await dp.call('Fail'); } catch (e) { fail = e.message; }
    try { await dp.call('Throw'); } catch (e) { thrown = e.message; }
    report('echo', { back, same: JSON.stringify(back) === JSON.stringify(values), fail, thrown });
  },
  async fetches() {
    const get = async (url, init) => { try { return (await fetch(url, init)).status; } catch (e) { return String(e); } };
    report('fetches', { missing: await get('/assets/none.js'), post: await get('/assets/test.js', { method: 'POST' }),
                        ok: await get('/assets/test.js') });
  },
  async worklet() {
    let result;
    try {
      const ctx = new AudioContext();
      await ctx.audioWorklet.addModule('data:text/javascript,registerProcessor("p",class extends AudioWorkletProcessor{process(){return true}})');
      new AudioWorkletNode(ctx, 'p');
      result = 'ok';
    } catch (e) { result = String(e); }
    report('worklet', result);
  },
  async leave(to) { location.href = to; await sleep(500); report('still', location.href); },
  async open() {
    let w = null;
    try { w = window.open('duskpane://app/index.html', '_blank'); } catch (e) { w = null; }
    report('open', w === null || w === undefined);
  },
  async slow() { dp.call('Slow'); },
};
dp.on('go', (a) => { actions[a.what](a.arg); });
document.addEventListener('keydown', (e) => report('key', e.key));
dp.call('Ready', { href: location.href, secure: window.isSecureContext });
)JS";

// Returns a pointer into a function-local static table, so the pointer stays valid for the whole
// run; it returns nullptr when nothing matches, for example '/assets/none.js'.
inline const dp::Asset* testAsset(std::string_view path) {
  static const std::array<dp::Asset, 2> files{{
      {"/index.html", "text/html; charset=utf-8", kTestHtml},
      {"/assets/test.js", "text/javascript; charset=utf-8", kTestJs},
  }};
  // An empty path and "/" both serve "/index.html"; every other path must match exactly, so
  // "/index.html?x" finds nothing.
  if (path.empty() || path == "/") path = "/index.html";
  for (const auto& a : files)
    if (a.path == path) return &a;
  return nullptr;
}

}  // namespace dptest
