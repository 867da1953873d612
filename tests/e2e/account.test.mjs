// Signing in to an account through the device link against the fake sync server,
// choosing which progress to keep, and the account's actions.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { rmSync, mkdirSync, writeFileSync, readFileSync, existsSync } from "node:fs";
import { openNewProfile, freshDir, fakeOpener, defer, removeDir } from "./harness.mjs";
import { startSyncServer } from "../fakes/sync-server.mjs";

async function device(t, sync) {
  const dir = freshDir();
  defer(t, () => removeDir(dir));
  const opened = join(dir, "opened.log");
  const { home, page, context } = await openNewProfile(t, { ORVANE_SYNC_ORIGIN: sync.address, PATH: fakeOpener(dir, opened) });
  await page.waitForSelector("body[data-booted='1']");
  // The Settings card's host for the Account panel.
  await page.evaluate(() => {
    document.querySelector("main").insertAdjacentHTML("beforeend", '<div id="g-acct" class="qvacct"></div>');
    qvcPaint();
  });
  return { home, page, context, opened: () => (existsSync(opened) ? readFileSync(opened, "utf8") : "") };
}

const sheet = (page) => page.locator("#qvsheet");

// Starts the device link from the sign-in sheet and approves its code on the fake's approval page.
async function linkIn(d, sync, userId) {
  const { page } = d;
  await page.evaluate(() => qvcSheetPanel());
  await sheet(page).locator("[data-qva=signin]").click();
  const code = (await sheet(page).locator(".qva-code").textContent()).trim();
  const approve = await d.context.newPage();
  await approve.goto(`${sync.address}/link?code=${encodeURIComponent(code)}`);
  await approve.fill("input[name=user]", userId);
  await approve.click("button[type=submit]");
  await approve.waitForSelector("#done");
  await approve.close();
  return code;
}

async function question(page, title) {
  await page.waitForFunction((t) => QVC_ASK && QVC_ASK.title === t, title);
  return sheet(page);
}

const answer = (page, label) => sheet(page).locator(".qva-ans", { hasText: label }).click();
const synced = (page) => page.waitForFunction(() => CLOUD.m && CLOUD.m.key && CLOUD.status === "ok");
const signedOut = (page) => page.waitForFunction(() => !CLOUD.m && CLOUD.status === "off");
const noteText = (page) => page.evaluate(() => CLOUD.note);
const putState = (page, topics) => page.evaluate((t) => {
  Object.assign(state.topics, t);
  persist();
}, topics);

test("a desktop profile links to an empty account, syncs, and logs out with changes still pending offline", async (t) => {
  const sync = await startSyncServer({ origins: (o) => /^http:\/\/127\.0\.0\.1:\d+$/.test(o) });
  defer(t, () => sync.close());
  const d = await device(t, sync);
  const { page } = d;
  await putState(page, { "maths:1.1": { done: true } });
  const code = await linkIn(d, sync, "ada");
  assert.match(d.opened(), new RegExp(`/link\\?code=${code}`));
  assert.equal(sync.links()[0].deviceName, "Linux desktop");
  await synced(page);
  assert.equal(await page.evaluate(() => CLOUD.sheet), false);
  assert.equal(sync.latest("ada", "main", "state").topics["maths:1.1"].done, true);
  assert.equal(sync.profiles("ada")[0].name, "Ada");
  // The desktop edition never asks for the browser edition's sign-in configuration.
  assert.equal(sync.log.some((r) => r.path === "/api/config"), false);
  const token = await page.evaluate(() => CLOUD.m.token);
  assert.equal(page.url().includes(token), false);
  assert.equal((await page.content()).includes(token), false);
  assert.equal(sync.log.some((r) => r.query.includes(token)), false);
  await page.waitForSelector("#g-acct [data-qva=logout]");

  await d.context.setOffline(true);
  await putState(page, { "maths:1.2": { done: true } });
  const logout = page.locator("#g-acct [data-qva=logout]");
  await logout.click();
  await question(page, "Log out before it syncs?");
  assert.match(await sheet(page).textContent(), /\(your progress; you're offline\)/);
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => !QVC_ASK && document.getElementById("qvsheet").hidden);
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute("data-qva")), "logout");
  assert.equal(await page.evaluate(() => !!CLOUD.m), true);
  await page.locator("#g-acct [data-qva=logout]").click();
  await question(page, "Log out before it syncs?");
  await answer(page, "Log out anyway");
  await signedOut(page);
  assert.equal(await noteText(page), "Logged out. Your progress is still on this device.");
  assert.equal(await page.evaluate(() => state.topics["maths:1.2"].done), true);
  assert.equal(await page.evaluate(() => localStorage.getItem("qv.cloud:" + PROFILE.id)), null);
});

test("the start decisions: the account's copy, the same copy again, combining, and the backup before replacing", async (t) => {
  const sync = await startSyncServer({ origins: (o) => /^http:\/\/127\.0\.0\.1:\d+$/.test(o) });
  defer(t, () => sync.close());
  const d = await device(t, sync);
  const { page } = d;

  // Nothing here yet: the account's progress comes down.
  sync.seed("bo", "main", "state", { topics: { "bio:1": { done: true } }, days: { "2026-11-01": true } }, "Bo");
  await linkIn(d, sync, "bo");
  await synced(page);
  assert.equal(await noteText(page), "Your account's progress is on this device now.");
  assert.equal(await page.evaluate(() => state.topics["bio:1"].done), true);
  await page.evaluate(() => qvcLogout(true, false));

  // Signing in again with nothing changed asks nothing.
  await linkIn(d, sync, "bo");
  await synced(page);
  assert.equal(await noteText(page), "Signed in. This device already matches your account.");
  await page.evaluate(() => qvcLogout(true, false));

  // Both sides changed: the question, then combining keeps both.
  sync.seed("bo", "main", "state", { topics: { "bio:1": { done: true }, "bio:2": { done: true } }, days: { "2026-11-01": true } });
  await putState(page, { "chem:1": { done: true } });
  await linkIn(d, sync, "bo");
  await question(page, "Which progress should this device use?");
  assert.match(await sheet(page).textContent(), /This device.*Your account/s);
  await answer(page, "Combine them");
  await synced(page);
  assert.equal(await noteText(page), "Combined: this device and your account now have everything from both.");
  assert.deepEqual(await page.evaluate(() => [state.topics["bio:2"].done, state.topics["chem:1"].done]), [true, true]);
  assert.equal(sync.latest("bo", "main", "state").topics["chem:1"].done, true);
  await page.evaluate(() => qvcLogout(true, false));

  // Taking the account's copy needs a backup first; when it can't be made, nothing is replaced.
  sync.seed("bo", "main", "state", { topics: { "bio:3": { done: true } }, days: { "2026-11-02": true } });
  await putState(page, { "phys:1": { done: true } });
  const backups = join(d.home, "Documents", "Orvane backups");
  removeDir(backups);
  mkdirSync(join(d.home, "Documents"), { recursive: true });
  writeFileSync(backups, "in the way");
  await linkIn(d, sync, "bo");
  await question(page, "Which progress should this device use?");
  await answer(page, "Use your account's progress");
  await question(page, "Couldn't back up this device");
  await sheet(page).locator("[data-ans='-1']").click();
  await signedOut(page);
  assert.match(await noteText(page), /^Nothing was replaced: this device's progress couldn't be backed up first\./);
  assert.equal(await page.evaluate(() => state.topics["phys:1"].done), true);

  rmSync(backups);
  await linkIn(d, sync, "bo");
  await question(page, "Which progress should this device use?");
  await answer(page, "Use your account's progress");
  await synced(page);
  assert.equal(await page.evaluate(() => [!!state.topics["phys:1"], state.topics["bio:3"].done].join()), "false,true");
  assert.equal(existsSync(backups), true);
});

test("cancelling a link, logging out everywhere, downloading and deleting the account", async (t) => {
  const sync = await startSyncServer({ origins: (o) => /^http:\/\/127\.0\.0\.1:\d+$/.test(o) });
  defer(t, () => sync.close());
  const d = await device(t, sync);
  const { page } = d;

  await page.locator("#g-acct [data-qva=signin]").click();
  await page.waitForSelector("#g-acct .qva-code");
  await page.locator("#g-acct [data-qva=cancel]").click();
  assert.equal(await page.evaluate(() => CLOUD.link), null);
  await page.waitForSelector("#g-acct [data-qva=signin]");

  await putState(page, { "maths:1.1": { done: true } });
  await linkIn(d, sync, "cy");
  await synced(page);

  // Offline, signing out everywhere fails and keeps this device signed in.
  await d.context.setOffline(true);
  await page.locator("#g-acct [data-qva=logoutall]").click();
  await question(page, "Log out everywhere?");
  await answer(page, "Log out everywhere");
  await page.waitForFunction(() => /^Couldn't log out everywhere: /.test(CLOUD.note));
  assert.equal(await page.evaluate(() => !!CLOUD.m), true);
  await d.context.setOffline(false);
  await page.evaluate(() => qvcSync(true));
  await synced(page);

  await page.locator("#g-acct [data-qva=export]").click();
  await page.waitForFunction(() => /^Saved to /.test(CLOUD.note));
  const path = (await noteText(page)).replace(/^Saved to /, "").replace(/\.$/, "");
  assert.equal(JSON.parse(readFileSync(path, "utf8")).user.id, "cy");

  await page.locator("#g-acct [data-qva=logoutall]").click();
  await question(page, "Log out everywhere?");
  await answer(page, "Log out everywhere");
  await signedOut(page);
  assert.equal(await noteText(page), "Every device is logged out of your account. Your progress is still on this device.");
  assert.equal(sync.tokenCount("cy"), 0);

  await linkIn(d, sync, "cy");
  await synced(page);
  await page.locator("#g-acct [data-qva=delete]").click();
  await question(page, "Delete your Orvane account?");
  await answer(page, "Delete my account");
  await signedOut(page);
  assert.equal(await noteText(page), "Your account and everything synced to it are deleted. Everything on this device is still here.");
  assert.equal(sync.hasAccount("cy"), false);
  assert.equal(await page.evaluate(() => state.topics["maths:1.1"].done), true);
});
