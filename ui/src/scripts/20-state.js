// The progress document and how every change is saved: to page storage at
// once, and to the back end's progress file 300 ms after the last change.
// Globals: BLANK, state, LS, freshState, layOver, persist, T, TS, markDay, STORAGE_REFUSED.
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

function setSaveStatus(text, tone) {
  var el = document.getElementById("sync");
  if (!el) return;
  el.textContent = text;
  el.setAttribute("data-state", tone);
}

// Call after every change to state.
function persist() {
  // Essay texts live on this device, never in the document (a stored or synced one may still bring them).
  callIf("coachKeepTexts");
  try {
    localStorage.setItem(LS, JSON.stringify(state));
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
  clearTimeout(SAVE_TIMER);
  SAVE_TIMER = setTimeout(function () {
    SAVE_TIMER = null;
    tracker.save(state).then(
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
  }, 300);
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
