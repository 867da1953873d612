// The progress document and how every change is saved: serialised once, to page storage and to the
// back end's progress file, when the changes pause and the page is idle; page storage before the page hides.
// Globals: BLANK, state, LS, freshState, layOver, persist, flushSave, settleSave, saveLocalNow, T, TS, markDay, STORAGE_REFUSED.
// Progress keys written: days (markDay); topics and tests records created by T and TS.

var BLANK = {
  topics: {}, tests: {}, sessions: {}, reviews: {}, days: {}, stmts: {}, inbox: {}, moves: {}, skips: {},
  cards: {}, mistakes: {}, examDates: {}, quotes: [], lessonQ: {}, lessonNotes: {}, topicTests: {}, papers: {},
};

// A new empty document: every key its own fresh container.
function freshState() {
  return JSON.parse(JSON.stringify(BLANK));
}

// A fresh document with a stored object's own top-level keys laid over it ("__proto__" skipped).
function layOver(stored) {
  var doc = freshState();
  if (stored && typeof stored === "object" && !Array.isArray(stored)) {
    Object.keys(stored).forEach(function (k) {
      if (k !== "__proto__") doc[k] = stored[k];
    });
  }
  return doc;
}

var state = freshState();
var LS = "kestro-tracker-v2";
var SAVE_TIMER = null;
// True once page storage refused a write in this page life.
var STORAGE_REFUSED = false;
// The document's text as last written to page storage and not yet sent to the back end (null when sent).
var SAVE_TEXT = null;
// True while a change waits to be written to page storage.
var SAVE_DIRTY = false;
// When the oldest change still waiting was made, so a steady stream of changes still saves.
var SAVE_SINCE = 0;
// True when the document last written was large: a small one is written at once, a large one when idle.
var SAVE_LARGE = false;
var SAVE_IDLE = null;
// Above this many characters a document costs a frame or more to serialise and store.
var SAVE_LARGE_CHARS = 262144;
var SAVE_WAIT_MS = 300;
var SAVE_MAX_WAIT_MS = 2000;

function setSaveStatus(text, tone) {
  var el = document.getElementById("sync");
  if (!el) return;
  el.textContent = text;
  el.setAttribute("data-state", tone);
}

function saveNow() {
  return typeof performance !== "undefined" && performance.now ? performance.now() : Date.now();
}

// The document serialised once and written to page storage; the same text goes to the back end.
function writeLocal() {
  SAVE_DIRTY = false;
  var text = JSON.stringify(state);
  SAVE_TEXT = text;
  try {
    localStorage.setItem(LS, text);
  } catch (e) {
    // A stale local copy would win over newer progress at the next start, so drop it:
    // the progress file then seeds the next start.
    STORAGE_REFUSED = true;
    try {
      localStorage.removeItem(LS);
    } catch (e2) {
      // Nothing more can be done with storage that refuses everything.
    }
  }
  SAVE_LARGE = text.length > SAVE_LARGE_CHARS;
  return text;
}

// Sends the document to the back end's progress file: the text page storage got when the host takes
// text as it stands, else the document itself.
function sendSave() {
  var text = SAVE_TEXT;
  SAVE_TEXT = null;
  var host = window.OrvaneHost;
  var sent = text !== null && host && host.invoke && host.invoke.takesText === true
    ? host.invoke("save_state", '{"state":' + text + "}")
    : tracker.save(state);
  return sent.then(
    function (saved) {
      // A damaged progress file that this save set aside is said once.
      if (saved && typeof saved.notice === "string") callIf("addNotice", saved.notice);
      if (STORAGE_REFUSED) setSaveStatus("Saved to file — this window's storage is full, so keep the app open until it says Saved", "err");
      else setSaveStatus("Saved", "ok");
    },
    function () {
      setSaveStatus(
        STORAGE_REFUSED ? "Couldn't save — this window's storage is full and the file can't be written"
                        : "Couldn't save to file — progress kept in this window only", "err");
    });
}

// Does whatever saving is still owed, now: page storage first, then the back end.
function flushSave() {
  clearTimeout(SAVE_TIMER);
  SAVE_TIMER = null;
  if (SAVE_IDLE !== null && typeof cancelIdleCallback === "function") cancelIdleCallback(SAVE_IDLE);
  SAVE_IDLE = null;
  var owed = SAVE_DIRTY || SAVE_TEXT !== null;
  if (SAVE_DIRTY) writeLocal();
  SAVE_SINCE = 0;
  return owed ? sendSave() : Promise.resolve();
}

// Whatever saving is owed, done before the back end changes profile, so it reaches this profile's file;
// resolves once the back end has answered (a failed save shows in the status, as any save's does).
function settleSave() {
  return flushSave();
}

// The save waits for a pause in the changes, then for the page to be idle.
function scheduleSave() {
  clearTimeout(SAVE_TIMER);
  var wait = SAVE_SINCE ? Math.max(0, Math.min(SAVE_WAIT_MS, SAVE_SINCE + SAVE_MAX_WAIT_MS - saveNow())) : SAVE_WAIT_MS;
  SAVE_TIMER = setTimeout(function () {
    SAVE_TIMER = null;
    if (SAVE_IDLE !== null) return;
    // A cheap document has nothing to wait for; a costly one is written when the page is idle.
    if (SAVE_DIRTY && typeof requestIdleCallback === "function") {
      SAVE_IDLE = requestIdleCallback(function () {
        SAVE_IDLE = null;
        flushSave();
      }, { timeout: 1000 });
    } else {
      flushSave();
    }
  }, wait);
}

// Call after every change to state. A cheap document goes to page storage at once and to the back end
// when the changes pause; a costly one waits for the pause and then for the page to be idle. A burst of
// changes is one save either way, and page storage gets what is owed before the page hides or closes.
function persist() {
  // Essay texts live on this device, never in the document (a stored or synced one may still bring them).
  callIf("coachKeepTexts");
  if (!SAVE_SINCE) SAVE_SINCE = saveNow();
  SAVE_DIRTY = true;
  if (!SAVE_LARGE) writeLocal();
  try {
    callIf("qvcTouched", "state");
  } catch (e) {
    // The sync's bookkeeping never stops a save.
  }
  if (hostFn("androidPersistHooks")) {
    try {
      androidPersistHooks();
    } catch (e) {
      // Android's hooks never stop a save.
    }
  }
  scheduleSave();
}

// Before the page hides or closes, page storage gets what is owed at once (the next start takes that copy);
// the back end gets it as usual if the page lives on, so no send of a page being left races what comes next.
function saveLocalNow() {
  if (SAVE_DIRTY) writeLocal();
}

if (typeof addEventListener === "function") {
  addEventListener("pagehide", saveLocalNow);
  if (typeof document !== "undefined" && document && typeof document.addEventListener === "function") {
    document.addEventListener("visibilitychange", function () {
      if (document.visibilityState === "hidden") saveLocalNow();
    });
  }
}

// A topic's record, made when absent (making it does not save).
function T(id) {
  if (!state.topics[id]) state.topics[id] = { done: false, mark: null, fixed: false };
  return state.topics[id];
}

// A plan test's record, made when absent.
function TS(id) {
  if (!state.tests[id]) state.tests[id] = { marks: {}, fixed: {} };
  return state.tests[id];
}

function markDay() {
  state.days[todayISO()] = true;
}
