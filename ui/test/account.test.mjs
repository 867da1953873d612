import { test } from "node:test";
import assert from "node:assert/strict";
import { loadScripts, plain } from "./support/page-context.mjs";
import { fakeBrowser } from "./support/fake-dom.mjs";
import { startSyncServer } from "../../tests/fakes/sync-server.mjs";

const SCRIPTS = ["10-bridge.js", "12-html.js", "14-dates.js", "20-state.js", "22-views.js", "30-plan.js", "32-days.js",
  "40-sync-merge.js", "42-sync.js", "44-account.js", "50-profiles.js", "55-backups.js"];
const page = (extra = {}) => loadScripts(SCRIPTS, { ...fakeBrowser().globals, ...extra });

test("link polls: the server's gap, a 429's Retry-After, and a back-off that never polls faster than the gap", () => {
  const p = page();
  const err = (status, retry = 0) => ({ status, retry });
  assert.equal(p.qvcLinkDelay(5, 0, null), 5);
  assert.equal(p.qvcLinkDelay(5, 1, err(429, 20)), 20);
  assert.equal(p.qvcLinkDelay(5, 1, err(429)), 10);
  assert.equal(p.qvcLinkDelay(15, 1, err(429, 3)), 15);
  assert.deepEqual([1, 2, 3, 4, 9].map((n) => p.qvcLinkDelay(5, n, err(0))), [7.5, 11.25, 16.875, 25.3125, 30]);
  assert.equal(p.qvcLinkDelay(60, 3, err(500)), 60);
});

test("the link is polled no faster than every 2 s, and turns expired on time while polls fail", async () => {
  const waits = [];
  const requests = [];
  const fakeFetch = async (url, init) => {
    requests.push(new URL(url).pathname);
    if (url.endsWith("/link/start")) return new Response(JSON.stringify({ code: "AB12", pollToken: "p", interval: 1 }), { status: 200 });
    return new Response("", { status: 503 });
  };
  const p = page({ fetch: fakeFetch, ORVANE_SYNC_ORIGIN: "http://127.0.0.1:9", setTimeout: (fn, ms) => { waits.push(ms); return 0; } });
  await p.qvcLinkStart();
  assert.equal(p.CLOUD.link.status, "wait");
  assert.equal(p.CLOUD.link.gap, 2);
  assert.equal(waits.at(-1), 2000);
  assert.ok(p.CLOUD.link.exp - Date.now() > 599000, "600 s when the server names no expiry");
  await p.qvcLinkPoll(p.CLOUD.link);
  assert.equal(waits.at(-1), 3000);
  p.CLOUD.link.exp = Date.now() - 1;
  p.qvcLinkTick();
  assert.equal(p.CLOUD.link.status, "expired");
  assert.deepEqual(requests, ["/api/link/start", "/api/link/poll"]);
  assert.equal(p.qvcLinkUrl("A B"), "http://127.0.0.1:9/link?code=A%20B");
});

test("the start decision", () => {
  const p = page();
  const rows = [
    [false, false, false, "local"], [true, false, false, "local"], [false, true, false, "remote"],
    [true, true, true, "both"], [true, true, false, "ask"],
  ];
  for (const [local, remote, alike, want] of rows) assert.equal(p.qvcStartWith(local, remote, alike), want, JSON.stringify([local, remote, alike]));
  assert.equal(p.qvcLocalHas(false, { topics: {}, knownDirty: { a: 1 }, quotes: [] }), false);
  assert.equal(p.qvcLocalHas(false, { mistakes: { m: {} } }), true);
  assert.equal(p.qvcLocalHas(false, { quotes: ["q"] }), true);
  assert.equal(p.qvcLocalHas(true, {}), true);
  assert.equal(p.qvcRemoteHas({}), false);
  assert.equal(p.qvcRemoteHas({ state: { data: { mistakes: { m: 1 } } }, config: { data: { subjects: [] } } }), false);
  assert.equal(p.qvcRemoteHas({ config: { data: { subjects: [{ id: "maths" }] } } }), true);
  assert.equal(p.qvcRemoteHas({ state: { data: { maps: { a: {} } } } }), true);
});

test("ages, sizes and the summary", () => {
  const p = page();
  const now = Date.UTC(2026, 11, 15, 12);
  assert.equal(p.qvcAgo(now - 44000, now), "just now");
  assert.equal(p.qvcAgo(now - 90000, now), "2 min ago");
  assert.equal(p.qvcAgo(now - 5 * 3600000, now), "5 h ago");
  assert.equal(p.qvcAgo(now - 36 * 3600000, now), p.fmt(new Date(now - 36 * 3600000)));
  assert.equal(p.qvcKB(1234567), "1.2 MB");
  assert.equal(p.qvcKB(20000000), "20 MB");
  assert.equal(p.qvcKB(400), "1 KB");
  assert.equal(p.qvcKB(12345), "12 KB");
  const summary = p.qvcSummary({ subjects: [{ id: "a" }, { id: "b" }] },
    { topics: { x: { done: true }, y: { done: false } }, cards: { x: [1, 2], y: [3] }, maps: { m: {} }, days: { "2026-12-01": true } });
  assert.equal(summary, "2 subjects · 1 topic done · 3 cards · 1 map · last studied " + p.fmt(new Date(2026, 11, 1)));
  assert.equal(p.qvcSummary({ subjects: [] }, {}), "no plan yet · 0 topics done · 0 cards");
});

test("the status texts and the left list", () => {
  const p = page();
  p.CLOUD.m = { token: "t", key: "main", at: 0, user: {} };
  p.CLOUD.status = "big";
  p.CLOUD.big = { doc: "state", size: 2100000, limit: 1900000 };
  assert.match(p.qvcState().text, /^Too big to sync: your progress is 2.1 MB and the limit is 1.9 MB\./);
  p.CLOUD.big = { quota: true, used: 1234567, limit: 20000000 };
  assert.match(p.qvcState().text, /holds 1.2 MB of 20 MB/);
  p.CLOUD.status = "offline";
  assert.equal(String(p.qvcLeftHtml(["state"])), "<p><b>Some changes on this device haven't reached your account yet</b> (your progress; you're offline). If you log out now they stay on this device only.</p>");
  assert.equal(String(p.qvcLeftHtml([])), "");
  assert.deepEqual(["Android tablet", "Android phone", "Mac desktop", "Linux desktop", "Windows desktop", "Chromebook", "Web browser"],
    [{ android: true, side: 800 }, { android: true, side: 400 }, { agent: "Macintosh" }, { agent: "X11; Linux" }, { agent: "Windows NT 10.0; Win64" }, { web: true, agent: "CrOS x86_64" }, { web: true, agent: "X11" }]
      .map((env) => p.qvcDevice({ agent: "", ...env })));
});

test("every server text on the panel is escaped and a picture shows only from an https address", () => {
  const p = page();
  p.CLOUD.m = { token: "tok-9f3c", key: "main", at: 0, since: "2026-12-01T10:00:00Z", user: { name: "<b>x</b>", email: "a\"@b", picture: "http://e/p.png" } };
  p.CLOUD.status = "ok";
  p.CLOUD.note = "<img src=x>";
  const out = String(p.qvcPanel());
  assert.ok(!out.includes("<b>x</b>") && out.includes("&lt;b&gt;x&lt;/b&gt;"));
  assert.ok(!out.includes("<img src=x>"));
  assert.ok(!out.includes("http://e/p.png"));
  p.CLOUD.m.user.picture = "https://e/p.png";
  assert.match(String(p.qvcPanel()), /<img class="qva-face" src="https:\/\/e\/p.png" alt="" referrerpolicy="no-referrer"/);
  assert.ok(!String(p.qvcPanel()).includes("tok-9f3c"), "the token is never in the markup");
});

// A device signed out, with the page's scripts over a stand-in back end; questions are answered by `answers`.
async function signingIn(server, { answers = [], profiles = [{ id: "ada", name: "Ada" }], config = { subjects: [], blocks: [] } } = {}) {
  const back = { config: structuredClone(config) };
  const browser = fakeBrowser({
    get_config: () => structuredClone(back.config),
    save_config: ({ config: c }) => { back.config = structuredClone(c); return {}; },
    save_state: () => null,
    get_plan: () => ({ subjects: [], weeks: [], tests: [], topicDue: {}, reviewGaps: [7, 21, 56], examStart: "", unscheduled: [] }),
    auto_backup: () => ({}),
    list_papers: () => [],
  });
  const p = loadScripts(SCRIPTS, { ...browser.globals, ORVANE_SYNC_ORIGIN: server.address });
  p.PROFILE = profiles[0];
  p.PROFILES = { current: profiles[0].id, profiles };
  p.CFG = structuredClone(config);
  const asked = [];
  p.qvcAsk = async (q) => {
    asked.push(q);
    return answers.shift();
  };
  return { p, asked, back };
}

test("finishing a sign-in: what the account holds is never wiped by an automatic start", async () => {
  const server = await startSyncServer();
  try {
    // The account holds only a mistake: nothing "worth keeping", yet it must survive this device going up.
    server.seed("u1", "main", "state", { mistakes: { m1: { text: "sign error" } } }, "Ada");
    const { p, asked } = await signingIn(server);
    p.state.topics["maths:1.1"] = { done: true };
    const who = server.signIn("u1");
    await p.qvcSignedIn(who.token, who.user);
    await (p.CLOUD.run || Promise.resolve());
    assert.equal(asked.length, 0);
    assert.equal(p.CLOUD.m.key, "main");
    const up = server.latest("u1", "main", "state");
    assert.equal(up.topics["maths:1.1"].done, true);
    assert.equal(up.mistakes.m1.text, "sign error");
  } finally {
    await server.close();
  }
});

test("combining at sign-in: the plan's side is decided by the plan's own changes, not the last studied day", async () => {
  const topic = (code, title, hours) => ({ code, title, hours });
  const plan = (title, hours, term) => ({ subjects: [{ id: "maths", name: "Maths", topics: [topic("1.1", title, hours)] }], blocks: [{ label: term }] });
  // [how this device's plan came to be, the title, hours and term the account and this device end with]
  const rows = [
    ["setup", "Fractions and ratio", 12, "Michaelmas"],
    ["edited after the account", "Fractions", 4, "Autumn 1"],
  ];
  for (const [how, title, hours, term] of rows) {
    const server = await startSyncServer();
    try {
      const user = "c-" + how.length;
      const { p, back } = await signingIn(server, { answers: ["both"] });
      await p.invoke("save_config", { config: plan("Fractions", 4, "Autumn 1") }, "setup");
      p.CFG = structuredClone(back.config);
      // Studied on this device today; the account's plan was customised elsewhere and never studied.
      p.state.days["2027-01-10"] = true;
      server.seed(user, "main", "config", { ...plan("Fractions and ratio", 12, "Michaelmas"), subjects: [...plan("Fractions and ratio", 12, "Michaelmas").subjects, { id: "bio", name: "Biology", topics: [] }] }, "Ada");
      if (how !== "setup") {
        await new Promise((r) => setTimeout(r, 5));
        await p.invoke("save_config", { config: back.config });
      }
      const who = server.signIn(user);
      await p.qvcSignedIn(who.token, who.user);
      await (p.CLOUD.run || Promise.resolve());
      for (const [where, config] of [["device", back.config], ["account", server.latest(user, "main", "config")]]) {
        const maths = config.subjects.find((s) => s.id === "maths");
        assert.deepEqual([maths.topics[0].title, maths.topics[0].hours, config.blocks[0].label], [title, hours, term], `${how}: ${where}`);
        assert.ok(config.subjects.some((s) => s.id === "bio"), `${how}: ${where} keeps the account's added subject`);
      }
    } finally {
      await server.close();
    }
  }
});

test("combining at sign-in with a plan standing in for a damaged file takes the account's plan as it is", async () => {
  const server = await startSyncServer();
  try {
    const account = { subjects: [{ id: "maths", name: "Maths", topics: [] }], blocks: [] };
    server.seed("f1", "main", "config", account, "Ada");
    server.seed("f1", "main", "state", { topics: { "maths:1": { done: true } } });
    const fallback = { subjects: [{ id: "fpm", name: "Further maths", topics: [] }], blocks: [], fallback: "/data/config.unusable-1.json" };
    const { p, back, asked } = await signingIn(server, { answers: ["both"], config: fallback });
    p.state.topics["chem:1"] = { done: true };
    const who = server.signIn("f1");
    await p.qvcSignedIn(who.token, who.user);
    await (p.CLOUD.run || Promise.resolve());
    assert.equal(asked[0].title, "Which progress should this device use?");
    assert.deepEqual(plain(back.config), account);
    assert.deepEqual(server.latest("f1", "main", "config"), account);
    assert.equal(server.latest("f1", "main", "state").topics["chem:1"].done, true);
  } finally {
    await server.close();
  }
});

test("finishing a sign-in: several server profiles, another local profile on the account, and quitting", async () => {
  const server = await startSyncServer();
  try {
    server.seed("u2", "k1", "state", { topics: { a: { done: true } } }, "Ada");
    server.seed("u2", "k2", "state", { topics: { b: { done: true } } }, "Ben");
    const profiles = [{ id: "ada", name: "Ada" }, { id: "ben", name: "Ben" }];
    const first = await signingIn(server, { answers: ["k2"], profiles });
    const who = server.signIn("u2");
    await first.p.qvcSignedIn(who.token, who.user);
    await (first.p.CLOUD.run || Promise.resolve());
    assert.equal(first.asked[0].title, "Which one is you?");
    assert.deepEqual(plain(first.asked[0].answers.map((a) => a.label)), ["Ada", "Ben"]);
    assert.equal(first.p.CLOUD.m.key, "k2");
    assert.equal(first.p.state.topics.b.done, true);

    // Ben's device-side profile is signed in to u2; Ada signing in to it is warned, and cancelling signs out.
    const second = await signingIn(server, { answers: [undefined], profiles });
    second.p.localStorage.setItem("qv.cloud:ben", JSON.stringify({ v: 1, token: "x", user: { id: "u2" }, key: "k2" }));
    const again = server.signIn("u2");
    const tokens = server.tokenCount("u2");
    await second.p.qvcSignedIn(again.token, again.user);
    assert.equal(second.asked[0].title, "Already signed in on this device");
    assert.match(String(second.asked[0].body), /^<p>Ben, another profile on this device/);
    assert.equal(second.p.CLOUD.m, null);
    assert.equal(second.p.localStorage.getItem("qv.cloud:ada"), null);
    assert.equal(server.tokenCount("u2"), tokens - 1, "the half-made sign-in is signed out on the server");

    // A failure part-way signs out and says why.
    const third = await signingIn(server);
    server.fail("/api/profiles", 500, { body: { error: "down", message: "Back soon." } });
    const w = server.signIn("u3");
    await third.p.qvcSignedIn(w.token, w.user);
    assert.equal(third.p.CLOUD.m, null);
    assert.equal(third.p.CLOUD.note, "Couldn't finish signing in: Back soon.");
  } finally {
    await server.close();
  }
});

test("Google's sign-in: the browser edition's sheet asks for it at once; the desktop edition never asks", async () => {
  for (const web of [true, false]) {
    const asked = [];
    const fakeFetch = async (url) => {
      asked.push(String(url));
      return new Response(JSON.stringify({ googleClientId: "REPLACE_ME-x", devFakeGoogle: false }), { status: 200 });
    };
    const p = page({ fetch: fakeFetch, ...(web ? { KQ_WEB: true } : {}), location: { hostname: "sync.example", origin: "https://sync.example", reload() {} } });
    const host = { innerHTML: "", hidden: false };
    p.document.querySelectorAll = (sel) => (sel === ".qva-gbtn" ? [host] : []);
    p.qvcSheetPanel();
    p.qvcAct("google");
    await new Promise((r) => setTimeout(r, 20));
    if (web) {
      assert.deepEqual(asked, ["/api/config"]);
      assert.match(host.innerHTML, /Sign-in isn't set up on this site yet\./);
    } else {
      assert.deepEqual(asked, []);
      assert.equal(host.innerHTML, "");
    }
  }
});
