// The page and its bridge through the loopback host, with the real back end.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, existsSync } from "node:fs";
import { join } from "node:path";
import { openPage, freshDir, fakeOpener, waitForLine, programsFor } from "./harness.mjs";

test("the page boots and reads the machine settings through the bridge", async (t) => {
  const { page } = await openPage(t);
  assert.equal(await page.getAttribute("body", "data-ready"), "1");
  const shape = await page.evaluate(() => ({
    keys: Object.keys(Object.getOwnPropertyDescriptors(window.OrvaneHost)).sort(),
    frozen: Object.isFrozen(window.OrvaneHost) && Object.isFrozen(window.OrvaneHost.event) && Object.isFrozen(window.OrvaneHost.opener),
    replaced: (() => {
      try {
        window.OrvaneHost = {};
      } catch (e) {}
      return typeof window.OrvaneHost.invoke;
    })(),
  }));
  assert.deepEqual(shape, { keys: ["event", "invoke", "opener"], frozen: true, replaced: "function" });
  const settings = await page.evaluate(() => window.OrvaneHost.invoke("get_settings", {}));
  assert.deepEqual(Object.keys(settings), ["apiKey", "outlook", "aiOrganise", "aiModel", "aiUrl"]);
});

test("a command's error reaches the page as its sentence, and a saved setting reads back", async (t) => {
  const { page } = await openPage(t);
  const missing = await page.evaluate(() => window.OrvaneHost.invoke("no_such_command", {}).then(() => "resolved", (e) => e));
  assert.equal(missing, "Command no_such_command not found");
  const bad = await page.evaluate(() => window.OrvaneHost.invoke("set_settings", { settings: 5 }).then(() => "resolved", (e) => typeof e));
  assert.equal(bad, "string");
  const elevated = await page.evaluate(() => window.OrvaneHost.invoke("running_elevated"));
  assert.equal(typeof elevated, "boolean");
});

test("the opener opens only mailto, tel, http and https, each address as one argument", async (t) => {
  const home = freshDir();
  const log = join(home, "opened.txt");
  const { page } = await openPage(t, { extraEnv: { PATH: fakeOpener(home, log) } });
  const results = await page.evaluate(async () => {
    const out = {};
    for (const url of ["https://example.org/a b?x=1&y=2", "mailto:someone@example.org", "javascript:alert(1)", "file:///etc/passwd", "ftp://example.org/"]) {
      out[url] = await window.OrvaneHost.opener.openUrl(url).then(() => "opened", (e) => e);
    }
    return out;
  });
  assert.equal(results["https://example.org/a b?x=1&y=2"], "opened");
  assert.equal(results["mailto:someone@example.org"], "opened");
  for (const refused of ["javascript:alert(1)", "file:///etc/passwd", "ftp://example.org/"]) {
    assert.match(results[refused], /^Not allowed to open url /);
  }
  // xdg-open runs detached; wait for both of its lines.
  for (let i = 0; i < 100 && !(existsSync(log) && readFileSync(log, "utf8").split("\n").length > 2); i++) {
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.deepEqual(readFileSync(log, "utf8").trim().split("\n").sort(), ["https://example.org/a b?x=1&y=2", "mailto:someone@example.org"]);
});

test("a link meant for another window goes to the system's handler, a plain link stays with the page", async (t) => {
  const home = freshDir();
  const log = join(home, "opened.txt");
  const { page } = await openPage(t, { extraEnv: { PATH: fakeOpener(home, log) } });
  await page.evaluate(() => {
    document.getElementById("picker").hidden = true;
    document.body.insertAdjacentHTML(
      "beforeend",
      '<a id="out" href="https://example.org/out" target="_blank">out</a> <a id="in" href="#here">in</a> <a id="other" href="ftp://example.org/" target="_blank">other</a>'
    );
  });
  await page.click("#other");
  await page.click("#in");
  await page.click("#out");
  for (let i = 0; i < 100 && !existsSync(log); i++) await new Promise((r) => setTimeout(r, 50));
  await new Promise((r) => setTimeout(r, 200));
  assert.deepEqual(readFileSync(log, "utf8").trim().split("\n"), ["https://example.org/out"]);
  assert.equal(new URL(page.url()).hash, "#here");
});

test("restart_normally replies null, ends this copy and starts a new one on the same data", async (t) => {
  const { page, server, home } = await openPage(t);
  await page.evaluate(() =>
    window.OrvaneHost.invoke("get_settings").then((s) => window.OrvaneHost.invoke("set_settings", { settings: { ...s, aiModel: "kept-model" } }))
  );
  const oldPid = server.child.pid;
  const reply = await page.evaluate(() => window.OrvaneHost.invoke("restart_normally"));
  assert.equal(reply, null);
  // The new copy inherits the old one's output and tells its own address there.
  const [, address] = await waitForLine(server.child.stdout, /Open (http:\/\/127\.0\.0\.1:\d+\/\?token=[A-Za-z0-9_-]+) in a browser/);
  const { code } = await server.exited;
  assert.equal(code, 0);
  const copies = programsFor(home);
  assert.equal(copies.length, 1);
  assert.notEqual(copies[0], oldPid);
  await page.goto(address);
  await page.waitForSelector("body[data-ready]");
  assert.equal((await page.evaluate(() => window.OrvaneHost.invoke("get_settings"))).aiModel, "kept-model");
});
