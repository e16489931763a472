#pragma once
// The page's one way to native code, injected before any of the page's own
// scripts: window.duskpane.call(method, ...args) → Promise, and
// window.duskpane.on(event, fn) → unsubscribe. Replies and events arrive as
// web messages (data); the host never runs script to answer. A single
// primary-button press (not the second of a double click), or the first touch
// or pen contact, on an element whose --duskpane-drag computes to "drag" asks
// the host to start moving the window: {"drag":true,"pointerType":…}.
namespace dp::wv2 {

inline constexpr char kRuntimeScript[] = R"JS((() => {
  'use strict';
  const wv = window.chrome && window.chrome.webview;
  if (!wv || window.duskpane) return;
  let nextId = 1;
  const pending = new Map();
  const listeners = new Map();
  wv.addEventListener('message', (e) => {
    const m = e.data;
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
  });
  const call = (method, ...args) => new Promise((resolve, reject) => {
    const id = nextId++;
    pending.set(id, { resolve, reject });
    try {
      wv.postMessage(JSON.stringify({ id, method: String(method), args }));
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
  const onDragRegion = (target) => {
    let el = target;
    if (el && el.nodeType !== 1) el = el.parentElement;
    return !!el && getComputedStyle(el).getPropertyValue('--duskpane-drag').trim() === 'drag';
  };
  // A mouse through mousedown, not pointerdown: only it counts the clicks,
  // and the second press of a double click must not start a move.
  window.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || e.detail > 1 || !onDragRegion(e.target)) return;
    e.preventDefault();
    wv.postMessage(JSON.stringify({ drag: true, pointerType: 'mouse' }));
  }, true);
  // Touch and pen set no mouse button the host could check: the page names
  // the kind of pointer. Held off the compatibility mousedown that would follow.
  window.addEventListener('pointerdown', (e) => {
    if (e.pointerType !== 'touch' && e.pointerType !== 'pen') return;
    if (!e.isPrimary || e.button !== 0 || !onDragRegion(e.target)) return;
    e.preventDefault();
    wv.postMessage(JSON.stringify({ drag: true, pointerType: e.pointerType }));
  }, true);
})();
)JS";

}  // namespace dp::wv2
