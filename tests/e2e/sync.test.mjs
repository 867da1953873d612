// Two devices signed in to one account through the fake sync server converge without losing either's work.
import { test } from "node:test";
import assert from "node:assert/strict";
import { openNewProfile, defer } from "./harness.mjs";
import { startSyncServer } from "../fakes/sync-server.mjs";

async function device(t, sync, who) {
  const { page } = await openNewProfile(t, { ORVANE_SYNC_ORIGIN: sync.address });
  // Signed in as a finished sign-in leaves it: the record with its token and the account's profile key.
  await page.evaluate((signIn) => {
    localStorage.setItem("qv.cloud:" + PROFILE.id, JSON.stringify({ v: 1, token: signIn.token, user: signIn.user, key: "main", cursor: 0, docs: {}, edit: {}, at: 0 }));
  }, who);
  await page.reload();
  await page.waitForSelector("body[data-booted='1']");
  await page.waitForFunction(() => CLOUD.status === "ok");
  return page;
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
