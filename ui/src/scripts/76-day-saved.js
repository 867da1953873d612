// Saved items and the Important view: a star or tags on any row of Your day keep
// a copy of the item in the progress, so it stays after Outlook or Teams stop
// listing it; the Important view lists them by urgency with filters, the done
// tick shared with Your day, and Undo for whatever takes an item off the page.
// The mail behind a saved item is kept in this device's storage of the profile,
// never in the synced progress: the day is read on this computer and stays here.
// Globals: KIND_LABEL, TAG_SUGGEST, TAG_MAX, tagOpen, impFilter, impShowDone, impOpen, IMP_TOAST, IMP_MARKS,
//   SUBJ_PATTERNS, dayRecords, snapshotOf, savedOf, savedMail, keepItem, dropIfEmpty, refreshSaved, starItem,
//   cleanTag, tagItem, allTags, saveBtns, tagPicker, bindSaved, impDays, impDue, impSubj, impToast,
//   renderImportant, navBadge.
// Progress keys written: saved (the saved items), inbox (the done ticks, shared with Your day).

var KIND_LABEL = { teams: "Teams assignment", assignment: "Assignment", deadline: "Deadline", ask: "Asked of you", email: "Email" };
var TAG_SUGGEST = ["Homework", "Revise", "Reply", "Ask teacher", "Bring in"];
var TAG_MAX = 24;
var tagOpen = null;
var impFilter = "all";
var impShowDone = false;
var impOpen = { asg: true, mail: false };
var IMP_TOAST = null;
// One-render marks: a new star's burst, a new tag's pop, rows rising after a filter change.
var IMP_MARKS = { star: null, tag: null, rise: false };
var MAIL_KEPT = { key: null, map: null };

// The base subject each pattern stands for; Further Maths comes before Maths so it never becomes Maths.
var SUBJ_PATTERNS = [
  ["fpm", /further (pure )?math/i], ["maths", /\bmath(s|ematics)?\b/i],
  ["englit", /\b(english|eng\.?) ?lit(erature)?\b|\bliterature\b/i], ["englang", /\b(english|eng\.?) ?lang(uage)?\b/i],
  ["cs", /\bcomputer science\b|\bcomputing\b/i], ["econ", /\beconomics?\b/i], ["bus", /\bbusiness\b/i],
  ["bio", /\bbiology\b/i], ["chem", /\bchemistry\b/i], ["phys", /\bphysics\b/i], ["fre", /\bfrench\b/i],
  ["spa", /\bspanish\b/i], ["ger", /\bgerman\b/i], ["geog", /\bgeography\b/i], ["hist", /\bhistory\b/i],
  ["music", /\bmusic\b/i], ["rs", /\breligious (studies|education)\b/i], ["drama", /\bdrama\b/i],
  // Only the bare "PE" needs its capitals: "pe" is a common word ending, "Physical Education" any case.
  ["pe", { test: function (t) { return /physical education/i.test(t) || /\bPE\b/.test(t); } }],
  ["media", /\bmedia studies\b/i], ["dt", /design (and|&) technology|\bD&T\b/i], ["food", /\bfood (prep|preparation|technology)\b/i],
];

function savedMap() {
  if (!state.saved || typeof state.saved !== "object" || Array.isArray(state.saved)) state.saved = {};
  return state.saved;
}

function savedOf(id) {
  var map = state.saved && typeof state.saved === "object" ? state.saved : {};
  return dayOwn(map, id) && map[id] && typeof map[id] === "object" ? map[id] : null;
}

// The kept mails of this profile on this device: {item id: mail}.
function mailKeptMap() {
  var key = LS + ":mails";
  if (MAIL_KEPT.key !== key) {
    var map = {};
    try {
      var parsed = JSON.parse(storageGet("local", key) || "{}");
      if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) map = parsed;
    } catch (e) {
      map = {};
    }
    MAIL_KEPT = { key: key, map: map };
  }
  return MAIL_KEPT.map;
}

function putMail(id, mail) {
  var map = mailKeptMap();
  if (mail) map[id] = mail;
  else delete map[id];
  Object.keys(map).forEach(function (k) {
    if (!savedOf(k)) delete map[k];
  });
  storageSet("local", MAIL_KEPT.key, JSON.stringify(map));
}

function savedMail(id) {
  if (!savedOf(id)) return null;
  var map = mailKeptMap();
  return dayOwn(map, id) && map[id] && typeof map[id] === "object" ? map[id] : null;
}

function recText(value) {
  return typeof value === "string" ? value : "";
}

// Every item Your day knows now, one record per id, richest source first.
function dayRecords() {
  var out = [];
  var seen = {};
  var add = function (rec) {
    if (!rec.id || dayOwn(seen, rec.id)) return;
    seen[rec.id] = true;
    out.push(rec);
  };
  var asg = (DAY ? dayArr(DAY.assignments) : []).concat(TEAMS_ASG);
  asg.forEach(function (a) {
    if (!a || typeof a.id !== "string") return;
    add({ id: a.id, kind: a.teams ? "teams" : "assignment", title: recText(a.title), from: recText(a.course), due: typeof a.due === "string" ? a.due : null,
      snippet: recText(a.description), links: dayArr(a.links), received: recText(a.received), unread: !!a.unread });
  });
  if (!DAY) return out;
  dayArr(DAY.deadlines).forEach(function (x) {
    if (x && typeof x.id === "string") {
      add({ id: x.id, kind: "deadline", title: recText(x.title), from: recText(x.from), due: typeof x.date === "string" ? x.date : null,
        snippet: recText(x.snippet), links: [], received: "", unread: false });
    }
  });
  dayArr(DAY.actions).forEach(function (x) {
    if (x && typeof x.id === "string") {
      add({ id: x.id, kind: "ask", title: recText(x.title), from: recText(x.from), due: null, snippet: recText(x.snippet), links: [],
        received: recText(x.received), unread: !!x.unread });
    }
  });
  dayArr(DAY.inbox).forEach(function (x) {
    if (x && typeof x.id === "string") {
      add({ id: x.id, kind: "email", title: recText(x.subject) || "(no subject)", from: recText(x.from), due: null, snippet: recText(x.snippet),
        links: [], received: recText(x.received), unread: !!x.unread });
    }
  });
  return out;
}

function recordOf(id, records) {
  for (var i = 0; i < records.length; i++) if (records[i].id === id) return records[i];
  return null;
}

function snapshotOf(id, records) {
  var rec = recordOf(id, records || dayRecords());
  if (!rec) return null;
  var entry = mailEntry(id);
  var mail = entry && DAY && DAY.emails && dayOwn(DAY.emails, entry) && DAY.emails[entry] ? DAY.emails[entry] : null;
  return {
    kind: rec.kind, title: cutText(rec.title, 200), from: cutText(rec.from, 120), due: rec.due || null, received: recText(rec.received),
    snippet: cutText(rec.snippet, 400),
    links: dayArr(rec.links).filter(function (l) {
      return l && typeof l.url === "string" && /^https?:\/\//i.test(l.url) && l.url.length <= LINK_MAX;
    }).slice(0, 6).map(function (l) { return { label: cutText(l.label, 60) || "Link", url: l.url }; }),
    mail: mail ? { subject: recText(mail.subject), from: recText(mail.from), received: recText(mail.received), body: cutText(mail.body, 2500) } : null,
  };
}

// Splits a snapshot's mail off to this device's storage; the synced copy holds none.
function storeSnapshot(id, snap) {
  var mail = snap.mail;
  snap.mail = null;
  if (mail) putMail(id, mail);
  return snap;
}

function keepItem(id) {
  var have = savedOf(id);
  if (have) return have;
  var snap = snapshotOf(id);
  if (!snap) return null;
  var item = { at: new Date().toISOString(), star: false, tags: [], item: null };
  savedMap()[id] = item;
  item.item = storeSnapshot(id, snap);
  return item;
}

// A copy of a saved item and its kept mail, for Undo.
function savedCopy(id) {
  var s = savedOf(id);
  return s ? { id: id, saved: JSON.parse(JSON.stringify(s)), mail: savedMail(id) } : null;
}

function restoreCopy(copy) {
  savedMap()[copy.id] = copy.saved;
  if (copy.mail) putMail(copy.id, copy.mail);
}

function dropIfEmpty(id) {
  var s = savedOf(id);
  if (!s || s.star || dayArr(s.tags).length) return false;
  delete state.saved[id];
  putMail(id, null);
  return true;
}

function refreshSaved() {
  var map = state.saved && typeof state.saved === "object" ? state.saved : null;
  if (!map) return;
  var records = dayRecords();
  var changed = false;
  Object.keys(map).forEach(function (id) {
    var s = savedOf(id);
    if (!s) return;
    // A copy kept before mails stayed on the device moves there now.
    if (s.item && s.item.mail && typeof s.item.mail === "object") {
      if (!savedMail(id)) putMail(id, s.item.mail);
      s.item.mail = null;
      changed = true;
    }
    if (!recordOf(id, records)) return;
    var fresh = storeSnapshot(id, snapshotOf(id, records));
    if (JSON.stringify(fresh) !== JSON.stringify(s.item)) {
      s.item = fresh;
      changed = true;
    }
  });
  if (changed) persist();
}

function itemTitle(id) {
  var s = savedOf(id);
  if (s && s.item && s.item.title) return s.item.title;
  var rec = recordOf(id, dayRecords());
  return rec ? rec.title : "";
}

function unmarkToast(copy) {
  impToast("Unmarked — “" + ((copy.saved.item && copy.saved.item.title) || "(untitled)") + "” comes off this page.", function () {
    restoreCopy(copy);
  });
}

function starItem(id) {
  var s = savedOf(id);
  if (s && s.star) {
    var copy = savedCopy(id);
    s.star = false;
    if (dropIfEmpty(id)) unmarkToast(copy);
  } else {
    s = keepItem(id);
    if (!s) return;
    s.star = true;
    IMP_MARKS.star = id;
  }
  persist();
  render();
}

function cleanTag(tag) {
  var text = String(tag === undefined || tag === null ? "" : tag).replace(/[|<>"]/g, "").replace(/\s+/g, " ").trim();
  return cutText(text, TAG_MAX);
}

function allTags() {
  var out = [];
  var map = state.saved && typeof state.saved === "object" ? state.saved : {};
  Object.keys(map).forEach(function (id) {
    dayArr(map[id] && map[id].tags).forEach(function (t) {
      if (typeof t === "string" && out.indexOf(t) < 0) out.push(t);
    });
  });
  return out;
}

function tagItem(id, tag, on) {
  var t = cleanTag(tag);
  if (!t) return;
  var known = allTags().concat(TAG_SUGGEST).filter(function (k) { return k.toLowerCase() === t.toLowerCase(); })[0];
  if (known) t = known;
  if (on) {
    var s = keepItem(id);
    if (!s) return;
    if (!Array.isArray(s.tags)) s.tags = [];
    if (s.tags.indexOf(t) < 0) {
      s.tags.push(t);
      IMP_MARKS.tag = { id: id, tag: t };
    }
  } else {
    var had = savedOf(id);
    if (!had) return;
    var copy = savedCopy(id);
    had.tags = dayArr(had.tags).filter(function (x) { return x !== t; });
    if (dropIfEmpty(id)) unmarkToast(copy);
  }
  persist();
  render();
}

function saveBtns(id) {
  if (!id) return "";
  var s = savedOf(id);
  var star = !!(s && s.star);
  var open = tagOpen === id;
  var burst = IMP_MARKS.star === id;
  return html`<span class="svctl"><button type="button" class="svstar${star ? " on" : ""}${burst ? " burst" : ""}" data-act="svstar" data-id="${id}" aria-pressed="${star ? "true" : "false"}" title="${star ? "Unmark as important" : "Mark as important"}">${star ? "★" : "☆"}</button>${dayArr(s && s.tags).map(function (t) {
    var pop = IMP_MARKS.tag && IMP_MARKS.tag.id === id && IMP_MARKS.tag.tag === t;
    return html`<span class="svchip${pop ? " pop" : ""}">${t}<button type="button" class="svx" data-act="svuntag" data-id="${id}" data-tag="${t}" aria-label="${"Remove the " + t + " tag"}">×</button></span>`;
  })}<button type="button" class="dlink svadd" data-act="svtagopen" data-id="${id}" aria-expanded="${open ? "true" : "false"}">${open ? "Close tags" : "+ tag"}</button></span>`;
}

function tagPicker(id, closeBtn) {
  if (!id || tagOpen !== id) return "";
  var s = savedOf(id);
  var mine = dayArr(s && s.tags);
  var used = allTags();
  var choices = used.concat(TAG_SUGGEST.filter(function (t) { return used.indexOf(t) < 0; }));
  return html`<div class="svpick" data-pick="${id}">${choices.map(function (t) {
    var on = mine.indexOf(t) >= 0;
    return html`<button type="button" class="svopt${on ? " on" : ""}" data-act="svtag" data-id="${id}" data-tag="${t}" aria-pressed="${on ? "true" : "false"}">${t}</button>`;
  })}<input type="text" class="svfield" data-id="${id}" data-tagfield="1" maxlength="${TAG_MAX}" placeholder="New tag, then Enter" aria-label="New tag, then Enter">${closeBtn ? html`<button type="button" class="dlink" data-act="svtagopen" data-id="${id}">Close tags</button>` : ""}</div>`;
}

function focusTagField(id) {
  var root = document.getElementById("view-" + view);
  if (!root || !root.querySelectorAll) return;
  var field = Array.prototype.filter.call(root.querySelectorAll("input[data-tagfield]"), function (el) {
    return el.getAttribute("data-id") === id;
  })[0];
  if (field) field.focus();
}

function bindSaved(root) {
  if (!root) return;
  bind(root);
  if (root.getAttribute("data-svbound") === "1") return;
  root.setAttribute("data-svbound", "1");
  root.addEventListener("keydown", function (event) {
    var el = event.target;
    if (!el || !el.getAttribute || !el.getAttribute("data-tagfield")) return;
    var id = el.getAttribute("data-id");
    if (event.key === "Enter") {
      event.preventDefault();
      var value = el.value;
      el.value = "";
      tagItem(id, value, true);
      focusTagField(id);
    } else if (event.key === "Escape") {
      event.preventDefault();
      tagOpen = null;
      render();
    }
  });
}

ACTIONS.svstar = function (el) {
  starItem(el.getAttribute("data-id"));
};
ACTIONS.svuntag = function (el) {
  tagItem(el.getAttribute("data-id"), el.getAttribute("data-tag"), false);
};
ACTIONS.svtag = function (el) {
  var id = el.getAttribute("data-id");
  var tag = el.getAttribute("data-tag");
  var s = savedOf(id);
  tagItem(id, tag, !(s && dayArr(s.tags).indexOf(tag) >= 0));
  focusTagField(id);
};
ACTIONS.svtagopen = function (el) {
  var id = el.getAttribute("data-id");
  tagOpen = tagOpen === id ? null : id;
  render();
  if (tagOpen) focusTagField(id);
};

function impDays(due) {
  if (!due) return null;
  var d = localDate(String(due).slice(0, 10));
  return d ? daysBetween(new Date(), d) : null;
}

function impDue(due) {
  var n = impDays(due);
  if (n === null) return { tier: "later", text: "No date" };
  if (n < 0) return { tier: "over", text: whenLabel(due).text };
  if (n === 0) return { tier: "soon", text: "Due today" };
  if (n === 1) return { tier: "soon", text: "Due tomorrow" };
  if (n <= 7) return { tier: "week", text: "Due " + whenLabel(due).text };
  return { tier: "later", text: "Due " + whenLabel(due).text };
}

function impSubj(rec) {
  var texts = [recText(rec && rec.from), recText(rec && rec.title)];
  for (var i = 0; i < texts.length; i++) {
    if (!texts[i]) continue;
    for (var j = 0; j < SUBJ_PATTERNS.length; j++) {
      if (!SUBJ_PATTERNS[j][1].test(texts[i])) continue;
      var base = SUBJ_PATTERNS[j][0];
      var hit = SUBJ_IDS.filter(function (id) { return qvBase(id) === base; })[0];
      if (hit) return hit;
      break;
    }
  }
  return null;
}

function subjChip(rec) {
  var id = impSubj(rec);
  return id && SUBJECTS[id] ? html`<span class="impsubj"${subjAttr(id)}>${SUBJECTS[id].name}</span>` : "";
}

function toastEl() {
  var el = document.getElementById("imptoast");
  if (el) return el;
  el = document.createElement("div");
  el.id = "imptoast";
  el.className = "imptoast";
  el.setAttribute("role", "status");
  el.hidden = true;
  document.body.appendChild(el);
  el.addEventListener("click", function (event) {
    var b = event.target.closest && event.target.closest("button");
    if (!b || !IMP_TOAST) return;
    var t = IMP_TOAST;
    clearTimeout(t.timer);
    IMP_TOAST = null;
    el.hidden = true;
    if (b.getAttribute("data-toast") === "undo" && t.undo) {
      t.undo();
      persist();
      render();
    }
  });
  return el;
}

function impToast(text, undo) {
  var el = toastEl();
  if (IMP_TOAST) clearTimeout(IMP_TOAST.timer);
  IMP_TOAST = { text: text, undo: undo, timer: null };
  el.innerHTML = String(html`<span>${text}</span>${undo ? html`<button type="button" class="btn small" data-toast="undo">Undo</button>` : ""}<button type="button" class="svx" data-toast="close" aria-label="Dismiss">×</button>`);
  el.hidden = false;
  var mine = IMP_TOAST;
  mine.timer = setTimeout(function () {
    if (IMP_TOAST !== mine) return;
    IMP_TOAST = null;
    el.hidden = true;
  }, 6500);
}

function isAsg(item) {
  return !!item && (item.kind === "teams" || item.kind === "assignment");
}

function savedIds() {
  var map = state.saved && typeof state.saved === "object" ? state.saved : {};
  return Object.keys(map).filter(function (id) { return savedOf(id); });
}

function matchesFilter(id, filter) {
  var s = savedOf(id);
  if (filter === "all") return true;
  if (filter === "star") return !!s.star;
  if (filter === "kind:asg") return isAsg(s.item);
  if (filter === "kind:mail") return !isAsg(s.item);
  return dayArr(s.tags).indexOf(filter) >= 0;
}

function impOrder(a, b) {
  var x = savedOf(a);
  var y = savedOf(b);
  var dx = (x.item && x.item.due) || "9999";
  var dy = (y.item && y.item.due) || "9999";
  if (dx !== dy) return dx < dy ? -1 : 1;
  if (!!x.star !== !!y.star) return x.star ? -1 : 1;
  var ax = String(x.at || "");
  var ay = String(y.at || "");
  return ax === ay ? 0 : ax > ay ? -1 : 1;
}

function navBadge() {
  var ids = savedIds().filter(function (id) { return !ticked(id); });
  var n = ids.length;
  var over = ids.filter(function (id) { var d = impDays(savedOf(id).item && savedOf(id).item.due); return d !== null && d < 0; }).length;
  ["impn", "moren"].forEach(function (name) {
    var el = document.getElementById(name);
    if (!el) return;
    el.textContent = n > 99 ? "99+" : String(n);
    el.hidden = n === 0;
    if (over) el.setAttribute("data-tone", "bad");
    else el.removeAttribute("data-tone");
    el.setAttribute("title", over ? n + " to do, " + over + " overdue" : n + " to do");
  });
}

function impRow(id) {
  var s = savedOf(id);
  var it = s.item || {};
  var due = impDue(it.due);
  var asg = isAsg(it);
  var title = it.title || "(untitled)";
  var label = dayOwn(KIND_LABEL, it.kind) ? KIND_LABEL[it.kind] : "Item";
  var meta = [label, it.from].filter(Boolean).join(" · ");
  var hasMail = !!mailFor(id);
  var open = OPEN_MAILS.has(id);
  var mine = tagOpen === id;
  return html`<li class="improw t-${due.tier}${s.star ? " starred" : ""}${IMP_MARKS.rise ? " rise" : ""}" data-row="${id}"><div class="impmain"><input type="checkbox" class="dtick" data-act="imptick" data-id="${id}" aria-label="${"Tick done: " + title}"><div class="impbody"><div class="impmeta"><span class="impdue">${due.tier === "over" ? html`<i class="pulse" aria-hidden="true"></i>` : ""}${due.text}</span>${subjChip(it)}<span class="impkind"><span class="impicon" aria-hidden="true">${asg ? "T" : label.charAt(0)}</span>${meta}</span></div><div class="imptitle">${title}</div>${it.snippet ? html`<p class="dsnip" title="${it.snippet}">${it.snippet}</p>` : ""}<div class="impctl">${dayArr(s.tags).map(function (t) {
    return html`<button type="button" class="svchip" data-act="svuntag" data-id="${id}" data-tag="${t}" aria-label="${"Remove the " + t + " tag"}">${t} ×</button>`;
  })}<button type="button" class="dlink" data-act="svtagopen" data-id="${id}">${mine ? "Close tags" : "+ tag"}</button>${hasMail ? html`<button type="button" class="dlink" data-act="daymail" data-id="${id}">${open ? "Hide email" : "Email"}</button>` : ""}${linkBtns(it.links)}</div></div><button type="button" class="svstar${s.star ? " on" : ""}${IMP_MARKS.star === id ? " burst" : ""}" data-act="svstar" data-id="${id}" aria-pressed="${s.star ? "true" : "false"}" title="${s.star ? "Unmark as important" : "Mark as important"}">${s.star ? "★" : "☆"}</button></div>${tagPicker(id, true)}${mailView(id)}</li>`;
}

function impDoneRow(id) {
  var it = savedOf(id).item || {};
  var title = it.title || "(untitled)";
  return html`<li class="improw done"><div class="impmain"><input type="checkbox" class="dtick" data-act="imptick" data-id="${id}" checked aria-label="${"Untick: " + title}"><div class="impbody"><div class="imptitle">${title}</div><div class="impmeta">${subjChip(it)}<span class="impkind">${dayOwn(KIND_LABEL, it.kind) ? KIND_LABEL[it.kind] : "Item"}</span></div></div></div></li>`;
}

function impSummary(open) {
  var tiers = { over: 0, soon: 0, week: 0, later: 0 };
  open.forEach(function (id) { tiers[impDue(savedOf(id).item && savedOf(id).item.due).tier]++; });
  var starred = open.filter(function (id) { return savedOf(id).star; }).length;
  var names = [["over", "Overdue"], ["soon", "Today or tomorrow"], ["week", "This week"], ["later", "Later or no date"]];
  return html`<div class="card impsum"><h3>Open now</h3><div class="impnums"><span><b class="num">${starred}</b> starred</span><span><b class="num">${open.length}</b> open</span>${tiers.over ? html`<span class="gpill" data-tone="bad">${tiers.over} overdue</span>` : html`<span class="gpill" data-tone="good">Nothing overdue</span>`}</div><div class="impbar" aria-hidden="true">${names.filter(function (n) { return tiers[n[0]]; }).map(function (n) {
    return html`<i class="t-${n[0]}" style="flex-grow:${tiers[n[0]]}"></i>`;
  })}</div><ul class="implegend">${names.map(function (n) { return html`<li class="t-${n[0]}"><i aria-hidden="true"></i>${n[1]} <b class="num">${tiers[n[0]]}</b></li>`; })}</ul></div>`;
}

function impChips(open) {
  var count = function (f) { return open.filter(function (id) { return matchesFilter(id, f); }).length; };
  var chips = [["all", "All"], ["star", "Important"]];
  if (open.some(function (id) { return isAsg(savedOf(id).item); })) chips.push(["kind:asg", "Assignments"]);
  if (open.some(function (id) { return !isAsg(savedOf(id).item); })) chips.push(["kind:mail", "Emails"]);
  allTags().forEach(function (t) { chips.push([t, t]); });
  return html`<div class="impchips" role="group" aria-label="Filter">${chips.map(function (c) {
    var on = impFilter === c[0];
    return html`<button type="button" class="impchip${on ? " on" : ""}" data-act="impfilter" data-filter="${c[0]}" aria-pressed="${on ? "true" : "false"}">${c[1]} <span class="num">${count(c[0])}</span></button>`;
  })}</div>`;
}

function impStatus() {
  if (!OUTLOOK) return { tone: "off", text: "Email and deadlines come from Outlook in the Windows desktop app." };
  if (settings && settings.outlook === false) return { tone: "off", text: "Reading Outlook is off — turn it on in Settings → Outlook." };
  if (DAY_BUSY) return { tone: "busy", text: "Reading Outlook…" };
  if (DAY_ERR) return { tone: "warn", text: firstSentence(DAY_ERR).first };
  if (DAY) {
    var at = new Date(DAY.fetchedAt);
    return { tone: "good", text: "Outlook · read at " + (isNaN(at.getTime()) ? "" : DAY_FMT_TIME.format(at)) };
  }
  return null;
}

function pickRow(rec) {
  var id = rec.id;
  var asg = isAsg(rec);
  var meta = [asg ? KIND_LABEL[rec.kind] : "", rec.from].filter(Boolean).join(" · ") + (rec.unread ? " · Unread" : "") + (rec.due ? " · " + impDue(rec.due).text : "");
  var open = OPEN_MAILS.has(id);
  return html`<li class="imppick" data-row="${id}"><div class="impmain"><button type="button" class="svstar" data-act="svstar" data-id="${id}" aria-pressed="false" title="Mark as important">☆</button><div class="impbody"><div class="imptitle">${rec.title || "(untitled)"}</div><div class="impmeta muted">${meta}</div><div class="impctl">${subjChip(rec)}${mailFor(id) ? html`<button type="button" class="dlink" data-act="daymail" data-id="${id}">${open ? "Hide email" : "Email"}</button>` : ""}<button type="button" class="dlink" data-act="svtagopen" data-id="${id}">${tagOpen === id ? "Close tags" : "+ tag"}</button>${linkBtns(rec.links)}</div></div></div>${tagPicker(id, true)}${mailView(id)}</li>`;
}

function impLists() {
  var records = dayRecords();
  var byId = {};
  records.forEach(function (r) { byId[r.id] = r; });
  var asgAll = records.filter(isAsg);
  var asg = asgAll.filter(function (r) { return !savedOf(r.id); });
  var mail = (DAY ? dayArr(DAY.inbox) : []).filter(function (m) {
    return m && typeof m.id === "string" && !savedOf(m.id) && dayOwn(byId, m.id) && !isAsg(byId[m.id]);
  }).map(function (m) {
    var r = byId[m.id];
    return { id: r.id, kind: r.kind, title: r.title, from: r.from, due: r.due, links: r.links, unread: !!m.unread };
  });
  // Today's day card, and its Teams button, shows only with Outlook on or Teams assignments to list.
  var teamsOnToday = !(settings && settings.outlook === false) || (typeof TEAMS_ASG !== "undefined" && TEAMS_ASG.length > 0);
  var asgEmpty = asgAll.length ? "Every assignment is already starred or tagged."
    : teamsOnToday ? "No assignments found — Teams ones arrive through the Teams button on Today."
      : "No assignments found — Teams ones arrive through the Teams extension in Chrome: add it in Settings, under Microsoft Teams assignments.";
  var mailEmpty = DAY ? "Nothing else in the last fortnight."
    : OUTLOOK ? "Open classic Outlook and press Refresh to list your email here." : "Email comes from classic Outlook, which only the Windows desktop app can read.";
  var st = impStatus();
  var showRefresh = OUTLOOK && !(settings && settings.outlook === false);
  var list = function (key, title, rows, empty, sub) {
    var open = !!impOpen[key];
    return html`<div class="implist"><button type="button" class="impfold" data-act="impfold" data-list="${key}" aria-expanded="${open ? "true" : "false"}">${open ? "▾" : "▸"} ${title} <span class="num">${rows.length}</span></button>${sub && open ? html`<p class="muted">${sub}</p>` : ""}${open ? (rows.length ? html`<ul>${rows.map(pickRow)}</ul>` : html`<p class="muted">${empty}</p>`) : ""}</div>`;
  };
  return html`<div class="card impmore"><h3>Star or tag something</h3><p class="impstatus">${st ? html`<i class="dot" data-tone="${st.tone}" aria-hidden="true"></i>${st.tone === "busy" ? html`<span class="dspin" aria-hidden="true">↻</span> ` : ""}${st.text}` : ""}${showRefresh ? html` <button type="button" class="btn small" data-act="dayrefresh"${DAY_BUSY ? raw(" disabled") : ""}>Refresh</button>` : ""}</p>${list("asg", "Assignments", asg, asgEmpty, "")}${list("mail", "Recent email", mail, mailEmpty, "from the last fortnight, newsletters left out")}</div>`;
}

function renderImportant() {
  var root = document.getElementById("view-important");
  if (!root) return;
  bindSaved(root);
  var ids = savedIds();
  if (impFilter !== "all" && impFilter !== "star" && impFilter !== "kind:asg" && impFilter !== "kind:mail" && allTags().indexOf(impFilter) < 0) impFilter = "all";
  var open = ids.filter(function (id) { return !ticked(id); });
  var shown = open.filter(function (id) { return matchesFilter(id, impFilter); }).sort(impOrder);
  var done = ids.filter(function (id) { return ticked(id) && matchesFilter(id, impFilter); }).sort(impOrder);
  var intro = html`<header class="imphead"><p class="eyebrow">Starred and tagged</p><h1 class="viewtitle">Important</h1><p class="muted">Star <b>☆</b> anything that matters, or give it a tag with <b>+ tag</b> — on <b>Your day</b> in Today, or in the lists at the bottom of this page. It stays here, email and all, until you tick it done, even after it drops out of Outlook's last fortnight. Stars and tags are kept in the app; Outlook and Teams are not changed.</p></header>`;
  var body;
  if (!ids.length) body = html`<p class="card muted impempty">Nothing starred or tagged yet. Star an email or an assignment and it lands here.</p>`;
  else if (!shown.length) body = html`<p class="card muted impempty">${open.length ? "Nothing with that tag left to do" : "All done"}</p>`;
  else body = html`<ul class="improws">${shown.map(impRow)}</ul>`;
  var foot = done.length ? html`<div class="impfoot"><button type="button" class="dlink" data-act="impshowdone">${impShowDone ? "Hide done" : "Show " + done.length + " done"}</button><button type="button" class="dlink" data-act="impclear">Clear done</button></div>${impShowDone ? html`<ul class="improws done">${done.map(impDoneRow)}</ul>` : ""}` : "";
  root.innerHTML = String(html`<div class="imp">${intro}${ids.length ? impSummary(open) : ""}${ids.length ? impChips(open) : ""}${body}${foot}${impLists()}</div>`);
  IMP_MARKS = { star: null, tag: null, rise: false };
}

function tickNow(id) {
  if (!state.inbox || typeof state.inbox !== "object") state.inbox = {};
  state.inbox[id] = true;
  persist();
  render();
  impToast("Ticked off: " + (itemTitle(id) || "(untitled)"), function () { delete state.inbox[id]; });
}

ACTIONS.imptick = function (el) {
  var id = el.getAttribute("data-id");
  if (!el.checked) {
    if (state.inbox) delete state.inbox[id];
    persist();
    render();
    return;
  }
  var reduced = typeof QV_RM !== "undefined" && QV_RM && QV_RM.matches;
  if (reduced) return tickNow(id);
  var row = el.closest(".improw");
  el.disabled = true;
  if (row) row.classList.add("folding");
  setTimeout(function () { tickNow(id); }, 900);
};
ACTIONS.impfilter = function (el) {
  var f = el.getAttribute("data-filter");
  if (f !== impFilter) IMP_MARKS.rise = true;
  impFilter = f;
  render();
};
ACTIONS.impshowdone = function () {
  impShowDone = !impShowDone;
  render();
};
ACTIONS.impclear = function () {
  var ids = savedIds().filter(function (id) { return ticked(id) && matchesFilter(id, impFilter); });
  var copies = ids.map(savedCopy);
  ids.forEach(function (id) {
    delete state.saved[id];
    putMail(id, null);
  });
  impShowDone = false;
  persist();
  render();
  impToast("Forgot " + ids.length + " done " + (ids.length === 1 ? "item" : "items") + ". Nothing changes in Outlook or Teams.", function () {
    copies.forEach(restoreCopy);
  });
};
ACTIONS.impfold = function (el) {
  var key = el.getAttribute("data-list");
  impOpen[key] = !impOpen[key];
  render();
};
