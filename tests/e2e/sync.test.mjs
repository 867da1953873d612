// Two devices signed in to one account through the fake sync server converge without losing either's work.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync, writeFileSync, existsSync } from "node:fs";
import { join } from "node:path";
import { openNewProfile, defer, chooseUsualSubjects } from "./harness.mjs";
import { startSyncServer } from "../fakes/sync-server.mjs";

async function device(t, sync, who, ready) {
  const { page, home } = await openNewProfile(t, { ORVANE_SYNC_ORIGIN: sync.address });
  if (ready) await ready(page);
  // Signed in as a finished sign-in leaves it: the record with its token and the account's profile key.
  await page.evaluate((signIn) => {
    localStorage.setItem("qv.cloud:" + PROFILE.id, JSON.stringify({ v: 1, token: signIn.token, user: signIn.user, key: "main", cursor: 0, docs: {}, edit: {}, at: 0 }));
  }, who);
  await page.reload();
  await page.waitForSelector("body[data-booted='1']");
  await page.waitForFunction(() => CLOUD.status === "ok");
  page.home = home;
  return page;
}

// The one file of that name under a folder, searched depth first.
function findFile(dir, name) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isFile() && entry.name === name) return path;
    if (entry.isDirectory() && !/chromium/.test(entry.name)) {
      const found = findFile(path, name);
      if (found) return found;
    }
  }
  return null;
}

test("two devices signed in to one account converge on the same progress", async (t) => {
  const sync = await startSyncServer({ origins: (o) => /^http:\/\/127\.0\.0\.1:\d+$/.test(o) });
  defer(t, () => sync.close());
  const who = sync.signIn("e2e-user");
  const a = await device(t, sync, who);
  await a.evaluate(() => {
    state.topics["maths:1.1"] = { done: true, mark: "got", fixed: false };
    persist();
    return qvcSync(false);
  });
  await a.waitForFunction(() => CLOUD.status === "ok");
  const b = await device(t, sync, who);
  await b.waitForFunction(() => state.topics["maths:1.1"] && state.topics["maths:1.1"].done === true);
  await b.evaluate(() => {
    state.sessions["s:1:maths:0"] = true;
    persist();
    return qvcSync(false);
  });
  await a.evaluate(() => qvcSync(true));
  await a.waitForFunction(() => state.sessions["s:1:maths:0"] === true && state.topics["maths:1.1"].done === true);
  // The token is never in the page's address or markup.
  for (const page of [a, b]) {
    assert.equal(page.url().includes(who.token), false);
    assert.equal((await page.content()).includes(who.token), false);
  }
});

test("a damaged plan file on a signed-in device: the account's plan comes back, the built-in one is never uploaded", async (t) => {
  const sync = await startSyncServer({ origins: (o) => /^http:\/\/127\.0\.0\.1:\d+$/.test(o) });
  defer(t, () => sync.close());
  const who = sync.signIn("e2e-damaged");
  const page = await device(t, sync, who, async (p) => {
    await chooseUsualSubjects(p, ["maths", "bio"]);
    await p.evaluate(async () => {
      const config = await invoke("get_config");
      config.subjects[0].topics[0].title = "My own first topic";
      await invoke("save_config", { config });
      state.topics["maths:1.1"] = { done: true };
      persist();
      // The device has its progress file before the reload that signs it in.
      await settleSave();
    });
  });
  await page.waitForFunction(() => CLOUD.status === "ok" && CLOUD.m.docs.config && CLOUD.m.docs.config.hash);
  assert.equal(sync.latest("e2e-damaged", "main", "config").subjects[0].topics[0].title, "My own first topic");
  const file = findFile(page.home, "config.json");
  assert.ok(file && existsSync(join(file, "..", "state.json")));
  writeFileSync(file, "{\"subjects\": [tru");
  const puts = () => sync.log.filter((r) => r.method === "PUT" && r.path.endsWith("/config")).length;
  const before = puts();
  await page.reload();
  await page.waitForSelector("body[data-booted='1']");
  await page.waitForFunction(() => CLOUD.status === "ok" && CFG && !CFG.fallback);
  const shown = await page.evaluate(async () => (await invoke("get_config")).subjects.map((s) => s.topics[0].title));
  assert.equal(shown[0], "My own first topic");
  assert.equal(puts(), before, "the built-in plan was never uploaded");
  assert.equal(sync.latest("e2e-damaged", "main", "config").subjects[0].topics[0].title, "My own first topic");
  const kept = readdirSync(join(file, "..")).filter((n) => n.startsWith("config.unusable-"));
  assert.equal(kept.length, 1);
  assert.equal(readFileSync(join(file, "..", kept[0]), "utf8"), "{\"subjects\": [tru");
  assert.match(await page.locator("#plannote").textContent(), /Your plan file couldn't be read, so it was kept aside as .*config\.unusable-.*; the plan showing now took its place\./);
  if (process.env.ORVANE_SHOTS) {
    for (const [w, theme] of [[420, "light"], [1280, "dark"]]) {
      await page.setViewportSize({ width: w, height: 800 });
      await page.evaluate((th) => document.documentElement.setAttribute("data-theme", th), theme);
      await page.screenshot({ path: `${process.env.ORVANE_SHOTS}/damaged-${w}-${theme}.png` });
    }
  }
});
