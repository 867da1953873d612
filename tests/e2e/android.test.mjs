// The page inside the Android app, against the real back end: a stand-in for the app's
// bridge, added before the page's own scripts run, records every call the page makes.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { startServe, openBrowser, freshDir, chooseUsualSubjects, defer, removeDir, createProfile } from "./harness.mjs";

const NOW = new Date("2026-12-15T10:00:00Z");

function fakeApp() {
  const MB = 1048576;
  const calls = (window.__appCalls = window.__appCalls || []);
  let reminder = { on: false, h: 18, m: 0, allowed: true };
  const record = (op, value) => function (...args) {
    calls.push([op, ...args]);
    return typeof value === "function" ? value(...args) : value;
  };
  // The app's update state lives on across reloads, as the app's own would.
  const kept = sessionStorage.getItem("appStatus");
  window.__appStatus = kept ? JSON.parse(kept)
    : { state: "downloading", latest: { code: 43, version: "2.1.0" }, installedCode: 42, installed: "2.0.0", done: 50 * MB, total: 100 * MB };
  window.OrvaneAndroid = {
    widgetData: record("widgetData"),
    reminderState: record("reminderState"),
    setReminder: record("setReminder", (on, h, m) => { reminder = { ...reminder, on, h, m }; }),
    reminder: record("reminder", () => JSON.stringify(reminder)),
    notificationSettings: record("notificationSettings"),
    pinWidget: record("pinWidget", "true"),
    hasWidget: record("hasWidget", "false"),
    checkUpdate: record("checkUpdate", () => JSON.stringify(window.__appStatus)),
    startUpdate: record("startUpdate"),
  };
}

test("inside the app: the widget's sessions, the reminder and widget cards, the update banner and card", async (t) => {
  const home = freshDir();
  const server = await startServe(home, { extraEnv: { TZ: "UTC" } });
  const context = await openBrowser(join(home, "chromium"));
  defer(t, async () => {
    await context.close();
    await server.stop();
    removeDir(home);
  });
  await context.addInitScript(fakeApp);
  const page = context.pages()[0] || (await context.newPage());
  await page.clock.install({ time: NOW });
  await page.goto(server.address);
  await createProfile(page);
  await chooseUsualSubjects(page);
  await page.evaluate(() => { sendWidget(); apkCheck(false); render(); });

  // The widget: fourteen days of sessions, each subject's colour resolved to hex.
  const sent = await page.evaluate(() => window.__appCalls.filter((c) => c[0] === "widgetData").map((c) => JSON.parse(c[1])));
  assert.ok(sent.length >= 1);
  const data = sent.at(-1);
  assert.equal(Object.keys(data.days).length, 14);
  assert.equal(data.name, "Ada");
  const items = Object.values(data.days).flat();
  assert.ok(items.length > 5);
  assert.ok(items.every((it) => /^#[0-9a-f]{6}$/.test(it.c)));
  assert.ok(items.some((it) => it.c !== "#5d5fef"), "subject colours are resolved, not the fallback");

  // Today's banner: the download half done.
  assert.match(await page.textContent("#apkban"), /Downloading Orvane 2\.1\.0….*50\.0 of 100\.0 MB/s);
  assert.equal(await page.getAttribute("#apkban [role=progressbar]", "aria-valuenow"), "50");
  // The app pushes a new state: a release is ready; "Not now" puts it off, across a reload.
  await page.evaluate(() => {
    window.__appStatus = { state: "available", latest: { code: 43, version: "2.1.0", notes: "Faster plans" }, installedCode: 42, installed: "2.0.0" };
    sessionStorage.setItem("appStatus", JSON.stringify(window.__appStatus));
    __qvApkUpdate(window.__appStatus);
  });
  assert.match(await page.textContent("#apkban"), /Update available — Orvane 2\.1\.0/);
  await page.click('#apkban [data-apk="go"]');
  assert.deepEqual(await page.evaluate(() => window.__appCalls.filter((c) => c[0] === "startUpdate").at(-1)), ["startUpdate", ""]);
  await page.click('#apkban [data-apk="later"]');
  assert.equal((await page.textContent("#apkban")).trim(), "");
  await page.reload();
  await page.waitForSelector("body[data-booted]");
  assert.equal((await page.textContent("#apkban")).trim(), "");

  // Settings: the reminder, the widget and the app's version.
  await page.click('nav [data-view="guide"]');
  await page.waitForSelector("#remcard");
  assert.match(await page.textContent("#remcard"), /Study reminder.*Off/s);
  assert.match(await page.textContent("#g-apk"), /Orvane 2\.0\.0/);
  assert.match(await page.textContent("#g-apk"), /Update available/);
  await page.fill("#remtime", "");
  // Saving the time redraws the card a moment later; the switch is the redrawn card's.
  await page.clock.runFor(500);
  await page.check("#remon", { force: true });
  const set = await page.evaluate(() => window.__appCalls.filter((c) => c[0] === "setReminder").at(-1));
  assert.deepEqual(set, ["setReminder", true, 18, 0]);
  await page.clock.runFor(500);
  await page.waitForFunction(() => /On/.test(document.querySelector("#remcard .gpill").textContent));
  await page.click("#pinwidget");
  assert.equal(await page.textContent("#pinnote"), "Your phone will ask where to put it.");
  await page.click('#g-apk [data-apk="check"]');
  assert.deepEqual(await page.evaluate(() => window.__appCalls.filter((c) => c[0] === "checkUpdate").at(-1)), ["checkUpdate", true]);

  // Saving tells the app today is studied.
  await page.evaluate(() => { markDay(); persist(); });
  const last = await page.evaluate(() => window.__appCalls.filter((c) => c[0] === "reminderState").at(-1));
  assert.deepEqual(last, ["reminderState", "2026-12-15", 1]);
});
