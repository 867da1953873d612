import { test } from "node:test";
import assert from "node:assert/strict";
import { plain } from "./support/page-context.mjs";
import { planPage, defaultPlan } from "./support/plan-fixture.mjs";

process.env.TZ = "Europe/London";

const todayHtml = (page) => String(page.document.getElementById("view-today").innerHTML);

test("every week of the default plan lays out, and every keyed item rebuilds from its key", () => {
  const { page } = planPage();
  let keyed = 0;
  for (const w of page.WEEKS) {
    const days = page.buildDays(w);
    assert.equal(days.length, 7);
    for (const d of days) {
      for (const it of d.items) {
        if (!it.key) continue;
        keyed++;
        const back = page.itemFromKey(it.key);
        assert.equal(back.kind, it.kind, it.key);
        assert.equal(back.srcWeek, w.n);
      }
    }
  }
  assert.ok(keyed > 500);
  assert.deepEqual(plain(page.buildDays(page.WEEKS.at(-1)).map((d) => d.items.map((it) => it.kind))), Array(7).fill(["exam"]));
});

test("streak counts calendar days back from today and holds until today is over", () => {
  const { page, set } = planPage({ now: "2026-12-15T10:00:00" });
  page.state.days = { "2026-12-13": true, "2026-12-14": true };
  assert.equal(page.streak(), 2);
  page.markDay();
  assert.equal(page.streak(), 3);
  set("2026-12-17T00:30:00");
  assert.equal(page.streak(), 0, "a whole missed day breaks it");
  // Across the clock change at the end of March a day is still one day.
  set("2027-03-29T00:30:00");
  page.state.days = { "2027-03-27": true, "2027-03-28": true, "2027-03-29": true };
  assert.equal(page.streak(), 3);
});

test("days to the first paper come from the exam dates, else the plan's exam start", () => {
  const { page } = planPage({ now: "2028-05-01T23:30:00" });
  assert.equal(page.daysToExams(), 7);
  page.state.examDates = { maths: "2028-05-20", bio: "", englit: "2028-05-03" };
  assert.equal(page.firstExam(), "2028-05-03");
  assert.equal(page.daysToExams(), 2);
  page.state.examDates = { maths: "2028-04-01" };
  assert.equal(page.daysToExams(), 0);
});

test("Today on the default plan: the head, the hero, ticking and the day strip", () => {
  const { page } = planPage({ now: "2026-12-15T10:00:00" });
  page.renderToday();
  let out = todayHtml(page);
  assert.match(out, /Week 15 of 94 · Autumn 2/);
  assert.match(out, /Tuesday 15 December/);
  assert.match(out, /2 sessions · about 1h · 510 days to your first paper/);
  assert.match(out, /Start today&#39;s session|Start today's session/);
  assert.doesNotMatch(out, /data-act="thisweek"/);
  const s = page.shownDay();
  assert.equal(s.isToday, true);
  // The first unfinished session opened by itself.
  assert.deepEqual([...page.openSess], [s.d.items[0].key]);
  s.d.items.forEach((it) => page.tickItem(it));
  page.renderToday();
  out = todayHtml(page);
  assert.match(out, /Today&#39;s sessions are done|Today's sessions are done/);
  assert.match(out, /Today · 2 of 2/);
  assert.match(out, /2 sessions · about 1h · 2 done/);
  assert.equal(page.state.days["2026-12-15"], true);
  // Another week: no hero, a This week button.
  page.cur = 20;
  page.curDay = 2;
  page.renderToday();
  out = todayHtml(page);
  assert.match(out, /data-act="thisweek"/);
  assert.doesNotMatch(out, /class="btn hero"/);
});

test("a subject colour that is not a colour never reaches a style attribute", () => {
  const plan = defaultPlan();
  const hostile = "red;position:fixed;inset:0;z-index:9999";
  plan.subjects[0].color = hostile;
  plan.subjects[1].color = "#5d5fef";
  const { page } = planPage({ plan });
  for (const [color, kept] of [["#abc", "#abc"], ["#A0b1C2", "#A0b1C2"], ["var(--my_sub-2)", "var(--my_sub-2)"],
    [hostile, ""], ["var(--maths);top:0", ""], ["#abcd", ""], ["var(--x, red)", ""], [" #abc", ""], [null, ""]]) {
    assert.equal(page.safeColor(color), kept, String(color));
  }
  assert.equal(page.SUBJECTS[plan.subjects[0].id].color, "");
  assert.equal(page.SUBJECTS[plan.subjects[1].id].color, "#5d5fef");
  assert.equal(page.itemColor({ subj: plan.subjects[0].id }), "var(--rest)");
  page.WEEKS.slice(0, 12).forEach((w) => {
    page.cur = w.n;
    for (let d = 0; d < 7; d++) {
      page.curDay = d;
      page.renderToday();
      assert.doesNotMatch(todayHtml(page), /position:fixed|z-index/);
    }
  });
});

test("a day whose items are all skipped reads Rest and keeps no rest card", () => {
  const { page } = planPage({ now: "2026-12-15T10:00:00" });
  const s = page.shownDay();
  s.d.items.forEach((it) => (page.state.skips[it.key] = true));
  page.renderToday();
  const out = todayHtml(page);
  assert.match(out, /data-day="1"[^]*?<span class="daybar"><\/span><span class="dnote">Rest<\/span>/);
  assert.doesNotMatch(out, /Nothing planned. Rest day/);
  assert.match(out, /<span class="tag">skipped<\/span>/);
  assert.match(out, /Nothing planned · 510 days/);
});

test("move choices on the default plan, and a put-back", () => {
  const { page } = planPage({ now: "2026-12-15T10:00:00" });
  const w = page.WEEKS[14];
  let days = page.buildDays(w);
  const it = days[1].items[0];
  const labels = plain(page.moveChoices(it, days[1], w)).map((c) => c.label);
  assert.deepEqual(labels, ["Do tomorrow", "Later this week (Wed)", "Next week", "Skip it"].filter((l) => labels.includes(l)));
  assert.ok(labels.includes("Do tomorrow") && labels.includes("Next week") && labels.includes("Skip it"));
  page.applyMove(it, days[1], w, { act: "next" });
  assert.equal(page.buildDays(w)[1].items.some((x) => x.key === it.key), false);
  const moved = page.buildDays(page.WEEKS[15])[0].items.at(-1);
  assert.deepEqual([moved.key, moved.movedFrom], [it.key, "week 15"]);
  const back = page.moveChoices(moved, page.buildDays(page.WEEKS[15])[0], page.WEEKS[15])[0];
  assert.equal(back.label, "↺ Put it back (week 15)");
  page.applyMove(moved, page.buildDays(page.WEEKS[15])[0], page.WEEKS[15], back);
  assert.equal(page.buildDays(w)[1].items[0].key, it.key);
  assert.deepEqual(plain(page.state.moves), {});
});

test("an empty plan shows a message, and the week shown is clamped to a shorter plan", () => {
  const { page, plan } = planPage();
  page.cur = 90;
  page.applyPlan({ ...plan, weeks: plan.weeks.slice(0, 10), tests: [] });
  assert.equal(page.cur, 10);
  page.renderToday();
  assert.match(todayHtml(page), /Week 10 of 10/);
  page.applyPlan({ ...plan, weeks: [], tests: [] });
  page.renderToday();
  assert.match(todayHtml(page), /Your plan has no weeks yet/);
});

test("the catch-up card lists each unfinished topic once; the exam card names the plan's year", () => {
  const { page } = planPage({ now: "2026-12-15T10:00:00" });
  const holiday = page.WEEKS.find((w) => w.type === "holiday" && w.n > 15);
  page.cur = holiday.n;
  page.curDay = 0;
  page.renderToday();
  const out = todayHtml(page);
  assert.match(out, /Catch-up week/);
  const ids = [...out.matchAll(/data-act="topicdone" data-topic="([^"]+)"/g)].map((m) => m[1]);
  assert.equal(ids.length, 10);
  assert.equal(new Set(ids).size, ids.length);
  const left = page.unfinishedBefore(holiday.n);
  assert.equal(new Set(left.map((t) => t.id)).size, left.length);
  assert.match(out, new RegExp(`\\+${left.length - 10} more in Subjects.`));
  // Each row names its topic's subject (a page-wide name clash once emptied it).
  assert.match(out, new RegExp(`${left[0][1]} <span class="muted">${page.SUBJECTS[left[0].subj].name}</span>`));
  page.cur = page.TOTAL;
  page.renderToday();
  assert.match(todayHtml(page), /once the 2028 timetables are published/);
  assert.match(todayHtml(page), /Exam season/);
});

test("session card texts: titles, labels and the open body", () => {
  const { page } = planPage({ now: "2026-12-15T10:00:00" });
  const w = page.WEEKS[14];
  const all = page.buildDays(w).flatMap((d) => d.items);
  const rev = all.find((it) => it.kind === "rev" && page.isSchool(it.subj));
  assert.equal(page.sessTitle(rev), "Recall: " + page.secName(rev.entry.section));
  const test = all.find((it) => it.kind === "test");
  assert.equal(page.tdName(test), "Test");
  const flash = all.find((it) => it.kind === "flash");
  assert.equal(page.tdLabel(flash), "English & science · Cards & poems · 30 min");
  const topic = page.buildDays(page.WEEKS[0]).flatMap((d) => d.items).find((it) => it.kind === "topic" && it.entry.final);
  page.openSess.add(topic.key);
  const card = String(page.renderItem(topic, page.WEEKS[0], page.buildDays(page.WEEKS[0])[0], 0));
  assert.match(card, /Check yourself · 10 min/);
  assert.match(card, /Start a 25-minute focus/);
  page.state.sessions[topic.key] = true;
  assert.doesNotMatch(String(page.renderItem(topic, page.WEEKS[0], page.buildDays(page.WEEKS[0])[0], 0)), /Read the notes|Start a 25-minute focus/);
});

test("a mock week's card points at each subject's own mock papers in the app, the one not sat yet first", () => {
  const { page } = planPage({ now: "2026-12-15T10:00:00" });
  const mock = page.WEEKS.flatMap((w) => page.buildDays(w).flatMap((d) => d.items)).find((it) => it.kind === "test" && it.test.kind === "mock");
  assert.ok(mock, "the default plan has a mock");
  const subj = mock.test.subjects.find((s) => page.SUBJECTS[s]);
  page.papersOf = (s) => (s === subj ? [{ id: "p1", title: "Paper 1", time: 90, subject: s }, { id: "p2", title: "Paper 2", time: 90, subject: s }] : []);
  page.lastPaper = (id) => (id === "p1" ? { d: "2026-11-01" } : null);
  page.openSess.add(mock.key);
  const card = String(page.renderItem(mock, page.WEEKS[0], page.buildDays(page.WEEKS[0])[0], 0));
  assert.match(card, new RegExp(`data-act="paperopen" data-paper="p2">${page.SUBJECTS[subj].name}: Paper 2 · 90 min<`));
  assert.doesNotMatch(card, /data-paper="p1"/);
  const retrieval = page.WEEKS.flatMap((w) => page.buildDays(w).flatMap((d) => d.items)).find((it) => it.kind === "test" && it.test.kind !== "mock");
  page.openSess.add(retrieval.key);
  assert.doesNotMatch(String(page.renderItem(retrieval, page.WEEKS[0], page.buildDays(page.WEEKS[0])[0], 0)), /paperopen/);
});

test("Today's topic card names what is really there to read: the lesson, the revision links, or neither", () => {
  const { page } = planPage({ now: "2026-12-15T10:00:00" });
  const topic = page.buildDays(page.WEEKS[0]).flatMap((d) => d.items).find((it) => it.kind === "topic");
  page.openSess.add(topic.key);
  const card = () => String(page.renderItem(topic, page.WEEKS[0], page.buildDays(page.WEEKS[0])[0], 0));
  const t = topic.entry.topic;
  t.lesson = true;
  assert.match(card(), /Open the lesson above for this topic\. Then close it/);
  t.lesson = false;
  page.SUBJECTS[topic.subj].resources = [{ label: "Notes", url: "https://notes.example/" }];
  assert.match(card(), /This topic has no lesson in the app yet: open the revision links above for it\./);
  page.SUBJECTS[topic.subj].resources = [];
  t.url = "";
  assert.match(card(), /This topic has no lesson in the app yet: read your class notes or textbook on it\./);
  assert.doesNotMatch(card(), /revision notes above/);
});
