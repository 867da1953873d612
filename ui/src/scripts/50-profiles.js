// Profiles on the page: the start-up gate, boot for the open profile, the
// header with the profile chip, and the profile picker.
// Globals: PROFILES, PROFILE, PROFILES_ERR, PROFILES_NOTICE, NOTICES, pick, settings, tracker, loadProfiles, initials, hue,
//   profSubjs, profSubj, noteProfSubj, pkAv, previewAv, PICK_FROM, brandMark, BRAND_MARK, BRAND, renderTop, addNotice,
//   renderNotices, showPicker, closePicker, choose, remember, exportMessage, renderPicker, boot, gateDecision, startGate,
//   bindPicker, isProfileKey, dropProfileStorage, startFresh, PROFILE_FILE_MAX, BUNDLE_DEPTH_MAX, NOT_A_PROFILE,
//   TOO_BIG_PROFILE, DAMAGED_PROFILE, jsonDepth, readBundle, importError.
// Progress keys written: none (storage: kq-chosen in session storage, qv.profsubj in local storage; a deleted or
//   new profile's own keys are removed).

var PROFILES = null;
var PROFILE = null;
var PROFILES_ERR = "";
// The back end's one sentence about a rebuilt profile list; it says it once, the page keeps it for this page life.
var PROFILES_NOTICE = "";
// Sentences the back end says once (a rebuilt profile list, a damaged progress file), shown above the views.
var NOTICES = [];
var settings = {};
var pick = blankPick();

var tracker = {
  load: function () { return invoke("load_state"); },
  save: function (doc) { return invoke("save_state", { state: doc }); },
  statePath: function () { return invoke("state_path"); },
  backup: function () { return invoke("backup"); },
};
if (typeof window !== "undefined") window.tracker = tracker;

function blankPick() {
  return { open: false, forced: false, sel: null, pin: "", msg: "", manage: false, adding: false, newName: "",
           newPin: "", anim: false, opening: null, confirm: null, shk: false };
}

async function loadProfiles() {
  try {
    PROFILES = await invoke("list_profiles");
    if (PROFILES && typeof PROFILES.notice === "string") {
      PROFILES_NOTICE = PROFILES.notice;
      addNotice(PROFILES_NOTICE);
    }
    var list = PROFILES.profiles || [];
    PROFILE = list.filter(function (p) { return p.id === PROFILES.current; })[0] || list[0] || null;
  } catch (e) {
    PROFILES = null;
    PROFILE = null;
    PROFILES_ERR = errText(e);
  }
}

function initials(name) {
  var words = String(name || "").trim().split(/\s+/).filter(Boolean);
  if (!words.length) return "?";
  return words.slice(0, 2).map(function (w) { return Array.from(w)[0].toUpperCase(); }).join("");
}

function hue(text) {
  var h = 0;
  var s = String(text);
  for (var i = 0; i < s.length; i++) h = (h * 31 + s.charCodeAt(i)) % 360;
  return h;
}

function profSubjs() {
  try {
    var map = JSON.parse(storageGet("local", "qv.profsubj") || "{}");
    return map && typeof map === "object" && !Array.isArray(map) ? map : {};
  } catch (e) {
    return {};
  }
}

function profSubj(id) {
  var entry = profSubjs()[id];
  return entry && typeof entry === "object" ? entry : null;
}

function noteProfSubj() {
  if (!PROFILE || !WEEKS.length) return;
  var main = null;
  try {
    var top = hostFn("qvWeekTop") ? qvWeekTop(todayWeek()) : [];
    main = (top && top[0] && top[0][0]) || null;
    if (!main && hostFn("qvBase")) main = SUBJ_IDS.filter(function (id) { return qvBase(id); })[0] || null;
  } catch (e) {
    main = null;
  }
  var map = profSubjs();
  var entry = main ? { s: hostFn("qvBase") ? qvBase(main) || main : main,
                       n: SUBJECTS[main] ? SUBJECTS[main].name : "" } : null;
  if (JSON.stringify(map[PROFILE.id] || null) === JSON.stringify(entry)) return;
  if (entry) map[PROFILE.id] = entry;
  else delete map[PROFILE.id];
  storageSet("local", "qv.profsubj", JSON.stringify(map));
}

function pkAv(profile, extra) {
  var ps = profile ? profSubj(profile.id) : null;
  return html`<span class="${"av" + (extra ? " " + extra : "")}" aria-hidden="true"${ps && ps.s ? raw(html` data-subj="${ps.s}"`) : ""}>${initials(profile && profile.name)}</span>`;
}

var BRAND_COUNT = 0;
// The brand mark; every copy's gradient gets an id of its own.
function brandMark() {
  var id = BRAND_COUNT++ === 0 ? "qvg" : "qvg" + BRAND_COUNT;
  return raw('<svg class="brandmark" viewBox="0 0 64 64" aria-hidden="true" focusable="false"><defs><linearGradient id="' + id +
    '" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="#5D5FEF"/><stop offset="1" stop-color="#A78BFA"/></linearGradient></defs>' +
    '<rect width="64" height="64" rx="17" fill="url(#' + id + ')"/>' +
    '<circle cx="32" cy="32" r="13" fill="none" stroke="#fff" stroke-width="6.5"/><path d="M41 23l6-6" fill="none" stroke="#fff" stroke-width="6.5" stroke-linecap="round" stroke-linejoin="round"/></svg>');
}
var BRAND_MARK = brandMark();
function BRAND() {
  return html`<div class="brand">${brandMark()}<span class="brandname">Orvane <small>Study Planner</small></span></div>`;
}

function renderTop() {
  var top = document.getElementById("top");
  if (!PROFILE) {
    top.hidden = !PROFILES_ERR;
    top.innerHTML = PROFILES_ERR ? String(html`${BRAND()}<p class="muted">Profiles unavailable: ${PROFILES_ERR}</p>`) : "";
    return;
  }
  noteProfSubj();
  top.hidden = false;
  top.innerHTML = String(html`${BRAND()}<button type="button" id="who" class="who" title="Switch profile"
    aria-label="${"Switch profile, " + PROFILE.name}">${pkAv(PROFILE)}<span class="whoname">${PROFILE.name}</span>
    <svg class="zi" viewBox="0 0 24 24" width="16" height="16" aria-hidden="true"><path d="M6 9l6 6 6-6"/></svg></button>`);
  document.getElementById("who").addEventListener("click", function () { showPicker(false); });
  callIf("drawPlanNote");
}

// Keeps a sentence for this page life and shows it above the views, once however often it is said.
function addNotice(text) {
  text = String(text || "");
  if (text && NOTICES.indexOf(text) < 0) NOTICES.push(text);
  renderNotices();
}

function renderNotices() {
  var el = document.getElementById("notices");
  if (!el) return;
  el.hidden = !NOTICES.length;
  el.innerHTML = String(html`${NOTICES.map(function (text, i) {
    return html`<div class="notice" role="status"><p>${text}</p><button type="button" class="btn small" data-notice="${String(i)}">Dismiss</button></div>`;
  })}`);
  if (el.getAttribute("data-bound")) return;
  el.setAttribute("data-bound", "1");
  el.addEventListener("click", function (event) {
    var button = event.target.closest("[data-notice]");
    if (!button) return;
    NOTICES.splice(Number(button.getAttribute("data-notice")), 1);
    renderNotices();
  });
}

function profileList() {
  return PROFILES && Array.isArray(PROFILES.profiles) ? PROFILES.profiles : [];
}

// The element that had the focus when the picker opened, given it back when it closes.
var PICK_FROM = null;

function showPicker(forced) {
  if (!pick.open) PICK_FROM = document.activeElement;
  pick = blankPick();
  pick.open = true;
  pick.forced = !!forced;
  pick.anim = true;
  pick.adding = profileList().length === 0;
  renderPicker();
}

function closePicker() {
  if (pick.forced) return;
  pick.open = false;
  renderPicker();
  var back = PICK_FROM;
  PICK_FROM = null;
  if (back && back.isConnected && typeof back.focus === "function") back.focus({ preventScroll: true });
}

function remember(id) {
  storageSet("session", "kq-chosen", id);
}

// True for a page-storage key that belongs to the profile `id`: its progress and what this
// device keeps for it alone (kept mails, a paper being sat, pasted poems, its sign-in).
function isProfileKey(key, id) {
  key = String(key);
  var progress = "kestro-tracker-v2:" + id;
  return key === progress || key.indexOf(progress + ":") === 0 || key === "qv.cloud:" + id ||
    key.indexOf("qv.papersit." + id + ".") === 0 || key.indexOf("qv.poemcopy." + id + ".") === 0 ||
    key.indexOf("qv.testsit." + id + ".") === 0 || key === "qv.essaytexts." + id || key === "qv.planEdit:" + id;
}

// Removes every page-storage key of a profile, so nothing of a deleted profile outlives it
// and a new profile that gets the same id starts with nothing of another's.
function dropProfileStorage(id) {
  var keys = [];
  try {
    for (var i = 0; i < localStorage.length; i++) {
      var key = localStorage.key(i);
      if (key !== null && isProfileKey(key, id)) keys.push(key);
    }
  } catch (e) {
    keys = [];
  }
  keys.forEach(function (key) { storageSet("local", key, null); });
  var map = profSubjs();
  if (Object.prototype.hasOwnProperty.call(map, id)) {
    delete map[id];
    storageSet("local", "qv.profsubj", JSON.stringify(map));
  }
}

// A new profile's id may be a deleted one's: its storage (and sync copies) go before it opens.
async function startFresh(id) {
  try {
    if (hostFn("qvcForget")) await qvcForget(id);
  } catch (e) {
    // The keys below go all the same.
  }
  dropProfileStorage(id);
}

// A reload the page makes itself: whatever it would lose has been asked about already.
function reloadPage() {
  dirty = false;
  location.reload();
}

async function choose(p) {
  if (p.hasPin && !pick.pin) {
    pick.sel = p.id;
    pick.msg = "";
    renderPicker();
    focusPicker("#pkpin");
    return;
  }
  // Opening a profile reloads the page, which would drop unsaved plan edits.
  if (dirty && !(PROFILE && PROFILE.id === p.id) &&
      !confirm("Your plan has unsaved changes, and opening another profile loses them. Open it anyway?")) return;
  try {
    if (hostFn("settleSave")) await settleSave();
    await invoke("switch_profile", { id: p.id, pin: p.hasPin ? pick.pin : null });
  } catch (e) {
    pick.msg = errText(e);
    pick.pin = "";
    pick.shk = true;
    renderPicker();
    focusPicker("#pkpin");
    return;
  }
  remember(p.id);
  var reduced = typeof QV_RM !== "undefined" && QV_RM && QV_RM.matches;
  if (!reduced && !(PROFILE && PROFILE.id === p.id)) {
    pick.opening = p.id;
    renderPicker();
    setTimeout(reloadPage, 560);
  } else {
    reloadPage();
  }
}

function focusPicker(selector) {
  var el = document.querySelector("#picker " + selector);
  if (el) el.focus({ preventScroll: true });
}

function subjName(p) {
  var ps = profSubj(p.id);
  return ps && ps.n ? ps.n : "";
}

function pickerTitle(list) {
  if (!list.length) return "Welcome — create your account";
  return pick.forced ? "Who is studying?" : "Profiles";
}

function pickerSubtitle(list) {
  if (pick.opening || !list.length) return "";
  if (pick.manage) return "Rename, add a PIN, export or delete.";
  if (pick.adding) return "Their own plan, progress and cards, on this device.";
  return list.length + (list.length === 1 ? " profile on this device" : " profiles on this device");
}

function isSuccess(msg) {
  return /^(Exported|Saved|Deleted)/.test(msg);
}

// Where an export went, in words: its file name and the folder it sits in, not the folder's long path.
function exportMessage(path) {
  var name = String(path || "").split(/[\\/]/).pop();
  return "Exported " + name + " to the exports folder in Orvane's data — copy that file to the other computer and use Import there.";
}

function pickerMessage(cls) {
  if (!pick.msg) return "";
  var reveal = pick.exported && /^Exported /.test(pick.msg) && window.OrvaneHost && window.OrvaneHost.opener && window.OrvaneHost.opener.revealItemInDir
    ? html` <button type="button" class="btn small" data-act="reveal">Show the folder</button>` : "";
  if (isSuccess(pick.msg)) return html`<p class="${"pkmsg ok " + (cls || "")}" role="status">✓ ${pick.msg}${reveal}</p>`;
  return html`<p class="${"pkmsg " + (cls || "") + (pick.shk ? " shake" : "")}" role="alert">${pick.msg}</p>`;
}

function listBody(list) {
  var items = list.map(function (p) {
    var open = PROFILE && PROFILE.id === p.id;
    var unfolded = pick.sel === p.id;
    return html`<li class="${"pkitem" + (unfolded ? " sel" : "")}">
      <button type="button" class="pkrow" data-choose="${p.id}"${p.hasPin ? raw(html` aria-expanded="${String(unfolded)}"`) : ""}
        data-subj-hover="${(profSubj(p.id) || {}).s || ""}">
        ${pkAv(p, open ? "ring" : "")}
        <span class="pkname"><b>${p.name}</b>${open ? " · open now" : ""}<small>${subjName(p)}${p.hasPin ? raw(html`<span class="lock">PIN</span>`) : ""}</small></span>
        <svg class="zi" viewBox="0 0 24 24" width="18" height="18" aria-hidden="true"><path d="M9 6l6 6-6 6"/></svg>
      </button>
      ${unfolded ? html`<div class="${"pkpin" + (pick.shk ? " shake" : "")}"><label for="pkpin">PIN</label>
        <input id="pkpin" type="password" inputmode="numeric" maxlength="8" placeholder="PIN" autocomplete="off"
          value="${pick.pin}"${pick.msg ? raw(' aria-invalid="true"') : ""}>
        <button type="button" class="btn primary" data-act="open" data-id="${p.id}">Open</button></div>
        ${pickerMessage()}` : ""}
    </li>`;
  });
  return html`${PROFILES_NOTICE ? html`<p class="pknotice" role="status">${PROFILES_NOTICE}</p>` : ""}<ul class="pklist">${items}</ul>${pick.sel ? "" : pickerMessage()}
    <div class="pkfoot">
      <button type="button" class="btn" data-act="new">New profile</button>
      <button type="button" class="btn" data-act="import">Import a profile file</button>
      <input type="file" id="pkfile" accept=".json" hidden>
      ${list.length ? html`<button type="button" class="btn small" data-act="manage">Manage</button>` : ""}
    </div>
    <p class="muted pknote">Each profile has its own progress, plan, known topics and cards. Everything stays on this device. Anyone using the Save My Exams links needs their own Save My Exams login.</p>`;
}

// The new profile's avatar: its initials, or a person while the name is blank.
function previewAv(name) {
  if (String(name || "").trim()) return html`<span class="av big">${initials(name)}</span>`;
  return raw('<span class="av big"><svg class="zi" viewBox="0 0 24 24" width="22" height="22" aria-hidden="true"><circle cx="12" cy="8" r="4"/><path d="M4 21c1.5-4 5-6 8-6s6.5 2 8 6"/></svg></span>');
}

function addingBody(list) {
  var name = pick.newName;
  var preview = previewAv(name);
  return html`${list.length ? "" : html`<p class="pkintro">Your account keeps your plan, progress and notes on this device. Nothing is shared and nothing is set up for you yet: next you pick your own exams and subjects.</p>`}
    <div class="pkpreview" id="pkpreview">${preview}<div><b id="pkprevname">${name.trim() ? name : "Your name"}</b>
      <p class="muted">Your avatar takes the colour of the subject you study most, once you have picked your subjects.</p></div></div>
    <label class="field">Name<input id="pkname" type="text" maxlength="40" placeholder="Your name" value="${name}"></label>
    <label class="field">PIN — optional, 4 to 8 digits<input id="pknewpin" type="password" inputmode="numeric" maxlength="8"
      placeholder="Leave blank for none" autocomplete="off" value="${pick.newPin}"></label>
    ${pickerMessage()}
    <p class="muted pknote">A PIN only stops someone else on this device opening your profile by mistake. Forget it and the files are still yours — they are in the app data folder.</p>
    <div class="pkfoot"><button type="button" class="btn primary" data-act="create">Create and open</button>
      ${list.length ? html`<button type="button" class="btn" data-act="back">Back</button>` : ""}</div>`;
}

function manageBody(list) {
  var rows = list.map(function (p) {
    var open = PROFILE && PROFILE.id === p.id;
    return html`<li class="pkmanage">${pkAv(p)}<span class="pkname"><b>${p.name}</b>${open ? " · open now" : ""}
        ${p.hasPin ? raw('<svg class="zi lock" viewBox="0 0 24 24" width="14" height="14"><title>Has a PIN</title><rect x="5" y="11" width="14" height="9" rx="2"/><path d="M8 11V8a4 4 0 0 1 8 0v3"/></svg>') : ""}
        <small>${subjName(p)}</small></span>
      <span class="pkacts">
        <button type="button" class="btn small" data-act="rename" data-id="${p.id}">Rename</button>
        <button type="button" class="btn small" data-act="pin" data-id="${p.id}">${p.hasPin ? "Change PIN" : "Set PIN"}</button>
        <button type="button" class="btn small" data-act="export" data-id="${p.id}">Export</button>
        ${list.length > 1 ? html`<button type="button" class="btn small" data-act="delete" data-id="${p.id}">Delete</button>` : ""}
      </span>
      ${pick.confirm === p.id ? html`<div class="pkconfirm"><p>Delete the profile “${p.name}”? Its files are moved aside, not destroyed, but the app will no longer show it.</p>
        <button type="button" class="btn" data-act="really-delete" data-id="${p.id}">Delete</button>
        <button type="button" class="btn" data-act="keep">Keep it</button></div>` : ""}
    </li>`;
  });
  return html`<ul class="pklist">${rows}</ul>${pickerMessage()}<div class="pkfoot"><button type="button" class="btn" data-act="back">Back</button></div>`;
}

function openingBody() {
  var p = profileList().filter(function (x) { return x.id === pick.opening; })[0];
  return html`<div class="pkopening" aria-live="polite">${pkAv(p, "big pop")}<b>${p ? p.name : ""}</b>
    ${p && subjName(p) ? html`<p class="muted">${subjName(p)}</p>` : ""}<div class="pkbar"><span></span></div></div>`;
}

function renderPicker() {
  var el = document.getElementById("picker");
  if (!pick.open) {
    el.hidden = true;
    el.innerHTML = "";
    return;
  }
  var list = profileList();
  var glowId = pick.opening || pick.sel || (PROFILE && PROFILE.id);
  var glow = glowId ? (profSubj(glowId) || {}).s : "";
  var body = pick.opening ? openingBody() : pick.adding ? addingBody(list) : pick.manage ? manageBody(list) : listBody(list);
  var subtitle = pickerSubtitle(list);
  el.hidden = false;
  el.innerHTML = String(html`<div class="${"pkdialog" + (pick.anim ? " rise" : "")}" role="dialog" aria-modal="true" aria-labelledby="pktitle">
    <div class="pkglow"${glow ? raw(html` data-subj="${glow}"`) : ""}></div>
    <div class="pkhead">${brandMark()}<div><h2 id="pktitle">${pickerTitle(list)}</h2>${subtitle ? html`<p class="muted">${subtitle}</p>` : ""}</div>
      ${pick.forced || pick.opening ? "" : html`<button type="button" class="btn small" data-act="close">Close</button>`}</div>
    ${body}</div>`);
  var first = pick.anim;
  pick.anim = false;
  pick.shk = false;
  // The dialog takes the focus when it opens, so its keys (Escape, Enter) reach it.
  if (first) focusPicker(pick.adding ? "#pkname" : pick.sel ? "#pkpin" : ".pkrow");
}

function findProfile(id) {
  return profileList().filter(function (p) { return p.id === id; })[0] || null;
}

async function afterChange(message) {
  await loadProfiles();
  renderTop();
  pick.msg = message;
  renderPicker();
}

async function createProfile() {
  try {
    if (hostFn("settleSave")) await settleSave();
    var id = await invoke("create_profile", { name: pick.newName, pin: pick.newPin ? pick.newPin : null });
    await startFresh(id);
    remember(id);
    reloadPage();
  } catch (e) {
    pick.msg = errText(e);
    pick.shk = true;
    renderPicker();
  }
}

// The largest profile file taken: well under what one call to the back end may carry.
var PROFILE_FILE_MAX = 48 * 1024 * 1024;
// The deepest nesting a bundle may have and still reach the back end inside a call.
var BUNDLE_DEPTH_MAX = 250;
var NOT_A_PROFILE = "That file is not a profile file. Choose the .kqprofile.json file that Export made.";
var TOO_BIG_PROFILE = "That file is too big to be a profile file. Choose the .kqprofile.json file that Export made.";
var DAMAGED_PROFILE = "That profile file is damaged, so it can't be imported.";

// The deepest nesting of arrays and objects in a parsed value, walked without recursion; stops once past `cap`.
function jsonDepth(value, cap) {
  var deepest = 0;
  var todo = [[value, 1]];
  while (todo.length) {
    var item = todo.pop();
    var v = item[0];
    if (!v || typeof v !== "object") continue;
    if (item[1] > deepest) deepest = item[1];
    if (deepest > cap) return deepest;
    var values = Array.isArray(v) ? v : Object.keys(v).map(function (k) { return v[k]; });
    for (var i = 0; i < values.length; i++) if (values[i] && typeof values[i] === "object") todo.push([values[i], item[1] + 1]);
  }
  return deepest;
}

// A picked file as a profile bundle, or an error whose sentence says why it cannot be one.
async function readBundle(file) {
  if (file.size > PROFILE_FILE_MAX) throw new Error(TOO_BIG_PROFILE);
  var bundle;
  try {
    bundle = JSON.parse(await file.text());
  } catch (e) {
    throw new Error(NOT_A_PROFILE);
  }
  if (jsonDepth(bundle, BUNDLE_DEPTH_MAX) > BUNDLE_DEPTH_MAX) throw new Error(DAMAGED_PROFILE);
  return bundle;
}

// An import's failure as the student reads it: the transport's own refusals in plain words.
function importError(error) {
  var text = errText(error);
  if (/\(HTTP 413\)/.test(text)) return TOO_BIG_PROFILE;
  if (/the bridge does not understand/.test(text)) return DAMAGED_PROFILE;
  return text;
}

async function importProfile(file) {
  try {
    var bundle = await readBundle(file);
    // A profile exported with a PIN keeps it: its PIN opens the file here too.
    var pin = null;
    if (bundle && typeof bundle === "object" && typeof bundle.pinHash === "string" && bundle.pinHash) {
      pin = prompt("PIN for " + (typeof bundle.name === "string" && bundle.name.trim() ? bundle.name.trim() : "this profile") + ":");
      if (pin === null) return;
    }
    if (hostFn("settleSave")) await settleSave();
    var id = await invoke("import_profile", { bundle: bundle, pin: pin });
    await invoke("switch_profile", { id: id, pin: pin });
    await startFresh(id);
    remember(id);
    reloadPage();
  } catch (e) {
    pick.msg = "Could not import: " + importError(e);
    renderPicker();
  }
}

async function pickerAction(act, id) {
  var p = id ? findProfile(id) : null;
  switch (act) {
    case "close": return closePicker();
    case "new":
      pick.adding = true, pick.msg = "";
      renderPicker();
      return focusPicker("#pkname");
    case "manage":
      pick.manage = true, pick.msg = "", pick.confirm = null;
      return renderPicker();
    case "back":
      pick.manage = false, pick.adding = false, pick.msg = "", pick.confirm = null;
      return renderPicker();
    case "open":
      // Nothing to send yet: the focus goes back to the field, so the digits typed next land there.
      if (!pick.pin) return focusPicker("#pkpin");
      return choose(p);
    case "create": return createProfile();
    case "import": return document.getElementById("pkfile").click();
    case "rename": {
      var name = prompt("New name for " + p.name + ":", p.name);
      if (name === null) return;
      try {
        await invoke("rename_profile", { id: p.id, name: name });
        return afterChange("Saved.");
      } catch (e) {
        pick.msg = errText(e);
        return renderPicker();
      }
    }
    case "pin": {
      var old = null;
      if (p.hasPin) {
        old = prompt("Current PIN for " + p.name + ":");
        if (old === null) return;
      }
      var next = prompt(p.hasPin ? "New PIN (blank to remove):" : "PIN for " + p.name + " (4 to 8 digits):");
      if (next === null) return;
      try {
        await invoke("set_pin", { id: p.id, old: old, new: next ? next : null });
        return afterChange("Saved.");
      } catch (e) {
        pick.msg = errText(e);
        return renderPicker();
      }
    }
    case "export": {
      // The file opens the profile anywhere, so a profile's PIN is asked before it is written.
      var epin = null;
      if (p.hasPin) {
        epin = prompt("PIN for " + p.name + ":");
        if (epin === null) return;
      }
      try {
        var path = await invoke("export_profile", { id: p.id, pin: epin });
        pick.msg = exportMessage(path);
        pick.exported = String(path);
      } catch (e) {
        pick.msg = errText(e);
      }
      return renderPicker();
    }
    case "reveal":
      try {
        await window.OrvaneHost.opener.revealItemInDir(pick.exported);
      } catch (e) {
        pick.msg = "Could not show the folder: " + errText(e);
        pick.exported = null;
        return renderPicker();
      }
      return;
    case "delete":
      pick.confirm = pick.confirm === id ? null : id;
      pick.msg = "";
      return renderPicker();
    case "keep":
      pick.confirm = null;
      return renderPicker();
    case "really-delete": {
      pick.confirm = null;
      var pin = null;
      if (p.hasPin) {
        pin = prompt("PIN for " + p.name + ":");
        if (pin === null) return renderPicker();
      }
      var isOpen = PROFILE && PROFILE.id === p.id;
      try {
        if (isOpen && hostFn("qvcFlush")) await qvcFlush();
      } catch (e) {
        // A failed last push does not stop the delete the student asked for.
      }
      try {
        if (hostFn("settleSave")) await settleSave();
        await invoke("delete_profile", { id: p.id, pin: pin });
      } catch (e) {
        pick.msg = errText(e);
        return renderPicker();
      }
      try {
        if (hostFn("qvcForgetProfile")) await qvcForgetProfile(p.id);
      } catch (e) {
        // The account's copy is forgotten on a best-effort basis.
      }
      dropProfileStorage(p.id);
      if (isOpen) {
        storageSet("session", "kq-chosen", null);
        return reloadPage();
      }
      return afterChange("Deleted.");
    }
  }
}

// Wires the picker overlay once; its content is redrawn, its listeners stay.
function bindPicker() {
  var el = document.getElementById("picker");
  el.addEventListener("click", function (event) {
    if (event.target === el) return closePicker();
    var row = event.target.closest("[data-choose]");
    if (row) {
      var p = findProfile(row.getAttribute("data-choose"));
      if (!p) return;
      if (p.hasPin && pick.sel === p.id) {
        pick.sel = null, pick.msg = "", pick.pin = "";
        return renderPicker();
      }
      pick.pin = "";
      return choose(p);
    }
    var button = event.target.closest("[data-act]");
    if (button) pickerAction(button.getAttribute("data-act"), button.getAttribute("data-id"));
  });
  el.addEventListener("input", function (event) {
    var t = event.target;
    if (t.id === "pkpin") pick.pin = t.value;
    if (t.id === "pknewpin") pick.newPin = t.value;
    if (t.id === "pkname") {
      pick.newName = t.value;
      var preview = document.querySelector("#pkpreview .av");
      var label = document.getElementById("pkprevname");
      if (preview) preview.outerHTML = String(previewAv(t.value));
      if (label) label.textContent = t.value.trim() ? t.value : "Your name";
    }
  });
  // Escape closes it wherever the focus is, also outside the dialog.
  document.addEventListener("keydown", function (event) {
    if (event.key === "Escape" && pick.open && !el.contains(event.target) && !pick.forced && !pick.opening) closePicker();
  });
  el.addEventListener("keydown", function (event) {
    if (event.key === "Escape" && !pick.forced && !pick.opening) return closePicker();
    if (event.key !== "Enter") return;
    if (event.target.id === "pkpin" && pick.pin) choose(findProfile(pick.sel));
    if (event.target.id === "pkname") createProfile();
  });
  el.addEventListener("change", function (event) {
    if (event.target.id === "pkfile" && event.target.files && event.target.files[0]) importProfile(event.target.files[0]);
  });
  el.addEventListener("mouseover", function (event) {
    var row = event.target.closest("[data-subj-hover]");
    var glow = el.querySelector(".pkglow");
    if (!row || !glow) return;
    var s = row.getAttribute("data-subj-hover");
    if (s) glow.setAttribute("data-subj", s);
    else glow.removeAttribute("data-subj");
  });
}

// The gate's decision from what start-up knows: "welcome", "pick" or "boot".
function gateDecision(profiles, chosen) {
  if (!profiles) return "boot";
  var list = profiles.profiles || [];
  if (!list.length) return "welcome";
  var open = list.filter(function (p) { return p.id === profiles.current; })[0] || list[0];
  if (chosen !== profiles.current && (list.length > 1 || open.hasPin)) return "pick";
  return "boot";
}

async function startGate() {
  await loadProfiles();
  var decision = gateDecision(PROFILES, storageGet("session", "kq-chosen"));
  if (decision === "welcome") return showPicker(true);
  if (decision === "pick") {
    renderTop();
    return showPicker(true);
  }
  return boot();
}

async function boot() {
  LS = "kestro-tracker-v2:" + (PROFILE ? PROFILE.id : "me");
  var local = false;
  try {
    var text = storageGet("local", LS);
    if (text !== null) {
      state = layOver(JSON.parse(text));
      local = true;
      // A large document is costly to write, so its saves wait for the page to be idle from the first one.
      if (text.length > SAVE_LARGE_CHARS) SAVE_LARGE = true;
    }
  } catch (e) {
    local = false;
  }
  // The reads that need nothing from one another go out together. With a local copy the
  // stored file changes nothing on screen, so the plan goes first and the file is asked for
  // once the view is drawn; without one the file seeds the progress, and the plan (which
  // needs its catch-up choice) waits for it.
  if (typeof STATE_WAS_BLANK !== "undefined") STATE_WAS_BLANK = false;
  var planned = local ? reloadPlan() : null;
  var loading = local ? null : tracker.load();
  var config = invoke("get_config");
  var prefs = invoke("get_settings");
  [loading, config, prefs].forEach(function (p) { if (p) p.catch(function () {}); });
  if (loading) {
    try {
      var stored = await loading;
      if (stored) state = layOver(stored);
      if (typeof STATE_WAS_BLANK !== "undefined") STATE_WAS_BLANK = !stored;
      setSaveStatus("Saved", "ok");
    } catch (e) {
      // An empty document carries on; a damaged file's sentence is said once.
      if (PROFILE) addNotice(errText(e));
    }
  }
  callIf("coachKeepTexts");
  if (!(await (planned || reloadPlan()))) {
    document.getElementById("view-today").innerHTML = '<div class="card empty"><p>Could not build the plan.</p></div>';
    document.body.setAttribute("data-booted", "failed");
    return;
  }
  try {
    CFG = await config;
  } catch (e) {
    // The plan editor reads it again when it opens.
  }
  try {
    settings = (await prefs) || {};
  } catch (e) {
    settings = {};
  }
  backToThisWeek();
  renderTop();
  render();
  document.body.setAttribute("data-booted", "1");
  if (local) {
    tracker.load().then(function () {
      // A save that has answered since knows better than this.
      var line = document.getElementById("sync");
      if (line && !line.hasAttribute("data-state")) setSaveStatus("Saved", "ok");
    }, function (e) {
      // The local copy carries on; a damaged file's sentence is said once.
      if (PROFILE) addNotice(errText(e));
    });
  }
  ["sendWidget", "apkCheck"].forEach(function (name) {
    var fn = hostFn(name);
    if (fn) Promise.resolve().then(function () { return fn(false); }).catch(function () {});
  });
  if (hostFn("loadDay")) Promise.resolve().then(function () { return loadDay(false); }).catch(function () {});
  if (hostFn("checkForUpdate")) Promise.resolve().then(checkForUpdate).catch(function () {});
  callIf("startUpdateWatch");
  autoBackup(false).catch(function () {});
  startBackupWatch();
  if (hostFn("qvcStart")) Promise.resolve().then(qvcStart).catch(function () {});
}
