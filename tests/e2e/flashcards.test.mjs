// Flashcards against the real back end: a deck made from the lessons' key terms,
// studied in each of the six modes, kept across a reload and due on the right
// day under a clock the journey moves.
import { test } from "node:test";
import assert from "node:assert/strict";
import { startBoth, createProfile, chooseUsualSubjects, WAIT_LIMIT_MS } from "./harness.mjs";

const NOW = new Date("2026-12-15T10:00:00Z");

async function openCards(t) {
  const { page } = await startBoth(t, {
    extraEnv: { TZ: "UTC" },
    before: async (page) => {
      // No speech recognition in this browser: a stand-in that hears what the journey says.
      await page.addInitScript(() => {
        window.SpeechRecognition = window.webkitSpeechRecognition = class {
          start() {
            Promise.resolve().then(() => {
              this.onresult({ resultIndex: 0, results: [Object.assign([{ transcript: window.fcHeard || "" }], { isFinal: true })] });
              this.onend();
            });
          }
        };
      });
      await page.clock.install({ time: NOW });
    },
  });
  await createProfile(page);
  await chooseUsualSubjects(page, ["maths"]);
  return page;
}

const study = (page) => page.evaluate(() => ({ at: FC.study.at, n: FC.study.queue.length, mode: FC.mode, right: FC.study.right, wrong: FC.study.wrong }));
const answer = (page) => page.evaluate(() => fcCur().face.answer);

async function setup(page, mode, count) {
  await page.click('#view-cards [data-fc="setup"]');
  await page.click(`#view-cards [data-fc="count"][data-v="${count}"]`);
  await page.click('#view-cards [data-fc="from"][data-v="all"]');
  await page.click(`#view-cards [data-fc="mode"][data-v="${mode}"]`);
  await page.click('#view-cards [data-fc="start"]');
  await page.waitForSelector("#view-cards .fcstudy");
}

async function backToDeck(page) {
  await page.click('#view-cards [data-fc="backdeck"]');
  await page.waitForSelector("#view-cards .fcdeck");
}

test("a deck from key terms, studied in every mode, kept and due on the right day", async (t) => {
  const page = await openCards(t);
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.setViewportSize({ width: 1280, height: 900 });
  await page.evaluate(() => showView("cards"));
  assert.match(await page.textContent("#view-cards"), /No cards yet\./);

  await page.click('#view-cards [data-fc="picker"]');
  await page.click('#view-cards [data-fc="terms"][data-v="maths"]');
  await page.waitForFunction(() => /^Added \d+ key terms from \d+ Maths lessons\. They start as new cards, 20 a day\.$/.test(FC.msg), null, { timeout: WAIT_LIMIT_MS });
  const made = await page.evaluate(() => fcAll().length);
  assert.ok(made > 40, `${made} cards`);
  assert.equal(await page.textContent("#fcn"), "20");
  await page.click('#view-cards [data-fc="picker"]');
  await page.click('#view-cards [data-fc="terms"][data-v="maths"]');
  await page.waitForFunction(() => FC.msg === "Every key term in the Maths lessons is already a card.", null, { timeout: WAIT_LIMIT_MS });

  await page.click('#view-cards .fcstack[data-v="maths"]');
  await page.waitForSelector("#view-cards .fcdeck");

  // Flashcards: Again comes back at the end of the same session.
  await setup(page, "flash", "10");
  await page.keyboard.press("Space");
  const first = await page.evaluate(() => fcCur().entry.c.f);
  await page.keyboard.press("1");
  assert.deepEqual(await study(page), { at: 1, n: 11, mode: "study", right: 0, wrong: 1 });
  for (let k = 1; k < 11; k++) {
    await page.keyboard.press("Space");
    if (k === 10) assert.equal(await page.evaluate(() => fcCur().entry.c.f), first);
    await page.keyboard.press(k === 10 ? "4" : "3");
  }
  await page.waitForSelector("#view-cards .fcdone");
  assert.match(await page.textContent("#view-cards .fcdone"), /Excellent session\s*11 cards in \d\d:\d\d\. 9 cards due by tomorrow\.[\s\S]*Level up: L2/);
  await backToDeck(page);

  // Type-to-Recall: the exact answer suggests Easy.
  await setup(page, "type", "10");
  await page.fill("#fcans", await answer(page));
  await page.press("#fcans", "Enter");
  await page.waitForSelector("#view-cards .fcgrade.sugg.g4");
  assert.match(await page.textContent("#view-cards .fcsaid"), /^You wrote: .* · about 100% of the key words$/);
  await page.keyboard.press("4");
  const typed = await page.evaluate(() => state.fcSessions.length);
  await page.click('#view-cards [data-fc="end"]');
  await page.waitForSelector("#view-cards .fcdone");
  assert.equal(await page.evaluate(() => state.fcSessions.length), typed + 1);
  await backToDeck(page);

  // Speak-to-Recall, through the stand-in recogniser.
  await setup(page, "speak", "10");
  await page.evaluate(() => { window.fcHeard = "something else entirely"; });
  await page.click('#view-cards [data-fc="speak"]');
  await page.waitForFunction(() => FC.study.typed === "something else entirely");
  await page.click('#view-cards [data-fc="reveal"]');
  assert.match(await page.textContent("#view-cards .fcsaid"), /^You said: something else entirely/);
  await page.keyboard.press("2");
  await page.click('#view-cards [data-fc="end"]');
  await backToDeck(page);

  // Explain it: the marker's reply suggests the grade; a failure lets the student rate by hand.
  await page.evaluate(() => {
    window.fcAsked = [];
    window.aiAsk = async (kind, args) => {
      window.fcAsked.push([kind, args.req]);
      if (window.fcAsked.length > 1) throw new Error("Claude couldn't answer: busy.");
      return { marks: 1, feedback: "Half of it.", improve: "Say what happens to the sign." };
    };
  });
  await setup(page, "explain", "10");
  await page.fill("#fcans", "my own words");
  await page.press("#fcans", "Enter");
  await page.waitForSelector("#view-cards .fcgrade.sugg.g2");
  const asked = await page.evaluate(() => window.fcAsked[0]);
  assert.equal(asked[0], "mark");
  assert.equal(asked[1].max, 2);
  assert.equal(asked[1].answer, "my own words");
  assert.match(asked[1].subject, /Mathematics/);
  await page.keyboard.press("2");
  await page.fill("#fcans", "again");
  await page.click('#view-cards [data-fc="explain"]');
  await page.waitForSelector("#view-cards .fcsaid.bad");
  assert.equal(await page.textContent("#view-cards .fcsaid.bad"), "Couldn't check it: Claude couldn't answer: busy.");
  await page.keyboard.press("3");
  await page.click('#view-cards [data-fc="end"]');
  await backToDeck(page);

  // Quiz: numbered options, one pick, nothing rescheduled.
  const before = await page.evaluate(() => JSON.stringify(fcAll().map((e) => e.c.due || "")));
  await setup(page, "quiz", "10");
  const opts = await page.$$eval("#view-cards .fcopt", (els) => els.length);
  assert.ok(opts >= 2 && opts <= 4, `${opts} options`);
  await page.keyboard.press("1");
  await page.waitForSelector("#view-cards .fcopt.right");
  await page.keyboard.press("Enter");
  assert.equal((await study(page)).at, 1);
  await page.click('#view-cards [data-fc="end"]');
  assert.equal(await page.evaluate(() => JSON.stringify(fcAll().map((e) => e.c.due || ""))), before);
  await backToDeck(page);

  // Mock: 10 cards in 7:30, marked at the end, a mark corrected, then saved.
  await setup(page, "mock", "10");
  assert.equal(await page.textContent("#fcclock"), "07:30");
  await page.fill("#fcans", await answer(page));
  await page.press("#fcans", "Enter");
  await page.fill("#fcans", "no idea");
  await page.click('#view-cards [data-fc="mocknext"]');
  await page.click('#view-cards [data-fc="mockfinish"]');
  await page.waitForSelector("#view-cards .fcmockres");
  assert.match(await page.textContent("#view-cards .fcmockres h2"), /^1 \/ 10 · 10%$/);
  await page.click('#view-cards .fcmark[data-v="1"]');
  await page.click('#view-cards [data-fc="mocksave"]');
  await page.waitForSelector("#view-cards .fcdone");
  assert.deepEqual(await page.evaluate(() => { const s = state.fcSessions.at(-1); return [s.mode, s.n, s.pct]; }), ["mock", 10, 20]);

  // Kept across a reload, and due on the right calendar day.
  const rated = await page.evaluate(() => fcAll().filter((e) => e.c.due).map((e) => [e.id, e.i, e.c.due, e.c.iv]));
  assert.ok(rated.length >= 10);
  await page.reload();
  await page.waitForSelector("body[data-booted]");
  assert.deepEqual(await page.evaluate(() => fcAll().filter((e) => e.c.due).map((e) => [e.id, e.i, e.c.due, e.c.iv])), rated);
  for (const [, , due, iv] of rated) {
    const want = new Date(NOW.getTime() + iv * 86400000).toISOString().slice(0, 10);
    assert.equal(due, want);
  }
  const goodDay = rated.filter((r) => r[3] === 1)[0][2];
  await page.evaluate(() => showView("cards"));
  const dueOn = (page) => page.evaluate(() => fcCounts(fcAll()).due);
  const today = await dueOn(page);
  await page.clock.setSystemTime(new Date(goodDay + "T08:00:00Z"));
  await page.evaluate(() => render());
  assert.ok((await dueOn(page)) > today, "cards rated Good come due the next day");
  assert.equal(await page.evaluate(() => fcNewLeft()), 20);
  assert.deepEqual(errors, []);
});

test("cards under a topic, edited, starred, shared and taken back in, and a delete undone", async (t) => {
  const page = await openCards(t);
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.setViewportSize({ width: 420, height: 850 });
  await page.evaluate(() => {
    navigator.clipboard.writeText = async (text) => { window.fcCopied = text; };
    showView("cards");
  });
  await page.click('#view-cards [data-fc="add"]');
  await page.selectOption("#fcaddt", "maths:1.1");
  await page.fill("#fcaddf", "x - y");
  await page.press("#fcaddf", "Enter");
  assert.equal(await page.evaluate(() => document.activeElement.id), "fcaddb");
  await page.fill("#fcaddb", "a minus — between two numbers");
  await page.press("#fcaddb", "Enter");
  assert.equal(await page.textContent("#view-cards .fcmsg"), "Card added to 1.1 Integers.");
  await page.fill("#fcaddf", "HCF");
  await page.fill("#fcaddb", "lowest powers");
  await page.click('#view-cards [data-fc="addcard"]');
  assert.deepEqual(await page.evaluate(() => state.cards["maths:1.1"]), [{ f: "x - y", b: "a minus — between two numbers" }, { f: "HCF", b: "lowest powers" }]);

  await page.click('#view-cards .fcstack[data-v="maths"]');
  await page.click('#view-cards [data-fc="tab"][data-v="cards"]');
  await page.click('#view-cards .fcitem[data-i="1"] [data-fc="edit"]');
  await page.fill("#fcedf", "HCF of two numbers");
  await page.fill("#fcedb", "x".repeat(600));
  await page.click('#view-cards [data-fc="editsave"]');
  await page.click('#view-cards .fcitem[data-i="0"] [data-fc="star"]');
  assert.deepEqual(await page.evaluate(() => state.cards["maths:1.1"].map((c) => [c.f, c.b.length, c.st])), [["x - y", 29, true], ["HCF of two numbers", 500, undefined]]);

  await page.click('#view-cards [data-fc="share"]');
  await page.waitForFunction(() => /^Copied\./.test(FC.msg));
  const shared = await page.evaluate(() => window.fcCopied);
  assert.equal(shared.split("\n")[0], "Orvane flashcards: Maths");

  await page.click('#view-cards .fcitem[data-i="1"] [data-fc="del"]');
  assert.equal(await page.evaluate(() => state.cards["maths:1.1"].length), 1);
  await page.click('.fctoast [data-fc="undo"]');
  assert.equal(await page.evaluate(() => state.cards["maths:1.1"][1].f), "HCF of two numbers");
  await page.click('#view-cards .fcitem[data-i="0"] [data-fc="del"]');
  await page.click('#view-cards .fcitem[data-i="0"] [data-fc="del"]');
  assert.equal(await page.evaluate(() => "maths:1.1" in state.cards), false);

  await page.evaluate(() => { FC.mode = "decks"; FC.deck = null; render(); });
  await page.click('#view-cards [data-fc="import"]');
  await page.fill("#fcimptext", shared.replace("Orvane flashcards: Maths", "Orvane flashcards: Maths · 1.2 Fractions") + "\n<b>bold</b> — <img src=x>");
  await page.waitForFunction(() => /^3 cards found: x - y, HCF of two numbers, <b>bold<\/b>$/.test(document.getElementById("fcimpfound").textContent));
  assert.equal(await page.$("#view-cards .fcimport b, #view-cards .fcimport img"), null);
  await page.selectOption("#fcimptopic", "maths:1.2");
  await page.click('#view-cards [data-fc="importgo"]');
  await page.waitForSelector("#view-cards .fcdeck");
  assert.equal(await page.textContent("#view-cards .fcmsg"), "3 cards imported");
  assert.deepEqual(await page.evaluate(() => state.cards["maths:1.2"].map((c) => c.f)), ["x - y", "HCF of two numbers", "<b>bold</b>"]);
  assert.equal(await page.evaluate(() => document.documentElement.scrollWidth <= innerWidth), true);

  // The card box under a topic: Enter adds, an empty field keeps the focus, and a delete can be undone there too.
  // Maths taught ahead of school, so its topics come as sessions of their own.
  const topic = await page.evaluate(async () => {
    const cfg = await invoke("get_config");
    cfg.subjects[0].pace = "ahead";
    await invoke("save_config", { config: cfg });
    await reloadPlan();
    CFG = await invoke("get_config");
    showView("today");
    for (const w of WEEKS) for (const d of buildDays(w)) {
      const it = d.items.find((x) => x.kind === "topic" && x.entry.topic);
      if (it) {
        goWeek(w.n);
        curDay = d.i;
        openSess.add(it.key);
        render();
        return it.entry.topic.id;
      }
    }
    return null;
  });
  assert.ok(topic, "a topic session");
  const box = `#view-today [data-fcbox="${topic}"]`;
  await page.click(`${box} summary`);
  await page.fill(`${box} [data-fcbox-f]`, "Front in the box");
  await page.press(`${box} [data-fcbox-f]`, "Enter");
  assert.equal(await page.evaluate(() => document.activeElement.hasAttribute("data-fcbox-f")), true);
  await page.fill(`${box} [data-fcbox-b]`, "Back in the box");
  await page.press(`${box} [data-fcbox-b]`, "Enter");
  assert.deepEqual(await page.evaluate((id) => state.cards[id].map((c) => c.f), topic), ["Front in the box"]);
  assert.equal(await page.evaluate(() => document.activeElement.hasAttribute("data-fcbox-f")), true);
  assert.match(await page.textContent(`${box} summary`), /Your cards · 1/);
  await page.click(`${box} [data-fcbox-del="0"]`);
  assert.equal(await page.evaluate((id) => id in state.cards, topic), false);
  await page.click('.fctoast [data-fc="undo"]');
  assert.deepEqual(await page.evaluate((id) => state.cards[id], topic), [{ f: "Front in the box", b: "Back in the box" }]);
  assert.deepEqual(errors, []);
});
