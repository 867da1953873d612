// The little of a browser that the page's scripts touch outside drawing: a
// document whose elements just keep their text, page storage, and a bridge
// whose commands a test supplies.
export function fakeElement() {
  const attrs = {};
  return {
    textContent: "", innerHTML: "", hidden: false, attrs,
    setAttribute(k, v) { attrs[k] = String(v); },
    getAttribute(k) { return k in attrs ? attrs[k] : null; },
    removeAttribute(k) { delete attrs[k]; },
    classList: { add() {}, remove() {}, toggle() {}, contains() { return false; } },
    addEventListener() {}, querySelector() { return null; }, querySelectorAll() { return []; }, closest() { return null; },
  };
}

export function fakeStorage() {
  const data = new Map();
  return {
    data,
    getItem: (k) => (data.has(k) ? data.get(k) : null),
    setItem: (k, v) => void data.set(k, String(v)),
    removeItem: (k) => void data.delete(k),
    key: (i) => [...data.keys()][i] ?? null,
    get length() { return data.size; },
  };
}

export function fakeBrowser(commands = {}) {
  const elements = new Map();
  const document = {
    activeElement: null,
    visibilityState: "visible",
    body: fakeElement(),
    documentElement: fakeElement(),
    getElementById(id) {
      if (!elements.has(id)) elements.set(id, fakeElement());
      return elements.get(id);
    },
    querySelector: () => null,
    querySelectorAll: () => [],
    addEventListener() {},
  };
  const calls = [];
  const host = {
    invoke(cmd, args) {
      calls.push({ cmd, args });
      const body = commands[cmd];
      if (!body) return Promise.reject(`Command ${cmd} not found`);
      try {
        return Promise.resolve(body(args));
      } catch (e) {
        return Promise.reject(String(e.message || e));
      }
    },
    opener: { openUrl() {}, revealItemInDir() {} },
  };
  return {
    calls,
    globals: {
      document, localStorage: fakeStorage(), sessionStorage: fakeStorage(), navigator: { onLine: true },
      OrvaneHost: host, fetch, AbortController, TextEncoder, location: { reload() {} },
      addEventListener() {}, scrollTo() {},
      // Timers never keep a finished test alive; intervals do not run at all.
      setTimeout: (fn, ms) => { const t = setTimeout(fn, ms); t.unref(); return t; },
      clearTimeout, setInterval: () => 0, clearInterval() {}, matchMedia: () => ({ matches: false, addEventListener() {} }),
    },
  };
}
