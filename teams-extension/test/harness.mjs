// Fakes of the browser for running the extension's scripts, unchanged, under node's vm.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import vm from 'node:vm';

export const EXTENSION_DIR = join(dirname(fileURLToPath(import.meta.url)), '..');
export const MANIFEST = JSON.parse(readFileSync(join(EXTENSION_DIR, 'manifest.json'), 'utf8'));

export function run(script, globals) {
  const code = readFileSync(join(EXTENSION_DIR, script), 'utf8');
  vm.runInNewContext(code, globals, { filename: script });
  return globals;
}

// Lets every queued message, promise and immediate settle.
export function settle() {
  return new Promise((resolve) => setImmediate(() => setImmediate(resolve)));
}

// A browser window (frame) shared by the scripts of all worlds on it. Messages are
// delivered later, as structured clones, only when the target origin allows it.
export class Frame {
  constructor(origin, { parent = null, ancestorOrigins } = {}) {
    this.origin = origin;
    this.listeners = [];
    this.received = []; // every message delivered here: {data, origin, source, targetOrigin}
    this.dropped = []; // messages whose target origin did not match
    const top = parent ? parent.window.top.__frame : this;
    const frame = this;
    this.window = {
      __frame: this,
      location: {
        href: origin + '/page',
        origin,
        ancestorOrigins: ancestorOrigins ?? (parent ? [top.origin] : []),
      },
      addEventListener(type, listener) {
        if (type === 'message') frame.listeners.push(listener);
      },
      postMessage(data, targetOrigin) {
        frame.deliver(data, targetOrigin, frame);
      },
    };
    // A sub-frame sees the top window only through its postMessage.
    this.window.top = parent ? { __frame: top, postMessage: (data, targetOrigin) => top.deliver(data, targetOrigin, frame) } : this.window;
  }

  deliver(data, targetOrigin, sender) {
    const entry = { data: structuredClone(data), origin: sender.origin, source: sender.window, targetOrigin };
    if (targetOrigin !== '*' && targetOrigin !== this.origin) {
      this.dropped.push(entry);
      return;
    }
    setImmediate(() => {
      this.received.push(entry);
      for (const listener of this.listeners) listener({ data: entry.data, origin: entry.origin, source: entry.source });
    });
  }
}

// chrome.storage.local with its change events.
export function fakeStorage(initial = {}) {
  const data = { ...initial };
  const changeListeners = [];
  const storage = {
    data,
    failing: false,
    local: {
      async get(key) {
        if (storage.failing) throw new Error('storage failed');
        return key in data ? { [key]: structuredClone(data[key]) } : {};
      },
      async set(values) {
        if (storage.failing) throw new Error('storage failed');
        const changes = {};
        for (const [key, value] of Object.entries(values)) {
          changes[key] = { oldValue: data[key], newValue: structuredClone(value) };
          data[key] = structuredClone(value);
        }
        for (const listener of changeListeners) listener(changes, 'local');
      },
    },
    onChanged: {
      addListener(listener) {
        changeListeners.push(listener);
      },
    },
  };
  return storage;
}

// Timers the test runs by hand.
export function fakeTimers() {
  const timers = new Map();
  let next = 1;
  return {
    timers,
    setTimeout(fn, ms) {
      timers.set(next, { fn, ms });
      return next++;
    },
    clearTimeout(id) {
      timers.delete(id);
    },
    runAll() {
      for (const [id, { fn }] of [...timers]) {
        timers.delete(id);
        fn();
      }
    },
  };
}

// A document with just what the note needs.
export function fakeDocument() {
  const appended = [];
  return {
    appended,
    createElement(tag) {
      return { tag, style: {}, textContent: '' };
    },
    documentElement: {
      appendChild(element) {
        appended.push(element);
      },
    },
  };
}
