// Mind maps: the map and idea records, building a map from a topic's lesson,
// the recall test ("Test me"), turning a map's branches into flashcards, and
// the library screen. The editor's canvas is 78-maps-editor.js; the picture
// of a map is 78-maps-picture.js.
// Globals: MM_COOL, MM_IDEAS_MAX, MM_TEXT_MAX, MM, mmMaps, mmNewId, mmFind, mmCur, mmNew, mmAdd, mmWalk, mmIdeas,
//   mmFolded, mmColorKey, mmColor, mmVisible, mmHidden, mmPlain, mmShort, mmFill, mmFromTopic, mmForTopic, mmMakeCards,
//   mmTestStart, mmTestReveal, mmTestJudge, mmTestEnd, mmScore, mmThumb, mmCold, mmMissed, mmAgo, mmCooling,
//   mmToast, mmCardsMessage, mmForm, mmSubjName, mmDuplicate, mmDeleteMap, mmCreate, renderMaps, mmLibrary, mmBindLibrary, mmPlural.
// Progress keys written: maps; cards (map to cards); days (a map made, tested or carded).

var MM_COOL = 10;
// A map holds at most this many ideas, each at most this long.
var MM_IDEAS_MAX = 500;
var MM_TEXT_MAX = 160;

// The editor's state for this page life; nothing here is saved.
var MM = {
  open: null, sel: null, edit: null, v: { x: 0, y: 0, s: 1 }, disp: {}, size: {}, undo: [], redo: [], recall: null,
  menu: null, newOpen: false, filter: "", form: { subj: "", topic: "", start: "lesson" }, drag: null, toast: null,
};

function mmMaps() {
  if (!Array.isArray(state.maps)) state.maps = [];
  return state.maps;
}

function mmNewId() {
  var out = "";
  var bytes = new Uint8Array(8);
  try {
    crypto.getRandomValues(bytes);
  } catch (e) {
    for (var j = 0; j < 8; j++) bytes[j] = Math.floor(Math.random() * 256);
  }
  for (var i = 0; i < 8; i++) out += (bytes[i] % 36).toString(36);
  return out;
}

function mmFind(id) {
  var list = mmMaps();
  for (var i = 0; i < list.length; i++) if (list[i] && list[i].id === id) return list[i];
  return null;
}

function mmCur() {
  return MM.open ? mmFind(MM.open) : null;
}

function mmPlural(n, one, many) {
  return many ? n + " " + (n === 1 ? one : many) : plural(n, one);
}

// A new map at the front of the list, with its central idea.
function mmNew(title, subj, topic) {
  var text = cutText(String(title || "").replace(/\s+/g, " ").trim(), 80);
  var root = mmNewId();
  var map = { id: mmNewId(), title: text || "Untitled map", subj: subj || "", topic: topic || "", at: Date.now(), root: root, auto: true, n: {} };
  map.n[root] = { t: cutText(text, MM_TEXT_MAX) || "Central idea", p: null, k: [], x: 0, y: 0 };
  mmMaps().unshift(map);
  return map;
}

// A new idea at its parent's position, last among its children; its id, or null when the map is full.
function mmAdd(map, parentId, text, extra) {
  var parent = map.n[parentId];
  if (!parent) return null;
  if (Object.keys(map.n).length - 1 >= MM_IDEAS_MAX) return null;
  var id = mmNewId();
  while (map.n[id]) id = mmNewId();
  var idea = { t: cutText(String(text || "").replace(/\s+/g, " ").trim(), MM_TEXT_MAX), p: parentId, k: [], x: parent.x || 0, y: parent.y || 0 };
  if (extra) Object.keys(extra).forEach(function (k) { idea[k] = extra[k]; });
  map.n[id] = idea;
  if (!Array.isArray(parent.k)) parent.k = [];
  parent.k.push(id);
  return id;
}

// Depth first from the central idea in child order: fn(id, idea, depth, path of texts). A stored
// map could hold a cycle or a dangling child; each idea is visited once and missing ones skipped.
// `skip(id, idea)` true leaves that idea's children out.
function mmWalk(map, fn, skip) {
  var seen = {};
  function go(id, depth, path) {
    var idea = map.n[id];
    if (!idea || seen[id]) return;
    seen[id] = true;
    var here = path.concat([idea.t]);
    fn(id, idea, depth, here);
    if (skip && skip(id, idea)) return;
    (Array.isArray(idea.k) ? idea.k : []).forEach(function (c) { go(c, depth + 1, here); });
  }
  if (map && map.n) go(map.root, 0, []);
}

// The ideas other than the central one, depth first.
function mmIdeas(map) {
  var out = [];
  mmWalk(map, function (id) { if (id !== map.root) out.push(id); });
  return out;
}

// Folded as drawn: a running test shows every branch open without touching the stored folds.
function mmFolded(map, id) {
  var idea = map.n[id];
  if (!idea || !idea.col || !Array.isArray(idea.k) || !idea.k.length) return false;
  return !(MM.recall && MM.recall.id === map.id);
}

function mmVisible(map) {
  var out = [];
  mmWalk(map, function (id) { out.push(id); }, function (id) { return mmFolded(map, id); });
  return out;
}

// How many ideas a folded idea hides.
function mmHidden(map, id) {
  var n = -1;
  var sub = { root: id, n: map.n };
  mmWalk(sub, function () { n++; });
  return Math.max(0, n);
}

// An idea's colour by name: "acc" for the centre, else "b0".."b7" from the nearest colour set on it
// or an idea above it, else from its main branch's place.
function mmColorKey(map, id) {
  if (!map || id === map.root) return "acc";
  var at = id;
  var guard = 0;
  while (at && map.n[at] && map.n[at].p !== map.root && guard++ < 1000) {
    if (typeof map.n[at].c === "number") return "b" + (((map.n[at].c % 8) + 8) % 8);
    at = map.n[at].p;
  }
  var main = map.n[at];
  if (!main) return "b0";
  if (typeof main.c === "number") return "b" + (((main.c % 8) + 8) % 8);
  var place = (map.n[map.root].k || []).indexOf(at);
  return "b" + (Math.max(0, place) % 8);
}

function mmColor(map, id) {
  return "var(--" + mmColorKey(map, id) + ")";
}

// Lesson Markdown as a map label's plain text.
function mmPlain(text) {
  return String(text === undefined || text === null ? "" : text)
    .replace(/\$([^$]*)\$/g, "$1")
    .replace(/\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/\*\*|__/g, "")
    .replace(/[*`\\]/g, "")
    .replace(/\s+/g, " ")
    .trim();
}

function mmShort(text, n) {
  var plain = mmPlain(text);
  if (plain.length <= n) return plain;
  var cut = cutText(plain, n);
  var space = cut.lastIndexOf(" ");
  if (space > 0.6 * n) cut = cut.slice(0, space);
  return cut.replace(/[\s,;:\u2013\u2014-]+$/, "") + "…";
}

// Lays a lesson's key terms, method, worked examples and the topic's statements onto a map.
function mmFill(map, text, topic) {
  var blocks = parseLesson(text);
  var root = map.root;
  var terms = [];
  blocks.forEach(function (b) { if (b.kind === "terms") terms = terms.concat(lessonTerms(b.lines)); });
  if (terms.length) {
    var head = mmAdd(map, root, "Key terms");
    terms.slice(0, 12).forEach(function (term) {
      var id = mmAdd(map, head, mmShort(term.t, 40), { col: true });
      mmAdd(map, id, mmShort(term.d, 70));
    });
  }
  var steps = [];
  blocks.forEach(function (b) {
    if (b.kind !== "method") return;
    b.lines.forEach(function (line) {
      var m = /^\s*\d+\.\s(.*)$/.exec(line);
      if (m) steps.push(m[1]);
    });
  });
  if (steps.length) {
    var how = mmAdd(map, root, "How to answer");
    steps.slice(0, 8).forEach(function (step) {
      var bold = /^\s*\*\*(.+?)\*\*\s*[:.\u2013\u2014-]?\s*(.*)$/.exec(step);
      if (bold) {
        var id = mmAdd(map, how, mmShort(bold[1], 40));
        if (mmPlain(bold[2])) {
          map.n[id].col = true;
          mmAdd(map, id, mmShort(bold[2], 80));
        }
      } else {
        mmAdd(map, how, mmShort(step, 60));
      }
    });
  }
  var worked = blocks.filter(function (b) { return b.kind === "example" && b.title.trim(); });
  if (worked.length) {
    var ex = mmAdd(map, root, "Worked examples", { col: true });
    worked.slice(0, 6).forEach(function (b) { mmAdd(map, ex, mmShort(b.title, 40)); });
  }
  var stmts = topic && Array.isArray(topic.statements) ? topic.statements : [];
  if (stmts.length) {
    var board = mmAdd(map, root, "What the spec asks", { col: true });
    stmts.slice(0, 8).forEach(function (s) { mmAdd(map, board, mmShort(s && s.label, 70)); });
  }
  return map;
}

async function mmFromTopic(topic, fill) {
  var map = mmNew(topic[1], topic.subj, topic.id);
  if (fill && topic.lesson) {
    var text = LESSON_CACHE[topic.id];
    if (typeof text !== "string") {
      try {
        text = await invoke("get_lesson", { topicId: topic.id });
        LESSON_CACHE[topic.id] = text;
      } catch (e) {
        text = null;
      }
    }
    if (typeof text === "string") mmFill(map, text, topic);
  }
  return map;
}

// The lesson page's "Mind map": the topic's first map, else one built from its lesson.
async function mmForTopic(topic) {
  if (typeof topic === "string") topic = findTopic(topic);
  if (!topic) return;
  var map = mmMaps().filter(function (m) { return m && m.topic === topic.id; })[0];
  if (!map) {
    map = await mmFromTopic(topic, true);
    markDay();
    persist();
  }
  showView("maps");
  callIf("mmOpen", map.id, false);
}

// Cards from a topic's map: every idea with children, its path as the front, its children as the back.
function mmMakeCards(map) {
  if (!map || !map.topic) return 0;
  if (!state.cards || typeof state.cards !== "object") state.cards = {};
  var list = Array.isArray(state.cards[map.topic]) ? state.cards[map.topic] : (state.cards[map.topic] = []);
  var fronts = {};
  list.forEach(function (c) { fronts[String(c && c.f || "").toLowerCase()] = true; });
  var added = 0;
  mmWalk(map, function (id, idea, depth, path) {
    var kids = (idea.k || []).filter(function (c) { return map.n[c]; });
    if (id === map.root || !kids.length) return;
    var front = cutText((path.length > 2 ? path.slice(-2) : path).join(" › "), 80);
    if (!front.trim() || fronts[front.toLowerCase()]) return;
    var back = cutText(kids.map(function (c) { return map.n[c].t; }).join("; "), 200);
    fronts[front.toLowerCase()] = true;
    list.push({ f: front, b: back });
    added++;
  });
  if (!callIf("fcDropEmpty", map.topic) && !list.length) delete state.cards[map.topic];
  markDay();
  persist();
  return added;
}

function mmCardsMessage(map, added) {
  if (!added) return "Every branch is already a card.";
  var topic = findTopic(map.topic);
  return (added === 1 ? "1 card added to " : added + " cards added to ") + (topic ? topic[1] : "this topic") + " — they're in Cards.";
}

// The recall test. Its own state keeps what it unfolded, so the stored folds never change.
function mmTestStart(map) {
  var order = mmIdeas(map);
  if (!order.length) return mmToast("Add some ideas first, then test yourself on them."), false;
  var hidden = {};
  order.forEach(function (id) { hidden[id] = true; });
  MM.recall = { id: map.id, order: order, hidden: hidden, wait: null, k: 0, m: 0, n: order.length };
  MM.sel = null;
  MM.edit = null;
  MM.menu = null;
  setTimeout(function () { callIf("mmFit", true); }, 40);
  return true;
}

// Reveals the next hidden idea (or the one tapped, or its topmost hidden ancestor); its id or null.
function mmTestReveal(map, id) {
  var r = MM.recall;
  if (!r || r.id !== map.id || r.wait) return null;
  var at = id && r.hidden[id] ? id : r.order.filter(function (x) { return r.hidden[x]; })[0];
  if (!at) return null;
  var top = at;
  var guard = 0;
  for (var p = map.n[at] && map.n[at].p; p && r.hidden[p] && guard++ < 1000; p = map.n[p] && map.n[p].p) top = p;
  delete r.hidden[top];
  r.wait = top;
  return top;
}

// Judges the waiting idea; true when that completed the test.
function mmTestJudge(map, knew) {
  var r = MM.recall;
  if (!r || r.id !== map.id || !r.wait || !map.n[r.wait]) return false;
  map.n[r.wait].r = knew ? "k" : "m";
  if (knew) r.k++;
  else r.m++;
  r.wait = null;
  if (Object.keys(r.hidden).some(function (x) { return map.n[x]; })) {
    persist();
    return false;
  }
  mmTestEnd(map, true);
  return true;
}

// Ends the test: recorded when complete, else its judgements stay and no result is kept.
function mmTestEnd(map, complete) {
  var r = MM.recall;
  if (!r) return;
  MM.recall = null;
  if (map && complete) {
    map.last = { at: Date.now(), k: r.k, n: r.k + r.m };
    map.at = Date.now();
    markDay();
    var n = r.k + r.m;
    mmToast(r.m ? r.k + " of " + n + " from memory. " + (r.m === 1 ? "The one you missed is ringed in red — go over it" : "The " + r.m + " you missed are ringed in red — go over them") + ", then test again tomorrow."
      : "All " + n + " from memory. Test again in a few days to make it stick.", 7000);
  }
  persist();
}

function mmScore(r) {
  var done = r.k + r.m;
  return { done: done, n: r.n, k: r.k, m: r.m, pk: r.n ? r.k / r.n : 0, pm: r.n ? r.m / r.n : 0 };
}

function mmMissed(map) {
  return mmIdeas(map).filter(function (id) { return map.n[id].r === "m"; });
}

// Whole days since the map's last test, or null before any.
function mmCold(map, now) {
  if (!map || !map.last || !isFinite(Number(map.last.at))) return null;
  var from = new Date(Number(map.last.at));
  var to = new Date(now === undefined ? Date.now() : now);
  return Math.round((new Date(to.getFullYear(), to.getMonth(), to.getDate()) - new Date(from.getFullYear(), from.getMonth(), from.getDate())) / 86400000);
}

function mmCooling(map, now) {
  var d = mmCold(map, now);
  return d !== null && d >= MM_COOL;
}

function mmAgo(at, now) {
  now = now === undefined ? Date.now() : now;
  var ms = now - Number(at);
  if (!isFinite(ms) || ms < 3600000) return "just now";
  if (ms < 86400000) return Math.floor(ms / 3600000) + " h ago";
  var days = Math.floor(ms / 86400000);
  if (days === 1) return "yesterday";
  if (days < 30) return days + " days ago";
  return new Date(Number(at)).toLocaleDateString("en-GB", { day: "numeric", month: "short" });
}

function mmToast(text, ms) {
  MM.toast = { text: text, until: Date.now() + (ms || 4000) };
  clearTimeout(mmToast.timer);
  mmToast.timer = setTimeout(function () {
    MM.toast = null;
    var el = document.querySelector(".mm-toast");
    if (el) el.remove();
  }, ms || 4000);
  var host = document.getElementById("view-maps");
  if (!host || typeof document.createElement !== "function") return;
  var old = host.querySelector(".mm-toast");
  if (old) old.remove();
  var pill = document.createElement("div");
  pill.className = "mm-toast";
  pill.setAttribute("role", "status");
  pill.textContent = text;
  host.appendChild(pill);
}

function mmSubjName(id) {
  return id && SUBJECTS[id] ? SUBJECTS[id].name : "";
}

// The miniature on a library card: the central idea, up to six main branches, a few dots each.
function mmThumb(map) {
  var root = map.n[map.root];
  var mains = (root && root.k || []).filter(function (id) { return map.n[id]; }).slice(0, 6);
  var right = mains.slice(0, Math.ceil(mains.length / 2));
  var left = mains.slice(right.length);
  var parts = [];
  function side(list, dir) {
    list.forEach(function (id, i) {
      var y = 40 + (i - (list.length - 1) / 2) * 22;
      var x = 80 + dir * 44;
      var colour = mmColor(map, id);
      parts.push(html`<path d="M80 40 C${80 + dir * 22} 40 ${80 + dir * 22} ${y} ${x} ${y}" stroke="${colour}" stroke-width="2" fill="none"/>`);
      parts.push(html`<rect x="${x - (dir > 0 ? 0 : 26)}" y="${y - 5}" width="26" height="10" rx="5" fill="${colour}"/>`);
      (map.n[id].k || []).filter(function (c) { return map.n[c]; }).slice(0, 4).forEach(function (c, j) {
        var missed = map.n[c].r === "m";
        parts.push(html`<circle cx="${x + dir * (34 + j * 9)}" cy="${y}" r="3" fill="${missed ? "var(--bad)" : colour}" opacity="${missed ? 1 : 0.55}"/>`);
      });
    });
  }
  side(right, 1);
  side(left, -1);
  return html`<svg class="mm-thumb" viewBox="0 0 160 80" aria-hidden="true">${parts}<rect x="62" y="33" width="36" height="14" rx="7" fill="var(--acc)"/></svg>`;
}

function mmDuplicate(map) {
  var copy = JSON.parse(JSON.stringify(map));
  copy.id = mmNewId();
  copy.title = cutText(map.title + " (copy)", 80);
  copy.at = Date.now();
  delete copy.last;
  mmMaps().unshift(copy);
  persist();
  return copy;
}

function mmDeleteMap(map) {
  if (!confirm("Delete “" + map.title + "”? This can't be undone.")) return false;
  var list = mmMaps();
  var at = list.indexOf(map);
  if (at >= 0) list.splice(at, 1);
  if (MM.open === map.id) MM.open = null;
  persist();
  return true;
}

// The new-map form's "Create map".
async function mmCreate() {
  var f = MM.form;
  var topic = f.subj && f.topic ? findTopic(f.topic) : null;
  if (f.subj && !topic) return;
  var map;
  if (topic) {
    map = await mmFromTopic(topic, topic.lesson && f.start !== "blank");
  } else {
    var box = document.getElementById("mm-central");
    map = mmNew(box ? box.value : "", "", "");
  }
  MM.newOpen = false;
  MM.form = { subj: "", topic: "", start: "lesson" };
  markDay();
  persist();
  var blank = !topic || !topic.lesson || f.start === "blank";
  callIf("mmOpen", map.id, blank);
}

function renderMaps() {
  var el = document.getElementById("view-maps");
  if (!el) return;
  if (MM.open && !mmCur()) MM.open = null;
  if (MM.open && hostFn("mmBuild")) {
    mmBuild(el);
  } else {
    el.removeAttribute("data-subj");
    el.innerHTML = String(mmLibrary());
    if (MM.filter || MM.form.subj) el.setAttribute("data-subj", MM.filter || MM.form.subj);
    mmBindLibrary(el);
  }
  if (MM.toast && MM.toast.until > Date.now()) {
    var keep = MM.toast;
    mmToast(keep.text, keep.until - Date.now());
  }
}

function mmLibrary() {
  var all = mmMaps().filter(function (m) { return m && m.n && m.n[m.root]; });
  var subjects = [];
  all.forEach(function (m) { if (m.subj && subjects.indexOf(m.subj) < 0) subjects.push(m.subj); });
  if (MM.filter && !all.some(function (m) { return m.subj === MM.filter; })) MM.filter = "";
  var shown = MM.filter ? all.filter(function (m) { return m.subj === MM.filter; }) : all;
  var ideaCount = 0;
  var bySubj = {};
  all.forEach(function (m) {
    var n = mmIdeas(m).length;
    ideaCount += n;
    bySubj[m.subj || ""] = (bySubj[m.subj || ""] || 0) + n;
  });
  var head = html`<header class="mm-head">
${all.length ? html`<p class="eyebrow">${mmPlural(all.length, "map")} · ${mmPlural(ideaCount, "idea")}</p>` : ""}
<h1>Mind maps</h1>
<p class="muted">Build a topic out of your own ideas, then hide it and see what you can bring back.</p>
<button type="button" class="btn${MM.newOpen ? "" : " primary"}" data-mm="new">${MM.newOpen ? "Close" : "New mind map"}</button>
</header>`;
  var form = MM.newOpen ? mmForm() : "";
  var tiles = "";
  if (all.length && !MM.newOpen) {
    var ranked = Object.keys(bySubj).filter(function (s) { return s && bySubj[s]; }).sort(function (a, b) { return bySubj[b] - bySubj[a]; });
    var top = ranked.slice(0, 3);
    var rest = ideaCount - top.reduce(function (s, k) { return s + bySubj[k]; }, 0);
    var bar = top.map(function (s) {
      return html`<i data-subj="${s}" style="flex:${bySubj[s]}"></i>`;
    }).concat(rest > 0 ? [html`<i class="rest" style="flex:${rest}"></i>`] : []);
    var caption = top.map(function (s) { return mmSubjName(s) + " " + bySubj[s]; }).concat(rest > 0 ? ["other " + rest] : []).join(" · ");
    var tested = all.filter(function (m) { return m.last && Number(m.last.n) > 0; });
    var sk = 0, sn = 0;
    tested.forEach(function (m) { sk += Number(m.last.k) || 0; sn += Number(m.last.n) || 0; });
    var missed = all.reduce(function (s, m) { return s + mmMissed(m).length; }, 0);
    var cooling = all.filter(function (m) { return mmCooling(m); }).sort(function (a, b) { return a.last.at - b.last.at; })[0];
    tiles = html`<div class="mm-tiles">
<div class="tile"><p class="eyebrow">Ideas built</p><b class="num">${ideaCount}</b>${ideaCount ? html`<div class="mm-bar">${bar}</div><p class="muted">${caption}</p>` : html`<p class="muted">Add ideas to a map</p>`}</div>
<div class="tile"><p class="eyebrow">Brought back</p><b class="num">${sn ? Math.round((100 * sk) / sn) + "%" : "–"}</b><p class="muted">${sn ? "at your last tests" : "Test a map to see what comes back"}</p></div>
<div class="tile"><p class="eyebrow">To go over</p><b class="num">${missed}</b><p class="muted">${missed ? "Ideas you missed at your last tests" : "Nothing missed at your last tests"}</p></div>
<div class="tile"><p class="eyebrow">Cooling</p>${cooling ? html`<b>${cooling.title}</b><p class="muted">${[mmSubjName(cooling.subj), mmCold(cooling) + " days since a test"].filter(Boolean).join(" · ")}</p><button type="button" class="btn small" data-mm="test" data-id="${cooling.id}">Test me</button>`
      : html`<b>Nothing cooling</b><p class="muted">${tested.length ? "Every map you've tested was tested in the last " + MM_COOL + " days." : "Test a map and it shows here when it needs another go."}</p>`}</div>
</div>`;
  }
  var chips = subjects.length >= 2 ? html`<div class="mm-chips" role="group" aria-label="Subject">
<button type="button" class="chip" data-mm="filter" data-id="" aria-pressed="${MM.filter ? "false" : "true"}">All · ${all.length}</button>
${subjects.map(function (s) {
    return html`<button type="button" class="chip" data-mm="filter" data-id="${s}" data-subj="${s}" aria-pressed="${MM.filter === s ? "true" : "false"}">${mmSubjName(s) || s}</button>`;
  })}<span class="muted">Showing ${shown.length} of ${all.length}</span></div>` : "";
  var grid;
  if (!shown.length) {
    grid = html`<div class="mm-empty"><h2>${MM.filter ? "No maps for that subject yet" : "No mind maps yet"}</h2>
<p class="muted">Pick a topic and the app lays out its key terms and exam method for you to grow — or start blank and build it from memory. Then press Test me: every idea hides, and you reveal them one at a time.</p></div>`;
  } else {
    grid = html`<div class="mm-grid">${shown.map(function (m) {
      var n = mmIdeas(m).length;
      var miss = mmMissed(m).length;
      var cool = mmCooling(m);
      var when = m.last ? "Tested " + mmAgo(m.last.at) + (cool ? " · cooling" : "") : "Edited " + mmAgo(m.at) + " · not tested yet";
      var ring = "";
      if (m.last && Number(m.last.n) > 0) {
        var frac = Math.max(0, Math.min(1, Number(m.last.k) / Number(m.last.n)));
        ring = html`<div class="mm-ring"><svg viewBox="0 0 36 36" aria-hidden="true"><circle cx="18" cy="18" r="15" class="bg"/><circle cx="18" cy="18" r="15" class="fg" stroke-dasharray="${(frac * 94.25).toFixed(2)} 94.25"/></svg><span>recall ${m.last.k}/${m.last.n}</span><span class="muted">${miss ? miss + " to go over" : "All " + m.last.n + " back"}</span></div>`;
      }
      return html`<article class="mm-card"${m.subj ? raw(' data-subj="' + esc(m.subj) + '"') : ""}>
${mmThumb(m)}
<p class="eyebrow">${mmSubjName(m.subj) || "Your own map"} · ${mmPlural(n, "idea")}</p>
<h3>${m.title}</h3>
<p class="muted">${when}</p>${ring}
<div class="mm-acts"><button type="button" class="btn small primary" data-mm="test" data-id="${m.id}">Test me</button><button type="button" class="btn small" data-mm="open" data-id="${m.id}">Open</button><button type="button" class="btn small ghost" data-mm="del" data-id="${m.id}" aria-label="Delete “${m.title}”">✕</button></div>
</article>`;
    })}</div><p class="muted mm-under">Press Test me: every idea hides, and you reveal them one at a time.</p>`;
  }
  return html`<div class="mm-lib">${head}${form}${tiles}${chips}${grid}</div>`;
}

function mmForm() {
  var f = MM.form;
  var subject = f.subj && SUBJECTS[f.subj] ? SUBJECTS[f.subj] : null;
  var topic = subject && f.topic ? findTopic(f.topic) : null;
  return html`<form class="mm-form" data-mm-form>
<label>Subject <select data-mm-subj><option value="">No subject — a blank map</option>${SUBJ_IDS.map(function (id) {
    return html`<option value="${id}"${f.subj === id ? raw(" selected") : ""}>${SUBJECTS[id].name}</option>`;
  })}</select></label>
${subject ? html`<label>Topic <select data-mm-topic><option value="">Pick a topic…</option>${subject.topics.map(function (t) {
    return html`<option value="${t.id}"${f.topic === t.id ? raw(" selected") : ""}>${t[0]} · ${t[1]}</option>`;
  })}</select></label>` : html`<label>Central idea <input id="mm-central" type="text" maxlength="80" placeholder="e.g. Causes of WW1"></label>`}
${topic && topic.lesson ? html`<div class="mm-start" role="radiogroup">
<label class="opt"><input type="radio" name="mm-start" value="lesson"${f.start !== "blank" ? raw(" checked") : ""}><b>Start from the lesson</b><span class="muted">Key terms, how to answer and worked examples as branches. Fold them open, rearrange, add your own.</span></label>
<label class="opt"><input type="radio" name="mm-start" value="blank"${f.start === "blank" ? raw(" checked") : ""}><b>Start blank</b><span class="muted">Just the topic in the middle. Building it from memory is the best revision there is.</span></label></div>` : ""}
<div class="mm-formfoot"><button type="submit" class="btn primary"${f.subj && !topic ? raw(" disabled") : ""}>Create map</button><span class="muted">Tab adds an idea, Enter adds the next one, double-click to edit.</span></div>
</form>`;
}

function mmBindLibrary(el) {
  if (el.getAttribute("data-mm-bound") === "lib") return;
  el.setAttribute("data-mm-bound", "lib");
  el.addEventListener("click", function (event) {
    if (MM.open) return;
    var b = event.target.closest("[data-mm]");
    if (!b) return;
    var act = b.getAttribute("data-mm");
    var map = mmFind(b.getAttribute("data-id"));
    if (act === "new") {
      MM.newOpen = !MM.newOpen;
      return renderMaps();
    }
    if (act === "filter") {
      MM.filter = b.getAttribute("data-id") || "";
      render();
      return;
    }
    if (!map) return;
    if (act === "open") return callIf("mmOpen", map.id, false);
    if (act === "test") {
      callIf("mmOpen", map.id, false);
      if (mmTestStart(map)) renderMaps();
      return;
    }
    if (act === "del" && mmDeleteMap(map)) renderMaps();
  });
  el.addEventListener("change", function (event) {
    if (MM.open) return;
    var t = event.target;
    if (t.matches("[data-mm-subj]")) {
      MM.form = { subj: t.value, topic: "", start: "lesson" };
      render();
    } else if (t.matches("[data-mm-topic]")) {
      MM.form.topic = t.value;
      renderMaps();
    } else if (t.name === "mm-start") {
      MM.form.start = t.value;
    }
  });
  el.addEventListener("submit", function (event) {
    if (MM.open || !event.target.matches("[data-mm-form]")) return;
    event.preventDefault();
    mmCreate();
  });
}
