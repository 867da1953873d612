// Sync with the account: the sign-in record and base copies kept on this
// device, the transport to the sync server, the three documents, and the
// cycle that keeps them in step (pull, merge, push) without ever making the
// student wait. This device's copy is the truth here.
// Globals: QV_API, QV_DOCS, QV_DOC_MAX, CLOUD, QvcErr, qvcApi, qvcErrMsg, qvcBase, qvcPid, qvcLoadMeta, qvcSaveMeta,
//   qvcForget, qvcForgetProfile, qvcDb, qvcIdb, qvcBaseOf, qvcSetBase, qvcPrefs, qvcPrefsApply, qvcRead, qvcWrite,
//   qvcTouched, qvcNewer, qvcBusy, qvcSync, qvcLater, qvcSet, qvcCycle, qvcFail, qvcDropped, qvcFeed, qvcPull,
//   qvcTake, qvcPushAll, qvcPush, qvcFlush, qvcStart, qvcTick, qvcPaint, STATE_WAS_BLANK, planEdited, planEditedAt,
//   planFallback, planNotice, drawPlanNote, PLAN_KEPT.
// Progress keys written: the whole document, when a copy from the account is applied.

var QV_API = typeof ORVANE_SYNC_ORIGIN === "string" ? ORVANE_SYNC_ORIGIN : "";
var QV_DOCS = ["config", "state", "settings"];
var QV_DOC_MAX = 1900000;
// True when boot found no progress on this device at all (no local copy, no file).
var STATE_WAS_BLANK = false;

var CLOUD = {
  m: null, status: "off", msg: "", edit: {}, applying: false, run: null, again: null, timer: null, retryT: null,
  errN: 0, pullAt: 0, big: null, note: "", noteOk: false,
};

function QvcErr(status, code, message, body, retry) {
  var e = new Error(message);
  e.name = "QvcErr";
  e.status = status;
  e.code = code;
  e.body = body;
  e.retry = retry || 0;
  Object.setPrototypeOf(e, QvcErr.prototype);
  return e;
}
QvcErr.prototype = Object.create(Error.prototype);
QvcErr.prototype.constructor = QvcErr;

function qvcErrMsg(e) {
  return e && e.message ? e.message : String(e);
}

function isBrowserEdition() {
  return typeof KQ_WEB !== "undefined" && !!KQ_WEB && typeof OrvaneAndroid === "undefined";
}

function qvcBase() {
  return isBrowserEdition() ? "" : QV_API;
}

// One request to the sync server's API. `token` left out sends the open sign-in's token; null sends none.
async function qvcApi(method, path, body, token, timeoutMs, raw) {
  var headers = { Accept: "application/json" };
  var bearer = token === undefined ? CLOUD.m && CLOUD.m.token : token;
  if (typeof bearer === "string" && bearer) headers.Authorization = "Bearer " + bearer;
  if (body !== undefined && body !== null) headers["Content-Type"] = "application/json";
  var abort = new AbortController();
  var timer = setTimeout(function () { abort.abort(); }, timeoutMs || 30000);
  var response;
  var text;
  try {
    response = await fetch(qvcBase() + "/api" + path, {
      method: method, headers: headers, body: body !== undefined && body !== null ? JSON.stringify(body) : undefined,
      cache: "no-store", credentials: "omit", signal: abort.signal,
    });
    text = await response.text();
  } catch (e) {
    throw QvcErr(0, "offline", "No connection to Orvane. Check your internet and try again.", null, 0);
  } finally {
    clearTimeout(timer);
  }
  var data = null;
  if (text) {
    try {
      data = JSON.parse(text);
    } catch (e) {
      data = null;
    }
  }
  if (response.status < 200 || response.status > 299) {
    var retry = Number(response.headers.get("Retry-After"));
    throw QvcErr(response.status, (data && data.error) || "http",
                 (data && data.message) || "Orvane answered " + response.status + ". Try again in a minute.", data,
                 isFinite(retry) && retry > 0 ? retry : 0);
  }
  if (raw) return text;
  if (!data || typeof data !== "object") {
    throw QvcErr(response.status, "bad_reply", "Orvane sent back something unexpected. Try again in a minute.", data, 0);
  }
  return data;
}

function qvcPid() {
  return PROFILE ? PROFILE.id : "me";
}

function metaKey(pid) {
  return "qv.cloud:" + (pid || qvcPid());
}

function qvcLoadMeta(pid) {
  try {
    var m = JSON.parse(localStorage.getItem(metaKey(pid)));
    return m && typeof m === "object" && typeof m.token === "string" ? m : null;
  } catch (e) {
    return null;
  }
}

function qvcSaveMeta() {
  var m = CLOUD.m;
  if (!m) return;
  m.edit = Object.assign({}, m.edit || {}, CLOUD.edit);
  try {
    localStorage.setItem(metaKey(), JSON.stringify(m));
  } catch (e) {
    // Lost at the next start at worst; the account still has everything uploaded.
  }
}

async function qvcForget(pid) {
  pid = pid || qvcPid();
  try {
    localStorage.removeItem(metaKey(pid));
  } catch (e) {
    // Nothing more to do.
  }
  for (var i = 0; i < QV_DOCS.length; i++) await qvcSetBase(QV_DOCS[i], 0, null, pid);
}

function qvcForgetProfile(pid) {
  var m = qvcLoadMeta(pid);
  if (!m) return Promise.resolve();
  try {
    // keepalive lets the sign-out outlive the reload that follows a delete.
    fetch(qvcBase() + "/api/auth/logout", { method: "POST", keepalive: true, credentials: "omit", cache: "no-store",
      headers: { Accept: "application/json", "Content-Type": "application/json", Authorization: "Bearer " + m.token },
      body: "{}" }).catch(function () {});
  } catch (e) {
    // The server forgets the token by itself in time.
  }
  return qvcForget(pid);
}

var QVC_DB = undefined;
function qvcDb() {
  if (QVC_DB !== undefined) return QVC_DB;
  QVC_DB = new Promise(function (resolve) {
    try {
      var open = indexedDB.open("orvane-sync", 1);
      open.onupgradeneeded = function () {
        open.result.createObjectStore("base");
      };
      open.onsuccess = function () { resolve(open.result); };
      open.onerror = open.onblocked = function () { resolve(null); };
    } catch (e) {
      resolve(null);
    }
  });
  return QVC_DB;
}

async function qvcIdb(mode, run) {
  var db = await qvcDb();
  if (!db) return undefined;
  return new Promise(function (resolve) {
    try {
      var request = run(db.transaction("base", mode).objectStore("base"));
      request.onsuccess = function () { resolve(request.result); };
      request.onerror = function () { resolve(undefined); };
    } catch (e) {
      resolve(undefined);
    }
  });
}

async function qvcBaseOf(doc, rev) {
  if (rev === undefined) rev = CLOUD.m && CLOUD.m.docs && CLOUD.m.docs[doc] ? CLOUD.m.docs[doc].rev : 0;
  var held = await qvcIdb("readonly", function (store) { return store.get(qvcPid() + ":" + doc); });
  if (!held || held.rev !== rev || !rev) return null;
  try {
    return JSON.parse(held.text);
  } catch (e) {
    return null;
  }
}

async function qvcSetBase(doc, rev, data, pid) {
  var key = (pid || qvcPid()) + ":" + doc;
  if (data === null || data === undefined) return qvcIdb("readwrite", function (store) { return store.delete(key); });
  var text = typeof data === "string" ? data : JSON.stringify(data);
  return qvcIdb("readwrite", function (store) { return store.put({ rev: rev, text: text }, key); });
}

// The portable preferences: the choices that follow the student to other devices.
function qvcPrefs() {
  var get = function (k) {
    try {
      return localStorage.getItem(k);
    } catch (e) {
      return null;
    }
  };
  var prefs = { theme: get("qv.theme") || "system" };
  if (typeof qvTint !== "undefined") prefs.tint = qvTint;
  if (typeof TYPE_ANS !== "undefined") prefs.typeAnswers = !!TYPE_ANS;
  if (typeof PAPER_ALL !== "undefined") prefs.paperAll = !!PAPER_ALL;
  if (typeof subjSort !== "undefined") prefs.subjSort = subjSort;
  if (typeof ttsRate !== "undefined") prefs.ttsRate = ttsRate;
  return prefs;
}

function qvcPrefsApply(p) {
  if (!p || typeof p !== "object") return;
  if (typeof p.theme === "string") {
    if (p.theme === "light" || p.theme === "dark") {
      storageSet(localStorage, "qv.theme", p.theme);
      document.documentElement.setAttribute("data-theme", p.theme);
    } else {
      storageSet(localStorage, "qv.theme", null);
      document.documentElement.removeAttribute("data-theme");
    }
  }
  if (typeof p.tint === "string" && typeof QV_TINT !== "undefined" && Object.prototype.hasOwnProperty.call(QV_TINT, p.tint)) {
    qvTint = p.tint;
    storageSet(localStorage, "qv.tint", p.tint);
  }
  if (typeof p.typeAnswers === "boolean" && typeof TYPE_ANS !== "undefined") {
    TYPE_ANS = p.typeAnswers;
    storageSet(localStorage, "kq.typeAnswers", p.typeAnswers ? "1" : "0");
  }
  if (typeof p.paperAll === "boolean" && typeof PAPER_ALL !== "undefined") {
    PAPER_ALL = p.paperAll;
    storageSet(localStorage, "qv.paperall", p.paperAll ? "1" : "0");
  }
  if (["spectrum", "behind", "progress"].indexOf(p.subjSort) >= 0 && typeof subjSort !== "undefined") {
    subjSort = p.subjSort;
    storageSet(localStorage, "qv.subjsort", p.subjSort);
  }
  if (typeof p.ttsRate === "number" && isFinite(p.ttsRate) && typeof ttsRate !== "undefined") {
    ttsRate = Math.min(1.4, Math.max(0.7, p.ttsRate));
    storageSet(localStorage, "kq.tts.rate", String(ttsRate));
  }
  if (typeof qvSync === "function") qvSync(true);
}

// This device's copy of a document.
async function qvcRead(doc) {
  if (doc === "state") return state;
  if (doc === "settings") return qvcPrefs();
  try {
    return await invoke("get_config");
  } catch (e) {
    return CFG;
  }
}

// Writes a copy from the account (or a merge) into the page. With `issued` (the count of the
// student's plan saves when this device's plan was read), a plan save of the student's sent since
// then stops the write before anything changes: false, and the caller reads the plan again.
async function qvcWrite(doc, data, issued) {
  if (doc === "config" && issued !== undefined && issued !== CFG_ISSUED) return false;
  var setupBefore = needsSetup();
  CLOUD.applying = true;
  try {
    if (doc === "state") {
      var before = QVMERGE.canon(state.catchUp);
      state = layOver(data);
      persist();
      if (QVMERGE.canon(state.catchUp) !== before) await reloadPlan();
    } else if (doc === "settings") {
      qvcPrefsApply(data);
    } else {
      await invoke("save_config", { config: data }, "sync");
      await reloadPlan();
      CFG = await invoke("get_config");
    }
  } finally {
    CLOUD.applying = false;
  }
  if (setupBefore || !WEEKS.some(function (w) { return w.n === cur; })) cur = WEEKS.length ? todayWeek() : 1;
  renderTop();
  render();
  return true;
}

// When the student last changed this profile's plan on this device (ms), signed in or not: 0 for
// the plan first-time setup made and nobody has changed since; null when not known (a plan from
// before this was kept). A sign-in's "Combine them" decides the plan's side by it.
function planEditKey() {
  return "qv.planEdit:" + qvcPid();
}

function planEdited(setup) {
  storageSet("local", planEditKey(), setup ? "0" : String(Date.now()));
}

function planEditedAt() {
  var text = storageGet("local", planEditKey());
  var at = text === null ? NaN : Number(text);
  return isFinite(at) ? at : null;
}

function signedIn() {
  return !!(CLOUD.m && CLOUD.m.key);
}

// A plan the back end made up because this device's plan file was damaged (the built-in plan,
// standing in until a real one is saved): never this device's change, never uploaded.
function planFallback(config) {
  return !!(config && typeof config === "object" && typeof config.fallback === "string");
}

// Where the damaged plan file went, once seen in this page life.
var PLAN_KEPT = "";

// The banner over the page about a damaged plan file, shown while there is something to say.
function drawPlanNote() {
  var el = document.getElementById("plannote");
  if (!el) return;
  var text = planNotice();
  el.hidden = !text;
  el.textContent = text;
}

// The sentence the banner shows about a damaged plan file, or "".
function planNotice() {
  if (planFallback(CFG)) PLAN_KEPT = CFG.fallback || PLAN_KEPT || "another file";
  if (!PLAN_KEPT) return "";
  var told = "Your plan file couldn't be read, so it was kept aside as " + PLAN_KEPT;
  if (!planFallback(CFG)) return told + "; the plan showing now took its place.";
  return told + " and the built-in plan is showing for now." + (signedIn()
    ? " Your account's plan takes its place when Orvane syncs; the built-in one is never sent to your account."
    : " Change it in Plan, or bring back a backup.");
}

// `own` marks a change the student made, even while the sync is writing a copy of its own.
function qvcTouched(doc, own) {
  if (!signedIn()) return;
  var mine = own || !CLOUD.applying;
  if (mine) CLOUD.edit[doc] = Date.now();
  clearTimeout(CLOUD.timer);
  CLOUD.timer = setTimeout(function () {
    CLOUD.timer = null;
    qvcSync(false);
  }, 5000);
}

function qvcNewer(doc, server) {
  var mine = CLOUD.edit[doc] || (CLOUD.m && CLOUD.m.edit && CLOUD.m.edit[doc]) || 0;
  var theirs = server && server.updatedAt ? Date.parse(server.updatedAt) : 0;
  return mine > (isFinite(theirs) ? theirs : 0) ? "local" : "remote";
}

function qvcBusy() {
  try {
    var el = document.activeElement;
    if (el && !el.closest("#qvsheet") && !el.closest(".qvacct")) {
      var tag = el.tagName ? el.tagName.toLowerCase() : "";
      var calm = ["checkbox", "radio", "button", "submit", "range"];
      if (tag === "textarea" || el.isContentEditable || (el.closest && el.closest("[contenteditable=true]"))) return true;
      if (tag === "input" && calm.indexOf((el.type || "").toLowerCase()) < 0) return true;
    }
    // A session holds the pulls only while it is on screen: one left open on another view would hold them for ever.
    if (view === "cards" && typeof FC !== "undefined" && FC && (FC.mode === "study" || (FC.mode === "mockres" && FC.study))) return true;
    if (typeof MM !== "undefined" && MM && MM.open && (MM.edit || MM.drag)) return true;
    if (typeof paper !== "undefined" && paper && (paper.phase === "answer" || paper.phase === "mark")) return true;
    if (typeof lesson !== "undefined" && lesson && lesson.test && (lesson.test.phase === "answer" || lesson.test.phase === "mark")) return true;
    if (typeof fixit !== "undefined" && fixit && fixit.phase !== "done") return true;
    if (typeof coach !== "undefined" && coach && (coach.phase === "write" || coach.phase === "marking")) return true;
    if (pick && pick.open) return true;
  } catch (e) {
    return false;
  }
  return false;
}

function qvcPaint() {
  if (typeof qvcAccountPaint === "function") {
    try {
      qvcAccountPaint();
    } catch (e) {
      // The account card redraws itself next time.
    }
  }
}

function qvcSet(status, msg) {
  CLOUD.status = status;
  CLOUD.msg = msg || "";
  qvcPaint();
}

function qvcLater(seconds, pull) {
  clearTimeout(CLOUD.retryT);
  CLOUD.retryT = setTimeout(function () {
    CLOUD.retryT = null;
    qvcSync(pull);
  }, seconds * 1000);
}

function qvcSync(pull) {
  if (!signedIn()) return Promise.resolve();
  if (CLOUD.run) {
    CLOUD.again = { pull: !!pull || !!(CLOUD.again && CLOUD.again.pull) };
    return CLOUD.run;
  }
  clearTimeout(CLOUD.timer);
  CLOUD.timer = null;
  CLOUD.run = qvcCycle(!!pull).finally(function () {
    CLOUD.run = null;
    var again = CLOUD.again;
    CLOUD.again = null;
    if (again && signedIn()) qvcSync(again.pull);
  });
  return CLOUD.run;
}

async function qvcCycle(pull) {
  var M = CLOUD.m;
  var current = function () { return CLOUD.m === M; };
  if (typeof navigator !== "undefined" && navigator.onLine === false) return qvcSet("offline");
  qvcSet("sync");
  try {
    var waiting = false;
    if (pull) {
      if (qvcBusy()) waiting = true;
      else waiting = await qvcPull(M);
      if (!current()) return;
      CLOUD.pullAt = Date.now();
    }
    if (await qvcPushAll(M)) waiting = true;
    if (!current()) return;
    M.at = Date.now();
    CLOUD.errN = 0;
    qvcSaveMeta();
    if (waiting) qvcLater(15, true);
    qvcSet(CLOUD.big ? "big" : waiting ? "wait" : "ok");
  } catch (e) {
    if (current()) qvcFail(e);
  }
}

function qvcFail(e) {
  if (!(e instanceof QvcErr)) {
    console.error(e);
    CLOUD.errN++;
    qvcSet("err", "Something went wrong while syncing.");
    return qvcLater(60 * Math.min(10, CLOUD.errN), true);
  }
  if (e.status === 401) return qvcDropped();
  if (e.status === 0) {
    qvcSet("offline");
    return qvcLater(60, true);
  }
  if (e.status === 429) {
    qvcSet("err", "Orvane is busy right now. It will try again shortly.");
    return qvcLater(Math.max(10, e.retry || 30), true);
  }
  CLOUD.errN++;
  qvcSet("err", e.message);
  qvcLater(Math.min(600, 30 * Math.pow(2, Math.min(5, CLOUD.errN))), true);
}

function qvcDropped() {
  var pid = qvcPid();
  CLOUD.m = null;
  CLOUD.edit = {};
  clearTimeout(CLOUD.timer);
  clearTimeout(CLOUD.retryT);
  qvcForget(pid);
  CLOUD.note = "This device was signed out of your account (from another device, or the account was deleted). Your progress is still here; sign in again to keep syncing.";
  CLOUD.noteOk = false;
  qvcSet("off");
}

// Reads the feed from a cursor: 40 pages at most unless told otherwise (a sign-in reads it all).
// `sent` (per document, the hash of an upload whose answer never came) finds in the feed the
// revision that upload became, if the server took it: `own`, per document.
async function qvcFeed(cursor, key, pages, sent) {
  var limit = pages || 40;
  var docs = {};
  var own = {};
  var reset = false;
  var gone = false;
  var at = cursor;
  for (var page = 0; page < limit; page++) {
    var feed = await qvcApi("GET", "/sync?since=" + at + "&profile=" + encodeURIComponent(key));
    if (feed.reset && !reset) {
      reset = true;
      docs = {};
    }
    (feed.profiles || []).forEach(function (p) {
      if (p && p.key === key) gone = !!p.deleted;
    });
    (feed.docs || []).forEach(function (d) {
      if (d && d.profileKey === key && QV_DOCS.indexOf(d.doc) >= 0 && d.data && typeof d.data === "object" && !Array.isArray(d.data)) {
        docs[d.doc] = d;
        if (sent && sent[d.doc] && QVMERGE.hash(d.data) === sent[d.doc]) own[d.doc] = d;
      }
    });
    if (typeof feed.rev === "number") at = feed.rev;
    if (!feed.more) break;
  }
  return { docs: docs, cursor: at, reset: reset, gone: gone, own: own };
}

async function qvcPull(M) {
  var feed = await qvcFeed(M.cursor || 0, M.key, 40, M.sent);
  if (CLOUD.m !== M) return false;
  if (feed.reset || feed.gone) {
    M.docs = {};
    for (var i = 0; i < QV_DOCS.length; i++) await qvcSetBase(QV_DOCS[i], 0, null);
  }
  var held = false;
  for (var j = 0; j < QV_DOCS.length; j++) {
    var doc = QV_DOCS[j];
    if (!feed.docs[doc]) continue;
    if (feed.own[doc]) await ownUpload(M, doc, feed.own[doc], QVMERGE.hash(feed.own[doc].data));
    if (await qvcTake(M, doc, feed.docs[doc])) held = true;
    if (CLOUD.m !== M) return false;
  }
  if (!held) M.cursor = feed.cursor;
  qvcSaveMeta();
  return held;
}

// Notes an upload as sent before it goes: its hash, kept until the server answers.
function noteSent(M, doc, hash) {
  M.sent = M.sent || {};
  if (hash === null) delete M.sent[doc];
  else M.sent[doc] = hash;
  qvcSaveMeta();
}

// A server copy equal to an upload whose answer was lost is this device's own upload: taken as
// the base it is, never merged in again (its counter gains would count twice).
async function ownUpload(M, doc, entry, hash) {
  if (!(entry.rev > entryOf(M, doc).rev)) return;
  M.docs[doc] = { rev: entry.rev, hash: hash };
  if (M.sent) delete M.sent[doc];
  await qvcSetBase(doc, entry.rev, entry.data);
  qvcSaveMeta();
}

function entryOf(M, doc) {
  M.docs = M.docs || {};
  return M.docs[doc] || { rev: 0, hash: null };
}

// This device's copy (`data`), read after every plan save still out and read again when one was
// sent while the read was out: a plan the back end holds, or is about to, must never be mistaken
// for an older one. `issued` is the count of the student's plan saves the copy already has.
async function ownCopy(doc) {
  for (;;) {
    if (doc === "config") await Promise.all(CFG_PENDING.map(function (p) { return p.catch(function () {}); }));
    var issued = CFG_ISSUED;
    var mine = await qvcRead(doc);
    if (doc !== "config" || (CFG_ISSUED === issued && !CFG_PENDING.length)) return { data: mine, issued: issued };
  }
}

// What the page holds after the sync wrote `own`'s successor: its hash, or null when a plan save of
// the student's came in around the write, so what the page holds may be that save, not the write.
async function afterWrite(M, doc, own) {
  var now = await ownCopy(doc);
  if (CLOUD.m !== M || (doc === "config" && now.issued !== own.issued)) return null;
  return QVMERGE.hash(now.data);
}

// Merges a server copy into this device's copy and writes the result. The local copy is read
// after the last wait, so nothing typed meanwhile is lost. Returns { hash } of what is now in the
// page; null when the page was busy and nothing was written; { again: true } when a plan save of
// the student's came in around the write: the record stays as it was, so the caller merges again
// from the same base, the student's save then counting as this device's change.
async function mergeInto(M, doc, server, baseRev) {
  var base = await qvcBaseOf(doc, baseRev);
  var own = await ownCopy(doc);
  if (CLOUD.m !== M) return null;
  if (qvcBusy() || (doc === "config" && dirty)) return null;
  var mine = doc === "state" ? state : own.data;
  var merged = QVMERGE.merge(doc, base, mine, server.data, qvcNewer(doc, server));
  if (!(await qvcWrite(doc, merged, own.issued))) return { again: true };
  var hash = await afterWrite(M, doc, own);
  return hash === null ? { again: true } : { hash: hash };
}

// Takes one document from the feed; true when it has to wait (the page busy, or the student kept
// saving the plan through every try).
async function qvcTake(M, doc, entry) {
  for (var round = 0; round < 4; round++) {
    var rec = entryOf(M, doc);
    if (!(entry.rev > rec.rev)) return false;
    var own = await ownCopy(doc);
    if (CLOUD.m !== M) return false;
    // A fallback plan is no change of this device's: the account's copy simply takes its place.
    var changed = QVMERGE.hash(own.data) !== rec.hash && !(doc === "config" && planFallback(own.data));
    // Unsaved plan edits hold only the plan's own copy; progress and preferences still come in.
    if (qvcBusy() || (doc === "config" && dirty)) return true;
    var hash;
    var serverHash = QVMERGE.hash(entry.data);
    if (!changed) {
      if (!(await qvcWrite(doc, entry.data, own.issued))) continue;
      hash = await afterWrite(M, doc, own);
      if (CLOUD.m !== M) return false;
      // The student's save came in around the write: the record still names the old base, so the
      // next round sees that save as this device's change and merges it with the account's copy.
      if (hash === null) continue;
    } else {
      var merged = await mergeInto(M, doc, entry, rec.rev);
      if (CLOUD.m !== M) return false;
      if (merged === null) return true;
      if (merged.again) continue;
      hash = merged.hash;
    }
    M.docs[doc] = { rev: entry.rev, hash: !changed || hash === serverHash ? hash : null };
    await qvcSetBase(doc, entry.rev, entry.data);
    qvcSaveMeta();
    return false;
  }
  return true;
}

function utf8Length(text) {
  return new TextEncoder().encode(text).length;
}

async function qvcPushAll(M) {
  CLOUD.big = null;
  var waiting = false;
  for (var i = 0; i < QV_DOCS.length; i++) {
    if (await qvcPush(M, QV_DOCS[i])) waiting = true;
    if (CLOUD.m !== M) return false;
  }
  return waiting;
}

// Uploads one document; true when a merge had to wait for the page.
async function qvcPush(M, doc) {
  for (var attempt = 0; attempt < 4; attempt++) {
    var copy = await qvcRead(doc);
    if (CLOUD.m !== M) return false;
    var hash = QVMERGE.hash(copy);
    var rec = entryOf(M, doc);
    if (hash === rec.hash) return false;
    if (doc === "config" && (!(copy && Array.isArray(copy.subjects) && copy.subjects.length) || planFallback(copy))) return false;
    var text = JSON.stringify(copy);
    var size = utf8Length(text);
    if (size > QV_DOC_MAX) {
      CLOUD.big = { doc: doc, size: size, limit: QV_DOC_MAX };
      return false;
    }
    var sentBefore = M.sent && M.sent[doc];
    noteSent(M, doc, hash);
    try {
      var answer = await qvcApi("PUT", "/sync/" + encodeURIComponent(M.key) + "/" + doc, { baseRev: rec.rev || 0, data: copy }, undefined, 60000);
      if (CLOUD.m !== M) return false;
      delete M.sent[doc];
      M.docs[doc] = { rev: answer.rev, hash: hash };
      await qvcSetBase(doc, answer.rev, text);
      qvcSaveMeta();
      if (M.name) {
        var name = M.name;
        delete M.name;
        qvcSaveMeta();
        qvcApi("PATCH", "/profiles/" + encodeURIComponent(M.key), { name: name }).catch(function () {});
      }
      return false;
    } catch (e) {
      if (CLOUD.m !== M) return false;
      if (!(e instanceof QvcErr)) throw e;
      // Any answer means the server did not take it; only an upload with no answer may have landed.
      if (e.status !== 0) noteSent(M, doc, null);
      if (e.status === 413) {
        var b = e.body || {};
        CLOUD.big = { doc: doc, size: b.size || size, limit: b.limit || QV_DOC_MAX, used: b.used, quota: e.code === "quota_exceeded" };
        return false;
      }
      if (e.status !== 409) throw e;
      var current = e.body && e.body.current;
      if (!current || current.data === undefined || current.data === null) {
        M.docs[doc] = { rev: 0, hash: rec.hash };
        await qvcSetBase(doc, 0, null);
        continue;
      }
      // The server's copy is this device's earlier upload whose answer was lost: it is the base now.
      if (sentBefore && QVMERGE.hash(current.data) === sentBefore && current.rev > rec.rev) {
        await ownUpload(M, doc, current, sentBefore);
        continue;
      }
      var written = await mergeInto(M, doc, current, rec.rev);
      if (CLOUD.m !== M) return false;
      if (written === null) return true;
      if (written.again) continue;
      M.docs[doc] = { rev: current.rev, hash: written.hash === QVMERGE.hash(current.data) ? written.hash : null };
      await qvcSetBase(doc, current.rev, current.data);
      qvcSaveMeta();
    }
  }
  return false;
}

// Pushes what is left before a sign-out or delete; waits about 20 s at most. Names what the account lacks.
async function qvcFlush() {
  if (!signedIn()) return [];
  var M = CLOUD.m;
  var done = (async function () {
    await qvcSync(false);
    while (CLOUD.run) await CLOUD.run;
  })();
  await Promise.race([done, new Promise(function (r) { setTimeout(r, 20000); })]);
  if (CLOUD.m !== M) return [];
  var left = [];
  for (var i = 0; i < QV_DOCS.length; i++) {
    var doc = QV_DOCS[i];
    var copy = await qvcRead(doc);
    if (doc === "config" && (!(copy && Array.isArray(copy.subjects) && copy.subjects.length) || planFallback(copy))) continue;
    if (QVMERGE.hash(copy) !== entryOf(M, doc).hash) left.push(doc);
  }
  return left;
}

var QVC_WIRED = false;
var QVC_TICKS = 0;
function qvcTick() {
  if (typeof qvcLinkTick === "function") qvcLinkTick();
  QVC_TICKS++;
  if (QVC_TICKS % 30 === 0 && (CLOUD.status === "ok" || CLOUD.status === "wait")) qvcPaint();
}

async function qvcStart() {
  var m = qvcLoadMeta();
  if (m && !m.key) {
    qvcApi("POST", "/auth/logout", {}, m.token, 10000).catch(function () {});
    await qvcForget();
    m = null;
  }
  CLOUD.m = m;
  if (m) {
    CLOUD.edit = Object.assign({}, m.edit || {});
    // Blank progress on this device must never replace the account's: forget what it was based on,
    // so the account's copy comes down again and is merged as a union.
    if (STATE_WAS_BLANK && m.docs && m.docs.state) {
      delete m.docs.state;
      m.cursor = 0;
      await qvcSetBase("state", 0, null);
      qvcSaveMeta();
    }
    // Likewise a plan that stands in for a damaged file: the account's plan comes down again in its place.
    if (planFallback(CFG) && m.key && m.docs && m.docs.config) {
      delete m.docs.config;
      m.cursor = 0;
      await qvcSetBase("config", 0, null);
      qvcSaveMeta();
    }
  }
  if (!QVC_WIRED) {
    QVC_WIRED = true;
    var pullIfStale = function () {
      if (signedIn() && Date.now() - CLOUD.pullAt > 20000) qvcSync(true);
    };
    window.addEventListener("focus", pullIfStale);
    document.addEventListener("visibilitychange", function () {
      if (document.visibilityState === "visible") pullIfStale();
      else if (signedIn()) qvcSync(false);
    });
    window.addEventListener("online", function () {
      if (typeof qvcConfigOnline === "function") qvcConfigOnline();
      if (signedIn()) qvcSync(true);
      else qvcPaint();
    });
    window.addEventListener("offline", function () {
      if (signedIn() && !CLOUD.run) qvcSet("offline");
    });
    setInterval(function () {
      if (document.visibilityState === "visible" && signedIn() && Date.now() - CLOUD.pullAt > 175000) qvcSync(true);
    }, 60000);
    setInterval(qvcTick, 1000);
  }
  if (m) await qvcSync(true);
  else qvcPaint();
}
