import { test } from "node:test";
import assert from "node:assert/strict";
import { loadScripts, plain } from "./support/page-context.mjs";

process.env.TZ = "Europe/London";
const page = loadScripts(["10-bridge.js", "12-html.js", "14-dates.js", "20-state.js", "30-plan.js", "50-profiles.js", "55-backups.js"]);

test("escaping is structural: every value is escaped unless marked as markup", () => {
  assert.equal(page.esc('a & <b> "q" \'s'), "a &amp; &lt;b&gt; &quot;q&quot; 's");
  assert.equal(page.esc(null), "");
  const name = "<img src=x onerror=alert(1)>";
  assert.equal(String(page.html`<b title="${name}">${name}</b>`), "<b title=\"&lt;img src=x onerror=alert(1)&gt;\">&lt;img src=x onerror=alert(1)&gt;</b>");
  const inner = page.html`<i>${"<x>"}</i>`;
  assert.equal(String(page.html`<p>${inner}${[inner, "&"]}${false}${null}</p>`), "<p><i>&lt;x&gt;</i><i>&lt;x&gt;</i>&amp;</p>");
  assert.equal(String(page.html`${page.raw("<hr>")}`), "<hr>");
});

test("texts are cut by characters, never inside an emoji", () => {
  const rows = [
    ["abc", 5, "abc"], ["abcdef", 3, "abc"], ["ab😀cd", 3, "ab😀"], ["ab😀cd", 2, "ab"], ["😀😀😀", 2, "😀😀"],
    ["a\ud83d", 1, "a"], ["\ude00ab", 2, "\ude00a"], [42, 1, "4"], [null, 3, ""], [undefined, 3, ""],
  ];
  for (const [text, n, want] of rows) assert.equal(page.cutText(text, n), want, `${text} at ${n}`);
});

test("dates count calendar days across the clock change", () => {
  assert.equal(page.iso(new Date(2026, 2, 29, 0, 30)), "2026-03-29");
  const monday = page.localDate("2026-03-23");
  assert.equal(monday.getHours(), 0);
  assert.equal(page.localDate("2026-02-30"), null);
  assert.equal(page.localDate("2026-3-9").getDate(), 9);
  // The clocks go forward on Sunday 29 March: that Sunday is still day 6, never -1 or 7.
  const week = { start: monday };
  assert.equal(page.todayIndex(week, new Date(2026, 2, 29, 0, 30)), 6);
  assert.equal(page.todayIndex(week, new Date(2026, 2, 29, 23, 59)), 6);
  assert.equal(page.todayIndex(week, new Date(2026, 2, 23, 0, 0)), 0);
  assert.equal(page.todayIndex(week, new Date(2026, 2, 30, 0, 0)), -1);
  assert.equal(page.todayIndex({ start: page.localDate("2026-10-19") }, new Date(2026, 9, 25, 23, 0)), 6);
  page.WEEKS = [{ n: 1, start: page.localDate("2026-09-07") }, { n: 2, start: page.localDate("2026-09-14") }];
  assert.equal(page.todayWeek(new Date(2026, 8, 1)), 1);
  assert.equal(page.todayWeek(new Date(2026, 8, 15)), 2);
  assert.equal(page.todayWeek(new Date(2027, 0, 1)), 2);
});

test("the start-up gate", () => {
  const one = { current: "ada", profiles: [{ id: "ada", hasPin: false }] };
  const locked = { current: "ada", profiles: [{ id: "ada", hasPin: true }] };
  const two = { current: "ada", profiles: [{ id: "ada", hasPin: false }, { id: "ben", hasPin: false }] };
  const cases = [
    [null, null, "boot"],
    [{ current: null, profiles: [] }, null, "welcome"],
    [one, null, "boot"],
    [locked, null, "pick"],
    [locked, "ada", "boot"],
    [two, null, "pick"],
    [two, "ben", "pick"],
    [two, "ada", "boot"],
  ];
  for (const [profiles, chosen, want] of cases) assert.equal(page.gateDecision(profiles, chosen), want, JSON.stringify([profiles, chosen]));
});

test("a stored document is laid over a fresh blank one", () => {
  const doc = page.layOver(JSON.parse('{"topics":{"t":{"done":true}},"extra":1,"__proto__":{"polluted":1}}'));
  assert.deepEqual(plain(doc.topics), { t: { done: true } });
  assert.equal(doc.extra, 1);
  assert.deepEqual(plain(doc.quotes), []);
  assert.equal(({}).polluted, undefined);
  assert.equal(Object.getPrototypeOf(doc).polluted, undefined);
  const a = page.freshState();
  a.topics.x = 1;
  assert.deepEqual(plain(page.freshState().topics), {});
  assert.deepEqual(plain(page.layOver([1, 2]).topics), {});
});

test("names, hues and the backup time", () => {
  assert.equal(page.initials("  ada  lovelace king "), "AL");
  assert.equal(page.initials(""), "?");
  assert.equal(page.initials("élodie"), "É");
  assert.equal(page.hue("maths"), [..."maths"].reduce((h, c) => (h * 31 + c.charCodeAt(0)) % 360, 0));
  assert.equal(page.backupWhen("2026-12-14T16:05:12"), "Mon 14 Dec, 16:05");
  assert.equal(page.backupWhen(null), "");
  assert.equal(page.backupWhen("not a date"), "");
  assert.equal(page.errText(new Error("Wrong PIN.")), "Wrong PIN.");
  assert.equal(page.errText("Error:   Wrong PIN."), "Wrong PIN.");
});

test("the plan globals come from a built plan and stay on a failure", () => {
  const plan = {
    subjects: [{ id: "maths", name: "Maths", topics: [{ id: "maths:1.1", code: "1.1", title: "Integers", hours: 1, subj: "maths", idx: 0, lesson: 1 }] }],
    weeks: [{ n: 1, start: "2026-09-07", type: "term", plan: { maths: [{ kind: "topic", topicId: "maths:1.1", hours: 1, partNo: 1, parts: 1, final: true }, { kind: "rev", section: "N", hours: 0.5 }] } }],
    tests: [{ id: "ret-1", week: 1 }], topicDue: { "maths:1.1": 1 }, reviewGaps: [7, 21], examStart: "", unscheduled: [],
  };
  page.applyPlan(plan);
  const ctx = page;
  assert.deepEqual(plain(ctx.SUBJ_IDS), ["maths"]);
  assert.equal(ctx.TOTAL, 1);
  const entry = ctx.WEEKS[0].plan.maths[0];
  assert.equal(entry.topic[1], "Integers");
  assert.equal(entry.topic.lesson, true);
  assert.equal(ctx.WEEKS[0].plan.maths[1].kind, "rev");
  assert.equal(ctx.WEEKS[0].start.getDate(), 7);
  assert.deepEqual(plain(ctx.REVIEW_GAPS), [7, 21]);
  assert.equal(ctx.EXAM_START, "2028-05-08");
  assert.equal(ctx.TEST_BY_WEEK[1].length, 1);
  assert.equal(page.findTopic("maths:1.1")[0], "1.1");
  assert.equal(page.isSchool("maths"), false);
  // A subject id an object already has as a name is a subject like any other, and no other name is one.
  page.applyPlan({ ...plan, subjects: [{ id: "constructor", name: "Building", topics: [] }, ...plan.subjects] });
  assert.deepEqual(plain(ctx.SUBJ_IDS), ["constructor", "maths"]);
  assert.equal(ctx.SUBJECTS.toString, undefined);
  page.applyPlan(plan);
  assert.throws(() => page.applyPlan({ subjects: [{ id: "x", topics: null }], weeks: [{ plan: 5, start: 1 }], tests: 7 }));
  assert.equal(page.TOTAL, 1);
});

test("an unforced backup sends the progress only when one is due", async () => {
  const now = new Date(2026, 11, 14, 16, 5, 12).getTime();
  const stamp = (days) => {
    const d = new Date(now - days * 86400000);
    const two = (n) => String(n).padStart(2, "0");
    return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}T${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
  };
  const cases = [
    // newest backup, the status call's outcome, whether the document goes out
    [stamp(1), "ok", false],
    [stamp(-2), "ok", false],
    [stamp(6.99), "ok", false],
    [stamp(7), "ok", true],
    [stamp(30), "ok", true],
    [null, "ok", true],
    ["not a time", "ok", true],
    [stamp(1), "fails", true],
  ];
  for (const [last, outcome, sends] of cases) {
    const calls = [];
    const status = { folder: "/docs/Orvane backups", last, made: null, count: last ? 3 : 0 };
    const made = { ...status, last: "2026-12-14T16:05:12", made: "/docs/Orvane backups/b.json", count: 4 };
    const host = {
      invoke(cmd, args) {
        calls.push([cmd, args]);
        if (cmd === "backup_status") return outcome === "ok" ? Promise.resolve(status) : Promise.reject("unknown path");
        if (cmd === "auto_backup") return Promise.resolve(made);
        return Promise.reject(`Command ${cmd} not found`);
      },
    };
    const p = loadScripts(["10-bridge.js", "12-html.js", "20-state.js", "55-backups.js"], { OrvaneHost: host, Date: class extends Date {
      constructor(...a) { super(...(a.length ? a : [now])); }
      static now() { return now; }
    } });
    p.state.topics.x = { done: true };
    const got = await p.autoBackup(false);
    const sent = calls.filter(([cmd]) => cmd === "auto_backup");
    assert.equal(sent.length, sends ? 1 : 0, `${last} ${outcome}`);
    if (sends) {
      assert.deepEqual(plain(sent[0][1]), { state: plain(p.state), force: false });
      assert.deepEqual(plain(got), made);
    } else {
      assert.deepEqual(plain(got), status, "the status stands for the backup not made");
    }
  }
  // Forced, it goes straight to the back end, and a failure reaches the caller.
  const calls = [];
  const p = loadScripts(["10-bridge.js", "12-html.js", "20-state.js", "55-backups.js"], {
    OrvaneHost: { invoke: (cmd, args) => (calls.push(cmd), Promise.reject("Couldn't write the backup: disk full")) },
  });
  await assert.rejects(p.autoBackup(true), /disk full/);
  assert.deepEqual(calls, ["auto_backup"]);
});
