// A fake sync server for tests, on 127.0.0.1 only: accounts, tokens, server
// profiles, the revisioned document feed with pages, uploads with 409 and 413,
// the account's AI routes with a daily allowance, and test controls to inject
// failures and read the request log.
//   import { startSyncServer } from "./sync-server.mjs";
//   const server = await startSyncServer({ origin: "http://127.0.0.1:1234" });
import { createServer } from "node:http";
import { randomBytes } from "node:crypto";

// `origins`: the page origins allowed by CORS, or a function deciding for each origin.
// `aiReply(kind, body)`: the AI's result for one request (a default marks every answer 2 of its max).
export async function startSyncServer({ port = 0, origins = [], pageSize = 50, docLimit = 2_000_000, quota = 20_000_000,
  aiLimits = { mark: 40, coach: 5, draft: 2 }, aiReply = defaultAiReply } = {}) {
  const allowed = typeof origins === "function" ? origins : (o) => origins.includes(o);
  const accounts = new Map(); // user id -> { user, profiles: Map(key -> {key, name, updatedAt, deleted}) }
  const tokens = new Map(); // token -> user id
  const docs = []; // feed entries: { seq, userId, profileKey, doc, rev, data, updatedAt }
  const links = new Map(); // poll token -> { code, approvedFor, expires, deviceName, collected }
  let seq = 0;
  let resetAt = new Map(); // user id -> seq of the last reset
  const log = [];
  const faults = []; // { method, path (prefix), status, body, headers, times, hang, lose }
  const linkTerms = { expiresIn: 600, interval: 2 };
  const aiUsed = new Map(); // user id -> { mark, coach, draft } used today
  let aiAvailable = true;
  const aiLeft = (userId) => {
    const used = aiUsed.get(userId) || {};
    return Object.fromEntries(Object.keys(aiLimits).map((k) => [k, Math.max(0, aiLimits[k] - (used[k] || 0))]));
  };

  const json = (res, status, body, headers = {}) => {
    // A lost answer: the request was carried out, and the connection drops before the reply.
    if (res.loseAnswer) return res.socket.destroy();
    res.writeHead(status, { "Content-Type": "application/json", ...headers });
    res.end(body === undefined ? "" : JSON.stringify(body));
  };
  const newToken = (userId) => {
    const token = randomBytes(18).toString("base64url");
    tokens.set(token, userId);
    return token;
  };
  const account = (id, email = id + "@example.test", name = id) => {
    if (!accounts.has(id)) accounts.set(id, { user: { id, email, name, picture: "" }, profiles: new Map() });
    return accounts.get(id);
  };
  const latest = (userId, key, doc) => {
    for (let i = docs.length - 1; i >= 0; i--) {
      const d = docs[i];
      if (d.userId === userId && d.profileKey === key && d.doc === doc) return d;
    }
    return null;
  };
  const used = (userId) => {
    const seen = new Set();
    let total = 0;
    for (let i = docs.length - 1; i >= 0; i--) {
      const d = docs[i];
      const id = d.profileKey + "/" + d.doc;
      if (d.userId !== userId || seen.has(id)) continue;
      seen.add(id);
      total += Buffer.byteLength(JSON.stringify(d.data));
    }
    return total;
  };

  const server = createServer(async (req, res) => {
    const url = new URL(req.url, "http://127.0.0.1");
    const origin = req.headers.origin;
    if (origin && allowed(origin)) {
      res.setHeader("Access-Control-Allow-Origin", origin);
      res.setHeader("Access-Control-Expose-Headers", "Retry-After");
      res.setHeader("Vary", "Origin");
    }
    if (req.method === "OPTIONS") {
      res.setHeader("Access-Control-Allow-Methods", "GET, PUT, POST, PATCH, DELETE");
      res.setHeader("Access-Control-Allow-Headers", "Authorization, Content-Type, Accept");
      res.setHeader("Access-Control-Max-Age", "600");
      return res.writeHead(204).end();
    }
    let text = "";
    for await (const chunk of req) text += chunk;
    let body = null;
    try {
      body = text ? JSON.parse(text) : null;
    } catch {
      body = null;
    }
    const auth = /^Bearer (.+)$/.exec(req.headers.authorization || "");
    const entry = { method: req.method, path: url.pathname, query: url.search, body, token: auth ? auth[1] : null, at: Date.now() };
    log.push(entry);

    const fault = faults.find((f) => f.times > 0 && (!f.method || f.method === req.method) && url.pathname.startsWith(f.path));
    if (fault) {
      fault.times--;
      if (fault.hang) return; // never answers
      if (fault.lose) res.loseAnswer = true;
      else return json(res, fault.status, fault.body, fault.headers || {});
    }

    if (url.pathname === "/link" && req.method === "GET") {
      // The approval page: the test (standing in for the student signed in with Google) names the account.
      const code = (url.searchParams.get("code") || "").replace(/[^A-Za-z0-9]/g, "");
      res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      return res.end(`<!doctype html><title>Link a device</title><form method="post" action="/link">
        <label>Code <input name="code" value="${code}"></label><label>Account <input name="user"></label>
        <button type="submit">Yes, sign it in</button></form>`);
    }
    if (url.pathname === "/link" && req.method === "POST") {
      const form = new URLSearchParams(text);
      const found = [...links.values()].find((l) => l.code === form.get("code") && !l.collected && l.expires >= Date.now());
      if (found && form.get("user")) found.approvedFor = form.get("user");
      res.writeHead(found ? 200 : 404, { "Content-Type": "text/html; charset=utf-8" });
      return res.end(found ? "<!doctype html><p id=done>Signed in. You can go back to the app.</p>" : "<!doctype html><p id=bad>That code isn't known.</p>");
    }
    if (!url.pathname.startsWith("/api/")) return json(res, 404, { error: "not_found", message: "No such page." });
    const path = url.pathname.slice(4);

    if (req.method === "POST" && path === "/link/start") {
      const code = randomBytes(3).toString("hex").toUpperCase();
      const pollToken = randomBytes(12).toString("hex");
      links.set(pollToken, { code, approvedFor: null, expires: Date.now() + linkTerms.expiresIn * 1000, deviceName: body && body.deviceName });
      return json(res, 200, { code, pollToken, expiresIn: linkTerms.expiresIn, interval: linkTerms.interval });
    }
    if (req.method === "POST" && path === "/link/poll") {
      const link = links.get(body && body.pollToken);
      if (!link || link.collected || link.expires < Date.now()) return json(res, 404, { error: "expired", message: "That code has expired." });
      if (!link.approvedFor) return json(res, 200, { status: "waiting" });
      // A collected link answers as expired, but stays on record for the tests to read.
      link.collected = true;
      const acc = account(link.approvedFor);
      return json(res, 200, { status: "approved", token: newToken(link.approvedFor), user: acc.user });
    }
    if (req.method === "GET" && path === "/config") return json(res, 200, { googleClientId: "REPLACE_ME", devFakeGoogle: false });

    const userId = auth ? tokens.get(auth[1]) : null;
    if (!userId) return json(res, 401, { error: "unauthorized", message: "Please sign in again." });
    const acc = account(userId);

    if (req.method === "POST" && path === "/auth/logout") {
      tokens.delete(auth[1]);
      return json(res, 200, { ok: true });
    }
    if (req.method === "POST" && path === "/auth/logout-all") {
      for (const [t, u] of tokens) if (u === userId) tokens.delete(t);
      return json(res, 200, { ok: true });
    }
    if (req.method === "GET" && path === "/profiles") {
      return json(res, 200, { profiles: [...acc.profiles.values()].filter((p) => !p.deleted).map(({ key, name, updatedAt }) => ({ key, name, updatedAt })) });
    }
    let m = /^\/profiles\/([^/]+)$/.exec(path);
    if (m && req.method === "PATCH") {
      const p = acc.profiles.get(decodeURIComponent(m[1]));
      if (p && body && typeof body.name === "string") p.name = body.name;
      return json(res, 200, { ok: true });
    }
    if (req.method === "GET" && path === "/sync") {
      const since = Number(url.searchParams.get("since") || 0);
      const key = url.searchParams.get("profile");
      const reset = (resetAt.get(userId) || 0) > since;
      const mine = docs.filter((d) => d.userId === userId && d.seq > since && d.profileKey === key);
      const page = mine.slice(0, pageSize);
      const rev = page.length ? page[page.length - 1].seq : Math.max(since, seq);
      return json(res, 200, {
        rev, more: mine.length > page.length, reset,
        profiles: [...acc.profiles.values()].map(({ key: k, deleted }) => ({ key: k, deleted: !!deleted })),
        docs: page.map(({ profileKey, doc, rev: r, data, updatedAt }) => ({ profileKey, doc, rev: r, data, updatedAt })),
      });
    }
    m = /^\/sync\/([^/]+)\/(config|state|settings)$/.exec(path);
    if (m && req.method === "PUT") {
      const key = decodeURIComponent(m[1]);
      const doc = m[2];
      if (!body || typeof body.baseRev !== "number" || !body.data || typeof body.data !== "object") {
        return json(res, 400, { error: "bad_request", message: "That upload is missing its data." });
      }
      const size = Buffer.byteLength(JSON.stringify(body.data));
      if (size > docLimit) return json(res, 413, { error: "too_large", message: "That document is too large.", size, limit: docLimit, used: used(userId) });
      if (used(userId) + size > quota) return json(res, 413, { error: "quota_exceeded", message: "Your account is full.", size, limit: quota, used: used(userId) });
      const current = latest(userId, key, doc);
      if ((current ? current.rev : 0) !== body.baseRev) {
        return json(res, 409, { error: "conflict", message: "Changed elsewhere.", current: current ? { rev: current.rev, data: current.data, updatedAt: current.updatedAt } : undefined });
      }
      if (!acc.profiles.has(key)) acc.profiles.set(key, { key, name: key === "main" ? "Main" : key, updatedAt: new Date().toISOString(), deleted: false });
      const updatedAt = new Date().toISOString();
      acc.profiles.get(key).updatedAt = updatedAt;
      seq++;
      docs.push({ seq, userId, profileKey: key, doc, rev: seq, data: body.data, updatedAt });
      return json(res, 200, { rev: seq });
    }
    m = /^\/ai\/(mark|coach|draft)$/.exec(path);
    if (m && req.method === "POST") {
      const kind = m[1];
      if (!aiAvailable) return json(res, 503, { error: "ai_off", message: "Free AI marking is switched off just now." }, { "Retry-After": "120" });
      const left = aiLeft(userId)[kind];
      if (left <= 0) {
        return json(res, 429, { error: "ai_limit", message: "That's all of today's free allowance.", remaining: 0, limit: aiLimits[kind] }, { "Retry-After": "3600" });
      }
      const used = aiUsed.get(userId) || {};
      used[kind] = (used[kind] || 0) + 1;
      aiUsed.set(userId, used);
      return json(res, 200, { result: aiReply(kind, body), remaining: left - 1, limit: aiLimits[kind] });
    }
    if (req.method === "GET" && path === "/ai/usage") {
      return json(res, 200, { remaining: aiLeft(userId), limits: { ...aiLimits }, available: aiAvailable });
    }
    if (req.method === "GET" && path === "/me") {
      return json(res, 200, { user: acc.user, usage: { bytes: used(userId), limit: quota }, profiles: acc.profiles.size });
    }
    if (req.method === "GET" && path === "/export") {
      res.writeHead(200, { "Content-Type": "application/json" });
      return res.end(JSON.stringify({ user: acc.user, docs: docs.filter((d) => d.userId === userId) }, null, 2));
    }
    if (req.method === "DELETE" && path === "/me") {
      accounts.delete(userId);
      for (const [t, u] of tokens) if (u === userId) tokens.delete(t);
      return json(res, 200, { ok: true });
    }
    return json(res, 404, { error: "not_found", message: "No such route." });
  });

  await new Promise((resolve) => server.listen(port, "127.0.0.1", resolve));
  const address = `http://127.0.0.1:${server.address().port}`;
  return {
    address,
    log,
    // A token for an account, made at once (as a finished sign-in would have it).
    signIn(userId, email) {
      const acc = account(userId, email);
      return { token: newToken(userId), user: acc.user };
    },
    approveLink(code, userId) {
      for (const link of links.values()) if (link.code === code) link.approvedFor = userId;
    },
    // `lose`: the request is carried out as usual, but its answer never arrives.
    fail(path, status, { method, body, headers, times = 1, hang = false, lose = false } = {}) {
      faults.push({ path, status, method, body, headers, times, hang, lose });
    },
    // The terms the next device links start with (seconds).
    linkTerms(terms) {
      Object.assign(linkTerms, terms);
    },
    links() {
      return [...links.values()].map(({ code, deviceName, approvedFor }) => ({ code, deviceName, approvedFor }));
    },
    // Stores a document in an account as another device's upload would.
    seed(userId, key, doc, data, name) {
      const acc = account(userId);
      const updatedAt = new Date().toISOString();
      if (!acc.profiles.has(key)) acc.profiles.set(key, { key, name: name || key, updatedAt, deleted: false });
      acc.profiles.get(key).updatedAt = updatedAt;
      seq++;
      docs.push({ seq, userId, profileKey: key, doc, rev: seq, data, updatedAt });
    },
    profiles(userId) {
      return [...account(userId).profiles.values()].map((p) => ({ ...p }));
    },
    hasAccount(userId) {
      return accounts.has(userId);
    },
    tokenCount(userId) {
      return [...tokens.values()].filter((u) => u === userId).length;
    },
    // The AI allowance: how many of a kind an account has used today; a new day; switching it off.
    aiUse(userId, kind, n) {
      const used = aiUsed.get(userId) || {};
      used[kind] = n;
      aiUsed.set(userId, used);
    },
    aiNewDay() {
      aiUsed.clear();
    },
    aiSwitch(on) {
      aiAvailable = !!on;
    },
    // Ends one sign-in as the server would for a revoked session.
    dropToken(token) {
      tokens.delete(token);
    },
    resetAccount(userId) {
      resetAt.set(userId, ++seq);
    },
    deleteProfile(userId, key) {
      const p = account(userId).profiles.get(key);
      if (p) p.deleted = true;
      seq++;
    },
    latest(userId, key, doc) {
      const d = latest(userId, key, doc);
      return d ? d.data : null;
    },
    close() {
      // Browsers keep connections open; they must not hold the test up.
      const closed = new Promise((resolve) => server.close(resolve));
      server.closeAllConnections();
      return closed;
    },
  };
}

function defaultAiReply(kind, body) {
  if (kind !== "mark") return { by: "claude", note: null };
  const max = Number(body && body.max) || 1;
  return {
    marks: Math.min(2, max),
    points: [
      { point: "States the rule", hit: true, evidence: String((body && body.answer) || "").slice(0, 40) },
      { point: "Gives a worked example", hit: false, evidence: "" },
    ],
    feedback: "Good start.", improve: "Add a worked example.", by: "claude", note: null,
  };
}
