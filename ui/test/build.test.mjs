import { test } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { orderSources, assemblePage, scriptDigest, joinScripts, contentType, STYLE_NONCE } from "../build/lib.mjs";

const template = "<head><!--@host--><!--@early--><!--@style--></head><body><!--@app--></body>";

test("sources run in the order of their numbers, not of their names", () => {
  assert.deepEqual(orderSources(["20-views.js", "100-boot.js", "9-state.js", "notes.txt"], ".js"), [
    "9-state.js",
    "20-views.js",
    "100-boot.js",
  ]);
  assert.throws(() => orderSources(["views.js"], ".js"), /named "<number>-<area>\.js"/);
});

test("the page carries its scripts inline with their digests and the style nonce placeholder", () => {
  const { html, digests } = assemblePage(template, { early: "a();", style: "p{}", app: "b();" });
  assert.equal(html, `<head><!--@host--><script>a();</script><style nonce="${STYLE_NONCE}">p{}</style></head><body><script>b();</script></body>`);
  const sha = (t) => createHash("sha256").update(t).digest("base64");
  assert.deepEqual(digests, [sha("a();"), sha("b();")]);
  assert.equal(scriptDigest("é"), sha(Buffer.from("é", "utf8")));
});

test("a replacement text with $ patterns is taken literally", () => {
  const { html } = assemblePage(template, { early: "x = '$&';", style: "", app: "$'" });
  assert.match(html, /<script>x = '\$&';<\/script>/);
  assert.match(html, /<script>\$'<\/script>/);
});

test("a build that would break the page or its policy is refused", () => {
  const parts = { early: "", style: "", app: "" };
  assert.throws(() => assemblePage(template, { ...parts, app: "s = '</script>'" }), /<\/script/);
  assert.throws(() => assemblePage(template, { ...parts, style: "</STYLE>" }), /<\/style/);
  assert.throws(() => assemblePage("<!--@early--><!--@style--><!--@app-->", parts), /<!--@host-->/);
  assert.throws(() => assemblePage("<!--@early--><!--@host--><!--@style--><!--@app-->", parts), /before the page/);
});

test("joined scripts name their sources and end with newlines", () => {
  assert.equal(joinScripts([{ name: "a.js", text: "x" }, { name: "b.js", text: "y\n" }]), "// a.js\nx\n// b.js\ny\n");
  assert.equal(contentType("/katex/fonts/KaTeX_Main-Bold.woff2"), "font/woff2");
  assert.equal(contentType("/index.html"), "text/html; charset=utf-8");
});

test("the window icon is 32 × 32 RGBA, opaque inside and clear at the corners", async () => {
  const { drawIcon } = await import("../build/icon.mjs");
  const icon = drawIcon();
  assert.equal(icon.length, 4096);
  const at = (x, y) => [...icon.subarray((y * 32 + x) * 4, (y * 32 + x) * 4 + 4)];
  assert.equal(at(0, 0)[3], 0);
  assert.deepEqual(at(3, 16), [0x5d, 0x5f, 0xef, 255]);
  assert.deepEqual(at(16 + 8, 16), [255, 255, 255, 255]);
});
