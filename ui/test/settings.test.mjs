import { test } from "node:test";
import assert from "node:assert/strict";
import { loadScripts, plain } from "./support/page-context.mjs";

process.env.TZ = "Europe/London";
const page = loadScripts(["12-html.js", "14-dates.js", "20-state.js", "30-plan.js", "50-profiles.js", "55-backups.js", "23-subjects.js", "24-theme.js", "60-setup.js", "70-settings.js"]);

test("the backup pill: fresh for a week, then its age", () => {
  const now = new Date(2026, 11, 15, 9, 0);
  const cases = [
    [null, "No backup yet", "warn"],
    [{ last: null, count: 0 }, "No backup yet", "warn"],
    [{ last: "2026-12-15T08:59:00", count: 1 }, "Fresh · today", "good"],
    [{ last: "2026-12-14T23:59:00", count: 1 }, "Fresh · 1 day ago", "good"],
    [{ last: "2026-12-08T00:00:00", count: 3 }, "Fresh · 7 days ago", "good"],
    [{ last: "2026-12-07T23:00:00", count: 3 }, "8 days old", "warn"],
  ];
  for (const [status, text, tone] of cases) assert.deepEqual(plain(page.backupPill(status, now)), { text, tone }, JSON.stringify(status));
  assert.deepEqual([0, 3, 8, 11, "x"].map(page.backupSlots), [0, 3, 8, 8, 0]);
  assert.equal(String(page.backupLine({ last: "2026-12-14T16:05:00", count: 3 })),
    page.BK_WHERE + " Last backup: <b>Mon 14 Dec, 16:05</b> · 3 kept.");
  assert.equal(String(page.backupLine({ last: null, count: 0 })), page.BK_WHERE + " No backup yet.");
});

test("the Outlook pill", () => {
  const cases = [
    [{ outlook: false }, { n: 1 }, null, true, "Off", "off"],
    [{ outlook: true }, null, null, true, "Reading…", "off"],
    [{ outlook: true }, { n: 1 }, "Classic Outlook isn't open", false, "Not read", "warn"],
    [{ outlook: true }, { n: 1 }, null, false, "Connected", "good"],
    [{ outlook: true }, null, null, false, "Not read yet", "off"],
  ];
  for (const [s, day, err, busy, text, tone] of cases) {
    const pill = page.outlookPill(s, day, err, busy);
    assert.deepEqual([pill.text, pill.tone], [text, tone]);
  }
});

test("the section chips for each edition", () => {
  const ids = (edition) => plain(page.gSections(edition)).map((s) => s[0]);
  assert.deepEqual(ids({ web: false }), ["g-acct", "g-you", "g-look", "g-ai", "g-out", "g-upd", "g-keys", "g-data", "fullguide"]);
  assert.deepEqual(ids({ web: true, reminder: true, apk: true }),
    ["g-acct", "g-you", "g-look", "remcard", "g-apk", "g-ai", "teamscard", "g-upd", "g-keys", "g-data", "fullguide"]);
  assert.equal(plain(page.gSections({ web: false }))[4][1], "Outlook & Teams");
});

test("the AI allowance falls back to the usual limits", () => {
  assert.deepEqual(plain(page.aiLimits(null)), { mark: 40, coach: 5, draft: 2 });
  assert.deepEqual(plain(page.aiLimits({ left: {}, limit: { mark: 20, coach: 0, draft: "x" } })), { mark: 20, coach: 0, draft: 2 });
});

test("the preview's topic and count, with known topics counted as done", () => {
  const t = (id, title) => Object.assign(["1." + id, title], { id: "maths:" + id });
  const s = { name: "Maths", topics: [t(1, "Integers"), t(2, "Fractions"), t(3, "Ratio")] };
  assert.deepEqual(plain(page.gpvTopic(s, {})), { title: "Integers", done: 0, total: 3 });
  assert.deepEqual(plain(page.gpvTopic(s, { "maths:1": { done: true }, "maths:2": { known: true } })), { title: "Ratio", done: 2, total: 3 });
  assert.deepEqual(plain(page.gpvTopic(s, { "maths:1": { done: true }, "maths:2": { done: true }, "maths:3": { done: true } })),
    { title: "Integers", done: 3, total: 3 });
  assert.deepEqual(plain(page.gpvTopic({ name: "Latin", topics: [] }, {})), { title: "Latin", done: 0, total: 0 });
});

test("a switch never saves settings that were never read", () => {
  page.settings = {};
  assert.equal(page.settingsRead(), false);
  page.settings = { apiKey: "", outlook: true, aiOrganise: false, aiModel: "", aiUrl: "" };
  assert.equal(page.settingsRead(), true);
  assert.deepEqual(plain(page.updPill(true)), { text: "Automatic", tone: "good" });
  assert.deepEqual(plain(page.updPill(false)), { text: "You choose when", tone: "off" });
});

test("the system is named for what it is: the theme follows it and the key is encrypted for its user", () => {
  for (const [agent, want] of [["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", "Linux"], ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "Windows"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", "macOS"], ["Mozilla/5.0 (Linux; Android 14)", "Android"], ["Mozilla/5.0 (X11; CrOS x86_64 14541.0.0)", "ChromeOS"], ["", "your computer's system"]]) {
    assert.equal(page.systemName(agent), want, agent);
  }
  page.navigator = { userAgent: "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", platform: "Linux x86_64" };
  const look = String(page.lookCard(false));
  assert.match(look, />Match Linux</);
  assert.match(look, /Follows Linux unless you pick one\./);
  assert.doesNotMatch(look, /Windows/);
  assert.match(String(page.aiCard()), /encrypted for your Linux user, and is never synced/);
});

test("About claims a lesson for every topic only while every topic of the plan has one", () => {
  page.SUBJ_IDS = ["maths"];
  page.SUBJECTS = { maths: { topics: [{ lesson: true }, { lesson: true }] } };
  assert.match(String(page.aboutCard()), /planner with a lesson for every topic, built from/);
  page.SUBJECTS.maths.topics.push({ lesson: false });
  assert.match(String(page.aboutCard()), /planner with lessons for 2 of the 3 topics in your plan so far, built from/);
  page.SUBJECTS.maths.topics = [{ lesson: false }];
  assert.doesNotMatch(String(page.aboutCard()), /every topic/);
});
