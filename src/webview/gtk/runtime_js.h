#pragma once
// The page's one way to native code under WebKitGTK, injected before any of
// the page's own scripts: window.duskpane.call(method, ...args) → Promise and
// window.duskpane.on(event, fn) → unsubscribe, as in the Windows program.
// Page → host goes through the "duskpane" script message handler as JSON
// text. Host → page is one fixed function body (kDeliverBody) run with the
// message as its argument `m`: the text is parsed as JSON here and never
// becomes script. A primary-button press on an element whose --duskpane-drag
// computes to "drag" asks the host to start moving the window.
namespace dp::gtkhost {

inline constexpr char kMessageHandler[] = "duskpane";

// Run by the host with one string argument `m`.
inline constexpr char kDeliverBody[] = "window.__duskpaneDeliver(m);";

inline constexpr char kRuntimeScript[] = R"JS((() => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const port = handlers && handlers.duskpane;
  if (!port || window.duskpane) return;
  const send = (m) => port.postMessage(JSON.stringify(m));
  let nextId = 1;
  const pending = new Map();
  const listeners = new Map();
  const deliver = (text) => {
    let m;
    try { m = JSON.parse(String(text)); } catch (err) { return; }
    if (!m || typeof m !== 'object') return;
    if (typeof m.id === 'number') {
      const p = pending.get(m.id);
      if (!p) return;
      pending.delete(m.id);
      if (Object.prototype.hasOwnProperty.call(m, 'error')) p.reject(new Error(String(m.error)));
      else p.resolve(m.result);
      return;
    }
    if (typeof m.event === 'string') {
      const set = listeners.get(m.event);
      if (!set) return;
      for (const fn of [...set]) {
        try { fn(m.data); } catch (err) { console.error(err); }
      }
    }
  };
  Object.defineProperty(window, '__duskpaneDeliver', {
    value: deliver, writable: false, configurable: false, enumerable: false,
  });
  const call = (method, ...args) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    try {
      send({ id, method: String(method), args });
    } catch (err) {
      pending.delete(id);
      reject(err);
    }
  });
  const on = (event, fn) => {
    if (typeof fn !== 'function') return () => {};
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    set.add(fn);
    return () => set.delete(fn);
  };
  Object.defineProperty(window, 'duskpane', {
    value: Object.freeze({ call, on }), writable: false, configurable: false, enumerable: false,
  });
  // No browser menu on a right click. Refused here, before the engine builds
  // one: a menu refused only by the host leaves the engine believing the
  // right button is still down, and the next left press starts no drag.
  window.addEventListener('contextmenu', (e) => e.preventDefault(), true);
  window.addEventListener('pointerdown', (e) => {
    if (e.button !== 0 || !e.isPrimary) return;
    let el = e.target;
    if (el && el.nodeType !== 1) el = el.parentElement;
    if (!el) return;
    if (getComputedStyle(el).getPropertyValue('--duskpane-drag').trim() !== 'drag') return;
    e.preventDefault();
    send({ drag: true });
  }, true);
})();
)JS";

}  // namespace dp::gtkhost
