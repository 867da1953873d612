// Self-update on the page: a check at start, every 10 minutes, on focus and on
// return to view; an automatic install when no lesson, narration, sitting or unsaved
// plan edit is open, else the bar at the top that offers it.
// Globals: AUTO_UPD, UPD_BUSY, UPD_WATCHING, SITTING_CHECKS, sittingOpen, checkForUpdate, startUpdate, updateSafeNow, startUpdateWatch, updateBarReady.
// Progress keys written: none (kq.autoUpdate is written by Settings).

var AUTO_UPD = storageGet("local", "kq.autoUpdate") !== "0";
var UPD_BUSY = false;
var UPD_WATCHING = false;

// Each sitting (a test, a paper, a question being answered) adds a check here that is true while it
// is open: a restart in the middle of one would lose it.
var SITTING_CHECKS = [];

function sittingOpen() {
  return SITTING_CHECKS.some(function (open) {
    try {
      return !!open();
    } catch (e) {
      // A check that cannot tell counts as open: waiting costs nothing.
      return true;
    }
  });
}

function updateSafeNow() {
  var lessonOpen = typeof lesson !== "undefined" && !!lesson;
  var reading = (typeof narrating !== "undefined" && !!narrating) || (typeof narrPreparing !== "undefined" && !!narrPreparing);
  // The restart would lose the plan editor's unsaved changes.
  var planEdits = typeof dirty !== "undefined" && !!dirty;
  return !lessonOpen && !reading && !sittingOpen() && !planEdits;
}

// The ready bar's markup; every text from the update is escaped.
function updateBarReady(info, auto) {
  var notes = String(info.notes || "").trim();
  var first = notes ? cutText(notes.split(/\r?\n/)[0], 140) : "";
  return html`<b>${"Version " + info.version + " is ready"}</b><span class="muted">${"you have " + info.current}${first ? " · " + first : ""}${auto ? " · will install once you're not mid-lesson" : ""}</span>
    <span class="updgap"></span><button type="button" class="btn small primary" id="updgo">Update &amp; restart</button>
    <button type="button" class="btn small" id="updlater">Later</button>`;
}

function showBar(state, markup) {
  var bar = document.getElementById("upd");
  bar.setAttribute("data-state", state);
  bar.innerHTML = String(markup);
  bar.hidden = false;
  var later = document.getElementById("updlater");
  if (later) later.addEventListener("click", function () { bar.hidden = true; });
  return bar;
}

async function checkForUpdate() {
  if (UPD_BUSY) return;
  var info;
  try {
    info = await invoke("check_update");
  } catch (e) {
    return;
  }
  if (!info) return;
  if (!document.getElementById("upd")) return;
  if (AUTO_UPD && updateSafeNow()) return startUpdate(info, true);
  showBar("ready", updateBarReady(info, AUTO_UPD));
  document.getElementById("updgo").addEventListener("click", function () {
    if (typeof dirty !== "undefined" && dirty && !confirm("Your plan has unsaved changes, and the restart loses them. Update and restart anyway?")) return;
    startUpdate(info, false);
  });
}

async function startUpdate(info, auto) {
  if (UPD_BUSY) return;
  UPD_BUSY = true;
  showBar("busy", html`<b>${(auto ? "Updating to" : "Downloading") + " version " + info.version + "…"}</b><span class="muted">the app restarts by itself when it is done</span>`);
  try {
    await invoke("install_update");
  } catch (e) {
    UPD_BUSY = false;
    showBar("failed", html`${raw('<svg class="zi" viewBox="0 0 24 24" width="18" height="18" aria-hidden="true"><path d="M12 3l10 18H2z"/><path d="M12 10v5M12 18v.5"/></svg>')}<b>Update failed</b><span class="muted">${errText(e)}</span>
      <span class="updgap"></span><button type="button" class="btn small" id="updlater">Dismiss</button>`);
  }
}

function startUpdateWatch() {
  if (UPD_WATCHING) return;
  UPD_WATCHING = true;
  setInterval(checkForUpdate, 600000);
  window.addEventListener("focus", checkForUpdate);
  document.addEventListener("visibilitychange", function () {
    if (document.visibilityState !== "hidden") checkForUpdate();
  });
}
