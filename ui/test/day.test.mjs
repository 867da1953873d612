import { test } from "node:test";
import assert from "node:assert/strict";
import { loadScripts, plain } from "./support/page-context.mjs";
import { fakeBrowser } from "./support/fake-dom.mjs";
import { PAGE_SCRIPTS, defaultPlan, testClock } from "./support/plan-fixture.mjs";

process.env.TZ = "Europe/London";

const DAY_SCRIPTS = ["23-subjects.js", "24-theme.js", "76-day-card.js", "76-day-saved.js", "76-day-timeline.js"];
const PLAN = defaultPlan();

// The page with the day scripts, a clock the test sets and commands it supplies; the profile is open.
function dayPage({ now = "2026-12-15T10:02:00", commands = {} } = {}) {
  const { clock, FakeDate, set } = testClock(now);
  const browser = fakeBrowser({ save_state: () => null, teams_assignments: () => ({ items: [] }), ...commands });
  const names = [...PAGE_SCRIPTS.slice(0, 6), ...DAY_SCRIPTS.slice(0, 2), ...PAGE_SCRIPTS.slice(6), ...DAY_SCRIPTS.slice(2)];
  const page = loadScripts(names, { ...browser.globals, Date: FakeDate, URL, alert: () => {} });
  page.applyPlan(PLAN);
  page.cur = page.todayWeek();
  page.settings = { outlook: true, aiOrganise: false };
  page.document.body.setAttribute("data-booted", "1");
  page.qvSync = () => {};
  return { page, calls: browser.calls, set };
}

const deferred = () => {
  let resolve, reject;
  const promise = new Promise((a, b) => { resolve = a; reject = b; });
  return { promise, resolve, reject };
};

function context(extra = {}) {
  return {
    fetchedAt: "2026-12-15T09:30:00", events: [], deadlines: [], actions: [], assignments: [], organised: null,
    mailsScanned: 3, inbox: [], emails: {}, ...extra,
  };
}

test("loadDay runs one read at a time, keeps the last copy on failure and shows the error's first sentence", async () => {
  let read = deferred();
  const { page, calls } = dayPage({ commands: { day_context: () => read.promise } });
  const first = page.loadDay(false);
  const second = page.loadDay(true);
  assert.equal(page.DAY_BUSY, true);
  assert.match(String(page.dayPanel({ date: new Date(), items: [] }, true)), /Reading your calendar and inbox from Outlook…/);
  read.resolve(context());
  await Promise.all([first, second]);
  assert.equal(calls.filter((c) => c.cmd === "day_context").length, 1, "a second load while a read runs starts no read");
  assert.equal(calls.filter((c) => c.cmd === "teams_assignments").length, 2, "but it re-reads Teams");
  assert.equal(page.DAY.fetchedAt, "2026-12-15T09:30:00");
  assert.equal(page.DAY_BUSY, false);

  read = deferred();
  const again = page.loadDay(true);
  read.reject("Classic Outlook isn't open. Open it, sign in and press Refresh.");
  await again;
  assert.equal(page.DAY_ERR, "Classic Outlook isn't open. Open it, sign in and press Refresh.");
  assert.equal(page.DAY.fetchedAt, "2026-12-15T09:30:00", "the last copy stays");
  const card = String(page.dayPanel({ date: new Date(), items: [] }, true));
  assert.match(card, /<p>Classic Outlook isn't open\. Showing the last copy\.<\/p><details><summary>More<\/summary><p>Open it, sign in and press Refresh\.<\/p>/);
  assert.deepEqual(plain(page.firstSentence("No full stop here")), { first: "No full stop here", rest: "" });
  assert.deepEqual(plain(page.firstSentence("Version 2.5 failed")), { first: "Version 2.5 failed", rest: "" });

  // The switch off: no read at all, and no card without Teams rows.
  page.settings.outlook = false;
  await page.loadDay(true);
  assert.equal(calls.filter((c) => c.cmd === "day_context").length, 2);
  assert.equal(String(page.dayPanel({ date: new Date(), items: [] }, true)), "");
});

test("an organiser answer that a newer call has overtaken is dropped", async () => {
  const answers = [deferred(), deferred()];
  let n = 0;
  const { page } = dayPage({ commands: { organise_day: () => answers[n++].promise } });
  page.settings.aiOrganise = true;
  page.DAY = context({ organised: { now: [{ id: "mail:1", line: "Essay", when: "" }], later: [] } });
  const a = page.organiseDay();
  const b = page.organiseDay();
  answers[1].resolve({ now: [{ id: "mail:1", line: "Write the essay", when: "" }], later: [] });
  await b;
  answers[0].resolve({ now: [{ id: "mail:1", line: "Stale wording", when: "" }], later: [] });
  await a;
  assert.equal(page.DAY.organised.now[0].line, "Write the essay");
  assert.equal(page.ORG_BUSY, false);
  // A rejection keeps the titles.
  const c = deferred();
  page.invoke = () => c.promise;
  const p = page.organiseDay();
  c.reject("The local model isn't running.");
  await p;
  assert.equal(page.DAY.organised.now[0].line, "Write the essay");
});

test("Teams rows: turned in and stale ones leave, undated ones go last, and only Teams' own https links stay", () => {
  const { page } = dayPage();
  const rows = page.mapTeams([
    { id: "a", title: "Late one", due: "2026-11-14T23:00:00Z" },
    { id: "b", title: "Essay", due: "2026-12-18T16:00:00Z", webUrl: "https://teams.microsoft.com/l/entity/1" },
    { id: "c", title: "Done", due: "2026-12-16T10:00:00Z", submission: "returned" },
    { id: "d", title: "", instructions: { content: "<p>Read&nbsp;<b>chapter 3</b> &amp; 4</p>" } },
    { id: "e", title: "Lab", due: "2026-11-16T09:00:00Z", turnedIn: true },
    { id: "f", title: "Just in", due: "2026-11-15T09:00:00Z" },
    { id: "g", title: "Let off", due: "2026-12-17T09:00:00Z", submission: "excused" },
    "not an item",
  ]);
  assert.deepEqual(plain(rows.map((r) => [r.id, r.title, r.due])), [
    ["teams:f", "Just in", "2026-11-15"], ["teams:b", "Essay", "2026-12-18"], ["teams:d", "Assignment", null]]);
  assert.equal(rows[2].description, "Read chapter 3 & 4");
  assert.deepEqual(plain(rows[1].links), [{ label: "Open in Teams", url: "https://teams.microsoft.com/l/entity/1" }]);
  assert.deepEqual(plain(page.mapTeams(undefined)), []);

  const table = [
    ["https://teams.microsoft.com/l/assignment/x", true],
    ["HTTPS://Teams.Microsoft.COM/l/x", true],
    ["https://microsoft.com/", true],
    ["https://school.sharepoint.com/sites/a.docx", true],
    ["https://www.office.com/launch", true],
    ["https://teams.cloud.microsoft/", true],
    ["http://teams.microsoft.com/l/x", false],
    ["https://teams.microsoft.com:8443/l/x", false],
    ["https://teams.microsoft.com@evil.example/l/x", false],
    ["https://user:pw@teams.microsoft.com/l/x", false],
    ["https://evil.example/teams.microsoft.com/", false],
    ["https://teams.microsoft.com.evil.example/", false],
    ["https://evilmicrosoft.com/", false],
    ["https://teams.microsoft.com", false],
    ["https://teams.microsoft.com?x=1", false],
    ["javascript:alert(1)//teams.microsoft.com/", false],
    ["https://teams.microsoft.com/" + "a".repeat(600), false],
    [42, false],
  ];
  for (const [url, ok] of table) assert.equal(page.teamsLinkOk(url), ok, String(url));
});

test("Teams text: tags and entities become plain text, a run of '<' costs one pass, and the length is bounded first", () => {
  const { page } = dayPage();
  assert.equal(page.teamsText("<script>alert(1)</script>Hi &lt;img src=x onerror=1&gt;"), "alert(1) Hi <img src=x onerror=1>");
  assert.equal(page.teamsText({ content: "a <b>b</b>  c", contentType: "html" }), "a b c");
  assert.equal(page.teamsText({ content: 5 }), "");
  assert.equal(page.teamsText("3 < 4 and &#x41;&#66;"), "3 < 4 and AB");
  const lots = "<".repeat(4_000_000);
  const t0 = process.hrtime.bigint();
  assert.equal(page.teamsText(lots + ">x"), "<".repeat(page.TEAMS_TEXT_MAX));
  assert.ok(Number(process.hrtime.bigint() - t0) < 5e9, "linear, not quadratic");
  assert.equal(page.teamsText("x".repeat(10_000)).length, page.TEAMS_TEXT_MAX);
});

test("free gaps and the best gap: the worked example, the 30-minute edge, other days, all-day and cross-midnight entries", () => {
  const { page } = dayPage({ now: "2026-12-15T10:02:00" });
  const today = new Date("2026-12-15T12:00:00");
  page.DAY = context({ events: [
    { id: "1|a", subject: "Lessons", start: "2026-12-15T08:40:00", end: "2026-12-15T15:20:00", allDay: false, location: "School" },
    { id: "2|b", subject: "Inset day", start: "2026-12-15T00:00:00", end: "2026-12-16T00:00:00", allDay: true },
  ] });
  const events = page.eventsOn(today);
  const slots = page.freeSlots(events, true);
  assert.deepEqual(plain(slots), [{ s: 920, e: 1290 }], "gaps start at 10:05; only 15:20 to 21:30 is free");
  // The seconds of the clock do not move the start on: at 11:30:01 the gaps start at 11:30.
  for (const [now, start] of [["2026-12-15T11:30:01", 690], ["2026-12-15T11:30:59", 690], ["2026-12-15T11:31:00", 695]]) {
    const at = dayPage({ now }).page;
    assert.equal(at.freeSlots([], true)[0].s, start, now);
  }
  const best = page.bestSlot(slots, 60);
  assert.equal(best, slots[0]);
  const d = { date: today, items: [{ kind: "flash", key: "flash:90" }, { kind: "flash", key: "flash:91" }] };
  assert.equal(page.needMinutes(d, false), 60);
  const ribbon = String(page.tdRibbon(events, slots, best, null, 602, 60));
  assert.match(String(page.tdRibbon(events, slots, best, null, 400, 60)), /class="tdneedle" style="left:0.00%" hidden>/, "before 07:00 it waits hidden");
  assert.match(ribbon, new RegExp(`class="tdblock" style="left:${((930 - 420) / 870 * 100).toFixed(2)}%;width:${((60 / 870) * 100).toFixed(2)}%"`), "the block runs 15:30 to 16:30");
  assert.match(ribbon, /class="tdneedle"[^>]*><span>10:02<\/span>/);
  const rows = String(page.dayTimeline(d, true));
  assert.match(rows, /all day<\/span><span><i class="tddot plain" aria-hidden="true"><\/i><b>Inset day<\/b>/);
  assert.match(rows, /15:20–21:30<\/span><span>Do your 60 min session here · 6h 10m<\/span><button type="button" class="btn small" data-act="daystart" data-key="flash:90">Start here<\/button>/);
  assert.ok(rows.indexOf("all day") < rows.indexOf("08:40–15:20"), "all-day rows first");

  // Tomorrow: gaps from 07:00, no needle, no Start here.
  const tomorrow = page.freeSlots([], false);
  assert.deepEqual(plain(tomorrow), [{ s: 420, e: 1290 }]);
  assert.doesNotMatch(String(page.dayTimeline({ date: new Date("2026-12-16T12:00:00"), items: d.items }, false)), /tdneedle|Start here/);

  // 29 minutes is no gap, 30 is.
  const gap = (m) => page.freeSlots([{ sm: 420, em: 600, allDay: false }, { sm: 600 + m, em: 1290, allDay: false }], false);
  assert.deepEqual(plain(gap(29)), []);
  assert.deepEqual(plain(gap(30)), [{ s: 600, e: 630 }]);

  // An entry from the day before starts at 0, one running into tomorrow ends at 1440.
  page.DAY = context({ events: [
    { id: "3|c", subject: "Trip", start: "2026-12-14T20:00:00", end: "2026-12-15T09:00:00", allDay: false },
    { id: "4|d", subject: "Sleepover", start: "2026-12-15T19:00:00", end: "2026-12-16T10:00:00", allDay: false },
  ] });
  assert.deepEqual(plain(page.eventsOn(today).map((e) => [e.sm, e.em])), [[0, 540], [1140, 1440]]);

  // Equal gaps, none long enough, none after school: the earlier one. Need 0: no best gap, every gap "Free".
  const even = [{ s: 500, e: 540 }, { s: 600, e: 640 }];
  assert.equal(page.bestSlot(even, 90), even[0]);
  assert.equal(page.bestSlot(even, 0), null);
  page.state.sessions = { "flash:90": true, "flash:91": true };
  assert.equal(page.needMinutes(d, false), 0);
  page.DAY = context();
  assert.doesNotMatch(String(page.dayTimeline(d, false)), /Do your/);
  assert.equal(page.dur(90), "1h 30m");
  assert.equal(page.dur(120), "2h");
  assert.equal(page.dur(45), "45m");
});

test("on today the free time counts what Today's line counts: recall checks and an open daily question", () => {
  const { page } = dayPage({ now: "2026-12-15T10:02:00" });
  page.dueReviews = () => [{}, {}];
  page.state.daily = { "2026-12-15": { topic: "x", q: 0, max: 6 } };
  const d = { date: new Date(), items: [{ kind: "flash", key: "flash:90" }] };
  assert.equal(page.needMinutes(d, true), 30 + 20 + 8);
  assert.equal(page.needMinutes(d, false), 30);
  page.state.daily["2026-12-15"].done = true;
  assert.equal(page.needMinutes(d, true), 50);
});

test("calendar names and mail find their subject: longest alias wins, Further Maths is never Maths, bare PE needs capitals", () => {
  const { page } = dayPage();
  const cases = [
    ["Further Maths", "fpm"], ["Y11 Maths set 2", "maths"], ["Comp Sci", "cs"], ["Period 3 RE", null], ["Chemistry lab", "chem"], ["Lunch", null],
  ];
  for (const [name, want] of cases) assert.equal(page.tdEvSubj(name), want, name);
  const chip = [
    [{ from: "Mr Hale", title: "Further pure maths homework" }, "fpm"],
    [{ from: "", title: "maths worksheet" }, "maths"],
    [{ from: "Eng Lit dept", title: "Poem" }, "englit"],
    [{ from: "", title: "Computing club" }, "cs"],
    [{ from: "", title: "Physical Education kit" }, null],
    [{ from: "", title: "Bring a recipe" }, null],
    [{ from: "Biology", title: "maths" }, "bio"],
    // French is not in this plan, so the title is tried next.
    [{ from: "French dept", title: "maths" }, "maths"],
  ];
  for (const [rec, want] of chip) assert.equal(page.impSubj(rec), want, JSON.stringify(rec));
  page.SUBJ_IDS = [...page.SUBJ_IDS, "pe"];
  page.SUBJECTS.pe = { name: "PE", color: "var(--pe)" };
  assert.equal(page.impSubj({ title: "Physical Education kit" }), "pe");
  assert.equal(page.impSubj({ title: "physical education kit" }), "pe");
  assert.equal(page.impSubj({ title: "PE kit on Friday" }), "pe");
  assert.equal(page.impSubj({ title: "pe kit" }), null, "lower-case 'pe' is not the subject");

  const tags = [["  homework ", "homework"], ["a".repeat(30), "a".repeat(24)], ["|<>\"", ""], ["Two \t  words", "Two words"], ["<b>x</b>", "bx/b"]];
  for (const [raw, want] of tags) assert.equal(page.cleanTag(raw), want, raw);
});

function savedDay(page) {
  page.DAY = context({
    assignments: [{ id: "mail:A1", title: "Rates write-up", course: "10B Chemistry", due: "2026-12-18", description: "Write it up.", links: [], received: "2026-12-14T08:00:00", unread: true }],
    deadlines: [{ id: "mail:D1", title: "History essay", date: "2026-12-22", source: "email", from: "Mr Hale", snippet: "by Tuesday" }],
    inbox: [
      { id: "mail:A1", subject: "New assignment", received: "2026-12-14T08:00:00", unread: true },
      { id: "mail:D1", subject: "History essay", received: "2026-12-13T08:00:00" },
      { id: "mail:M1", subject: "Trip", from: "Office", received: "2026-12-12T08:00:00" },
    ],
    emails: { A1: { subject: "New assignment", from: "Teams", received: "2026-12-14T08:00:00", body: "Write it up." },
      D1: { subject: "History essay", from: "Mr Hale", received: "2026-12-13T08:00:00", body: "Hand in by Tuesday." } },
  });
}

test("saved items: kept with the mail on this device only, refreshed from a new read, kept after it drops out, dropped and undone", () => {
  const { page } = dayPage();
  savedDay(page);
  page.tagItem("mail:A1", "  homework ", true);
  assert.deepEqual(plain(page.state.saved["mail:A1"].tags), ["Homework"], "a known tag's own letter case");
  assert.equal(page.state.saved["mail:A1"].item.kind, "assignment", "an assignment mail stays an assignment");
  assert.equal(page.state.saved["mail:A1"].item.mail, null, "no mail copy in the synced progress");
  assert.equal(page.savedMail("mail:A1").body, "Write it up.");
  assert.match(page.localStorage.getItem(page.LS + ":mails"), /Write it up/);
  page.starItem("mail:D1");
  page.starItem("mail:NOPE");
  assert.deepEqual(Object.keys(page.state.saved).sort(), ["mail:A1", "mail:D1"], "an id the day does not list is not kept");

  // A new read moves the due date; the copy follows. Then the mail drops out: the copy and its mail stay.
  page.DAY.deadlines[0].date = "2026-12-23";
  page.DAY.emails.D1.body = "Hand in by Wednesday.";
  page.refreshSaved();
  assert.equal(page.state.saved["mail:D1"].item.due, "2026-12-23");
  page.DAY = context();
  page.refreshSaved();
  assert.equal(page.state.saved["mail:D1"].item.title, "History essay");
  assert.equal(page.mailFor("mail:D1").body, "Hand in by Wednesday.", "the inline mail falls back to the kept copy");

  // Unstarring an item with a tag keeps it; without tags it goes, with Undo.
  page.starItem("mail:A1");
  page.starItem("mail:A1");
  assert.ok(page.state.saved["mail:A1"], "still tagged");
  page.starItem("mail:D1");
  assert.equal(page.state.saved["mail:D1"], undefined);
  assert.equal(page.savedMail("mail:D1"), null);
  assert.match(page.IMP_TOAST.text, /^Unmarked — “History essay” comes off this page\.$/);
  page.IMP_TOAST.undo();
  assert.equal(page.state.saved["mail:D1"].star, true);
  assert.equal(page.mailFor("mail:D1").body, "Hand in by Wednesday.");

  // Removing the only tag of an unstarred item takes it off too.
  page.tagItem("mail:A1", "Homework", false);
  assert.equal(page.state.saved["mail:A1"], undefined);
  page.tagItem("mail:D1", "|<>", true);
  assert.deepEqual(plain(page.state.saved["mail:D1"].tags), [], "an all-stripped tag does nothing");
});

test("the Important view orders by due date, filters, tiers and badges; Clear done forgets only the filter's done items", () => {
  const { page } = dayPage({ now: "2026-12-15T10:00:00" });
  savedDay(page);
  page.tagItem("mail:A1", "Homework", true);
  page.starItem("mail:D1");
  page.tagItem("mail:M1", "Reply", true);
  assert.equal(page.impDue("2026-12-22").text, "Due 22 Dec");
  assert.equal(page.impDue("2026-12-22").tier, "week");
  assert.equal(page.impDue("2026-12-16").text, "Due tomorrow");
  assert.equal(page.impDue("2026-12-10").tier, "over");
  assert.equal(page.impDue(null).text, "No date");
  page.view = "important";
  page.renderImportant();
  const out = String(page.document.getElementById("view-important").innerHTML);
  const order = ["mail:A1", "mail:D1", "mail:M1"].map((id) => out.indexOf(`data-row="${id}"`));
  assert.ok(order[0] < order[1] && order[1] < order[2], "due date first, no date last");
  // On one due date: starred first, then the one saved last.
  const on = (at, star) => ({ at, star, tags: [], item: { kind: "deadline", title: "t", due: "2026-12-20" } });
  Object.assign(page.state.saved, { "task:old": on("2026-12-01T08:00:00.000Z", false), "task:new": on("2026-12-02T08:00:00.000Z", false), "task:star": on("2026-11-01T08:00:00.000Z", true) });
  assert.deepEqual(["task:old", "task:new", "task:star"].sort(page.impOrder), ["task:star", "task:new", "task:old"]);
  ["task:old", "task:new", "task:star"].forEach((id) => delete page.state.saved[id]);
  assert.match(out, /Nothing overdue/);
  page.navBadge();
  assert.equal(page.document.getElementById("impn").textContent, "3");
  assert.equal(page.document.getElementById("impn").getAttribute("title"), "3 to do");

  page.state.inbox = { "mail:A1": true, "mail:M1": true };
  page.impFilter = "Reply";
  page.ACTIONS.impclear();
  assert.deepEqual(Object.keys(page.state.saved).sort(), ["mail:A1", "mail:D1"], "only the done item with that tag is forgotten");
  assert.match(page.IMP_TOAST.text, /^Forgot 1 done item\. Nothing changes in Outlook or Teams\.$/);
  page.IMP_TOAST.undo();
  assert.ok(page.state.saved["mail:M1"]);
  assert.equal(page.state.inbox["mail:M1"], true, "the ticks stay");

  for (let i = 0; i < 120; i++) page.state.saved["task:" + i] = { at: "2026-12-01T00:00:00.000Z", star: true, tags: [], item: { kind: "deadline", title: "t", due: "2026-12-01" } };
  page.navBadge();
  assert.equal(page.document.getElementById("impn").textContent, "99+");
  assert.equal(page.document.getElementById("impn").getAttribute("data-tone"), "bad");
  assert.equal(page.document.getElementById("impn").getAttribute("title"), "121 to do, 120 overdue");
});

test("hostile text from mail, the calendar and Teams is shown as text", () => {
  const { page } = dayPage();
  const evil = '<img src=x onerror="alert(1)">';
  page.DAY = context({
    events: [{ id: "e|1", subject: evil, start: "2026-12-15T16:00:00", end: "2026-12-15T17:00:00", allDay: false, location: evil }],
    deadlines: [{ id: "mail:X", title: evil, date: "2026-12-16", source: evil, from: evil, snippet: evil }],
    actions: [{ id: "mail:Y", title: evil, from: evil, received: "", snippet: evil, unread: true }],
    assignments: [{ id: "mail:Z", title: evil, course: evil, due: null, description: evil, received: "", links: [{ label: evil, url: 'https://x.example/"><script>' }, { label: "bad", url: "javascript:alert(1)" }] }],
    emails: { X: { subject: evil, from: evil, received: "2026-12-14T08:00:00", body: evil + "\n" + "b".repeat(2400) } },
  });
  page.TEAMS_ASG = page.mapTeams([{ id: evil, title: evil, instructions: { content: "&lt;script&gt;alert(1)&lt;/script&gt;" } }]);
  page.OPEN_MAILS.add("mail:X");
  page.tagOpen = "mail:Y";
  page.starItem("mail:X");
  page.tagItem("mail:Y", evil, true);
  const card = String(page.dayPanel({ date: new Date("2026-12-15T12:00:00"), items: [] }, true));
  assert.doesNotMatch(card, /<img|<script/);
  assert.match(card, /&lt;img src=x onerror=&quot;alert\(1\)&quot;&gt;/);
  assert.doesNotMatch(card, /javascript:/, "a link that is not http(s) gets no button");
  assert.match(card, /This is the start of the email — open it in Outlook for the rest\./);
  // Outlook sends at most 2,400 characters of a body: exactly that many is the start of a longer email.
  for (const [n, cut] of [[2400, true], [2399, false]]) {
    page.DAY.emails.X.body = "b".repeat(n);
    assert.equal(/This is the start of the email/.test(String(page.mailView("mail:X"))), cut, String(n));
  }
  page.view = "important";
  page.renderImportant();
  assert.doesNotMatch(String(page.document.getElementById("view-important").innerHTML), /<img|<script/);
});

test("ticks are shared, and the sections count and fold as they should", () => {
  const { page } = dayPage({ now: "2026-12-15T10:00:00" });
  page.DAY = context({
    deadlines: [
      { id: "mail:1", title: "Overdue", date: "2026-12-10", source: "flag", from: "Mr A" },
      { id: "mail:2", title: "Near", date: "2026-12-29", source: "email" },
      { id: "mail:3", title: "Far", date: "2026-12-30", source: "task", from: "Outlook task" },
    ],
    actions: Array.from({ length: 7 }, (_, i) => ({ id: "mail:a" + i, title: "Ask " + i, received: "" })),
  });
  const card = () => String(page.dayPanel({ date: new Date(), items: [] }, true));
  assert.match(card(), /Overdue · 10 Dec/);
  assert.match(card(), /— Mr A · flagged/);
  assert.match(card(), /\+1 more than 14 days away\./);
  assert.match(card(), />\+3 more<\/button>/);
  assert.equal((card().match(/data-row="mail:a/g) || []).length, 4);
  page.ACTIONS.daytick({ getAttribute: () => "mail:1", checked: true });
  assert.equal(page.state.inbox["mail:1"], true);
  assert.doesNotMatch(card(), /data-row="mail:1"/);
  assert.match(card(), />Show 1 done<\/button>/);
  assert.equal(page.whenLabel("2026-12-16").text, "Tomorrow");
  assert.equal(page.whenLabel("2026-12-18").text, "Fri");
  assert.equal(page.tdUrg("2026-12-22"), "u-later");
});

test("the needle moves to the current minute while Today is shown and stops on leaving", () => {
  const { page, set } = dayPage({ now: "2026-12-15T10:02:00" });
  const el = () => ({ style: {}, textContent: "", querySelector() { return null; } });
  const label = el();
  const needle = { ...el(), querySelector: () => label };
  const past = el();
  page.document.getElementById("view-today").querySelector = (sel) => (sel === ".tdneedle" ? needle : sel === ".tdpast" ? past : null);
  let ticking = 0;
  page.setInterval = () => ++ticking;
  page.clearInterval = () => { ticking = 0; };
  page.view = "today";
  page.tdNeedleStart();
  page.tdNeedleStart();
  assert.equal(ticking, 1, "one timer");
  set("2026-12-15T12:47:30");
  page.tdNeedleMove();
  const x = (((12 * 60 + 47) - 420) / 870 * 100).toFixed(2) + "%";
  assert.deepEqual([needle.style.left, past.style.width, label.textContent], [x, x, "12:47"]);
  set("2026-12-15T21:40:00");
  page.tdNeedleMove();
  assert.deepEqual([needle.hidden, past.hidden], [true, true], "out of the day's hours it hides");
  set("2026-12-16T07:00:00");
  page.tdNeedleMove();
  assert.deepEqual([needle.hidden, needle.style.left, label.textContent], [false, "0.00%", "07:00"]);
  page.view = "subjects";
  page.tdNeedleMove();
  assert.equal(page.TD_NEEDLE, null);
  assert.equal(ticking, 0);
});

test("the organised plan replaces deadlines and requests, and the browser card shows the note and Teams only", async () => {
  const { page, calls } = dayPage({ now: "2026-12-15T10:00:00" });
  const d = { date: new Date(), items: [] };
  page.settings.aiOrganise = true;
  page.DAY = context({
    deadlines: [{ id: "mail:1", title: "Essay", date: "2026-12-16", source: "email" }],
    organised: { now: [{ id: "mail:1", line: "Finish the essay", when: "2026-12-16" }], later: [{ id: "mail:2", line: "Sign the form", when: "" }] },
  });
  page.ORG_BUSY = true;
  let card = String(page.dayPanel(d, true));
  assert.match(card, /For today <span class="muted dbusy">✨ tidying wording…<\/span>/);
  assert.match(card, /Finish the essay[\s\S]*Later[\s\S]*Sign the form[\s\S]*Not urgent — these move up as the day gets closer\./);
  assert.doesNotMatch(card, /Deadlines/);
  page.state.inbox = { "mail:1": true, "mail:2": true };
  card = String(page.dayPanel(d, true));
  assert.match(card, /Nothing needs you today ✓/);
  assert.match(card, />Show 2 done</);
  assert.doesNotMatch(card, /Later/);

  page.OUTLOOK = false;
  page.DAY = null;
  card = String(page.dayPanel(d, true));
  assert.match(card, /only the <b>Windows desktop app<\/b> can read\. Teams assignments can show here in Chrome: add the extension in <button[^>]*data-act="dayteamsset"[^>]*>Settings<\/button>\./);
  page.TEAMS_SYNCED = "2026-12-15T09:00:00.000Z";
  card = String(page.dayPanel(d, true));
  assert.doesNotMatch(card, /add the extension/);
  assert.match(card, /No upcoming Teams assignments\. Last synced <b>Tue 15 Dec, 09:00<\/b>, 0 upcoming\./);
  page.OrvaneAndroid = {};
  card = String(page.dayPanel(d, true));
  assert.doesNotMatch(card, /dayteams|No upcoming/, "the app cannot run the extension");
  delete page.OrvaneAndroid;
  page.invoke = (cmd, args) => { calls.push({ cmd, args }); return Promise.resolve(null); };
  page.ACTIONS.dayhide();
  await new Promise((r) => setTimeout(r, 0));
  assert.equal(page.settings.outlook, false);
  assert.equal(calls.at(-1).cmd, "set_settings");
  assert.equal(String(page.dayPanel(d, true)), "", "no note and no Teams rows: no card");
  page.TEAMS_ASG = page.mapTeams([{ id: "x", title: "Lab" }]);
  assert.match(String(page.dayPanel(d, true)), /Lab[\s\S]*· Teams/);
});

test("Teams on return re-reads the list and redraws only when it changed, and nothing loads before a profile is open", async () => {
  let items = [{ id: "a", title: "Lab" }];
  const { page, calls } = dayPage({ commands: { teams_assignments: () => ({ syncedAt: "2026-12-15T09:00:00.000Z", items }) } });
  let drawn = 0;
  page.render = () => { drawn++; };
  page.view = "today";
  await page.teamsOnReturn();
  assert.equal(drawn, 1);
  await page.teamsOnReturn();
  assert.equal(drawn, 1, "the same list draws nothing");
  items = [];
  await page.teamsOnReturn();
  assert.equal(drawn, 2);
  assert.equal(page.TEAMS_SYNCED, "2026-12-15T09:00:00.000Z");
  page.view = "plan";
  items = [{ id: "b", title: "Quiz" }];
  await page.teamsOnReturn();
  assert.equal(drawn, 2, "only Today and Important redraw");

  page.document.body.setAttribute("data-booted", "0");
  const before = calls.length;
  await page.loadDay(true);
  await page.teamsOnReturn();
  assert.equal(calls.length, before, "the computer's Outlook and Teams wait until a profile is open");
});

test("Important sends a student to the Teams button on Today only while Today shows it", () => {
  const { page } = dayPage({ now: "2026-12-15T10:00:00" });
  page.view = "important";
  const shown = () => String((page.renderImportant(), page.document.getElementById("view-important").innerHTML));
  page.settings = { outlook: true };
  assert.match(shown(), /Teams ones arrive through the Teams button on Today\./);
  page.settings = { outlook: false };
  page.TEAMS_ASG = [];
  assert.match(shown(), /Teams ones arrive through the Teams extension in Chrome: add it in Settings, under Microsoft Teams assignments\./);
  assert.doesNotMatch(shown(), /Teams button on Today/);
});
