#pragma once
// The page's half of `duskpane.exe --self-test`, injected after the runtime
// script. Document-created scripts run in the order they were added, but it
// does not count on that: it waits for the document (DOMContentLoaded), by
// when every such script has run, and says so when the runtime is missing.
// Then it listens for "state", tells the host it listens (the host then
// hands it the last state it pushed), calls GetState through the same bridge
// the card uses, gives the page a moment to hold keyboard focus and reports
//   {"selfTest":{"getState":bool,"stateEvent":bool,"focus":bool[,"error":text]}}
// "focus" is the page's own view (document.hasFocus()), which needs the
// foreground; the host proves keyboard focus without it.
// The marker comment lets a test runtime recognise the script.
namespace dp::wv2 {

inline constexpr char kSelfTestMarker[] = "duskpane-self-test";

inline constexpr char kSelfTestScript[] = R"JS((() => {
  'use strict';
  // duskpane-self-test
  const wv = window.chrome && window.chrome.webview;
  if (!wv || window.top !== window) return;
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const report = (r) => wv.postMessage(JSON.stringify({ selfTest: r }));
  const run = async () => {
    const r = { getState: false, stateEvent: false, focus: false };
    const bridge = window.duskpane;
    if (!bridge || typeof bridge.call !== 'function' || typeof bridge.on !== 'function') {
      r.error = 'window.duskpane is missing: the runtime script did not run before the page';
      report(r);
      return;
    }
    let sawState;
    const stateSeen = new Promise((resolve) => { sawState = resolve; });
    const off = bridge.on('state', (d) => { if (d && typeof d === 'object') sawState(true); });
    wv.postMessage(JSON.stringify({ selfTest: 'listening' }));
    try {
      const s = await Promise.race([bridge.call('GetState'), pause(10000).then(() => null)]);
      r.getState = !!s && typeof s === 'object';
    } catch (err) {
      r.error = String(err);
    }
    r.stateEvent = await Promise.race([stateSeen, pause(10000).then(() => false)]);
    off();
    for (let i = 0; i < 20 && !document.hasFocus(); i++) await pause(100);
    r.focus = document.hasFocus();
    report(r);
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', run, { once: true });
  else run();
})();
)JS";

}  // namespace dp::wv2
