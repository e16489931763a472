// The one way into native code: the runtime the host injects as window.duskpane.
// Every call answers a promise; a host that is missing or fails rejects it, and
// the caller decides whether that matters (the card mostly ignores it).

function runtime() {
  const rt = globalThis.duskpane;
  if (!rt || typeof rt.call !== 'function') throw new Error('native runtime is not available');
  return rt;
}

export function call(method, ...args) {
  try {
    return Promise.resolve(runtime().call(method, ...args));
  } catch (err) {
    return Promise.reject(err);
  }
}

export function on(event, fn) {
  try {
    runtime().on(event, fn);
  } catch (err) {
    console.warn(`cannot subscribe to ${event}:`, err);
  }
}

// Swallow a failed call: the page stays as it was until the next state arrives.
export function ignoreFailure(err) {
  console.debug('call failed:', err);
}
