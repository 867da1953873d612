import { test } from "node:test";
import assert from "node:assert/strict";
import { planPage } from "./support/plan-fixture.mjs";
import { readdirSync, readFileSync } from "node:fs";

process.env.TZ = "Europe/London";
const MIN = 60000;

// A page whose timer clock the test moves, ticking once per simulated second where it matters.
function timerPage() {
  const { page } = planPage({ now: "2026-12-15T10:00:00" });
  let t = 1_000_000;
  page.nowMs = () => t;
  page.view = "plan";
  const key = page.shownDay().d.items[0].key;
  return { page, key, advance(ms) { t += ms; page.timerTick(); } };
}

test("mmss rounds up to whole seconds", () => {
  const { page } = timerPage();
  for (const [ms, text] of [[59001, "1:00"], [0, "0:00"], [25 * MIN, "25:00"], [61000, "1:01"], [999, "0:01"]]) assert.equal(page.mmss(ms), text);
});

test("a break part-way through a focus hands back to it", () => {
  const { page, key, advance } = timerPage();
  page.timerStart(key);
  advance(10 * MIN);
  assert.equal(page.timerLeft(), 15 * MIN);
  page.timerSwitch("break");
  assert.equal(page.TIMER.phase, "break");
  assert.equal(page.timerTotal(), 5 * MIN);
  const pips = page.timerPips();
  assert.deepEqual([pips.focus.total, pips.focus.elapsed, pips.focus.fills.length], [25 * MIN, 10 * MIN, 5]);
  advance(5 * MIN);
  assert.equal(page.TIMER.phase, "focus");
  assert.equal(page.timerLeft(), 15 * MIN);
  assert.equal(page.timerTotal(), 25 * MIN);
});

test("a finished focus banks its minutes into a break, and the break ends the timer", () => {
  const { page, key, advance } = timerPage();
  page.timerStart(key);
  advance(25 * MIN);
  assert.equal(page.TIMER.phase, "break");
  assert.equal(page.TIMER.banked, 25);
  assert.match(String(page.timerBar(key)), /25 minutes of [^<]+ banked/);
  advance(5 * MIN);
  assert.equal(page.TIMER, null);
  assert.equal(page.document.title, page.BASE_TITLE);
});

test("pause holds the time; +5 stops at a 60-minute phase; starting elsewhere replaces the timer", () => {
  const { page, key, advance } = timerPage();
  page.timerStart(key);
  advance(3 * MIN);
  page.timerPause();
  advance(10 * MIN);
  assert.equal(page.timerLeft(), 22 * MIN);
  assert.match(page.document.title, /^22:00 focus · /);
  page.timerPause();
  advance(MIN);
  assert.equal(page.timerLeft(), 21 * MIN);
  for (let i = 0; i < 3; i++) page.timerAdd(5);
  assert.equal(page.timerTotal(), 40 * MIN);
  for (let i = 0; i < 5; i++) page.timerAdd(5);
  assert.equal(page.timerTotal(), 60 * MIN);
  assert.match(String(page.timerBar(key)), /aria-label="Add 5 minutes" disabled/);
  page.timerStart("s:15:maths:0");
  assert.equal(page.TIMER.key, "s:15:maths:0");
  assert.equal(page.timerLeft(), 25 * MIN);
});

test("the ring drains from the top: offsets and tip", () => {
  const { page, key, advance } = timerPage();
  assert.deepEqual(JSON.parse(JSON.stringify(page.timerGeo())), { c: "628.3", offset: "0.0", x: "120.0", y: "20.0", pct: 100 });
  page.timerStart(key);
  advance(12.5 * 60000);
  const g = page.timerGeo();
  assert.equal(g.offset, "314.2");
  assert.deepEqual([g.x, g.y, g.pct], ["120.0", "220.0", 50]);
});

test("the running rings step with the clock's once-a-second repaint, with no transition restyling them every frame", () => {
  const dir = new URL("../src/styles/", import.meta.url);
  const css = readdirSync(dir).filter((n) => n.endsWith(".css")).map((n) => readFileSync(new URL(n, dir), "utf8")).join("\n");
  const rules = [...css.matchAll(/([^{}]*\.t{1,2}arc\b[^{}]*)\{([^}]*)\}/g)];
  assert.ok(rules.length >= 2);
  for (const [, selector, body] of rules) assert.doesNotMatch(body, /transition/, `${selector.trim()} has a transition`);
});
