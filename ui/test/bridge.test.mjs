import { test } from "node:test";
import assert from "node:assert/strict";
import { loadScripts } from "./load.mjs";

test("invoke hands the call to the host's bridge unchanged", async () => {
  const calls = [];
  const page = loadScripts(["scripts/10-bridge.js"], {});
  page.window.OrvaneHost = { invoke: (cmd, args) => (calls.push([cmd, args]), Promise.resolve("answer")) };
  assert.equal(await page.invoke("get_settings"), "answer");
  await page.invoke("set_settings", { settings: 1 });
  assert.deepEqual(JSON.parse(JSON.stringify(calls)), [["get_settings", {}], ["set_settings", { settings: 1 }]]);
});

test("errText shows an error without a leading Error:", () => {
  const { errText } = loadScripts(["scripts/10-bridge.js"]);
  assert.equal(errText("Command x not found"), "Command x not found");
  assert.equal(errText(new Error("boom")), "boom");
  assert.equal(errText("Error: disk full"), "disk full");
  assert.equal(errText({ message: "Error:  spaced" }), "spaced");
});
