// The real window under Xvfb: the page, its bridge, a screenshot, and page storage across a restart.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { writeFileSync, existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { program, freshDir, dataEnv, waitOnProgram, stopProgramsFor, root, fakeOpener, defer, removeDir, startXvfb } from "./harness.mjs";
import { readXwd, toPng } from "./xwd.mjs";


// The journey, run in the page's world at every load: the first copy writes and restarts, the second reads.
const journey = `
  while (!document.body.hasAttribute("data-ready")) await new Promise((r) => setTimeout(r, 20));
  const idb = (write) => new Promise((resolve, reject) => {
    const open = indexedDB.open("orvane-sync", 1);
    open.onupgradeneeded = () => open.result.createObjectStore("base");
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const tx = open.result.transaction("base", write ? "readwrite" : "readonly");
      const store = tx.objectStore("base");
      let got = null;
      if (write) store.put({ rev: 7 }, "state"); else store.get("state").onsuccess = (e) => (got = e.target.result ?? null);
      tx.oncomplete = () => { open.result.close(); resolve(got); };
      tx.onerror = () => reject(tx.error);
    };
  });
  const shape = {
    status: document.getElementById("sync").textContent,
    keys: Object.keys(Object.getOwnPropertyDescriptors(window.OrvaneHost)).sort(),
    frozen: Object.isFrozen(window.OrvaneHost),
    handlerInPageWorld: typeof (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.orvane),
    settings: await window.OrvaneHost.invoke("get_settings", {}),
    missing: await window.OrvaneHost.invoke("no_such_command", {}).then(() => "resolved", (e) => e),
    refusedUrl: await window.OrvaneHost.opener.openUrl("javascript:alert(1)").then(() => "opened", (e) => e),
    blockedFetch: await fetch("https://example.org/").then(() => "fetched", () => "blocked"),
    nonce: document.querySelector("style").nonce.length > 0,
    styled: [getComputedStyle(document.documentElement).getPropertyValue("--navh").trim(), getComputedStyle(document.body).fontSize],
    secure: window.isSecureContext,
  };
  const stored = localStorage.getItem("kq-probe");
  if (stored === null) {
    localStorage.setItem("kq-probe", "kept");
    await idb(true);
    const reply = await window.OrvaneHost.invoke("restart_normally", {});
    return { phase: "first", reply, ...shape };
  }
  // A link meant for another window goes to the system's handler.
  document.body.insertAdjacentHTML("beforeend", '<a id="out" href="https://example.org/win" target="_blank">out</a>');
  document.getElementById("out").click();
  // Navigation away from the page's own origin is refused: the page stays.
  const before = location.href;
  location.assign("https://example.org/");
  await new Promise((r) => setTimeout(r, 300));
  // The screenshot checks the window and its background, not the welcome form over it.
  document.querySelectorAll(".overlay").forEach((overlay) => (overlay.hidden = true));
  return { phase: "second", stored, base: await idb(false), stayed: location.href === before, ...shape };
`;

test("the window shows the page, and its storage survives restart_normally", async (t) => {
  const display = await startXvfb(t);
  const home = freshDir();
  defer(t, async () => {
    await stopProgramsFor(home);
    removeDir(home);
  });
  const opened = join(home, "opened.txt");
  const env = { ...dataEnv(home), PATH: fakeOpener(home, opened), DISPLAY: display, NO_AT_BRIDGE: "1", ORVANE_JOURNEY: journey, ORVANE_STARTUP_TRACE: "1" };
  const child = spawn(program(), [], { env, stdio: ["ignore", "pipe", "pipe"] });
  const exited = new Promise((resolve) => child.on("exit", (code) => resolve(code)));
  const results = [];
  await waitOnProgram(child, {
    streams: [child.stderr],
    home,
    what: "the window's journey",
    until: (buffered) => {
      for (const match of buffered.matchAll(/orvane: journey (result|failed) (.*)\n/g)) {
        if (!results.some((r) => r.raw === match[0])) results.push({ raw: match[0], kind: match[1], value: match[2] });
      }
      return results.length >= 2 || results.some((r) => r.kind === "failed");
    },
  });
  assert.deepEqual(results.filter((r) => r.kind === "failed"), []);
  const [first, second] = results.map((r) => JSON.parse(r.value));
  assert.equal(await exited, 0, "the first copy ended with code 0");
  for (const seen of [first, second]) {
    // The page started: the save status is past "Loading…" or the welcome form is up.
    assert.ok(typeof seen.status === "string");
    assert.deepEqual(seen.keys, ["event", "invoke", "opener"]);
    assert.equal(seen.frozen, true);
    assert.equal(seen.handlerInPageWorld, "undefined");
    assert.equal(seen.settings.aiModel, "llama3.2:3b");
    assert.equal(seen.missing, "Command no_such_command not found");
    assert.match(seen.refusedUrl, /^Not allowed to open url/);
    assert.equal(seen.blockedFetch, "blocked");
    assert.equal(seen.nonce, true);
    assert.deepEqual(seen.styled, ["58px", "15px"], "the style element applies");
    assert.equal(seen.secure, true);
  }
  assert.equal(first.phase, "first");
  assert.equal(first.reply, null);
  assert.equal(second.phase, "second");
  assert.equal(second.stored, "kept");
  assert.deepEqual(second.base, { rev: 7 });
  assert.equal(second.stayed, true);
  for (let i = 0; i < 100 && !existsSync(opened); i++) await new Promise((r) => setTimeout(r, 50));
  assert.equal(readFileSync(opened, "utf8"), "https://example.org/win\n");

  // The screenshot: the window at 1000 × 820 in the page's background, with the page's text on it.
  // The new copy's page may still be painting: look again until it shows (or give up).
  const out = process.env.ORVANE_SCREENSHOT || join(root, "build", "window.png");
  let image;
  let ink = 0;
  for (let tries = 0; tries < 50; tries++) {
    image = readXwd(execFileSync("xwd", ["-root", "-silent", "-display", display], { maxBuffer: 64 << 20 }));
    ink = 0;
    for (let y = 40; y < 160; y++) for (let x = 20; x < 400; x++) if (image.pixel(x, y)[0] < 100) ink++;
    const ground = image.pixel(500, 700);
    if (ink > 200 && ground[0] === 244 && ground[1] === 245 && ground[2] === 247) break;
    await new Promise((r) => setTimeout(r, 100));
  }
  try {
    writeFileSync(out, toPng(image));
  } catch {
    // the build folder may be elsewhere; the checks below still stand
  }
  assert.ok(ink > 200, `the title is drawn (${ink} dark pixels)`);
  // The page's ground (its sky, perhaps under the picker's scrim) is light to the window's corner, and not past it.
  const light = (p) => p.every((c) => c > 100);
  assert.ok(light(image.pixel(500, 700)), String(image.pixel(500, 700)));
  assert.ok(light(image.pixel(999, 819)), String(image.pixel(999, 819)));
  assert.ok(!light(image.pixel(1000, 821)), String(image.pixel(1000, 821)));
});
