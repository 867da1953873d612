import { test } from "node:test";
import assert from "node:assert/strict";
import { plain } from "./support/page-context.mjs";
import { practicePage } from "./support/practice-page.mjs";

process.env.TZ = "Europe/London";

const topicOf = (page, n = 0) => page.SUBJECTS.maths.topics[n];

test("the ladder: a pass climbs a rung on the gaps in force, the last pass ends it, a fail starts it again", () => {
  const { page, set } = practicePage({ now: "2026-10-21T10:00:00" });
  const key = "t:" + topicOf(page).id;
  page.scheduleReview(key, "Maths: Integers");
  assert.deepEqual(plain(page.state.reviews[key]), { stage: 0, label: "Maths: Integers", due: "2026-10-28" });
  const steps = [
    // [clock, answer, stage after, due after (null: deleted)]
    ["2026-10-28T09:00:00", "pass", 1, "2026-11-18"],
    ["2026-11-18T09:00:00", "fail", 0, "2026-11-25"],
    ["2026-11-25T09:00:00", "pass", 1, "2026-12-16"],
    ["2026-12-16T09:00:00", "pass", 2, "2027-02-10"],
    ["2027-02-10T09:00:00", "pass", null, null],
  ];
  for (const [now, answer, stage, due] of steps) {
    set(now);
    assert.deepEqual(plain(page.dueReviews().map((r) => r.key)), [key], now);
    if (answer === "pass") page.passReview(key);
    else page.failReview(key);
    const r = page.state.reviews[key];
    assert.deepEqual(r ? [r.stage, r.due] : null, stage === null ? null : [stage, due], now);
    assert.ok(page.state.days[now.slice(0, 10)], "the day counts as studied");
  }
});

test("due dates are calendar dates across both 2027 clock changes", () => {
  for (const [now, gaps, due] of [
    ["2027-03-25T00:00:00", [7], "2027-04-01"],
    ["2027-03-28T23:30:00", [1], "2027-03-29"],
    ["2027-10-28T00:00:00", [7], "2027-11-04"],
    ["2027-10-30T00:10:00", [1], "2027-10-31"],
    ["2027-10-21T00:00:00", [21], "2027-11-11"],
  ]) {
    const { page } = practicePage({ now });
    page.REVIEW_GAPS = gaps;
    page.scheduleReview("t:x", "X");
    assert.equal(page.state.reviews["t:x"].due, due, now);
  }
});

test("a failed check makes the topic a real gap and logs each objective it could not do, once", () => {
  const { page } = practicePage({ now: "2026-10-21T10:00:00" });
  const t = topicOf(page);
  const key = "t:" + t.id;
  // Made by a Solid tap: the fail takes the tap's mark and its record on the review away.
  page.state.reviews[key] = { stage: 2, label: "L", due: "2026-10-21", conf: "got" };
  Object.assign(page.T(t.id), { done: true, mark: "got" });
  page.addMistake(t.id, t.objectives[2], "manual");
  page.recallMarks[key] = { 0: true, 1: false, 2: false };
  page.MISTAKE_DRAFTS["recall:" + key] = "  Mixed up HCF and LCM  ";
  page.failReview(key);
  const rec = page.state.topics[t.id];
  assert.deepEqual([rec.done, rec.mark, rec.fixed, plain(rec.gaps)], [true, "shaky", false, [1, 2]]);
  assert.deepEqual(plain(page.state.mistakes[t.id].map((m) => [m.text, m.src])), [
    [t.objectives[2], "manual"], [t.objectives[1], "recall"], ["Mixed up HCF and LCM", "recall"],
  ]);
  assert.deepEqual(plain(page.state.reviews[key]), { stage: 0, label: "L", due: "2026-10-28" });
  assert.equal(page.recallMarks[key], undefined);
  assert.equal(page.MISTAKE_DRAFTS["recall:" + key], undefined);
});

test("a pre-check only loses its mark when passed; the next pass is the first real rung", () => {
  const { page, set } = practicePage({ now: "2026-10-21T10:00:00" });
  const t = topicOf(page);
  const key = "t:" + t.id;
  page.T(t.id).done = true;
  page.setConfidence(t.id, "shaky");
  assert.deepEqual(plain(page.state.reviews[key]), { stage: 0, label: "Maths: " + t[1], due: "2026-10-23", conf: "shaky", pre: true });
  set("2026-10-23T10:00:00");
  page.passReview(key);
  assert.deepEqual(plain(page.state.reviews[key]), { stage: 0, label: "Maths: " + t[1], due: "2026-10-30" });
  set("2026-10-30T10:00:00");
  page.passReview(key);
  assert.equal(page.state.reviews[key].stage, 1);
});

test("reviews are staggered three to a day: twelve known topics fill four days", () => {
  const { page } = practicePage({ now: "2026-10-21T10:00:00" });
  page.SUBJECTS.maths.topics.slice(0, 12).forEach((t) => page.scheduleReview("t:" + t.id, t[1]));
  const perDay = {};
  Object.values(page.state.reviews).forEach((r) => { perDay[r.due] = (perDay[r.due] || 0) + 1; });
  assert.deepEqual(plain(perDay), { "2026-10-28": 3, "2026-10-29": 3, "2026-10-30": 3, "2026-10-31": 3 });
  // Scheduling a review again does not count itself.
  const first = Object.keys(page.state.reviews)[0];
  page.scheduleReview(first, "again");
  assert.equal(page.state.reviews[first].due, "2026-10-28");
});

test("shrunk gaps: a review at or past the last rung comes due at the last rung, a pass ends it, never NaN, and the card's chip and colour stay in range", () => {
  const { page } = practicePage({ now: "2026-10-21T10:00:00" });
  page.state.reviews = {
    "t:a": { stage: 2, label: "A", due: "2026-10-20" },
    "t:b": { stage: 1, label: "B", due: "2026-10-21" },
    "t:c": { stage: 5, label: "C", due: "2026-10-22" },
  };
  page.REVIEW_GAPS = [7, 21];
  assert.deepEqual(plain(page.dueReviews().map((r) => r.key)), ["t:a", "t:b"]);
  assert.match(String(page.reviewCard(page.dueReviews()[0], 0)), /check 2 of 2 · 10 min/);
  page.passReview("t:a");
  assert.equal(page.state.reviews["t:a"], undefined);
  page.scheduleReview("t:c", "C");
  assert.equal(page.state.reviews["t:c"].due, "2026-11-11");
  const card = String(page.reviewCard({ key: "t:b", stage: 1, label: "B" }, 0));
  assert.match(card, /check 2 of 2 · 10 min/);
  assert.match(card, /--str:1"/);
  assert.equal(page.reviewStrength(5, 2), 1);
  assert.equal(page.reviewStrength(0, 3), 0.45);
  assert.equal(page.reviewStrength(1, 3), 0.725);
  // A single gap: a pass ends the review at once, and the chip reads 1 of 1.
  page.REVIEW_GAPS = [10];
  assert.match(String(page.reviewCard({ key: "t:b", stage: 0, label: "B" }, 0)), /check 1 of 1 · 10 min/);
  page.state.reviews["t:b"].stage = 0;
  page.passReview("t:b");
  assert.equal(page.state.reviews["t:b"], undefined);
});

test("confidence taps replace only a tap's own review or one at rung 0, and their chips follow the gaps", () => {
  const { page } = practicePage({ now: "2026-10-21T10:00:00" });
  const id = topicOf(page).id;
  const key = "t:" + id;
  const review = () => { const r = page.state.reviews[key]; return r ? [r.stage, r.due, r.conf || null, !!r.pre] : null; };
  page.T(id).done = true;
  const steps = [
    // [tap, mark after, review after]
    ["shaky", "shaky", [0, "2026-10-23", "shaky", true]],
    ["shaky", null, null],
    ["okay", "okay", [0, "2026-10-28", "okay", false]],
    ["got", "got", [1, "2026-11-11", "got", false]],
    ["got", null, null],
  ];
  for (const [tap, mark, after] of steps) {
    page.setConfidence(id, tap);
    assert.equal(page.state.topics[id].mark, mark, tap);
    assert.deepEqual(review(), after, tap);
  }
  // A review up the ladder keeps its date and stage; one from the fix list at rung 0 is replaced, and clearing leaves it be.
  page.state.reviews[key] = { stage: 2, label: "L", due: "2027-01-01" };
  page.setConfidence(id, "got");
  assert.deepEqual(review(), [2, "2027-01-01", null, false]);
  page.state.reviews[key] = { stage: 0, label: "L", due: "2027-01-01" };
  page.setConfidence(id, "okay");
  assert.deepEqual(review(), [0, "2026-10-28", "okay", false]);
  page.state.reviews[key] = { stage: 0, label: "L", due: "2027-01-01" };
  page.setConfidence(id, "okay");
  assert.deepEqual(review(), [0, "2027-01-01", null, false]);
  // Not shaky clears the fixed flag.
  page.T(id).fixed = true;
  page.setConfidence(id, "okay");
  assert.equal(page.state.topics[id].fixed, false);
  assert.deepEqual([page.confChip("shaky"), page.confChip("okay"), page.confChip("got")],
    ["On the fix list · recall in 2 days", "Recall in a week", "Recall in 3 weeks"]);
  page.REVIEW_GAPS = [10, 28];
  assert.deepEqual([page.confChip("okay"), page.confChip("got")], ["Recall in 10 days", "Recall in 4 weeks"]);
  page.REVIEW_GAPS = [5];
  page.setConfidence(id, "got");
  assert.deepEqual(review(), [0, "2026-10-26", "got", false]);
});

test("Today shows a due check with its objectives, marks and text, and the highlighted Some gaps once a line is cannot", () => {
  const { page } = practicePage({ now: "2026-10-21T10:00:00" });
  const t = topicOf(page);
  const key = "t:" + t.id;
  page.state.reviews[key] = { stage: 0, label: "Maths: <b>Integers</b>", due: "2026-10-20" };
  page.state.cards[t.id] = [{ f: "HCF", b: "highest common factor" }];
  page.addMistake(t.id, "Forgot the sign", "manual");
  page.recallMarks[key] = { 1: false };
  page.MISTAKE_DRAFTS["recall:" + key] = 'typed "so far"';
  page.renderToday();
  const out = String(page.document.getElementById("view-today").innerHTML);
  assert.match(out, /1 recall check/);
  assert.match(out, /Maths: &lt;b&gt;Integers&lt;\/b&gt;/);
  assert.equal(out.match(/data-act="rmark"/g).length, t.objectives.length * 2);
  assert.match(out, /Last time you got wrong<\/h4><ul><li>Forgot the sign/);
  assert.match(out, /value="typed &quot;so far&quot;"/);
  assert.match(out, /class="btn small primary" data-act="rfail"/);
  assert.match(out, /HCF<\/span><small class="muted">tap to reveal/);
  page.ACTIONS.qflip({ getAttribute: () => t.id + "|0" });
  assert.match(String(page.document.getElementById("view-today").innerHTML), /highest common factor/);
});
