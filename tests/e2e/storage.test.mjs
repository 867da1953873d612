// The page's storage survives a restart of the program (same browser profile, same address).
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";
import { startServe, openBrowser, freshDir, freePort, defer, removeDir } from "./harness.mjs";

async function visit(home, port, work) {
  const server = await startServe(home, { port });
  const context = await openBrowser(join(home, "chromium"));
  try {
    const page = context.pages()[0] || (await context.newPage());
    await page.goto(server.address);
    await page.waitForSelector("body[data-ready]");
    return await page.evaluate(work);
  } finally {
    await context.close();
    await server.stop();
  }
}

test("localStorage and IndexedDB written by the page are there after the program restarts", async (t) => {
  const home = freshDir();
  defer(t, () => removeDir(home));
  const port = await freePort();
  await visit(home, port, async () => {
    localStorage.setItem("kq-probe", "kept");
    await new Promise((resolve, reject) => {
      const open = indexedDB.open("orvane-sync", 1);
      open.onupgradeneeded = () => open.result.createObjectStore("base");
      open.onsuccess = () => {
        const tx = open.result.transaction("base", "readwrite");
        tx.objectStore("base").put({ rev: 7 }, "state");
        tx.oncomplete = () => { open.result.close(); resolve(); };
        tx.onerror = () => reject(tx.error);
      };
      open.onerror = () => reject(open.error);
    });
  });
  const seen = await visit(home, port, async () => {
    const stored = localStorage.getItem("kq-probe");
    const base = await new Promise((resolve, reject) => {
      const open = indexedDB.open("orvane-sync", 1);
      open.onupgradeneeded = () => open.result.createObjectStore("base");
      open.onsuccess = () => {
        const get = open.result.transaction("base").objectStore("base").get("state");
        get.onsuccess = () => resolve(get.result ?? null);
        get.onerror = () => reject(get.error);
      };
      open.onerror = () => reject(open.error);
    });
    return { stored, base };
  });
  assert.deepEqual(seen, { stored: "kept", base: { rev: 7 } });
});
