import { test } from "node:test";
import assert from "node:assert/strict";
import { loadScripts, plain } from "./support/page-context.mjs";
import { fakeBrowser } from "./support/fake-dom.mjs";
import { fakeIndexedDB } from "./support/fake-idb.mjs";
import { startSyncServer } from "../../tests/fakes/sync-server.mjs";

// One device: the page's own scripts over a stand-in back end holding a configuration and a progress file.
function device(server, signIn, { config = { subjects: [{ id: "maths" }], blocks: [] } } = {}) {
  // `hold`, when set, stands in for the next read of the configuration (to keep it out for a while).
  // `holdSave`, likewise, for the next plan save.
  const back = { config: structuredClone(config), saved: [], hold: null, holdSave: null };
  const browser = fakeBrowser({
    get_config: () => {
      const copy = structuredClone(back.config);
      const hold = back.hold;
      back.hold = null;
      return hold ? hold(copy) : copy;
    },
    save_config: ({ config: c }) => {
      const hold = back.holdSave;
      back.holdSave = null;
      const store = () => { back.config = structuredClone(c); return {}; };
      return hold ? hold().then(store) : store();
    },
    save_state: ({ state }) => { back.saved.push(structuredClone(state)); return null; },
    get_plan: () => ({ subjects: [], weeks: [], tests: [], topicDue: {}, reviewGaps: [7, 21, 56], examStart: "", unscheduled: [] }),
    list_papers: () => [],
    running_elevated: () => false,
  });
  const page = loadScripts(
    ["10-bridge.js", "12-html.js", "14-dates.js", "20-state.js", "22-views.js", "30-plan.js", "40-sync-merge.js", "42-sync.js", "50-profiles.js"],
    { ...browser.globals, indexedDB: fakeIndexedDB(), ORVANE_SYNC_ORIGIN: server.address });
  page.PROFILE = { id: "ada", name: "Ada" };
  page.localStorage.setItem("qv.cloud:ada", JSON.stringify({ v: 1, token: signIn.token, user: signIn.user, key: "main", cursor: 0, docs: {}, edit: {}, at: 0 }));
  return { page, back, browser };
}

const settle = (page) => page.CLOUD.run || Promise.resolve();

test("two devices converge without losing either's work", async () => {
  const server = await startSyncServer();
  try {
    const who = server.signIn("u1");
    const a = device(server, who);
    const b = device(server, who);
    a.page.state.topics["maths:1.1"] = { done: true };
    a.page.state.lessonNotes["maths:1.1"] = "mine";
    await a.page.qvcStart();
    await settle(a.page);
    assert.equal(a.page.CLOUD.status, "ok");
    assert.equal(server.latest("u1", "main", "state").topics["maths:1.1"].done, true);

    b.page.state.topics["maths:2.1"] = { done: true };
    b.page.state.lessonNotes["maths:1.1"] = "theirs";
    await b.page.qvcStart();
    await settle(b.page);
    const merged = plain(b.page.state);
    assert.equal(merged.topics["maths:1.1"].done, true);
    assert.equal(merged.topics["maths:2.1"].done, true);
    assert.match(merged.lessonNotes["maths:1.1"], /mine/);
    assert.match(merged.lessonNotes["maths:1.1"], /theirs/);

    await a.page.qvcSync(true);
    await settle(a.page);
    assert.deepEqual(plain(a.page.state).topics, merged.topics);
    assert.equal(a.page.CLOUD.status, "ok");
    // Nothing more to send: the copies agree with the account.
    const puts = server.log.filter((r) => r.method === "PUT").length;
    await a.page.qvcSync(true);
    assert.equal(server.log.filter((r) => r.method === "PUT").length, puts);
  } finally {
    await server.close();
  }
});

test("a busy page holds copies from the account and keeps its place in the feed", async () => {
  const server = await startSyncServer();
  try {
    const who = server.signIn("u2");
    const a = device(server, who);
    await a.page.qvcStart();
    const b = device(server, who);
    b.page.state.sessions.s1 = true;
    await b.page.qvcStart();
    // A text field has the focus on device a.
    a.browser.globals.document.activeElement = { tagName: "TEXTAREA", closest: () => null };
    await a.page.qvcSync(true);
    assert.equal(a.page.CLOUD.status, "wait");
    assert.equal(a.page.state.sessions.s1, undefined);
    a.browser.globals.document.activeElement = null;
    await a.page.qvcSync(true);
    assert.equal(a.page.state.sessions.s1, true);
    clearTimeout(a.page.CLOUD.retryT);
  } finally {
    await server.close();
  }
});

test("failures: 401 drops the sign-in, 429 honours Retry-After, 413 holds the document back", async () => {
  const server = await startSyncServer({ docLimit: 5000 });
  try {
    const who = server.signIn("u3");
    const a = device(server, who);
    await a.page.qvcStart();
    const waits = [];
    a.page.qvcLater = (s, pull) => waits.push([s, pull]);

    server.fail("/api/sync", 429, { method: "GET", headers: { "Retry-After": "120" }, body: { error: "slow", message: "Slow down" } });
    await a.page.qvcSync(true);
    assert.equal(a.page.CLOUD.status, "err");
    assert.equal(a.page.CLOUD.msg, "Orvane is busy right now. It will try again shortly.");
    assert.deepEqual(waits.pop(), [120, true]);

    for (const want of [60, 120, 240, 480, 600, 600]) {
      server.fail("/api/sync", 500, { method: "GET" });
      await a.page.qvcSync(true);
      assert.equal(waits.pop()[0], want);
    }
    assert.equal(a.page.CLOUD.msg, "Orvane answered 500. Try again in a minute.");

    a.page.state.lessonNotes.big = "x".repeat(6000);
    await a.page.qvcSync(false);
    assert.equal(a.page.CLOUD.status, "big");
    assert.equal(a.page.CLOUD.big.doc, "state");

    server.fail("/api/sync", 401, { method: "GET" });
    await a.page.qvcSync(true);
    assert.equal(a.page.CLOUD.m, null);
    assert.equal(a.page.CLOUD.status, "off");
    assert.equal(a.page.localStorage.getItem("qv.cloud:ada"), null);
    assert.match(a.page.CLOUD.note, /signed out of your account/);
  } finally {
    await server.close();
  }
});

test("the transport's answers", async () => {
  const server = await startSyncServer();
  try {
    const who = server.signIn("u4");
    const a = device(server, who);
    await a.page.qvcStart();
    server.fail("/api/me", 500, { body: "" });
    await assert.rejects(a.page.qvcApi("GET", "/me"), (e) => e.status === 500 && e.code === "http");
    server.fail("/api/me", 503, { body: { error: "down", message: "Back soon." }, headers: { "Retry-After": "Wed, 21 Oct 2026 07:28:00 GMT" } });
    await assert.rejects(a.page.qvcApi("GET", "/me"), (e) => e.code === "down" && e.message === "Back soon." && e.retry === 0);
    server.fail("/api/me", 200, { body: 5 });
    await assert.rejects(a.page.qvcApi("GET", "/me"), (e) => e.code === "bad_reply");
    assert.equal(await a.page.qvcApi("GET", "/export", null, undefined, 5000, true).then((t) => typeof t), "string");
    await a.page.qvcApi("GET", "/config", null, null);
    assert.equal(server.log.at(-1).token, null);
    await a.page.qvcApi("GET", "/me");
    assert.equal(server.log.at(-1).token, who.token);
    server.fail("/api/me", 0, { hang: true });
    await assert.rejects(a.page.qvcApi("GET", "/me", null, undefined, 200), (e) => e.status === 0 && e.message === "No connection to Orvane. Check your internet and try again.");
    // A plan with no subjects is never uploaded.
    const empty = device(server, server.signIn("u5"), { config: { subjects: [] } });
    await empty.page.qvcStart();
    assert.equal(server.latest("u5", "main", "config"), null);
    assert.deepEqual(plain(await empty.page.qvcFlush()), []);
  } finally {
    await server.close();
  }
});

test("a device whose progress was found blank never uploads the blank copy over the account's", async () => {
  const server = await startSyncServer();
  try {
    const who = server.signIn("u6");
    const a = device(server, who);
    a.page.state.topics.t = { done: true };
    await a.page.qvcStart();
    const rev = server.log.filter((r) => r.method === "PUT").length;
    // This device synced before, then its browser data and progress file were lost.
    const c = device(server, who);
    const record = JSON.parse(c.page.localStorage.getItem("qv.cloud:ada"));
    record.docs = { state: { rev: 99, hash: c.page.QVMERGE.hash(c.page.state) + "-old" } };
    record.cursor = 99;
    c.page.localStorage.setItem("qv.cloud:ada", JSON.stringify(record));
    c.page.STATE_WAS_BLANK = true;
    await c.page.qvcStart();
    assert.equal(c.page.state.topics.t.done, true);
    assert.equal(server.latest("u6", "main", "state").topics.t.done, true);
    assert.ok(server.log.filter((r) => r.method === "PUT").length >= rev);
  } finally {
    await server.close();
  }
});

test("a plan saved while the sync reads this device's plan is merged, not replaced by the account's", async () => {
  const server = await startSyncServer();
  try {
    const who = server.signIn("u7");
    const a = device(server, who);
    await a.page.qvcStart();
    // Another device added a subject.
    server.seed("u7", "main", "config", { subjects: [{ id: "maths" }, { id: "bio" }], blocks: [] });
    let release;
    const reading = new Promise((entered) => {
      a.back.hold = (copy) => new Promise((resolve) => {
        release = () => resolve(copy);
        entered();
      });
    });
    const cycle = a.page.qvcSync(true);
    await reading;
    // "Save plan" reaches the back end while the read of the old plan is still out.
    await a.page.invoke("save_config", { config: { subjects: [{ id: "maths" }, { id: "chem" }], blocks: [] } });
    release();
    await cycle;
    await settle(a.page);
    const ids = (c) => c.subjects.map((x) => x.id).sort();
    assert.deepEqual(ids(a.back.config), ["bio", "chem", "maths"]);
    assert.deepEqual(ids(server.latest("u7", "main", "config")), ["bio", "chem", "maths"]);
    assert.equal(a.page.CLOUD.status, "ok");
    clearTimeout(a.page.CLOUD.timer);
  } finally {
    await server.close();
  }
});

test("a plan save still out when the sync reads the plan is waited for, then merged", async () => {
  const server = await startSyncServer();
  try {
    const who = server.signIn("u8");
    const a = device(server, who);
    await a.page.qvcStart();
    await settle(a.page);
    server.seed("u8", "main", "config", { subjects: [{ id: "maths" }, { id: "bio" }], blocks: [] });
    let answerSave;
    a.back.holdSave = () => new Promise((resolve) => { answerSave = resolve; });
    // "Save plan" is sent and has not answered when the sync starts reading.
    const saving = a.page.invoke("save_config", { config: { subjects: [{ id: "maths" }, { id: "chem" }], blocks: [] } });
    const cycle = a.page.qvcSync(true);
    await new Promise((r) => setTimeout(r, 20));
    answerSave();
    await saving;
    await cycle;
    await settle(a.page);
    const ids = (c) => c.subjects.map((x) => x.id).sort();
    assert.deepEqual(ids(a.back.config), ["bio", "chem", "maths"]);
    assert.deepEqual(ids(server.latest("u8", "main", "config")), ["bio", "chem", "maths"]);
    clearTimeout(a.page.CLOUD.timer);
  } finally {
    await server.close();
  }
});

test("a plan the student saves around the sync's write of the account's plan is merged with it and uploaded", async () => {
  const rows = [
    // The save is sent after the read of this device's plan answered, before the sync's write goes.
    ["before the write", (page, save) => {
      const write = page.qvcWrite;
      page.qvcWrite = function (doc, data, issued) {
        if (doc === "config") {
          page.qvcWrite = write;
          save();
        }
        return write(doc, data, issued);
      };
    }],
    // The save is sent just after the sync's write, before its answer: the back end keeps the student's.
    ["after the write", (page, save) => {
      const invoke = page.invoke;
      page.invoke = function (cmd, args, from) {
        const call = invoke(cmd, args, from);
        if (cmd === "save_config" && from === "sync") {
          page.invoke = invoke;
          save();
        }
        return call;
      };
    }],
  ];
  for (const [when, arm] of rows) {
    const server = await startSyncServer();
    try {
      const who = server.signIn("r-" + when);
      const a = device(server, who);
      await a.page.qvcStart();
      await settle(a.page);
      // Another device added a subject.
      server.seed("r-" + when, "main", "config", { subjects: [{ id: "maths" }, { id: "bio" }], blocks: [] });
      arm(a.page, () => a.page.invoke("save_config", { config: { subjects: [{ id: "maths" }, { id: "chem" }], blocks: [] } }));
      await a.page.qvcSync(true);
      await settle(a.page);
      const ids = (c) => c.subjects.map((x) => x.id).sort();
      assert.deepEqual(ids(a.back.config), ["bio", "chem", "maths"], when);
      assert.deepEqual(ids(server.latest("r-" + when, "main", "config")), ["bio", "chem", "maths"], when);
      assert.equal(a.page.CLOUD.status, "ok", when);
      clearTimeout(a.page.CLOUD.timer);
    } finally {
      await server.close();
    }
  }
});

test("an upload whose answer was lost is this device's own when it comes back: its gains count once", async () => {
  // [what happens next, more study after the lost answer, the count everywhere at the end]
  const rows = [["pull", 0, 130], ["pull", 10, 140], ["push", 10, 140]];
  for (const [next, more, want] of rows) {
    const server = await startSyncServer();
    const user = `l-${next}-${more}`;
    try {
      const a = device(server, server.signIn(user));
      a.page.state.fcStats = { xp: 100 };
      await a.page.qvcStart();
      await settle(a.page);
      a.page.state.fcStats = { xp: 130 };
      server.fail("/api/sync/main/state", 0, { method: "PUT", lose: true });
      await a.page.qvcSync(false);
      assert.equal(a.page.CLOUD.status, "offline");
      assert.equal(server.latest(user, "main", "state").fcStats.xp, 130, "the server took it");
      a.page.state.fcStats = { xp: 130 + more };
      await a.page.qvcSync(next === "pull");
      await settle(a.page);
      const label = `${next}, ${more} more`;
      assert.equal(a.page.state.fcStats.xp, want, label);
      assert.equal(server.latest(user, "main", "state").fcStats.xp, want, label);
      assert.equal(a.page.CLOUD.status, "ok", label);
      clearTimeout(a.page.CLOUD.timer);
      clearTimeout(a.page.CLOUD.retryT);
    } finally {
      await server.close();
    }
  }
});

test("a plan standing in for a damaged plan file is never uploaded; the account's plan takes its place", async () => {
  // [what the account holds when this device starts again]
  for (const changedElsewhere of [false, true]) {
    const server = await startSyncServer();
    const user = "d-" + changedElsewhere;
    try {
      const mine = { subjects: [{ id: "maths", name: "My maths" }], blocks: [] };
      const a = device(server, server.signIn(user), { config: mine });
      await a.page.qvcStart();
      await settle(a.page);
      const other = { subjects: [{ id: "maths", name: "My maths" }, { id: "bio" }], blocks: [] };
      if (changedElsewhere) server.seed(user, "main", "config", other);
      // The plan file is damaged: the back end sets it aside and answers with the built-in plan.
      a.back.config = { subjects: [{ id: "fpm" }, { id: "bus" }], blocks: [], fallback: "/data/ada/config.unusable-20261216-101500.json" };
      a.page.CFG = structuredClone(a.back.config);
      assert.match(a.page.planNotice(), /^Your plan file couldn't be read, so it was kept aside as \/data\/ada\/config\.unusable-20261216-101500\.json and the built-in plan is showing for now\./);
      const puts = server.log.filter((r) => r.method === "PUT" && r.path.endsWith("/config")).length;
      // The page starts again.
      a.page.CLOUD.m = null;
      await a.page.qvcStart();
      await settle(a.page);
      const want = changedElsewhere ? other : mine;
      assert.deepEqual(plain(a.back.config), want, String(changedElsewhere));
      assert.deepEqual(server.latest(user, "main", "config"), want);
      assert.equal(server.log.filter((r) => r.method === "PUT" && r.path.endsWith("/config")).length, puts, "nothing uploaded");
      assert.equal(a.page.CLOUD.status, "ok");
      assert.match(a.page.planNotice(), /; the plan showing now took its place\.$/);
      assert.deepEqual(plain(await a.page.qvcFlush()), []);
      clearTimeout(a.page.CLOUD.timer);
    } finally {
      await server.close();
    }
  }
});

// A small seeded generator, so a failing run can be replayed from its seed.
function random(seed) {
  let t = seed >>> 0;
  return () => {
    t = (t + 0x6d2b79f5) >>> 0;
    let r = Math.imul(t ^ (t >>> 15), 1 | t);
    r ^= r + Math.imul(r ^ (r >>> 7), 61 | r);
    return ((r ^ (r >>> 14)) >>> 0) / 4294967296;
  };
}

test("flashcard counters on several devices end at the true sum, whatever the order of syncs", async () => {
  const counters = ["xp", "correct", "seen", "secs", "days.2026-03-01", "days.2026-03-02", "days.2026-03-03"];
  const count = (fc, name) => {
    const [k, day] = name.split(".");
    return Number((day ? fc.days && fc.days[day] : fc[k]) || 0);
  };
  for (let seed = 1; seed <= 12; seed++) {
    const rnd = random(seed);
    const pickOf = (list) => list[Math.floor(rnd() * list.length)];
    const server = await startSyncServer();
    const devices = [];
    try {
      const who = server.signIn("p" + seed);
      const n = 2 + Math.floor(rnd() * 3);
      const truth = Object.fromEntries(counters.map((c) => [c, 0]));
      // Small gains, so equal gains on two devices are common.
      const gain = (d) => {
        const name = pickOf(counters);
        const by = 1 + Math.floor(rnd() * 2);
        const [k, day] = name.split(".");
        const fc = (d.page.state.fcStats = d.page.state.fcStats || {});
        if (day) fc.days = { ...fc.days, [day]: count(fc, name) + by };
        else fc[k] = count(fc, name) + by;
        truth[name] += by;
      };
      devices.push(device(server, who));
      gain(devices[0]);
      await devices[0].page.qvcStart();
      for (let i = 1; i < n; i++) {
        devices.push(device(server, who));
        await devices[i].page.qvcStart();
      }
      for (let step = 0; step < 30; step++) {
        if (rnd() < 0.5) {
          gain(pickOf(devices));
          continue;
        }
        // Some devices sync at once, in a random order, while more gains land mid-cycle.
        const running = devices.filter(() => rnd() < 0.6).sort(() => rnd() - 0.5)
          .map((d) => d.page.qvcSync(rnd() < 0.7));
        const during = Array.from({ length: Math.floor(rnd() * 3) }, () => {
          const d = pickOf(devices);
          return new Promise((resolve) => setTimeout(() => resolve(gain(d)), Math.floor(rnd() * 4)));
        });
        await Promise.all([...running, ...during]);
        await Promise.all(devices.map((d) => settle(d.page)));
      }
      // Everyone syncs until nothing more is uploaded.
      for (let round = 0; round < 4 * n; round++) {
        const puts = server.log.filter((r) => r.method === "PUT").length;
        for (const d of devices) {
          await d.page.qvcSync(true);
          await settle(d.page);
        }
        if (round > 0 && server.log.filter((r) => r.method === "PUT").length === puts) break;
      }
      const account = server.latest("p" + seed, "main", "state").fcStats;
      for (const name of counters) {
        const seen = devices.map((d) => count(d.page.state.fcStats, name));
        assert.deepEqual([...seen, count(account, name)], Array(n + 1).fill(truth[name]), `seed ${seed}, ${name}`);
      }
    } finally {
      for (const d of devices) {
        clearTimeout(d.page.CLOUD.timer);
        clearTimeout(d.page.CLOUD.retryT);
        d.page.CLOUD.m = null;
      }
      await server.close();
    }
  }
});
