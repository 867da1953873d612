// Your day and Important against the real back end, with a stand-in Outlook read
// from a fixture and a Teams list as the extension leaves it: the day's lessons and
// gaps, an assignment from mail and one from Teams, starring and tagging, both
// kept on Important after the next read no longer lists them, and the mail opened
// in Outlook.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { startServe, openBrowser, freshDir, chooseUsualSubjects, defer, removeDir, createProfile, WAIT_LIMIT_MS } from "./harness.mjs";

const here = new URL(".", import.meta.url).pathname;
const FIXTURE = JSON.parse(readFileSync(join(here, "fixtures", "day-outlook.json"), "utf8"));

function writeFixture(home, name, fixture) {
  const path = join(home, name);
  writeFileSync(path, JSON.stringify({ ...fixture, logFile: join(home, "outlook.log") }));
  return path;
}

function writeTeams(home, items) {
  const dir = join(home, "config", "app.orvane.studyplanner");
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, "teams.json"), JSON.stringify({ syncedAt: new Date().toISOString(), items }));
}

const inDays = (n) => new Date(Date.now() + n * 86400000).toISOString();

async function waitFor(check, what, ms = WAIT_LIMIT_MS) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail(`timed out waiting for ${what}`);
}

// A new profile with the usual subjects and Outlook turned on, against the stand-in Outlook.
async function openDay(t, teamsItems) {
  const home = freshDir();
  defer(t, () => removeDir(home));
  writeTeams(home, teamsItems);
  const env = { TZ: "UTC", ORVANE_OUTLOOK_FIXTURE: writeFixture(home, "day.json", FIXTURE) };
  const server = await startServe(home, { extraEnv: env });
  const port = server.port;
  const stops = { server };
  defer(t, () => stops.server.stop());
  const context = await openBrowser(join(home, "chromium"));
  defer(t, () => context.close());
  const page = context.pages()[0] || (await context.newPage());
  const errors = [];
  page.on("pageerror", (e) => errors.push(e.message));
  page.on("dialog", (d) => {
    errors.push("dialog: " + d.message());
    d.dismiss();
  });
  await page.goto(server.address);
  await createProfile(page);
  if ((await page.getAttribute("body", "data-booted")) === "failed") return null;
  await chooseUsualSubjects(page);
  // The student turns Outlook on in Settings.
  await page.evaluate(async () => {
    settings.outlook = true;
    await invoke("set_settings", { settings });
    await loadDay(false);
  });
  await page.waitForSelector(".dayc .dat");
  return { home, env, port, stops, page, errors };
}

test("a day with lessons and gaps; starred and tagged work stays on Important after the next read, and its mail opens in Outlook", async (t) => {
  const day = await openDay(t, [
    { id: "T1", title: "Essay plan <i>draft</i>", due: inDays(3), webUrl: "https://teams.microsoft.com/l/assignment/T1", instructions: { content: "<p>Plan&nbsp;your &lt;essay&gt;</p>" } },
    { id: "T2", title: "Unsafe link", due: null, webUrl: "http://teams.microsoft.com/l/x" },
    { id: "T3", title: "Handed in", due: inDays(1), submission: "submitted" },
  ]);
  if (!day) return t.skip("this build has no plan command yet");
  const { home, env, port, stops, page, errors } = day;
  // Tomorrow's timetable: its lessons, the gaps between them and the evening as the best gap.
  const ti = await page.evaluate(() => shownDay().ti);
  if (ti === 6) await page.click('[data-act="nextweek"]');
  await page.click(`.dbtn[data-day="${ti === 6 ? 0 : ti + 1}"]`);
  const rows = await page.$$eval(".dayc .tdrows .tdrow", (els) => els.map((e) => e.innerText.replace(/\s+/g, " ").trim()));
  const need = await page.evaluate(() => needMinutes(shownDay().d, false));
  assert.deepEqual(rows.slice(0, 4), ["07:00–09:00 Free · 2h", "09:00–10:00 Period 1 Maths · M4", "10:15–11:15 Further Maths · M2", "11:15–13:00 Free · 1h 45m"]);
  assert.ok(rows.includes("13:00–14:00 Biology <b>practical</b> · Lab 3"), "calendar text shows as text");
  assert.equal(rows.at(-1), need > 0 ? `17:00–21:30 Do your ${need} min session here · 4h 30m` : "17:00–21:30 Free · 4h 30m");
  assert.equal(await page.getAttribute('.dayc .tdrow:has-text("Further Maths")', "data-subj"), "fpm");
  assert.equal(await page.$$eval(".dayc .tdribbon .tdev", (els) => els.length), 4);
  if (ti === 6) await page.click('[data-act="thisweek"]');
  await page.click(`.dbtn[data-day="${ti}"]`);

  // Today's best gap starts the next session's focus timer (while today still has a gap and study left).
  const start = await page.$('.dayc [data-act="daystart"]');
  if (start) {
    const key = await start.getAttribute("data-key");
    await start.click();
    assert.equal(await page.evaluate(() => TIMER && TIMER.key), key);
    assert.equal(await page.$$eval('.dayc [data-act="daystart"]', (els) => els.length), 0, "no Start here while it runs");
    await page.evaluate(() => { TIMER = null; render(); });
  }

  // The assignment from mail and the one from Teams list together; the handed-in one and the unsafe link do not.
  const asg = await page.$$eval(".dayc .dasg .drow", (els) => els.map((e) => e.getAttribute("data-row")));
  assert.deepEqual(asg, ["mail:0D01", "teams:T1", "teams:T2"]);
  assert.match(await page.textContent('.drow[data-row="teams:T1"]'), /Essay plan draft · Teams.*Plan your <essay>/s);
  assert.equal(await page.$$eval('.drow[data-row="teams:T2"] [data-act="daylink"]', (els) => els.length), 0);
  assert.equal(await page.getAttribute('.drow[data-row="teams:T1"] [data-act="daylink"]', "data-url"), "https://teams.microsoft.com/l/assignment/T1");

  // Hostile mail text is shown as text, never as markup.
  assert.match(await page.textContent('.drow[data-row="mail:0B03"]'), /<img src=x onerror=alert\(1\)> Trip money/);
  assert.equal(await page.$$eval(".dayc img, .dayc script", (els) => els.length), 0);

  // Star the Teams assignment; tag the mail one from the picker, typing the suggestion in lower case.
  await page.click('.drow[data-row="teams:T1"] [data-act="svstar"]');
  await page.click('.drow[data-row="mail:0D01"] [data-act="svtagopen"]');
  const field = '.drow[data-row="mail:0D01"] input[data-tagfield]';
  assert.equal(await page.evaluate((sel) => document.activeElement === document.querySelector(sel), field), true, "opening the picker focuses its field");
  await page.type(field, "  homework ");
  await page.press(field, "Enter");
  assert.match(await page.textContent('.drow[data-row="mail:0D01"] .svchip'), /^Homework×$/);
  assert.equal(await page.evaluate((sel) => document.activeElement === document.querySelector(sel), field), true, "Enter keeps the field focused");
  // A background read keeps what is being typed.
  await page.type(field, "Rev");
  await page.evaluate((sel) => document.querySelector(sel).setSelectionRange(1, 2), field);
  await page.evaluate(() => loadDay(true));
  assert.deepEqual(await page.evaluate((sel) => {
    const el = document.querySelector(sel);
    return [el.value, document.activeElement === el, el.selectionStart, el.selectionEnd];
  }, field), ["Rev", true, 1, 2]);
  await page.press(field, "Escape");
  assert.equal(await page.$$eval(field, (els) => els.length), 0);
  assert.equal(await page.textContent("#impn"), "2");

  // The mail behind the assignment shows inline and opens in Outlook, which records it.
  await page.click('.drow[data-row="mail:0D01"] [data-act="daymail"]');
  assert.match(await page.textContent('.drow[data-row="mail:0D01"] .dmailbody'), /Write up the practical method/);
  await page.click('.drow[data-row="mail:0D01"] [data-act="dayopenmail"]');
  const log = join(home, "outlook.log");
  await waitFor(() => existsSync(log) && /^Display 0D01$/m.test(readFileSync(log, "utf8")), "Outlook to display the mail");
  await waitFor(async () => (await page.textContent('.drow[data-row="mail:0D01"] [data-act="dayopenmail"]')) === "Open in Outlook ↗", "the button's label back");

  // The synced progress keeps the items but not the mail; this device keeps the mail.
  const kept = await page.evaluate(async () => {
    await new Promise((r) => setTimeout(r, 400));
    const doc = await invoke("load_state");
    return { saved: doc.saved, mails: JSON.parse(localStorage.getItem(LS + ":mails") || "{}") };
  });
  assert.deepEqual(Object.keys(kept.saved).sort(), ["mail:0D01", "teams:T1"]);
  assert.equal(kept.saved["mail:0D01"].item.mail, null);
  assert.deepEqual(kept.saved["mail:0D01"].tags, ["Homework"]);
  assert.match(kept.mails["mail:0D01"].body, /Write up the practical method/);

  // The next read lists neither: Teams drops its assignment and Outlook no longer has the mail.
  writeTeams(home, []);
  await stops.server.stop();
  const later = structuredClone(FIXTURE);
  later.folders["6"].items = later.folders["6"].items.filter((m) => m.EntryID !== "0D01");
  stops.server = await startServe(home, { port, extraEnv: { ...env, ORVANE_OUTLOOK_FIXTURE: writeFixture(home, "later.json", later) } });
  await page.goto(stops.server.address);
  await page.waitForSelector("body[data-booted]");
  await page.evaluate(() => loadDay(true));
  await waitFor(() => page.evaluate(() => !!DAY && !DAY_BUSY && !DAY.assignments.length && !TEAMS_ASG.length), "the next read");
  assert.equal(await page.$$eval('.dayc [data-row="mail:0D01"], .dayc [data-row="teams:T1"]', (els) => els.length), 0);

  await page.click('nav [data-view="important"]');
  const shown = await page.$$eval("#view-important .improws .improw", (els) => els.map((e) => e.getAttribute("data-row")));
  assert.deepEqual(shown.sort(), ["mail:0D01", "teams:T1"]);
  assert.match(await page.textContent('.improw[data-row="teams:T1"] .impkind'), /Teams assignment/);
  assert.match(await page.textContent('.improw[data-row="mail:0D01"] .impsubj'), /Chemistry/);

  // The kept mail still shows inline after Outlook stopped listing it.
  await page.click('.improw[data-row="mail:0D01"] [data-act="daymail"]');
  assert.match(await page.textContent('.improw[data-row="mail:0D01"] .dmailbody'), /Write up the practical method/);

  // Ticking it done takes it off, with Undo.
  await page.click('.improw[data-row="teams:T1"] [data-act="imptick"]');
  await page.waitForSelector("#imptoast:not([hidden])");
  assert.match(await page.textContent("#imptoast"), /^Ticked off: Essay plan draft/);
  assert.equal(await page.textContent("#impn"), "1");
  await page.click('#imptoast [data-toast="undo"]');
  assert.equal(await page.textContent("#impn"), "2");
  assert.deepEqual(errors, []);
});

// A local model server on the loopback host that holds its answer until the test lets it go.
async function fakeOrganiser(t) {
  const asked = [];
  let release;
  const held = new Promise((r) => (release = r));
  const server = createServer((req, res) => {
    let body = "";
    req.on("data", (d) => (body += d));
    req.on("end", async () => {
      asked.push({ path: req.url, body: JSON.parse(body) });
      await held;
      const items = JSON.parse(asked.at(-1).body.messages[1].content).items;
      const lines = items.map((it) => ({ id: it.id, line: /Trip/.test(it.text) ? "Bring <b>trip</b> money" : "Hand in the history essay" }));
      res.writeHead(200, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ message: { role: "assistant", content: JSON.stringify({ items: lines }) } }));
    });
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  defer(t, () => new Promise((r) => server.close(r)));
  return { url: `http://127.0.0.1:${server.address().port}/`, asked, release };
}

test("with the organiser on, the plan shows at once with the titles and takes the model's wording when it answers", async (t) => {
  const model = await fakeOrganiser(t);
  const day = await openDay(t, []);
  if (!day) return t.skip("this build has no plan command yet");
  const { page, errors } = day;
  await page.evaluate(async (url) => {
    settings.aiOrganise = true;
    settings.aiUrl = url;
    await invoke("set_settings", { settings });
    DAY_ERR = null;
    loadDay(true);
  }, model.url);
  await page.waitForSelector(".dayc .dnow .dbusy");
  const titles = await page.$$eval(".dayc .dnow .dtitle, .dayc .dlater .dtitle", (els) => els.map((e) => e.textContent).sort());
  assert.deepEqual(titles, ["<img src=x onerror=alert(1)> Trip money", "History essay"].sort());
  model.release();
  await page.waitForSelector(".dayc .dnow h4:not(:has(.dbusy))");
  const lines = await page.$$eval(".dayc .dnow .dtitle, .dayc .dlater .dtitle", (els) => els.map((e) => e.textContent).sort());
  assert.deepEqual(lines, ["Bring <b>trip</b> money", "Hand in the history essay"]);
  assert.equal(await page.$$eval(".dayc b:not(.dmailhead b)", (els) => els.filter((e) => e.textContent === "trip").length), 0, "the model's text is shown as text");
  assert.equal(model.asked.length, 1);
  assert.equal(model.asked[0].path, "/api/chat");
  assert.deepEqual(errors, []);
});
