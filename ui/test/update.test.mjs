import { test } from "node:test";
import assert from "node:assert/strict";
import { loadScripts } from "./support/page-context.mjs";
import { fakeBrowser } from "./support/fake-dom.mjs";

function pageWith(commands, extra = {}) {
  const browser = fakeBrowser(commands);
  const page = loadScripts(["10-bridge.js", "12-html.js", "60-update.js"], { ...browser.globals, ...extra });
  return { page, browser, bar: browser.globals.document.getElementById("upd") };
}

const info = { version: "1.42.0", current: "1.41.0", notes: "  <b>Faster</b> plans\r\nand more" };

test("an update offered while a lesson is open shows the bar, escaped, instead of installing", async () => {
  const { page, browser, bar } = pageWith({ check_update: () => info, install_update: () => new Promise(() => {}) }, { lesson: { id: "x" } });
  await page.checkForUpdate();
  assert.equal(bar.attrs["data-state"], "ready");
  assert.equal(bar.hidden, false);
  assert.match(bar.innerHTML, /Version 1\.42\.0 is ready/);
  assert.match(bar.innerHTML, /you have 1\.41\.0 · &lt;b&gt;Faster&lt;\/b&gt; plans · will install once you're not mid-lesson/);
  assert.doesNotMatch(bar.innerHTML, /and more/);
  assert.equal(browser.calls.some((c) => c.cmd === "install_update"), false);
});

test("with nothing open it installs by itself; a failure says so and allows the next try", async () => {
  const { page, browser, bar } = pageWith({ check_update: () => info, install_update: () => { throw new Error("The signature verification failed"); } });
  await page.checkForUpdate();
  assert.equal(browser.calls.filter((c) => c.cmd === "install_update").length, 1);
  assert.equal(bar.attrs["data-state"], "failed");
  assert.match(bar.innerHTML, /Update failed<\/b><span class="muted">The signature verification failed/);
  assert.equal(page.UPD_BUSY, false);
});

test("no update, a failing check, and automatic updates off", async () => {
  const none = pageWith({ check_update: () => null });
  await none.page.checkForUpdate();
  assert.equal(none.bar.attrs["data-state"], undefined);
  const offline = pageWith({});
  await offline.page.checkForUpdate();
  assert.equal(offline.bar.attrs["data-state"], undefined);
  const manual = pageWith({ check_update: () => info });
  manual.browser.globals.localStorage.setItem("kq.autoUpdate", "0");
  const again = loadScripts(["10-bridge.js", "12-html.js", "60-update.js"], manual.browser.globals);
  assert.equal(again.AUTO_UPD, false);
  await again.checkForUpdate();
  assert.equal(manual.bar.attrs["data-state"], "ready");
  assert.doesNotMatch(manual.bar.innerHTML, /mid-lesson/);
});
