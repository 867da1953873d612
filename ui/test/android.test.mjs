import { test } from "node:test";
import assert from "node:assert/strict";
import { plain } from "./support/page-context.mjs";
import { planPage } from "./support/plan-fixture.mjs";

process.env.TZ = "Europe/London";

const SCRIPTS = ["23-subjects.js", "24-theme.js", "70-settings.js", "85-android.js"];

// A stand-in for the app's bridge: every operation records its call; `answers` gives results.
function fakeApp(answers = {}, ops = ["widgetData", "reminderState", "setReminder", "reminder", "notificationSettings",
  "pinWidget", "hasWidget", "checkUpdate", "startUpdate"]) {
  const calls = [];
  const app = {};
  for (const op of ops) {
    app[op] = function (...args) {
      calls.push([op, ...args]);
      const a = answers[op];
      if (a instanceof Error) throw a;
      return typeof a === "function" ? a(...args) : a;
    };
  }
  return { app, calls };
}

function androidPage(answers, opts = {}) {
  const { app, calls } = fakeApp(answers, opts.ops);
  const ctx = planPage({ now: opts.now || "2026-12-15T10:00:00", scripts: SCRIPTS, globals: opts.noBridge ? {} : { OrvaneAndroid: app } });
  return { ...ctx, app, appCalls: calls };
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

test("without the app's bridge nothing is drawn and saving calls nothing", async () => {
  const { page } = androidPage({}, { noBridge: true });
  for (const fn of ["reminderCard", "apkCard", "apkBanner", "apkSlot"]) assert.equal(String(page[fn]()), "", fn);
  page.apkCheck(false);
  page.sendWidget();
  page.state.days[page.todayISO()] = true;
  page.persist();
  assert.equal(page.WIDGET_SEND_T, null, "no widget send is waiting");
  page.renderToday();
  assert.doesNotMatch(String(page.document.getElementById("view-today").innerHTML), /apkban/);
  // A bridge without the operations is the same as none.
  const bare = androidPage({}, { ops: [] });
  assert.equal(String(bare.page.reminderCard()), "");
  bare.page.persist();
  assert.deepEqual(bare.appCalls, []);
});

test("the widget gets this week and next, colours as hex, and only the last week at the plan's end", async () => {
  const { page, appCalls, set } = androidPage({});
  page.hexRgb = (c) => (String(c).includes("maths") ? [10, 200, 255] : [1, 2, 3]);
  page.sendWidget();
  const sent = appCalls.filter((c) => c[0] === "widgetData");
  assert.equal(sent.length, 1);
  const data = JSON.parse(sent[0][1]);
  const dates = Object.keys(data.days);
  assert.equal(dates.length, 14);
  assert.equal(dates[0], "2026-12-14");
  assert.equal(dates[13], "2026-12-27");
  const items = Object.values(data.days).flat();
  assert.ok(items.length > 5);
  for (const it of items) {
    assert.match(it.c, /^#[0-9a-f]{6}$/);
    assert.equal(typeof it.t, "string");
    assert.equal(typeof it.m, "number");
    assert.equal(typeof it.d, "boolean");
  }
  const maths = items.find((it) => it.s === page.SUBJECTS.maths.name);
  assert.equal(maths.c, "#0ac8ff");
  // Past the plan's last week nothing more is sent than its seven days.
  const last = page.WEEKS.at(-1);
  set(new Date(last.start.getTime() + 2 * 86400000).toISOString());
  page.sendWidget();
  const end = JSON.parse(appCalls.filter((c) => c[0] === "widgetData").at(-1)[1]);
  assert.equal(Object.keys(end.days).length, 7);
});

test("every save tells the app whether today is studied, and the widget follows once saves settle", async () => {
  const { page, appCalls } = androidPage({});
  page.persist();
  assert.deepEqual(plain(appCalls.at(-1)), ["reminderState", "", 0]);
  page.markDay();
  page.persist();
  page.persist();
  assert.deepEqual(plain(appCalls.at(-1)), ["reminderState", "2026-12-15", 1]);
  assert.equal(appCalls.filter((c) => c[0] === "widgetData").length, 0);
  await sleep(900);
  assert.equal(appCalls.filter((c) => c[0] === "widgetData").length, 1, "one send after the last save");
});

test("the update status in each state", () => {
  const { page } = androidPage({});
  const MB = 1048576;
  const latest = { code: 43, version: "2.1.0", notes: "", required: false };
  const cases = [
    [{ state: "downloading", latest, installedCode: 42, done: 50 * MB, total: 100 * MB },
      { title: "Downloading Orvane 2.1.0…", line: "50.0 of 100.0 MB", bar: 50, buttons: [] }],
    [{ state: "downloading", latest, installedCode: 42, done: 3 * MB },
      { title: "Downloading Orvane 2.1.0…", line: "3.0 MB", bar: 0, buttons: [] }],
    [{ state: "verifying", latest, installedCode: 42 }, { title: "Checking the download…", bar: 100, buttons: [] }],
    [{ state: "installing", latest, installedCode: 42 }, { title: "Over to Android", buttons: [["Show Android's screen again", "go", false]] }],
    [{ state: "permission", latest, installedCode: 42 }, { title: "Allow Orvane to install its update", buttons: [["Open the setting", "go", true]] }],
    [{ state: "failed", latest, installedCode: 42, error: "No space left." },
      { title: "The update didn't install", line: "No space left.", buttons: [["Try again", "go", true], ["Not now", "later", false]] }],
    [{ state: "failed", latest: { ...latest, required: true }, installedCode: 42 },
      { line: "Something went wrong. Try again in a while.", buttons: [["Try again", "go", true]] }],
    [{ state: "available", latest: { ...latest, notes: "Faster plans.\nMore." }, installedCode: 42, note: "From the site." },
      { title: "Update available — Orvane 2.1.0", line: "From the site. · Faster plans. · Your progress stays.", buttons: [["Update", "go", true], ["Not now", "later", false]] }],
    [{ state: "idle", latest: { ...latest, required: true }, installedCode: 42 },
      { title: "Update needed — Orvane 2.1.0", line: "This version is too old for some of what's new. · Your progress stays.", buttons: [["Update", "go", true]] }],
    [{ state: "current", latest, installedCode: 43 }, null],
    [null, null],
  ];
  for (const [st, want] of cases) {
    const say = plain(page.apkSay(st));
    if (want === null) {
      assert.equal(say, null, JSON.stringify(st));
      continue;
    }
    for (const k of Object.keys(want)) {
      const got = k === "buttons" ? say.buttons.map((b) => [b.label, b.act, b.primary]) : say[k];
      assert.deepEqual(got, want[k], `${st.state} ${k}`);
    }
  }
  const long = "é".repeat(200);
  const cut = page.apkSay({ state: "available", latest: { ...latest, notes: long + "\nsecond" }, installedCode: 42 });
  assert.equal(cut.line, "é".repeat(160) + " · Your progress stays.");
});

test("the banner escapes the app's texts and \"Not now\" hides one version until a newer one", () => {
  const { page, appCalls } = androidPage({
    checkUpdate: () => JSON.stringify({ state: "available", latest: { code: 42, version: "<b>2</b>", notes: "<img src=x onerror=alert(1)>" }, installedCode: 41, note: "<script>" }),
  });
  page.apkCheck(false);
  assert.deepEqual(plain(appCalls.at(-1)), ["checkUpdate", false]);
  let banner = String(page.apkBanner());
  assert.match(banner, /Update available — Orvane &lt;b&gt;2&lt;\/b&gt;/);
  assert.match(banner, /&lt;img src=x onerror=alert\(1\)&gt;/);
  assert.doesNotMatch(banner, /<img|<script/);
  page.apkAct("later");
  assert.equal(page.localStorage.getItem("qv.apkSkip"), "42");
  assert.equal(String(page.apkBanner()), "");
  page.__qvApkUpdate({ state: "failed", latest: { code: 42, version: "2" }, installedCode: 41 });
  assert.equal(String(page.apkBanner()), "", "still put off when it failed");
  page.__qvApkUpdate(JSON.stringify({ state: "available", latest: { code: 43, version: "3" }, installedCode: 41 }));
  assert.match(String(page.apkBanner()), /Orvane 3/);
  page.__qvApkUpdate({ state: "available", latest: { code: 42, version: "2", required: true }, installedCode: 41 });
  assert.match(String(page.apkBanner()), /Update needed/, "a required update is never put off");
  // An answer that cannot be read leaves the last status.
  page.__qvApkUpdate("not json");
  assert.match(String(page.apkBanner()), /Update needed/);
  // "Update" hands the app its key.
  page.__qvApkKey = "k-123";
  page.apkAct("go");
  assert.deepEqual(plain(appCalls.at(-1)), ["startUpdate", "k-123"]);
});

test("the App version card's pill and status line", () => {
  const { page } = androidPage({});
  const pill = (st) => plain(page.apkPill(st)).text;
  assert.equal(pill(null), "Not checked yet");
  assert.equal(pill({ state: "checking" }), "Checking…");
  assert.equal(pill({ state: "verifying" }), "Updating…");
  assert.equal(pill({ state: "available", latest: { code: 2 }, installedCode: 1 }), "Update available");
  assert.equal(pill({ state: "current", latest: { code: 1 }, installedCode: 1 }), "Up to date");
  page.APK = { state: "current", installed: "2.0.0", installedCode: 1, checkedAt: new Date("2026-12-15T09:05:00").getTime() };
  const card = String(page.apkCard());
  assert.match(card, /Orvane 2\.0\.0/);
  assert.match(card, /You have the newest version · checked Tue 15 Dec, 09:05\./);
  page.APK = { state: "downloading", installed: "2.0.0", latest: { code: 2, version: "2.1" }, installedCode: 1, done: 1, total: 2 };
  assert.doesNotMatch(String(page.apkCard()), /Check for updates/, "no check while busy");
  page.APK = { state: "idle", installedCode: 1, checkFailed: true };
  assert.match(String(page.apkCard()), /Couldn't reach Orvane just now/);
});

test("the reminder card: defaults, an emptied time, and the widget's answers as text", () => {
  const failing = androidPage({ reminder: new Error("no") });
  const card = String(failing.page.reminderCard());
  assert.match(card, /value="18:00"/);
  assert.match(card, /aria-label="Reminder time"/);
  assert.doesNotMatch(card, /checked/);
  assert.doesNotMatch(card, /Notifications are off/);

  const { page, appCalls } = androidPage({ reminder: JSON.stringify({ on: true, h: 7, m: 5, allowed: false }), hasWidget: "true" });
  const on = String(page.reminderCard());
  assert.match(on, /value="07:05"/);
  assert.match(on, /Notifications are off for Orvane, so the reminder can't show\./);
  assert.match(on, /It's on your home screen/);
  page.reminderSave(true, "");
  assert.deepEqual(plain(appCalls.find((c) => c[0] === "setReminder")), ["setReminder", true, 18, 0]);
  page.reminderSave(false, "21:3");
  assert.deepEqual(plain(appCalls.filter((c) => c[0] === "setReminder").at(-1)), ["setReminder", false, 21, 3]);
  const absent = androidPage({ hasWidget: false });
  assert.match(String(absent.page.widgetCard()), /Add it to my home screen/);
});

test("text shared into the app opens the import screen only when it holds cards, and a deck shares through the app", async () => {
  const alerts = [];
  const { app, calls } = fakeApp({}, ["shareText"]);
  const ctx = planPage({ scripts: [...SCRIPTS, "74-flashcards.js", "74-flashcards-study.js", "74-flashcards-view.js"], globals: { OrvaneAndroid: app, alert: (m) => alerts.push(m) } });
  const page = ctx.page;
  page.showView = (v) => { page.view = v; };
  page.qvReceiveText("hello there\nno cards here");
  assert.deepEqual(alerts, ["That message doesn't have any cards in it. Orvane imports lines like “front — back”."]);
  assert.equal(page.FC.importing, null);
  page.qvReceiveText("Orvane flashcards: Maths\n\nMitosis — cell division giving two identical cells\n\n(1 card. To add them…)");
  assert.equal(page.view, "cards");
  assert.equal(page.FC.importing.text.includes("Mitosis"), true);
  // The header names a subject: its first topic is chosen to start with.
  assert.equal(page.FC.importing.topic, page.SUBJECTS.maths.topics[0].id);
  page.qvReceiveText("Mitosis — cell division");
  assert.equal(page.FC.importing.topic, "");
  assert.equal(await page.shareText("a — b", "Orvane flashcards: Maths"), "shared");
  assert.deepEqual(plain(calls.at(-1)), ["shareText", "a — b", "Orvane flashcards: Maths"]);
});
