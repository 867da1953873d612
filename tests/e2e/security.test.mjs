// What the loopback host and the page's policy refuse.
import { test } from "node:test";
import assert from "node:assert/strict";
import http from "node:http";
import { createHash } from "node:crypto";
import { join } from "node:path";
import { openPage, startServe, openBrowser, freshDir, defer, removeDir } from "./harness.mjs";

function request(port, { method = "GET", path = "/", headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: "127.0.0.1", port, method, path, headers, setHost: false }, (res) => {
      let text = "";
      res.on("data", (d) => (text += d));
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, text }));
    });
    req.on("error", reject);
    if (body) req.write(body);
    req.end();
  });
}

test("the bridge refuses a request without its key, with a foreign Origin or Host, or from another port", async (t) => {
  const home = freshDir();
  const server = await startServe(home);
  defer(t, async () => {
    await server.stop();
    removeDir(home);
  });
  const { port, token, origin } = server;
  const key = await server.bridgeKey();
  const host = `127.0.0.1:${port}`;
  const call = JSON.stringify({ kind: "invoke", cmd: "get_settings", args: {} });
  const json = { "Content-Type": "application/json" };
  const bridge = (headers) => request(port, { method: "POST", path: "/bridge", headers: { Host: host, ...json, ...headers }, body: call });

  const good = await bridge({ "X-Orvane-Key": key, Origin: origin });
  assert.equal(good.status, 200);
  assert.equal(JSON.parse(good.text).ok, true);
  assert.equal(good.headers["access-control-allow-origin"], undefined);

  const refused = {
    "no key": await bridge({ Origin: origin }),
    "wrong key": await bridge({ "X-Orvane-Key": `${key.slice(1)}x`, Origin: origin }),
    "the launch token as key": await bridge({ "X-Orvane-Key": token, Origin: origin }),
    "the old launch cookie": await bridge({ Cookie: `orvane_${port}=${token}`, Origin: origin }),
    "token in the address only": await request(port, { method: "POST", path: `/bridge?token=${token}`, headers: { Host: host, ...json, Origin: origin }, body: call }),
    "foreign origin": await bridge({ "X-Orvane-Key": key, Origin: "http://evil.example" }),
    "another port": await bridge({ "X-Orvane-Key": key, Origin: `http://127.0.0.1:${port + 1}` }),
    "origin twice": await bridge({ "X-Orvane-Key": key, Origin: [origin, origin] }),
    "no origin": await bridge({ "X-Orvane-Key": key }),
    "localhost by name": await bridge({ "X-Orvane-Key": key, Origin: `http://localhost:${port}` }),
    "foreign host": await request(port, { method: "POST", path: "/bridge", headers: { Host: `evil.example:${port}`, ...json, "X-Orvane-Key": key, Origin: origin }, body: call }),
    "host of another port": await request(port, { path: "/", headers: { Host: `127.0.0.1:${port + 1}` } }),
    "events without key": await request(port, { path: "/bridge/events", headers: { Host: host } }),
    "not JSON": await bridge({ "X-Orvane-Key": key, Origin: origin, "Content-Type": "text/plain" }),
    "a longer type": await bridge({ "X-Orvane-Key": key, Origin: origin, "Content-Type": "application/jsonx" }),
    "a trade from another port": await request(port, { method: "POST", path: "/bridge/key", headers: { Host: host, Origin: `http://127.0.0.1:${port + 1}`, "X-Orvane-Token": token } }),
  };
  for (const [what, answer] of Object.entries(refused)) assert.equal(answer.status, 403, what);

  const big = "x".repeat(64 * 1024 * 1024 + 1);
  for (const length of [{ "Content-Length": String(big.length) }, {}]) {
    const tooBig = await request(port, { method: "POST", path: "/bridge", headers: { Host: host, ...json, "X-Orvane-Key": key, Origin: origin, ...length }, body: big }).catch(
      (e) => ({ status: "reset", e })
    );
    assert.ok(tooBig.status === 413 || tooBig.status === "reset", `a body over the cap: ${tooBig.status}`);
  }

  // The launch address sets no cookie: nothing the browser keeps is sent to other ports.
  const launch = await request(port, { path: `/?token=${token}`, headers: { Host: host } });
  assert.equal(launch.status, 200);
  assert.equal(launch.headers["set-cookie"], undefined);
});

test("a server on another loopback port learns nothing from the browser that opens the bridge", async (t) => {
  const seen = [];
  const other = http.createServer((req, res) => {
    seen.push(req.url, ...req.rawHeaders);
    res.setHeader("Content-Type", "text/html");
    res.end("<p>another program's page</p>");
  });
  await new Promise((r) => other.listen(0, "127.0.0.1", r));
  defer(t, () => new Promise((r) => other.close(r)));
  const { page, context, server } = await openPage(t);
  assert.equal(typeof (await page.evaluate(() => window.OrvaneHost.invoke("get_settings"))), "object");
  const visit = await context.newPage();
  await visit.goto(`http://127.0.0.1:${other.address().port}/page?x=1`);
  await visit.evaluate(() => fetch("/again", { credentials: "include" }).then((r) => r.text()));
  await visit.close();
  assert.ok(seen.length > 0);

  // Every value that server saw, and every piece of each, tried by a client that forges the headers.
  const values = new Set();
  for (const text of seen) {
    values.add(text);
    for (const piece of text.split(/[\s;,=&?]+/)) if (piece) values.add(piece);
  }
  const host = `127.0.0.1:${server.port}`;
  const forged = { Host: host, Origin: server.origin, "Content-Type": "application/json" };
  const call = JSON.stringify({ kind: "invoke", cmd: "get_settings", args: {} });
  const tried = [];
  for (const value of values) {
    if (/[^\t\x20-\x7e]/.test(value)) continue;
    tried.push(await request(server.port, { method: "POST", path: "/bridge", headers: { ...forged, "X-Orvane-Key": value, Cookie: value }, body: call }));
    tried.push(await request(server.port, { method: "POST", path: "/bridge/key", headers: { ...forged, "X-Orvane-Token": value }, body: JSON.stringify({ token: value }) }));
  }
  assert.ok(tried.length > 0);
  for (const answer of tried) assert.equal(answer.status, 403, answer.text);

  // The page itself still reaches the bridge, after a reload too.
  await page.reload();
  await page.waitForSelector("body[data-ready]");
  assert.equal(await page.evaluate(() => location.search), "");
  assert.equal(typeof (await page.evaluate(() => window.OrvaneHost.invoke("get_settings"))), "object");
});

test("the page loads without a console error", async (t) => {
  const home = freshDir();
  defer(t, () => removeDir(home));
  const server = await startServe(home);
  defer(t, () => server.stop());
  const context = await openBrowser(join(home, "chromium"));
  defer(t, () => context.close());
  const page = context.pages()[0] || (await context.newPage());
  const errors = [];
  page.on("console", (m) => m.type() === "error" && errors.push(m.text()));
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(server.address);
  await page.waitForSelector("body[data-ready]");
  // The icon is fetched on its own time; wait for it to be asked for and answered.
  const icon = await page.evaluate(() => fetch("/favicon.ico").then((r) => [r.status, r.headers.get("content-type")]));
  assert.deepEqual(icon, [200, "image/x-icon"]);
  await page.waitForTimeout(300);
  assert.deepEqual(errors, []);
});

test("every load of the page has a fresh style nonce that its policy names", async (t) => {
  const { page, server } = await openPage(t);
  const loads = [];
  for (let i = 0; i < 2; i++) {
    const response = await page.goto(server.origin + "/");
    const policy = response.headers()["content-security-policy"];
    const nonce = await page.evaluate(() => document.querySelector("style").nonce);
    assert.ok(nonce && !nonce.includes("ORVANE"), "the placeholder was replaced");
    assert.ok(policy.includes(`'nonce-${nonce}'`));
    loads.push(nonce);
    // The style element applies: the page's tokens and type are the style sheet's.
    assert.deepEqual(await page.evaluate(() => [getComputedStyle(document.documentElement).getPropertyValue("--navh").trim(),
      getComputedStyle(document.body).fontSize]), ["58px", "15px"]);
  }
  assert.notEqual(loads[0], loads[1]);
});

test("an inline script whose text changed does not run", async (t) => {
  const { page, server } = await openPage(t);
  await page.route(server.origin + "/", async (route) => {
    const response = await route.fetch();
    const body = (await response.text()).replace('document.body.setAttribute("data-ready", "1");', 'document.body.setAttribute("data-ready", "Tampered");');
    assert.ok(body.includes("Tampered"));
    await route.fulfill({ response, body });
  });
  const violations = [];
  page.on("console", (m) => violations.push(m.text()));
  await page.goto(server.origin + "/");
  await page.waitForTimeout(300);
  assert.equal(await page.getAttribute("body", "data-ready"), null);
  assert.equal(await page.textContent("#sync"), "Loading…");
  assert.ok(violations.some((v) => /Content Security Policy/.test(v)), violations.join("\n"));
});

test("a fetch to another origin is blocked by the policy and never reaches it", async (t) => {
  let hits = 0;
  const other = http.createServer((req, res) => {
    hits++;
    res.setHeader("Access-Control-Allow-Origin", "*");
    res.end("hello");
  });
  await new Promise((r) => other.listen(0, "127.0.0.1", r));
  defer(t, () => other.close());
  const { page } = await openPage(t);
  const result = await page.evaluate(async (url) => {
    const seen = new Promise((resolve) => document.addEventListener("securitypolicyviolation", (e) => resolve(e.effectiveDirective), { once: true }));
    const outcome = await fetch(url).then(() => "fetched", () => "blocked");
    return { outcome, directive: await seen };
  }, `http://127.0.0.1:${other.address().port}/`);
  assert.deepEqual(result, { outcome: "blocked", directive: "connect-src" });
  assert.equal(hits, 0);
});

test("a frame inside the page cannot reach the bridge", async (t) => {
  const { page, server } = await openPage(t);
  await page.evaluate(() => {
    const frame = document.createElement("iframe");
    frame.setAttribute("sandbox", "allow-scripts");
    frame.srcdoc = "<p>frame</p>";
    document.body.appendChild(frame);
    return new Promise((r) => frame.addEventListener("load", r));
  });
  const frame = page.frames().find((f) => f !== page.mainFrame());
  const inside = await frame.evaluate(async () => {
    const own = typeof window.OrvaneHost;
    let parentHost;
    try {
      parentHost = typeof window.parent.OrvaneHost;
    } catch (e) {
      parentHost = "blocked";
    }
    const call = await fetch("/bridge", {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ kind: "invoke", cmd: "get_settings", args: {} }),
    }).then((r) => r.status, () => "failed");
    return { own, parentHost, call };
  });
  assert.equal(inside.own, "undefined");
  assert.equal(inside.parentHost, "blocked");
  assert.notEqual(inside.call, 200);
  // And the page itself still can.
  assert.equal(typeof (await page.evaluate(() => window.OrvaneHost.invoke("get_settings"))), "object");
  void server;
});

test("the policy's digests are the page's own scripts' and the host's", async (t) => {
  const { page, server } = await openPage(t);
  const response = await page.goto(server.origin + "/");
  const policy = response.headers()["content-security-policy"];
  const scripts = await page.evaluate(() => [...document.querySelectorAll("script:not([src])")].map((s) => s.textContent));
  assert.equal(scripts.length, 3);
  for (const text of scripts) {
    const digest = createHash("sha256").update(text, "utf8").digest("base64");
    assert.ok(policy.includes(`'sha256-${digest}'`), "digest in the policy");
  }
});
