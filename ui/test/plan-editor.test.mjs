import { test } from "node:test";
import assert from "node:assert/strict";
import { plain } from "./support/page-context.mjs";
import { planPage } from "./support/plan-fixture.mjs";

process.env.TZ = "Europe/London";

function subject(id, codes) {
  return {
    id, name: id === "maths" ? "Maths" : id, full: "Maths (4MA1)", color: "var(--maths)", papers: "", spec: "", sections: ["Past papers"],
    topics: codes.map((c) => ({ code: c, title: "Topic " + c, hours: 1, url: "", objectives: [], watch: "", videos: [] })),
    rates: [{ fromWeek: 1, term: 2, summer: 1 }, { fromWeek: 30, term: 3, summer: 1 }], resources: [], pace: "ahead", weekly: [],
  };
}

function config() {
  return {
    subjects: [subject("maths", ["1.1", "1.2"]), subject("bus", ["1"])],
    blocks: [{ start: "2026-09-07", weeks: 7, kind: "term", label: "Autumn 1", year: 10, block: "A1" },
      { start: "2026-10-26", weeks: 1, kind: "half", label: "Half-term", year: 10, block: "H" }],
    reviewGaps: [7, 21, 56],
  };
}

// A field as the editor's handler sees it.
function field(path, value, extra = {}) {
  const attrs = { "data-path": path, ...extra };
  return { value, type: extra.type || "text", tagName: "INPUT", getAttribute: (k) => (k in attrs ? attrs[k] : null), hasAttribute: (k) => k in attrs };
}

function editorPage(commands = {}, globals = {}) {
  const ctx = planPage({ scripts: ["60-update.js", "40-sync-merge.js", "42-sync.js", "60-setup.js", "81-plan-editor.js"], commands: { get_config: () => config(), subject_catalog: () => [], ...commands }, globals: { confirm: () => true, ...globals } });
  ctx.page.CFG = config();
  ctx.page.view = "plan";
  ctx.page.CATALOG = [subject("maths", ["1.1", "1.2", "1.3"]), subject("geog", ["1"])];
  return ctx;
}

test("edits by path: numbers clamped and whole where kept whole, an empty field kept, the text boxes split", () => {
  const { page } = editorPage();
  const num = (path, value, range) => page.planEdit(field(path, value, { "data-num": range }));
  const cases = [
    ["reviewGaps.0", "0", "1|365|1", 1],
    ["reviewGaps.1", "400", "1|365|1", 365],
    ["reviewGaps.2", "10.6", "1|365|1", 11],
    ["blocks.0.year", "10.5", "7|13|1", 11],
    ["blocks.0.weeks", "99", "1|60|1", 60],
    ["subjects.0.topics.0.hours", "0.2", "0.5||0", 0.5],
    ["subjects.0.rates.1.term", "2.75", "0||0", 2.75],
  ];
  for (const [path, text, range, want] of cases) {
    assert.equal(num(path, text, range), true, path);
    assert.equal(page.planGet(path), want, `${path} ← ${text}`);
  }
  assert.equal(num("reviewGaps.0", "", "1|365|1"), false, "an empty field stores nothing");
  assert.equal(num("reviewGaps.0", "   ", "1|365|1"), false);
  assert.equal(page.CFG.reviewGaps[0], 1);
  assert.equal(page.dirty, true);
  page.planEdit(field("subjects.0.topics.0.objectives", " Add fractions \n\n  Order them\n", { "data-kind": "lines" }));
  assert.deepEqual(plain(page.CFG.subjects[0].topics[0].objectives), ["Add fractions", "Order them"]);
  page.planEdit(field("subjects.0.topics.0.videos", "https://v.example/a | Part 1 | the basics\n\nabcdefghijk\n  x |  ", { "data-kind": "videos" }));
  assert.deepEqual(plain(page.CFG.subjects[0].topics[0].videos),
    [{ url: "https://v.example/a", title: "Part 1 | the basics" }, { url: "abcdefghijk", title: "" }, { url: "x", title: "" }]);
  assert.equal(page.planVideoLines(page.CFG.subjects[0].topics[0].videos),
    "https://v.example/a | Part 1 | the basics\nhttps://www.youtube.com/watch?v=abcdefghijk\nx");
  assert.equal(page.planSet("subjects.0.__proto__", 1), false, "a path never reaches a prototype");
  page.planEdit(field("blocks.1.start", "2026-10-29", { "data-kind": "monday" }));
  assert.equal(page.CFG.blocks[1].start, "2026-10-26", "First Monday snaps back to its Monday");
});

test("the hours band in force is the last one started, in list order", () => {
  const { page } = editorPage();
  const s = page.CFG.subjects[0];
  assert.equal(page.planHours(s), 2, "week 15 is before the band from week 30");
  s.rates.push({ fromWeek: 10, term: 4, summer: 0 });
  assert.equal(page.planHours(s), 4);
  // A new band starts the week after the last one, and a first band at week 1.
  page.planAdd("rate", "subjects.0.rates");
  assert.deepEqual(plain(s.rates.at(-1)), { fromWeek: 11, term: 1, summer: 0.5 });
  s.rates = [];
  page.planAdd("rate", "subjects.0.rates");
  assert.deepEqual(plain(s.rates), [{ fromWeek: 1, term: 1, summer: 0.5 }]);
  s.rates = [];
  assert.equal(page.planHours(s), 0);
  assert.equal(page.pePaceWord(s), "No term hours");
});

test("new topics take the next free code, and saving refuses empty or shared codes", () => {
  const { page } = editorPage();
  const codes = (list) => page.nextTopicCode({ topics: list.map((code) => ({ code })) });
  assert.equal(codes(["1.1", "1.2"]), "1.3");
  assert.equal(codes(["1.9", "1.10", "1.11"]), "1.12");
  assert.equal(codes(["2a", "1.1"]), "1.2");
  assert.equal(codes(["1", "2", "3"]), "4");
  assert.equal(codes(["a", "b"]), "3");
  assert.equal(codes(["1.1", "1.3", "1.2"]), "1.4", "counted on from the last, past codes in use");
  assert.equal(codes([]), "1");
  assert.equal(codes(["constructor", "toString"]), "3", "codes an object already has as names are codes like any other");
  page.planAdd("topic", "subjects.0.topics");
  assert.deepEqual(plain(page.CFG.subjects[0].topics[2]), { code: "1.3", title: "New topic", hours: 1, url: "", objectives: [], watch: "", videos: [] });
  assert.equal(page.planCheck(page.CFG), "");
  page.CFG.subjects[0].topics[2].code = " 1.1 ";
  assert.equal(page.planCheck(page.CFG), "Maths: two topics share the code 1.1. Give each its own.");
  page.CFG.subjects[0].topics[2].code = "constructor";
  assert.equal(page.planCheck(page.CFG), "");
  page.CFG.subjects[0].topics[2].code = "";
  assert.equal(page.planCheck(page.CFG), "Maths: the topic “New topic” needs a code.");
});

test("changing a saved topic's code warns that its progress stays with the old code", () => {
  const { page } = editorPage();
  const t = page.SUBJECTS.maths.topics[0];
  page.CFG.subjects[0].topics[0].code = t[0];
  page.state.topics[t.id] = { done: true };
  page.planEdit(field("subjects.0.topics.0.code", "9.9"));
  assert.equal(page.planMsg, `Topic ${t[0]} is now 9.9: its ticks, cards and reviews stay with the old code, so it shows as not done.`);
  page.planMsg = "";
  page.CFG.subjects[0].topics[1].code = "zz9";
  page.planEdit(field("subjects.0.topics.1.code", "zz10"));
  assert.equal(page.planMsg, "", "a code the plan never had says nothing");
});

test("new blocks follow the last one; removing the chosen block chooses the one in its place", () => {
  const { page } = editorPage();
  page.planAdd("block", "blocks");
  assert.deepEqual(plain(page.CFG.blocks[2]), { start: "2026-11-02", weeks: 1, kind: "term", label: "New block", year: 10, block: "A1" });
  assert.equal(page.PLAN_BLK, 2);
  page.CFG.blocks = [];
  page.PLAN_BLK = null;
  page.planAdd("block", "blocks");
  assert.equal(page.CFG.blocks[0].start, "2026-12-14", "with none, this week's Monday");
  assert.equal(page.CFG.blocks[0].year, 10);
  page.CFG = config();
  page.planAdd("block", "blocks");
  page.PLAN_ACTS.remove(field("blocks.1", ""));
  page.renderPlan();
  assert.equal(page.PLAN_BLK, 1);
  assert.equal(page.CFG.blocks[1].label, "New block");
  page.PLAN_ACTS.remove(field("blocks.1", ""));
  page.renderPlan();
  assert.equal(page.PLAN_BLK, 0, "the new last block");
  page.PLAN_ACTS.weeks({ getAttribute: (k) => ({ "data-i": "0", "data-by": "-1" })[k] });
  page.CFG.blocks[0].weeks = 1;
  page.PLAN_ACTS.weeks({ getAttribute: (k) => ({ "data-i": "0", "data-by": "-1" })[k] });
  assert.equal(page.CFG.blocks[0].weeks, 1, "− stays within 1 to 60");
});

test("term blocks never share a week: a longer block moves on the ones it runs into, and saving refuses an overlap with a sentence", async () => {
  const { page, calls } = editorPage();
  const spring = () => [
    { start: "2027-01-04", weeks: 6, kind: "term", label: "Spring 1", year: 10, block: "S1" },
    { start: "2027-02-15", weeks: 1, kind: "half", label: "February half-term", year: 10, block: "H" },
    { start: "2027-02-22", weeks: 5, kind: "term", label: "Spring 2", year: 10, block: "S2" },
    { start: "2027-03-29", weeks: 2, kind: "holiday", label: "Easter", year: 10, block: "H" },
    // After a gap, so the move stops before it.
    { start: "2027-05-03", weeks: 3, kind: "term", label: "Summer 1", year: 10, block: "U1" },
  ];
  page.CFG.blocks = spring();
  page.PLAN_ACTS.weeks({ getAttribute: (k) => ({ "data-i": "0", "data-by": "1" })[k] });
  assert.deepEqual(plain(page.CFG.blocks.map((b) => b.start)), ["2027-01-04", "2027-02-22", "2027-03-01", "2027-04-05", "2027-05-03"]);
  assert.equal(page.planMsg, "Moved February half-term and the 2 blocks after it on a week, so no two blocks share a week. Check the dates below.");
  assert.equal(page.planCheck(page.CFG), "");
  // A typed length moves the blocks once the field is finished, not on every key.
  page.CFG.blocks = spring();
  const weeks = field("blocks.0.weeks", "8", { "data-num": "1|60|1", type: "number" });
  page.planEdit(weeks);
  assert.equal(page.CFG.blocks[1].start, "2027-02-15");
  assert.equal(page.planMoveOn(0), 3);
  assert.equal(page.CFG.blocks[1].start, "2027-03-01");
  assert.match(page.planMsg, / on 2 weeks,/);
  // A first Monday moved back into the block before is refused at saving, with both blocks named.
  page.CFG.blocks = spring();
  page.CFG.blocks[2].start = "2027-02-08";
  const problem = page.planCheck(page.CFG);
  assert.equal(problem, "Term dates: Spring 1 (6 weeks from Monday 4 January) runs into Spring 2, which starts on Monday 8 February. Shorten one or move the other.");
  await page.planSave();
  assert.ok(!calls.some((c) => c.cmd === "save_config"), "nothing is sent");
});

test("catalogue subjects are added once; a hand-made subject; a reset subject asks first with edits unsaved", () => {
  let asked = 0;
  let answer = false;
  const { page } = editorPage({}, { confirm: () => (asked++, answer) });
  const addcat = (id) => page.PLAN_ACTS.addcat({ getAttribute: () => id });
  addcat("geog");
  assert.equal(page.planMsg, "geog added — save the plan to schedule it");
  assert.equal(addcat("geog"), false);
  assert.equal(page.CFG.subjects.filter((s) => s.id === "geog").length, 1);
  page.renderPlan();
  assert.doesNotMatch(page.document.getElementById("view-plan").innerHTML, /data-id="geog"/);
  // "with lessons" is claimed only while every topic of the plan has one.
  const cover = page.lessonCoverage();
  assert.match(page.document.getElementById("view-plan").innerHTML, cover.n === cover.of ? /0 more, with lessons</ : /0 more</);
  for (const id of page.SUBJ_IDS) for (const t of page.SUBJECTS[id].topics) t.lesson = true;
  page.renderPlan();
  assert.match(page.document.getElementById("view-plan").innerHTML, /0 more, with lessons</);
  page.SUBJECTS[page.SUBJ_IDS[0]].topics[0].lesson = false;
  page.renderPlan();
  assert.match(page.document.getElementById("view-plan").innerHTML, /0 more</);
  page.planAdd("subject", "subjects");
  const made = page.CFG.subjects[page.CFG.subjects.length - 1];
  assert.match(made.id, /^s[0-9a-z]+$/);
  assert.deepEqual(plain({ ...made, id: "" }), {
    id: "", name: "New subject", full: "", color: "var(--rest)", papers: "", spec: "", sections: ["Past papers"],
    topics: [{ code: "1", title: "First topic", hours: 2, url: "", objectives: [], watch: "", videos: [] }],
    rates: [{ fromWeek: 1, term: 1, summer: 0.5 }], resources: [], pace: "ahead", weekly: [],
  });
  page.CFG.subjects[0].name = "My maths";
  assert.equal(page.planResetSubject(0), false, "declined");
  assert.equal(asked, 1);
  assert.equal(page.CFG.subjects[0].name, "My maths");
  answer = true;
  assert.equal(page.planResetSubject(0), true);
  assert.equal(page.CFG.subjects[0].topics.length, 3);
  page.dirty = false;
  assert.equal(page.planResetSubject(0), true);
  assert.equal(asked, 2, "nothing unsaved: no question");
});

test("saving: codes checked first, a refusal keeps the edits, success rebuilds and reads the plan back", async () => {
  let saved = null;
  let refuse = "The plan configuration has no subjects.";
  const { page, calls } = editorPage({
    save_config: (args) => {
      if (refuse) throw new Error(refuse);
      saved = args.config;
      return {};
    },
  });
  page.CFG.subjects[0].topics[1].code = "1.1";
  await page.planSave();
  assert.equal(page.planMsg, "", "shown once, then cleared");
  assert.match(page.document.getElementById("view-plan").innerHTML, /Couldn't save: Maths: two topics share the code 1\.1\./);
  assert.ok(!calls.some((c) => c.cmd === "save_config"));
  page.CFG.subjects[0].topics[1].code = "1.2";
  page.CFG.subjects[0].name = "Edited";
  page.dirty = true;
  await page.planSave();
  assert.match(page.document.getElementById("view-plan").innerHTML, /Couldn't save: The plan configuration has no subjects\./);
  assert.equal(page.CFG.subjects[0].name, "Edited");
  assert.equal(page.dirty, true);
  refuse = null;
  await page.planSave();
  assert.equal(saved.subjects[0].name, "Edited");
  assert.deepEqual(calls.map((c) => c.cmd).filter((c) => ["save_config", "get_plan", "get_config"].includes(c)).slice(-3), ["save_config", "get_plan", "get_config"]);
  assert.equal(page.dirty, false);
  assert.equal(page.CFG.subjects[0].name, "Maths", "the configuration as the back end keeps it");
  assert.match(page.document.getElementById("view-plan").innerHTML, /Saved — the schedule has been rebuilt/);
});

test("resetting asks in the bar; a failure keeps the edits", async () => {
  let fail = true;
  const { page } = editorPage({ reset_config: () => { if (fail) throw new Error("Create your account first."); return {}; } });
  page.PLAN_ACTS.reset();
  page.renderPlan();
  assert.match(page.document.getElementById("view-plan").innerHTML, /Put every built-in subject back/);
  page.CFG.subjects[0].name = "Edited";
  page.dirty = true;
  await page.planReset();
  assert.match(page.document.getElementById("view-plan").innerHTML, /Couldn't reset: Create your account first\./);
  assert.equal(page.CFG.subjects[0].name, "Edited");
  assert.equal(page.dirty, true);
  fail = false;
  await page.planReset();
  assert.equal(page.dirty, false);
  assert.match(page.document.getElementById("view-plan").innerHTML, /Subjects back to their built-in versions/);
});

test("drafting: the typed fields checked, hours clamped, a faulty draft refused, the subject opened", async () => {
  let reply = null;
  const { page } = editorPage();
  page.aiRoute = () => "key";
  page.aiAsk = async (kind, args) => {
    assert.equal(kind, "draft");
    assert.deepEqual(plain(args), { name: "Physics", url: "", text: "the spec" });
    return reply;
  };
  page.DRAFT = { name: "  ", url: "", text: "", msg: "", busy: false };
  await page.planDraft();
  assert.equal(page.DRAFT.msg, "Give the subject a name first.");
  page.DRAFT.name = "Physics";
  await page.planDraft();
  assert.equal(page.DRAFT.msg, "Paste a spec link or the spec text.");
  page.DRAFT.text = " the spec ";
  reply = { topics: [{ code: "1", title: "A", hours: "12" }, { code: "1", title: "B", hours: "abc" }] };
  await page.planDraft();
  assert.match(page.DRAFT.msg, /two topics share the code 1/);
  assert.equal(page.CFG.subjects.length, 2, "nothing added");
  reply = { name: "", full: "Physics (8463)", sections: [], topics: [{ code: 1, title: "A", hours: "12", objectives: ["x"], watch: 3 }, { code: "2", title: "B", hours: "abc" }, { code: "3", title: "C", hours: 0.1 }] };
  await page.planDraft();
  const s = page.CFG.subjects[2];
  assert.equal(s.name, "Physics");
  assert.equal(s.color, "var(--bus)", "the colours go round by the number of subjects");
  assert.deepEqual(plain(s.sections), ["Past papers"]);
  assert.deepEqual(plain(s.topics.map((t) => [t.code, t.hours, t.watch])), [["1", 5, "3"], ["2", 1, ""], ["3", 0.5, ""]]);
  assert.equal(page.openSubj, 2);
  assert.deepEqual(plain(page.DRAFT), { name: "", url: "", text: "", msg: "", busy: false });
  assert.match(page.document.getElementById("view-plan").innerHTML, /Drafted 3 topics — check them over, then Save plan\./);
});

test("unsaved plan edits hold the plan's own sync pull only, the updater's restart, and ask before a profile switch", async () => {
  const { page, calls } = editorPage();
  page.dirty = true;
  page.CFG.subjects[0].name = "Mine";
  const M = { key: "k", docs: {} };
  page.CLOUD.m = M;
  assert.equal(page.qvcBusy(), false, "the rest of the sync is not held");
  assert.equal(await page.qvcTake(M, "config", { rev: 4, data: { subjects: [], blocks: [], reviewGaps: [] } }), true);
  assert.ok(!calls.some((c) => c.cmd === "save_config"));
  assert.equal(page.CFG.subjects[0].name, "Mine");
  assert.equal(await page.qvcTake(M, "state", { rev: 2, data: { days: { "2026-12-01": true } } }), false);
  assert.equal(page.state.days["2026-12-01"], true, "progress from the account still comes in");
  page.CLOUD.m = null;
  assert.equal(page.updateSafeNow(), false);
  page.dirty = false;
  assert.equal(page.updateSafeNow(), true);
  page.dirty = true;
  let asked = 0;
  page.confirm = () => (asked++, false);
  page.PROFILE = { id: "a" };
  await page.choose({ id: "b", hasPin: false });
  assert.equal(asked, 1);
});

test("leaving or reloading the page with unsaved plan edits asks first; a reload the page makes itself does not", () => {
  const listeners = {};
  const { page } = editorPage({}, { addEventListener: (name, fn) => { listeners[name] = fn; } });
  const leave = () => {
    const event = { prevented: false, returnValue: undefined, preventDefault() { this.prevented = true; } };
    listeners.beforeunload(event);
    return event.prevented && !!event.returnValue;
  };
  assert.equal(typeof listeners.beforeunload, "function");
  page.dirty = false;
  assert.equal(leave(), false);
  page.dirty = true;
  assert.equal(leave(), true);
  page.location = { reload() {} };
  page.reloadPage();
  assert.equal(leave(), false);
});

test("the hour mix labels every subject apart, rows show the code wherever it stands, and the head says how long the plan is", () => {
  const { page } = editorPage();
  const names = (list) => plain(page.peShortNames(list.map((name) => ({ name }))));
  assert.deepEqual(names(["English Language", "English Literature", "Computer Science", "Combined Science", "Mathematics", "Biology"]),
    ["ELA", "ELI", "CMP", "CMB", "Mat", "Bio"]);
  assert.deepEqual(names(["Mathematics", "Further Pure Mathematics", "Physics"]), ["Mat", "FPM", "Phy"]);
  const all = page.peShortNames([{ name: "Maths" }, { name: "Mathematics" }]);
  assert.notEqual(all[0], all[1]);
  page.CFG.subjects[0].full = "Pearson Edexcel International GCSE Mathematics A (4MA1) Higher";
  page.renderPlan();
  const shown = String(page.document.getElementById("view-plan").innerHTML);
  assert.match(shown, /4MA1 · 2 topics/);
  const weeks = page.WEEKS.length;
  assert.match(shown, weeks >= 100 ? /the whole two years reschedules around it/ : new RegExp(`all ${weeks} weeks of your plan reschedule around it`));
  page.WEEKS = page.WEEKS.slice(0, 28);
  page.renderPlan();
  assert.match(String(page.document.getElementById("view-plan").innerHTML), /then save, and all 28 weeks of your plan reschedule around it\./);
});
