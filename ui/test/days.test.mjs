import { test } from "node:test";
import assert from "node:assert/strict";
import { loadScripts, plain } from "./support/page-context.mjs";
import { fakeBrowser } from "./support/fake-dom.mjs";

process.env.TZ = "Europe/London";

function planPage(weeks, subjects = ["maths", "bio"]) {
  const page = loadScripts(["10-bridge.js", "12-html.js", "14-dates.js", "20-state.js", "22-views.js", "30-plan.js", "32-days.js", "50-profiles.js"],
    { ...fakeBrowser({ save_state: () => null }).globals });
  const topic = (s, i) => ({ id: `${s}:${i}`, code: String(i), title: `T${i}`, hours: 1, subj: s, idx: i });
  page.applyPlan({
    subjects: subjects.map((id) => ({ id, name: id, color: `var(--${id})`, topics: [1, 2, 3, 4, 5].map((i) => topic(id, i)) })),
    weeks, tests: weeks.filter((w) => w.test).map((w) => ({ id: `ret-${w.n}`, week: w.n, kind: "retrieval", title: "Recall", mins: 40, subjects })),
    topicDue: {}, reviewGaps: [7, 21, 56], examStart: "", unscheduled: [],
  });
  return page;
}

const week = (n, start, type, plan, test = false) => ({ n, start, type, label: "", plan, test });
const pieces = (subj, k, fixed = 0) => [
  ...Array.from({ length: fixed }, () => ({ kind: "fixed", label: "Past paper", hours: 1, note: "" })),
  ...Array.from({ length: k }, (_, i) => ({ kind: "topic", topicId: `${subj}:${(i % 5) + 1}`, hours: 0.5, partNo: 1, parts: 1, final: true })),
];

test("minutes, hours and section names", (t) => {
  const page = planPage([week(1, "2026-09-07", "term", {})]);
  for (const [h, m] of [[0.1, 15], [0.124, 15], [0.5, 30], [0.6, 30], [0.625, 45], [0.75, 45], [1, 60], [1.1, 60], [1.125, 75]]) assert.equal(page.mins(h), m, String(h));
  for (const [m, text] of [[45, "45 min"], [60, "1h"], [65, "1h 05"], [150, "2h 30"]]) assert.equal(page.fmtMins(m), text);
  assert.equal(page.secName("2.1 Bonding"), "Bonding");
  assert.equal(page.secName("Bonding 2.1"), "Bonding 2.1");
});

test("a term week lays sessions round-robin, fixed pieces on Monday, tests Saturday, cards Sunday", () => {
  const page = planPage([week(1, "2026-09-07", "term", { maths: pieces("maths", 4, 2), bio: pieces("bio", 4) }, true)]);
  const days = page.buildDays(page.WEEKS[0]);
  const keys = plain(days).map((d) => d.items.map((it) => it.kind + (it.key ? ":" + it.key.split(":").slice(2).join(":") : "")));
  assert.deepEqual(keys[0], ["fixed:maths:0", "fixed:maths:1", "topic:maths:2", "topic:bio:2"]);
  assert.deepEqual(keys[1], ["topic:maths:3", "topic:bio:3"]);
  assert.deepEqual(keys[5], ["topic:bio:1", "test:"]);
  assert.deepEqual(keys[6], ["flash:"]);
  assert.equal(days[6].date.getDate(), 13);
});

test("moves and skips; holidays and exam weeks", () => {
  const page = planPage([
    week(1, "2026-09-07", "term", { maths: pieces("maths", 6) }),
    week(2, "2026-09-14", "holiday", {}, true),
    week(3, "2026-09-21", "summer", { maths: pieces("maths", 1) }),
    week(4, "2026-09-28", "exam", {}),
  ]);
  const [w1, w2, w3, w4] = page.WEEKS;
  page.state.moves = { "s:1:maths:0": { week: 1, day: 2 }, "s:1:maths:1": { week: 3, day: 0 }, "s:9:maths:0": { week: 1, day: 0 },
                       "s:1:maths:2": { week: 4, day: 0 }, "s:1:maths:3": { week: 1, day: 12.7 } };
  page.state.skips = { "s:1:maths:4": true };
  const days = page.buildDays(w1);
  assert.deepEqual(plain(days[2].items).map((it) => [it.key, it.movedFrom]), [["s:1:maths:2", undefined], ["s:1:maths:0", "Mon"]]);
  assert.equal(days[1].items.length, 0, "moved to week 3");
  assert.equal(days[6].items.map((it) => it.key).includes("s:1:maths:3"), true, "a day past Sunday is clamped to Sunday");
  assert.equal(days[4].items[0].skipped, true);
  assert.equal(page.dayMinutes(days[4]), 0);
  assert.deepEqual(plain(page.buildDays(w3)[0].items).map((it) => [it.key, it.movedFrom]), [["s:3:maths:0", undefined], ["s:1:maths:1", "week 1"]]);
  assert.equal(page.buildDays(w3)[6].items.length, 0, "no cards session in summer");
  const hol = page.buildDays(w2);
  assert.equal(hol[0].items[0].kind, "catchup");
  assert.equal(hol[1].items[0].kind, "test");
  assert.ok(page.buildDays(w4).every((d) => d.items.length === 1 && d.items[0].kind === "exam"));
  // A move into an exam week is void: the item stays where it was, still offering to be put back.
  const stay = days.flatMap((d) => d.items).find((it) => it.key === "s:1:maths:2");
  const choices = plain(page.moveChoices(stay, days[2], w1)).map((c) => c.label);
  assert.ok(choices[0].startsWith("↺ Put it back"));
  assert.ok(choices.includes("Do tomorrow"));
  assert.ok(!plain(page.moveChoices(stay, page.buildDays(w3)[0], w3)).some((c) => c.label === "Next week"), "next week is an exam week");
});

test("done, ticking and the topic record", () => {
  const page = planPage([week(1, "2026-09-07", "term", { maths: pieces("maths", 1) }, true)]);
  const days = page.buildDays(page.WEEKS[0]);
  const it = days[0].items[0];
  assert.equal(page.itemDone(it), false);
  page.tickItem(it);
  assert.equal(page.itemDone(it), true);
  assert.equal(page.state.topics["maths:1"].done, true);
  page.state.topics["maths:1"].mark = "got";
  page.tickItem(it);
  assert.deepEqual(plain(page.state.topics["maths:1"]), { done: false, mark: null, fixed: false, known: false });
  const testItem = days[5].items[0];
  page.state.tests[testItem.test.id] = { marks: { maths: "got" }, fixed: {} };
  assert.equal(page.itemDone(testItem), false);
  page.state.tests[testItem.test.id].marks.bio = "shaky";
  assert.equal(page.itemDone(testItem), true);
  delete page.SUBJECTS.bio;
  delete page.SUBJECTS.maths;
  assert.equal(page.itemDone(testItem), false, "a test with no live subjects is never done");
  assert.equal(page.itemFromKey("nonsense"), null);
  assert.equal(page.itemFromKey("flash:3").srcWeek, 3);
  assert.equal(page.itemFromKey("s:1:maths:7"), null);
});
