// Profiles from the page: the welcome form, the picker and its controls, and the progress across restarts.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { writeFileSync, existsSync, readFileSync } from "node:fs";
import { openPage, openBrowser, startServe, freshDir, freePort, defer, removeDir, chooseUsualSubjects, createProfile } from "./harness.mjs";

const EVIL = "<img src=x onerror=alert(1)>";

// Answers the page's prompts in order.
function answerPrompts(page, answers) {
  page.on("dialog", (dialog) => dialog.accept(answers.length ? answers.shift() : undefined));
}

test("a first start shows the welcome form; a hostile name shows as text everywhere", async (t) => {
  const { page } = await openPage(t);
  let alerted = false;
  page.on("dialog", (d) => ((alerted = true), d.dismiss()));
  assert.equal(await page.textContent("#pktitle"), "Welcome — create your account");
  assert.equal(await page.$('[data-act="close"]'), null);
  assert.equal(await page.$('[data-act="back"]'), null);
  await createProfile(page, EVIL);
  assert.equal(await page.textContent("#top .whoname"), EVIL);
  assert.equal(await page.getAttribute("#who", "aria-label"), "Switch profile, " + EVIL);
  await page.click("#who");
  await page.waitForSelector(".pkrow");
  assert.ok((await page.textContent(".pkrow b")).includes(EVIL));
  assert.equal(await page.$("img[src=x]"), null);
  assert.equal(alerted, false);
});

test("switching with and without a PIN, a wrong PIN, and the choice lasting for the run", async (t) => {
  const { page, server, home } = await openPage(t);
  await createProfile(page, "Ada");
  await page.click("#who");
  await page.click('[data-act="new"]');
  await page.fill("#pkname", "Ben");
  await page.fill("#pknewpin", "4321");
  await Promise.all([page.waitForEvent("load"), page.click('[data-act="create"]')]);
  await page.waitForSelector("body[data-booted]");
  assert.equal(await page.textContent("#top .whoname"), "Ben");

  // A fresh run of the window (a new browser profile has a new session): two profiles ask who is studying.
  const context = await openBrowser(join(home, "chromium-2"));
  defer(t, () => context.close());
  const fresh = await context.newPage();
  await fresh.goto(server.address);
  await fresh.waitForSelector("#pktitle");
  assert.equal(await fresh.textContent("#pktitle"), "Who is studying?");
  assert.equal(await fresh.$('[data-act="close"]'), null);
  await fresh.click('.pkrow:has-text("Ben")');
  await fresh.waitForSelector("#pkpin");
  await fresh.click('[data-act="open"]');
  assert.equal(await fresh.$(".pkmsg"), null, "an empty PIN sends nothing");
  // The focus is back in the field, so what is typed next is the PIN.
  await fresh.keyboard.type("1111");
  assert.equal(await fresh.inputValue("#pkpin"), "1111");
  await fresh.click('[data-act="open"]');
  await fresh.waitForSelector(".pkmsg");
  assert.equal(await fresh.textContent(".pkmsg"), "Wrong PIN.");
  assert.equal(await fresh.inputValue("#pkpin"), "");
  await fresh.fill("#pkpin", "4321");
  await Promise.all([fresh.waitForEvent("load"), fresh.click('[data-act="open"]')]);
  await fresh.waitForSelector("body[data-booted]");
  assert.equal(await fresh.textContent("#top .whoname"), "Ben");
  // A reload in the same run does not ask again.
  await fresh.reload();
  await fresh.waitForSelector("body[data-booted]");
  assert.equal(await fresh.isHidden("#picker"), true);
});

test("the picker takes the focus and Escape closes it, from the header chip and from Settings", async (t) => {
  const { page } = await openPage(t);
  await createProfile(page, "Ada");
  await chooseUsualSubjects(page);
  const focusInPicker = () => page.evaluate(() => document.getElementById("picker").contains(document.activeElement));
  for (const open of [() => page.click("#who"), () => page.evaluate(() => showView("guide")).then(() => page.click('[data-g="picker"]'))]) {
    await open();
    await page.waitForSelector("#picker .pkrow");
    assert.equal(await focusInPicker(), true);
    // The open profile's avatar sits beside its name, not over it.
    const [av, name] = await page.$$eval("#picker .pkrow", ([row]) => [row.querySelector(".av"), row.querySelector(".pkname")].map((e) => e.getBoundingClientRect().toJSON()));
    assert.ok(av.right <= name.left, `avatar ${av.right} ends before the name ${name.left}`);
    await page.keyboard.press("Escape");
    assert.equal(await page.isHidden("#picker"), true);
    // Escape also closes it when the focus has left the dialog.
    await open();
    await page.waitForSelector("#picker .pkrow");
    await page.evaluate(() => document.activeElement.blur());
    await page.keyboard.press("Escape");
    assert.equal(await page.isHidden("#picker"), true);
  }
  // A new profile's avatar shows initials while there is a name, and the person again once it is blank.
  await page.click("#who");
  await page.click('[data-act="new"]');
  await page.fill("#pkname", "Bo Li");
  assert.equal(await page.textContent("#pkpreview .av"), "BL");
  await page.fill("#pkname", " ");
  assert.equal(await page.textContent("#pkpreview .av"), "");
  assert.ok(await page.$("#pkpreview .av svg"));
});

test("rename, set and remove a PIN, export, import and delete from the manage mode", async (t) => {
  const { page, home } = await openPage(t);
  await createProfile(page, "Ada");
  const answers = [];
  answerPrompts(page, answers);
  await page.click("#who");
  await page.click('[data-act="manage"]');

  answers.push("Ada Lovelace");
  await page.click('[data-act="rename"]');
  await page.waitForSelector(".pkmsg.ok");
  assert.match(await page.textContent(".pkmsg"), /Saved\./);
  assert.equal(await page.textContent("#top .whoname"), "Ada Lovelace");

  answers.push("2468");
  await page.click('[data-act="pin"]');
  await page.waitForSelector('[data-act="pin"]:has-text("Change PIN")');
  answers.push("2468", "");
  await page.click('[data-act="pin"]');
  await page.waitForSelector('[data-act="pin"]:has-text("Set PIN")');

  await page.click('[data-act="export"]');
  await page.waitForSelector('.pkmsg:has-text("Exported ")');
  // Where it went in words, not the long hidden path, and a way to show the folder.
  const message = await page.textContent(".pkmsg");
  assert.match(message, /^✓ Exported \S+\.kqprofile\.json to the exports folder in Orvane's data — copy that file to the other computer and use Import there\./);
  assert.ok(!message.includes(home), message);
  assert.equal(await page.isVisible('.pkmsg [data-act="reveal"]'), true);
  const path = await page.evaluate(() => pick.exported);
  assert.ok(path.startsWith(home), path);

  await page.click('[data-act="back"]');
  const chooser = page.waitForEvent("filechooser");
  await page.click('[data-act="import"]');
  await Promise.all([page.waitForEvent("load"), (await chooser).setFiles(path)]);
  await page.waitForSelector("body[data-booted]");
  // The imported copy takes a name of its own beside the original.
  assert.match(await page.textContent("#top .whoname"), /^Ada Lovelace/);
  const list = await page.evaluate(() => window.OrvaneHost.invoke("list_profiles"));
  assert.equal(list.profiles.length, 2);

  // A file that is not JSON.
  const bad = join(home, "bad.json");
  writeFileSync(bad, "not json");
  await page.click("#who");
  const chooser2 = page.waitForEvent("filechooser");
  await page.click('[data-act="import"]');
  await (await chooser2).setFiles(bad);
  await page.waitForSelector('.pkmsg:has-text("Could not import:")');

  await page.click('[data-act="manage"]');
  const other = list.profiles.find((p) => p.id !== list.current);
  await page.click(`[data-act="delete"][data-id="${other.id}"]`);
  assert.match(await page.textContent(".pkconfirm"), /Delete the profile “Ada Lovelace”\?/);
  await page.click(`[data-act="really-delete"][data-id="${other.id}"]`);
  await page.waitForSelector('.pkmsg:has-text("Deleted.")');
  assert.equal(await page.$('[data-act="delete"]'), null, "the only profile cannot be deleted");
});

test("progress survives a restart of the program; refused storage says so and keeps the file", async (t) => {
  const home = freshDir();
  defer(t, () => removeDir(home));
  // The same port keeps the page's origin, so its storage is the same after the restart.
  const port = await freePort();
  let server = await startServe(home, { port });
  const context = await openBrowser(join(home, "chromium"));
  defer(t, async () => {
    await context.close();
    await server.stop();
  });
  const page = context.pages()[0] || (await context.newPage());
  await page.goto(server.address);
  await createProfile(page, "Ada");
  await page.evaluate(() => {
    state.topics["maths:1.1"] = { done: true, mark: "got", fixed: false };
    persist();
  });
  await page.waitForFunction(() => document.getElementById("sync").textContent === "Saved");
  await server.stop();
  server = await startServe(home, { port });
  await page.goto(server.address);
  await page.waitForSelector("body[data-booted]");
  assert.deepEqual(await page.evaluate(() => state.topics["maths:1.1"]), { done: true, mark: "got", fixed: false });

  // Storage that refuses writes: the stale local copy goes, the student is told, the file still gets it.
  await page.evaluate(() => {
    Storage.prototype.setItem = function () {
      throw new DOMException("full", "QuotaExceededError");
    };
    state.sessions.s1 = true;
    persist();
  });
  await page.waitForFunction(() => /storage is full/.test(document.getElementById("sync").textContent));
  assert.equal(await page.evaluate(() => localStorage.getItem(LS)), null);
  const stored = await page.evaluate(() => window.OrvaneHost.invoke("load_state"));
  assert.equal(stored.sessions.s1, true);
});

test("a PIN profile goes out and comes back only with its PIN; a deleted profile's progress never returns", async (t) => {
  const { page } = await openPage(t);
  await createProfile(page, "Ada", "2468");
  await page.evaluate(() => {
    state.topics["maths:1.1"] = { done: true, mark: "got", fixed: false };
    persist();
  });
  await page.waitForFunction(() => document.getElementById("sync").textContent === "Saved");
  const answers = [];
  const asked = [];
  page.on("dialog", (dialog) => (asked.push(dialog.message()), dialog.accept(answers.length ? answers.shift() : undefined)));
  await page.click("#who");
  await page.click('[data-act="manage"]');
  answers.push("1111");
  await page.click('[data-act="export"]');
  await page.waitForSelector('.pkmsg:has-text("Wrong PIN.")');
  answers.push("2468");
  await page.click('[data-act="export"]');
  await page.waitForSelector('.pkmsg:has-text("Exported ")');
  const path = await page.evaluate(() => window.pick.exported);
  assert.deepEqual(asked, ["PIN for Ada:", "PIN for Ada:"]);

  // Imported again here, the copy asks Ada's PIN and keeps it.
  await page.click('[data-act="back"]');
  answers.push("2468");
  const chooser = page.waitForEvent("filechooser");
  await page.click('[data-act="import"]');
  await Promise.all([page.waitForEvent("load"), (await chooser).setFiles(path)]);
  await page.waitForSelector("body[data-booted]");
  assert.equal(await page.textContent("#top .whoname"), "Ada 2");
  assert.deepEqual(await page.evaluate(() => state.topics["maths:1.1"]), { done: true, mark: "got", fixed: false });
  const list = await page.evaluate(() => window.OrvaneHost.invoke("list_profiles"));
  assert.deepEqual(list.profiles.map((p) => [p.id, p.hasPin]), [["ada", true], ["ada-2", true]]);

  // Ada deleted, a new Ada starts with nothing of hers.
  await page.click("#who");
  await page.click('[data-act="manage"]');
  await page.click('[data-act="delete"][data-id="ada"]');
  answers.push("2468");
  await page.click('[data-act="really-delete"][data-id="ada"]');
  await page.waitForSelector('.pkmsg:has-text("Deleted.")');
  assert.deepEqual(await page.evaluate(() => Object.keys(localStorage).filter((k) => /:ada(:|$)/.test(k))), []);
  await page.click('[data-act="back"]');
  await page.click('[data-act="new"]');
  await page.fill("#pkname", "Ada");
  await Promise.all([page.waitForEvent("load"), page.click('[data-act="create"]')]);
  await page.waitForSelector("body[data-booted]");
  assert.equal(await page.evaluate(() => PROFILE.id), "ada");
  assert.equal(await page.evaluate(() => state.topics["maths:1.1"]), undefined);
});

test("a damaged progress file is kept aside and said once, beside the menu rather than over it", async (t) => {
  const { page, home } = await openPage(t);
  await createProfile(page, "Ada");
  await chooseUsualSubjects(page);
  await page.setViewportSize({ width: 1280, height: 800 });
  const folder = join(home, "config", "app.orvane.studyplanner", "profiles", "ada");
  // Away from the page, so no save of its own is under way while the file is damaged.
  const address = page.url();
  await page.goto("about:blank");
  writeFileSync(join(folder, "state.json"), '["not", "progress"]');
  await page.goto(address);
  await page.waitForSelector("body[data-booted]");
  await page.waitForSelector("#notices .notice");
  const text = await page.textContent("#notices .notice p");
  assert.match(text, /^Your progress file was damaged, so it was kept aside as .+state\.unusable-\d{8}-\d{6}\.json; what you see here is saved from now on\.$/);
  const copy = /kept aside as (.+?); what/.exec(text)[1];
  assert.equal(readFileSync(copy, "utf8"), '["not", "progress"]');
  const [notice, nav] = await page.$$eval("#notices, nav.nav", (els) => els.map((e) => e.getBoundingClientRect().toJSON()));
  assert.ok(notice.left >= nav.right, `the notice (${notice.left}) starts after the menu (${nav.right})`);
  await page.click("#notices [data-notice]");
  assert.equal(await page.isHidden("#notices"), true);
  await page.reload();
  await page.waitForSelector("body[data-booted]");
  assert.equal(await page.isHidden("#notices"), true);
  assert.equal(existsSync(copy), true);
});
