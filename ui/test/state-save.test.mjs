import { test } from "node:test";
import assert from "node:assert/strict";
import { loadScripts } from "./load.mjs";
import { fakeBrowser } from "./support/fake-dom.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The page's saving on a fake browser: window listeners and idle callbacks are kept so a test can fire them;
// the host takes serialised arguments as the program's bridge does, unless `raw` is false.
function savingPage({ raw = true } = {}) {
  const browser = fakeBrowser({ save_state: () => null });
  const listeners = {};
  const docListeners = {};
  const idle = [];
  const sent = [];
  const host = browser.globals.OrvaneHost;
  const origInvoke = host.invoke;
  host.invoke = (cmd, args) => {
    if (typeof args === "string") {
      sent.push({ cmd, args: JSON.parse(args), text: args });
      return host.answer ? host.answer() : Promise.resolve(null);
    }
    sent.push({ cmd, args: JSON.parse(JSON.stringify(args)) });
    return origInvoke(cmd, args);
  };
  if (raw) host.invoke.takesText = true;
  browser.globals.document.addEventListener = (name, fn) => (docListeners[name] = fn);
  const page = loadScripts(["scripts/10-bridge.js", "scripts/20-state.js"], {
    ...browser.globals,
    addEventListener: (name, fn) => (listeners[name] = fn),
    requestIdleCallback: (fn) => (idle.push(fn), idle.length),
    cancelIdleCallback: (n) => { idle[n - 1] = null; },
    performance: { now: () => performance.now() },
    hostFn: () => null, callIf: () => undefined,
    tracker: { save: (doc) => host.invoke("save_state", { state: doc }) },
  });
  page.state.days["2027-01-01"] = true;
  const stored = () => browser.globals.localStorage.getItem(page.LS);
  const runIdle = () => idle.splice(0).forEach((fn) => fn && fn());
  return { page, browser, listeners, docListeners, sent, stored, runIdle, idle };
}

test("a cheap document is in page storage at once and goes to the back end as the same text, once for a burst", async () => {
  const { page, sent, stored, runIdle } = savingPage();
  page.persist();
  page.state.days["2027-01-02"] = true;
  page.persist();
  assert.equal(JSON.parse(stored()).days["2027-01-02"], true, "written at once");
  assert.equal(sent.length, 0, "the back end waits for the changes to pause");
  await sleep(350);
  runIdle();
  assert.equal(sent.length, 1, "a burst is one save");
  assert.equal(sent[0].cmd, "save_state");
  assert.equal(sent[0].text, `{"state":${stored()}}`, "the text page storage got is the text sent");
});

test("a costly document waits for idle, then is serialised once for both; hiding or leaving the page writes page storage at once", async () => {
  for (const leave of ["pagehide", "hidden"]) {
    const { page, browser, listeners, docListeners, sent, stored, runIdle } = savingPage();
    page.SAVE_LARGE = true;
    page.persist();
    page.state.days["2027-01-03"] = true;
    page.persist();
    assert.equal(stored(), null, "nothing written while the student is busy");
    if (leave === "pagehide") {
      listeners.pagehide();
    } else {
      browser.globals.document.visibilityState = "hidden";
      docListeners.visibilitychange();
    }
    assert.equal(JSON.parse(stored()).days["2027-01-03"], true, `${leave}: page storage holds the last change`);
    assert.equal(sent.length, 0, `${leave}: nothing is sent from a page being left`);
    // A page that lives on sends the same text when the wait is over, once.
    await sleep(350);
    runIdle();
    assert.equal(sent.length, 1, `${leave}: one save`);
    assert.equal(sent[0].text, `{"state":${stored()}}`);
  }
});

test("a costly save runs when idle, and a steady stream of changes still saves within two seconds", async () => {
  const { page, sent, stored, runIdle, idle } = savingPage();
  page.SAVE_LARGE = true;
  page.SAVE_WAIT_MS = 40;
  page.SAVE_MAX_WAIT_MS = 120;
  const t0 = Date.now();
  while (!idle.some(Boolean) && Date.now() - t0 < 1000) {
    page.state.days[`2027-02-${String(1 + (Date.now() % 20)).padStart(2, "0")}`] = true;
    page.persist();
    await sleep(10);
  }
  assert.ok(idle.some(Boolean), "a save was asked for though the changes never paused");
  assert.ok(Date.now() - t0 < 400);
  assert.equal(stored(), null);
  runIdle();
  assert.deepEqual(JSON.parse(stored()), JSON.parse(JSON.stringify(page.state)));
  assert.equal(sent.length, 1);
});

test("a host without serialised calls is sent the document itself", async () => {
  const { page, sent, runIdle } = savingPage({ raw: false });
  page.persist();
  await sleep(350);
  runIdle();
  assert.equal(sent.length, 1);
  assert.equal(sent[0].cmd, "save_state");
  assert.equal(sent[0].args.state.days["2027-01-01"], true);
});

test("settleSave sends what is owed and resolves once the back end has answered, before a profile change", async () => {
  const { page, sent, stored } = savingPage();
  page.SAVE_LARGE = true;
  page.persist();
  let answered = false;
  page.OrvaneHost.answer = () => new Promise((r) => setTimeout(() => { answered = true; r(null); }, 30));
  await page.settleSave();
  assert.equal(answered, true);
  assert.equal(sent.length, 1);
  assert.equal(sent[0].text, `{"state":${stored()}}`);
  await page.settleSave();
  assert.equal(sent.length, 1, "nothing owed, nothing sent");
});
