import { test } from "node:test";
import assert from "node:assert/strict";
import { plain } from "./support/page-context.mjs";
import { planPage } from "./support/plan-fixture.mjs";

process.env.TZ = "Europe/London";

test("the fix list: shaky finished topics, then shaky live test subjects; ticking schedules a recall", () => {
  const { page } = planPage();
  const scheduled = [];
  page.scheduleReview = (key, label) => scheduled.push([key, label]);
  page.state.topics = {
    "maths:1.1": { done: true, mark: "shaky", fixed: false },
    "maths:1.2": { done: false, mark: "shaky", fixed: false },
    "gone:1": { done: true, mark: "shaky", fixed: false },
  };
  const maths = page.SUBJECTS.maths.topics[0];
  page.state.topics[maths.id] = { done: true, mark: "shaky", fixed: false };
  const t = page.TESTS.find((x) => x.subjects.length >= 2);
  page.state.tests = { [t.id]: { marks: { [t.subjects[0]]: "shaky", [t.subjects[1]]: "got" }, fixed: {} }, "ret-999": { marks: { maths: "shaky" }, fixed: {} } };
  const list = plain(page.fixList());
  assert.deepEqual(list.map((f) => f.key), [`t:${maths.id}`, `s:${t.id}:${t.subjects[0]}`]);
  assert.equal(list[0].label, `Maths: ${maths[1]}`);
  assert.equal(list[1].label, `${page.SUBJECTS[t.subjects[0]].name}: ${t.title}, week ${t.week}`);
  page.toggleFix(list[1].key);
  assert.deepEqual(scheduled, [[list[1].key, list[1].label]]);
  assert.equal(page.fixList().length, 1);
  // Marking the subject again clears its fixed flag, so Shaky puts it back.
  page.state.tests[t.id].fixed[t.subjects[0]] = false;
  assert.equal(page.fixList().length, 2);
});

test("the review week and its banner: Sunday, or Monday looking back", () => {
  const { page, set } = planPage({ now: "2026-12-20T18:00:00" });
  assert.equal(page.reviewWeek().n, 15);
  assert.equal(page.reviewDue(), true);
  assert.match(String(page.reviewBanner()), /Week in review: five minutes/);
  set("2026-12-21T09:00:00");
  assert.equal(page.reviewWeek().n, 15, "Monday looks back at the week just gone");
  page.cur = page.todayWeek();
  assert.equal(page.reviewDue(), true);
  page.state.weekReviews = { "2026-12-14": { note: "", done: true } };
  assert.equal(page.reviewDue(), false);
  assert.equal(String(page.reviewBanner()), "");
  set("2026-12-22T09:00:00");
  page.state.weekReviews = {};
  assert.equal(page.reviewDue(), false, "no banner on a Tuesday");
});

test("the review card: sessions, days worked, next week's line", () => {
  const { page } = planPage({ now: "2026-12-20T18:00:00" });
  const w = page.reviewWeek();
  page.state.days = { "2026-12-14": true, "2026-12-16": true, "2026-12-01": true };
  const card = String(page.weekReviewCard());
  assert.match(card, /Week in review · 14 Dec – 20 Dec/);
  assert.match(card, /<b class="num">2<\/b><span>days worked<\/span>/);
  assert.match(card, /None this week./);
  const line = page.nextWeekLine(w);
  const next = page.buildDays(page.WEEKS[w.n]);
  const n = next.reduce((a, d) => a + page.dayCounts(d).n, 0);
  const m = next.reduce((a, d) => a + page.dayMinutes(d), 0);
  assert.ok(line.startsWith(`${n} sessions, about ${Math.round((m / 60) * 10) / 10} hours`), line);
  assert.equal(page.nextWeekLine(page.WEEKS.at(-1)), "That was the last week of the plan.");
  // The spec's own example: 7 sessions of 315 minutes.
  assert.equal(Math.round((315 / 60) * 10) / 10, 5.3);
  page.ACTIONS.reviewdone({ getAttribute: () => "2026-12-14" });
  assert.equal(page.state.weekReviews["2026-12-14"].done, true);
  assert.match(String(page.weekReviewCard()), /qv-pop">Reviewed ✓/);
  assert.doesNotMatch(String(page.weekReviewCard()), /qv-pop/, "the chip pops once");
});

test("behind, the catch-up request and its undo", async () => {
  const seen = [];
  const { page, plan } = planPage({
    now: "2027-02-01T10:00:00",
    commands: { get_plan: (args) => (seen.push(plain(args)), plan), list_papers: () => [], running_elevated: () => false },
  });
  const now = page.todayWeek();
  const due = Object.keys(page.TOPIC_DUE).filter((id) => page.TOPIC_DUE[id] < now);
  assert.ok(due.length > 0);
  assert.equal(page.behindCount(), due.length);
  page.T(due[0]).done = true;
  assert.equal(page.behindCount(), due.length - 1);
  assert.deepEqual(plain(page.doneList()), [due[0]]);
  assert.match(String(page.catchUpCard()), new RegExp(`${due.length - 1} topics were due by now and are still unticked.`));
  assert.match(String(page.catchUpCard()), new RegExp(`1 of ${due.length} due topics done`));
  let answer = false;
  page.confirm = () => answer;
  page.state.knownDirty = 3;
  assert.equal(await page.repour(false), false);
  assert.equal(page.state.catchUp, undefined);
  assert.equal(page.state.knownDirty, 3);
  answer = true;
  page.cur = 3;
  assert.equal(await page.repour(false), true);
  assert.deepEqual(plain(page.state.catchUp), { fromWeek: now, done: [due[0]], at: "2027-02-01" });
  assert.equal(page.state.knownDirty, 0);
  assert.deepEqual(seen.at(-1), { catchUp: { fromWeek: now, done: [due[0]], at: "2027-02-01" } });
  assert.equal(page.cur, now);
  assert.match(String(page.catchUpCard()), new RegExp(`Plan re-poured from week ${now} on 2027-02-01, with 1 topic already finished`));
  page.cur = 3;
  await page.repour(true);
  assert.equal(page.cur, 3, "a silent re-pour leaves Today where it was");
  assert.equal(await page.undoCatchUp(), true);
  assert.equal(page.state.catchUp, undefined);
  assert.deepEqual(seen.at(-1), { catchUp: null });
});

test("the review card lists the week's paper attempts and topic tests", () => {
  const { page } = planPage({ now: "2026-12-20T18:00:00" });
  page.PAPER_LIST = [{ id: "maths/p1", subject: "maths", title: "Maths Paper 1" }, { id: "spa/p1", subject: "spa", title: "Spanish 1" }];
  page.state.papers = { "maths/p1": [{ d: "2026-12-16", s: 40, t: 80, pct: 50, g: 5 }, { d: "2026-12-01", s: 1, t: 80, pct: 1, g: 1 }], "spa/p1": [{ d: "2026-12-16", s: 1, t: 2, pct: 50, g: 4 }] };
  const topic = page.SUBJECTS.bio.topics[0];
  page.state.topicTests = { [topic.id]: [{ d: "2026-12-20", s: 7, t: 10, pct: 70 }], "gone:9": [{ d: "2026-12-14", s: 1, t: 2, pct: 50 }] };
  const card = String(page.weekReviewCard());
  assert.match(card, /📝 Maths Paper 1: 40\/80 \(50%\) · grade 5/);
  assert.doesNotMatch(card, /Spanish|1\/80/);
  assert.match(card, new RegExp(`✓ ${topic[1]}: 7/10 \\(70%\\)`));
  assert.match(card, /✓ gone:9: 1\/2 \(50%\)/);
});
