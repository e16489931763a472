#pragma once
// The page's half of `duskpane.exe --self-test`, injected after the runtime
// script: it listens for "state", tells the host it listens (the host then
// hands it the last state it pushed), calls GetState through the same bridge
// the card uses, waits for the page to hold keyboard focus and reports
//   {"selfTest":{"getState":bool,"stateEvent":bool,"focus":bool}}
// The marker comment lets a test runtime recognise the script.
namespace dp::wv2 {

inline constexpr char kSelfTestMarker[] = "duskpane-self-test";

inline constexpr char kSelfTestScript[] = R"JS((() => {
  'use strict';
  // duskpane-self-test
  const wv = window.chrome && window.chrome.webview;
  if (!wv || !window.duskpane || window.top !== window) return;
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  let sawState;
  const stateSeen = new Promise((resolve) => { sawState = resolve; });
  const off = window.duskpane.on('state', (d) => { if (d && typeof d === 'object') sawState(true); });
  wv.postMessage(JSON.stringify({ selfTest: 'listening' }));
  const run = async () => {
    const r = { getState: false, stateEvent: false, focus: false };
    try {
      const s = await Promise.race([window.duskpane.call('GetState'), pause(10000).then(() => null)]);
      r.getState = !!s && typeof s === 'object';
    } catch (err) {
      r.error = String(err);
    }
    r.stateEvent = await Promise.race([stateSeen, pause(10000).then(() => false)]);
    off();
    for (let i = 0; i < 50 && !document.hasFocus(); i++) await pause(100);
    r.focus = document.hasFocus();
    wv.postMessage(JSON.stringify({ selfTest: r }));
  };
  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', run, { once: true });
  else run();
})();
)JS";

}  // namespace dp::wv2
