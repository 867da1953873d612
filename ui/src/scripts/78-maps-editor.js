// The mind-map editor: the canvas with its camera, the two-sided auto layout
// and free placement, gliding, editing ideas in place, undo and redo, dragging,
// the keyboard, the toolbar and its "More" menu, and the recall test's screen.
// Globals: MM_GX, MM_GY, MM_UNDO_MAX, mmSz, mmSnap, mmRestore, mmDo, mmUndo, mmLayout, mmSplit, mmBlocks, mmPlaceFree, mmBox,
//   mmFitView, mmFit, mmAnimate, mmPaint, mmZoom, mmReveal, mmSelect, mmStartEdit, mmEndEdit, mmAddChild, mmAddSibling,
//   mmDelete, mmRemove, mmMove, mmNav, mmOpen, mmBuild, mmBindEditor, mmKey, mmAct, mmRedraw, mmMeasure, mmSideOf,
//   mmUnfoldTo, mmFrame, mmPlace, mmCurve, mmFull, mmTestShow, mmToolbarRefresh, mmEditorHtml, mmToolbar, mmMoreMenu, mmCanvasSize, mmSetView, mmDropTarget, mmTouch, mmIdeaHtml.
// Progress keys written: maps (through mmDo, mmUndo and the title field).

var MM_GX = 54;
var MM_GY = 12;
var MM_UNDO_MAX = 80;

// An idea's measured size, or the size it counts as before it is drawn.
function mmSz(id, map) {
  var s = MM.size[id];
  if (s) return s;
  var idea = map && map.n[id];
  if (map && !map.auto && idea && idea.k && idea.k.length) return { w: 140, h: 40 };
  return { w: 120, h: 34 };
}

function mmSnap(map) {
  return JSON.stringify({ root: map.root, n: map.n, auto: map.auto });
}

function mmRestore(map, snap) {
  var s = JSON.parse(snap);
  map.root = s.root;
  map.n = s.n;
  map.auto = s.auto !== false;
}

// Every edit: one undo step, the change, the map's time, a fresh layout, a save.
function mmDo(change, ms) {
  var map = mmCur();
  if (!map) return;
  MM.undo.push(mmSnap(map));
  if (MM.undo.length > MM_UNDO_MAX) MM.undo.shift();
  MM.redo = [];
  change(map);
  map.at = Date.now();
  persist();
  mmRedraw(ms || 320);
}

function mmUndo(redo) {
  var map = mmCur();
  var from = redo ? MM.redo : MM.undo;
  if (!map || !from.length || MM.recall) return;
  var snap = from.pop();
  (redo ? MM.undo : MM.redo).push(mmSnap(map));
  mmRestore(map, snap);
  if (MM.sel && !map.n[MM.sel]) MM.sel = map.root;
  map.at = Date.now();
  persist();
  mmRedraw(300);
}

// Block heights of every idea below `id` as laid out (folded and leaf ideas are their own height).
function mmBlocks(map) {
  var blocks = {};
  var seen = {};
  function block(id) {
    if (seen[id]) return blocks[id] || 0;
    seen[id] = true;
    var idea = map.n[id];
    var h = mmSz(id, map).h;
    var kids = (idea.k || []).filter(function (c) { return map.n[c] && !seen[c]; });
    if (id === map.root || !kids.length || mmFolded(map, id)) {
      kids.forEach(block);
      blocks[id] = h;
      return h;
    }
    var sum = 0;
    kids.forEach(function (c, i) { sum += block(c) + (i ? MM_GY : 0); });
    blocks[id] = Math.max(h, sum);
    return blocks[id];
  }
  block(map.root);
  return blocks;
}

// How many main branches go on the right: balanced by weight, the first best split winning.
function mmSplit(weights) {
  var n = weights.length;
  if (n <= 3) return Math.ceil(n / 2);
  var total = weights.reduce(function (s, w) { return s + w; }, 0);
  var best = -1, bestGap = Infinity, run = 0;
  for (var i = 0; i <= n; i++) {
    if (i > 0) run += weights[i - 1];
    if (i === 0 && n >= 2) continue;
    var gap = Math.abs(run - (total - run));
    if (gap < bestGap) best = i, bestGap = gap;
  }
  return best;
}

function mmLayout(map) {
  var root = map.n[map.root];
  if (!root) return;
  var blocks = mmBlocks(map);
  var placed = {};
  root.x = 0;
  root.y = 0;
  placed[map.root] = true;
  function hide(id, x, y) {
    var idea = map.n[id];
    (idea.k || []).forEach(function (c) {
      if (!map.n[c] || placed[c]) return;
      placed[c] = true;
      map.n[c].x = x;
      map.n[c].y = y;
      hide(c, x, y);
    });
  }
  function place(id, e, t, d) {
    if (placed[id]) return;
    placed[id] = true;
    var idea = map.n[id];
    var sz = mmSz(id, map);
    var b = blocks[id] || sz.h;
    idea.x = e + (d * sz.w) / 2;
    idea.y = t + b / 2;
    var kids = (idea.k || []).filter(function (c) { return map.n[c] && !placed[c]; });
    if (!kids.length || mmFolded(map, id)) return hide(id, idea.x, idea.y);
    var stack = 0;
    kids.forEach(function (c, i) { stack += (blocks[c] || mmSz(c, map).h) + (i ? MM_GY : 0); });
    var top = t + (b - stack) / 2;
    kids.forEach(function (c) {
      place(c, e + d * (sz.w + MM_GX), top, d);
      top += (blocks[c] || mmSz(c, map).h) + MM_GY;
    });
  }
  var mains = (root.k || []).filter(function (c) { return map.n[c]; });
  var split = mmSplit(mains.map(function (c) { return (blocks[c] || 0) + 24; }));
  var right = mains.slice(0, split);
  var left = mains.slice(split).reverse();
  var inner = mmSz(map.root, map).w / 2 + MM_GX * 1.25;
  [[right, 1], [left, -1]].forEach(function (pair) {
    var list = pair[0];
    var stack = 0;
    list.forEach(function (c, i) { stack += (blocks[c] || 0) + (i ? 24 : 0); });
    var top = -stack / 2;
    list.forEach(function (c) {
      place(c, pair[1] * inner, top, pair[1]);
      top += (blocks[c] || 0) + 24;
    });
  });
}

// The side of the map an idea is on: +1 right, -1 left.
function mmSideOf(map, id) {
  var guard = 0;
  var at = id;
  while (map.n[at] && map.n[at].p && map.n[at].p !== map.root && guard++ < 1000) at = map.n[at].p;
  var idea = map.n[at];
  return !idea || idea.x >= map.n[map.root].x ? 1 : -1;
}

// Where a new idea goes in free layout.
function mmPlaceFree(map, id) {
  var idea = map.n[id];
  var parent = map.n[idea.p];
  if (!parent) return;
  var d;
  if (idea.p === map.root) d = parent.k.length % 2 === 1 ? 1 : -1;
  else d = mmSideOf(map, idea.p);
  var ps = mmSz(idea.p, map);
  var bottom = null;
  parent.k.forEach(function (c) {
    if (c === id || !map.n[c]) return;
    var sib = map.n[c];
    if ((sib.x >= parent.x ? 1 : -1) !== d) return;
    var b = sib.y + mmSz(c, map).h / 2;
    if (bottom === null || b > bottom) bottom = b;
  });
  idea.x = parent.x + d * (ps.w / 2 + MM_GX + 60);
  idea.y = bottom === null ? parent.y : bottom + MM_GY + 18;
}

// The bounding box of the visible ideas at their target positions.
function mmBox(map, ids) {
  var box = null;
  (ids || mmVisible(map)).forEach(function (id) {
    var idea = map.n[id];
    var s = mmSz(id, map);
    var x0 = idea.x - s.w / 2, x1 = idea.x + s.w / 2, y0 = idea.y - s.h / 2, y1 = idea.y + s.h / 2;
    if (!box) box = { x0: x0, x1: x1, y0: y0, y1: y1 };
    else box = { x0: Math.min(box.x0, x0), x1: Math.max(box.x1, x1), y0: Math.min(box.y0, y0), y1: Math.max(box.y1, y1) };
  });
  return box || { x0: -60, x1: 60, y0: -17, y1: 17 };
}

// The camera that shows a box in a canvas of cw × ch; narrow canvases never go below 55 %.
function mmFitView(box, cw, ch, centre) {
  var w = Math.max(1, cw - 120), h = Math.max(1, ch - 60 - 30);
  var bw = Math.max(1, box.x1 - box.x0), bh = Math.max(1, box.y1 - box.y0);
  var s = Math.max(0.25, Math.min(1.15, Math.min(w / bw, h / bh)));
  if (cw < 700 && s < 0.55) {
    s = 0.55;
    var c = centre || { x: 0, y: 0 };
    return { x: cw / 2 - c.x * s, y: ch / 2 - c.y * s, s: s };
  }
  return { x: 60 + (w - bw * s) / 2 - box.x0 * s, y: 60 + (h - bh * s) / 2 - box.y0 * s, s: s };
}

function mmCanvasSize() {
  var c = document.querySelector(".mm-canvas");
  return c ? { w: c.clientWidth || 800, h: c.clientHeight || 500 } : { w: 800, h: 500 };
}

function mmFit(animate) {
  var map = mmCur();
  if (!map) return;
  var size = mmCanvasSize();
  var root = map.n[map.root];
  mmSetView(mmFitView(mmBox(map), size.w, size.h, root), animate ? 380 : 0);
}

function mmSetView(v, ms) {
  MM.vTo = { x: v.x, y: v.y, s: Math.max(0.2, Math.min(2.5, v.s)) };
  if (!ms) {
    MM.v = MM.vTo;
    MM.vTo = null;
    mmPaint();
  } else {
    mmAnimate(ms);
  }
}

// Glides displayed positions (and the camera) to their targets.
function mmAnimate(ms) {
  var map = mmCur();
  if (!map) return;
  if (typeof QV_RM !== "undefined" && QV_RM.matches) ms = 1;
  var from = {};
  var vis = mmVisible(map);
  vis.forEach(function (id) {
    var idea = map.n[id];
    var d = MM.disp[id] || (idea.p && MM.disp[idea.p]) || { x: idea.x, y: idea.y };
    from[id] = { x: d.x, y: d.y };
  });
  var v0 = { x: MM.v.x, y: MM.v.y, s: MM.v.s };
  var v1 = MM.vTo;
  // The glide's clock starts on its first frame: a frame's time can be earlier than the moment it
  // was asked for, and a share below 0 would throw every idea away from its place, a little more each glide.
  var start = null;
  var token = (MM.anim = {});
  function frame(now) {
    if (MM.anim !== token) return;
    if (!isFinite(now)) now = Date.now();
    if (start === null) start = now;
    var p = Math.max(0, Math.min(1, (now - start) / Math.max(1, ms)));
    var e = 1 - Math.pow(1 - p, 3);
    vis.forEach(function (id) {
      var idea = map.n[id];
      if (!idea) return;
      MM.disp[id] = { x: from[id].x + (idea.x - from[id].x) * e, y: from[id].y + (idea.y - from[id].y) * e };
    });
    if (v1) MM.v = { x: v0.x + (v1.x - v0.x) * e, y: v0.y + (v1.y - v0.y) * e, s: v0.s + (v1.s - v0.s) * e };
    mmPaint();
    if (p < 1) mmFrame(frame);
    else if (v1 && MM.vTo === v1) MM.vTo = null;
  }
  mmFrame(frame);
}

function mmFrame(fn) {
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(fn);
  else setTimeout(function () { fn(Date.now()); }, 16);
}

// Puts every drawn idea and link where it is displayed, and the camera on the world.
function mmPaint() {
  var map = mmCur();
  var canvas = document.querySelector(".mm-canvas");
  if (!map || !canvas) return;
  var world = canvas.querySelector(".mm-world");
  var v = MM.v;
  world.style.transform = "translate(" + v.x + "px," + v.y + "px) scale(" + v.s + ")";
  var g = 22 * v.s;
  canvas.style.backgroundSize = g + "px " + g + "px";
  canvas.style.backgroundPosition = (v.x % g) + "px " + (v.y % g) + "px";
  var els = MM.els || {};
  var links = MM.links || {};
  Object.keys(els).forEach(function (id) {
    var idea = map.n[id];
    var d = MM.disp[id] || (idea && { x: idea.x, y: idea.y });
    if (!d) return;
    var s = mmSz(id, map);
    // Only what moved is written: an unchanged style or path costs the page nothing.
    var tf = mmPlace(d, s);
    if (els[id].mmTf !== tf) {
      els[id].style.transform = tf;
      els[id].mmTf = tf;
    }
    var link = links[id];
    if (link && idea && MM.disp[idea.p]) {
      var path = mmCurve(MM.disp[idea.p], d);
      if (link.mmD !== path) {
        link.setAttribute("d", path);
        link.mmD = path;
      }
    }
  });
  var pct = MM.pct && MM.pct.isConnected ? MM.pct : (MM.pct = document.querySelector("[data-mma=fit]"));
  var label = Math.round(v.s * 100) + "%";
  if (pct && pct.textContent !== label) pct.textContent = label;
  var judge = canvas.querySelector(".mm-judge");
  if (judge && MM.recall && MM.recall.wait && MM.disp[MM.recall.wait]) {
    var w = MM.disp[MM.recall.wait];
    judge.style.transform = "translate(" + w.x + "px," + (w.y + mmSz(MM.recall.wait, map).h / 2 + 8) + "px) translateX(-50%)";
  }
}

function mmPlace(d, s) {
  return "translate(" + (d.x - s.w / 2) + "px," + (d.y - s.h / 2) + "px)";
}

function mmCurve(p, d) {
  var mx = (p.x + d.x) / 2;
  return "M" + p.x + " " + p.y + "C" + mx + " " + p.y + " " + mx + " " + d.y + " " + d.x + " " + d.y;
}

function mmZoom(factor, cx, cy) {
  var size = mmCanvasSize();
  if (cx === undefined) cx = size.w / 2, cy = size.h / 2;
  var v = MM.v;
  var s = Math.max(0.2, Math.min(2.5, v.s * factor));
  var k = s / v.s;
  MM.v = { x: cx - (cx - v.x) * k, y: cy - (cy - v.y) * k, s: s };
  MM.vTo = null;
  mmPaint();
}

// Glides the camera to centre an idea that comes within 90 pixels of an edge (120 at the bottom).
function mmReveal(id) {
  var map = mmCur();
  if (!map || !map.n[id]) return;
  var size = mmCanvasSize();
  var idea = map.n[id];
  // Judged against where the camera is going: a glide under way is not the view the student will see.
  var v = MM.vTo || MM.v;
  var x = idea.x * v.s + v.x, y = idea.y * v.s + v.y;
  if (x < 90 || x > size.w - 90 || y < 90 || y > size.h - 120) {
    mmSetView({ x: size.w / 2 - idea.x * v.s, y: size.h / 2 - idea.y * v.s, s: v.s }, 320);
  }
}

function mmSelect(id) {
  MM.sel = id;
  document.querySelectorAll(".mm-idea.sel").forEach(function (el) { el.classList.remove("sel"); });
  var el = MM.els && id && MM.els[id];
  if (el) el.classList.add("sel");
  mmToolbarRefresh();
  if (id) mmReveal(id);
}

// Refreshes the toolbar's "under …" and disabled states without redrawing the canvas.
function mmToolbarRefresh() {
  var bar = document.querySelector(".mm-tools");
  var map = mmCur();
  if (!bar || !map || MM.recall) return;
  var under = bar.querySelector(".mm-under");
  var parent = map.n[MM.sel] || map.n[map.root];
  if (under) under.textContent = "under “" + mmShort(parent.t, 28) + "”";
}

// Makes an idea's text editable (plain text only); `first` replaces the text with a typed character.
function mmStartEdit(id, first, fresh) {
  var map = mmCur();
  if (!map || !map.n[id] || MM.recall) return;
  var el = MM.els && MM.els[id];
  if (!el) return;
  var span = el.querySelector(".t");
  MM.edit = { id: id, old: map.n[id].t, fresh: !!fresh };
  MM.sel = id;
  el.classList.add("sel", "editing");
  try {
    span.contentEditable = "plaintext-only";
  } catch (e) {
    span.contentEditable = "true";
  }
  if (span.contentEditable !== "plaintext-only") span.contentEditable = "true";
  if (first !== undefined && first !== null) span.textContent = first;
  // The canvas clips its world: a focus that scrolled it would shift every idea out of place.
  span.focus({ preventScroll: true });
  var range = document.createRange();
  range.selectNodeContents(span);
  if (first !== undefined && first !== null) range.collapse(false);
  var sel = window.getSelection();
  sel.removeAllRanges();
  sel.addRange(range);
}

// Keeps (or with cancel, drops) the typing. A new idea left empty goes, with its undo step.
function mmEndEdit(cancel) {
  var e = MM.edit;
  var map = mmCur();
  if (!e || !map) return false;
  MM.edit = null;
  var el = MM.els && MM.els[e.id];
  var span = el && el.querySelector(".t");
  var typed = span ? String(span.textContent || "") : e.old;
  var text = typed.replace(/\s+/g, " ").trim();
  var cut = text.length > MM_TEXT_MAX;
  text = cutText(text, MM_TEXT_MAX);
  var idea = map.n[e.id];
  if (!idea) return false;
  if (e.fresh && (cancel || !text)) {
    if (MM.undo.length) mmRestore(map, MM.undo.pop());
    else mmRemove(map, e.id);
    MM.sel = map.n[idea.p] ? idea.p : map.root;
    mmRedraw(260);
    return true;
  }
  if (cancel || (!text && e.id !== map.root) || text === e.old) {
    idea.t = e.old;
    mmRedraw(0);
    return true;
  }
  if (!text) text = "Central idea";
  var apply = function (m) {
    if (e.id === m.root && (m.title === "Untitled map" || m.title === e.old)) m.title = cutText(text, 80);
    m.n[e.id].t = text;
  };
  if (e.fresh) {
    // The new idea's step is already on the stack: its text belongs to it.
    apply(map);
    map.at = Date.now();
    persist();
    mmRedraw(320);
  } else {
    idea.t = e.old;
    mmDo(apply);
  }
  if (cut) mmToast("An idea holds at most " + MM_TEXT_MAX + " characters, so the end was cut.");
  return true;
}

function mmFull() {
  mmToast("A map holds at most " + MM_IDEAS_MAX + " ideas. Start another map for the rest.");
}

// A new empty child of the selected idea (the central one when none), open for typing.
function mmAddChild() {
  var map = mmCur();
  if (!map || MM.recall) return;
  var parent = map.n[MM.sel] ? MM.sel : map.root;
  var id = null;
  mmDo(function (m) {
    id = mmAdd(m, parent, "");
    if (!id) return;
    delete m.n[parent].col;
    if (!m.auto) mmPlaceFree(m, id);
    MM.sel = id;
  });
  if (!id) {
    MM.undo.pop();
    return mmFull();
  }
  mmStartEdit(id, null, true);
  mmReveal(id);
}

// A new empty idea right after the selected one (a main branch when nothing or the centre is selected).
function mmAddSibling() {
  var map = mmCur();
  if (!map || MM.recall) return;
  var at = map.n[MM.sel] && MM.sel !== map.root ? MM.sel : null;
  var parent = at ? map.n[at].p : map.root;
  var id = null;
  mmDo(function (m) {
    id = mmAdd(m, parent, "");
    if (!id) return;
    var kids = m.n[parent].k;
    kids.pop();
    kids.splice(at ? kids.indexOf(at) + 1 : kids.length, 0, id);
    if (!m.auto) {
      if (at) {
        m.n[id].x = m.n[at].x;
        m.n[id].y = m.n[at].y + mmSz(at, m).h + MM_GY + 8;
      } else {
        mmPlaceFree(m, id);
      }
    }
    MM.sel = id;
  });
  if (!id) {
    MM.undo.pop();
    return mmFull();
  }
  mmStartEdit(id, null, true);
  mmReveal(id);
}

// Takes an idea and everything under it out of the map (no undo step of its own).
function mmRemove(map, id) {
  var idea = map.n[id];
  if (!idea || id === map.root) return;
  var parent = map.n[idea.p];
  if (parent) parent.k = parent.k.filter(function (c) { return c !== id; });
  var gone = [];
  mmWalk({ root: id, n: map.n }, function (x) { gone.push(x); });
  gone.forEach(function (x) {
    delete map.n[x];
    delete MM.disp[x];
    delete MM.size[x];
  });
}

function mmDelete() {
  var map = mmCur();
  if (!map || MM.recall || !map.n[MM.sel] || MM.sel === map.root) return;
  var id = MM.sel;
  var parentId = map.n[id].p;
  var at = map.n[parentId] ? map.n[parentId].k.indexOf(id) : -1;
  mmDo(function (m) { mmRemove(m, id); });
  var kids = map.n[parentId] ? map.n[parentId].k : [];
  MM.sel = kids[at] || kids[kids.length - 1] || parentId;
  mmSelect(MM.sel);
}

// Moves an idea under a new parent (last), or to a place among its siblings.
function mmMove(map, id, parentId, index) {
  var idea = map.n[id];
  var old = map.n[idea.p];
  if (old) old.k = old.k.filter(function (c) { return c !== id; });
  var parent = map.n[parentId];
  if (!Array.isArray(parent.k)) parent.k = [];
  if (index === undefined || index < 0 || index > parent.k.length) parent.k.push(id);
  else parent.k.splice(index, 0, id);
  idea.p = parentId;
}

// Unfolds whatever hides an idea.
function mmUnfoldTo(map, id) {
  var guard = 0;
  for (var p = map.n[id] && map.n[id].p; p && map.n[p] && guard++ < 1000; p = map.n[p].p) delete map.n[p].col;
}

// Arrow keys walk the map as it looks.
function mmNav(key) {
  var map = mmCur();
  if (!map) return;
  if (!map.n[MM.sel]) return mmSelect(map.root);
  var id = MM.sel;
  var idea = map.n[id];
  var kids = (idea.k || []).filter(function (c) { return map.n[c]; });
  function nearest(list) {
    var best = null, gap = Infinity;
    list.forEach(function (c) {
      var g = Math.abs(map.n[c].y - idea.y);
      if (g < gap) best = c, gap = g;
    });
    return best;
  }
  if (key === "ArrowLeft" || key === "ArrowRight") {
    var d = key === "ArrowRight" ? 1 : -1;
    if (id === map.root) {
      var side = kids.filter(function (c) { return (map.n[c].x >= idea.x ? 1 : -1) === d; });
      var pick = nearest(side);
      if (pick) mmSelect(pick);
      return;
    }
    if (mmSideOf(map, id) === d) {
      if (mmFolded(map, id)) return mmDo(function (m) { delete m.n[id].col; });
      var child = nearest(kids);
      if (child) mmSelect(child);
    } else if (map.n[idea.p]) {
      mmSelect(idea.p);
    }
    return;
  }
  if (id === map.root) return;
  var sibs = (map.n[idea.p].k || []).filter(function (c) { return map.n[c] && c !== id; });
  if (idea.p === map.root) sibs = sibs.filter(function (c) { return mmSideOf(map, c) === mmSideOf(map, id); });
  var down = key === "ArrowDown";
  var best = null, gap = Infinity;
  sibs.forEach(function (c) {
    var dy = map.n[c].y - idea.y;
    if (down ? dy > 0 : dy < 0) {
      if (Math.abs(dy) < gap) best = c, gap = Math.abs(dy);
    }
  });
  if (best) mmSelect(best);
}

// Opens a map in the editor with its central idea selected, so the first key acts on it; with
// `editCentre`, a map of only its centre starts with the centre being typed.
function mmOpen(id, editCentre) {
  var map = mmFind(id);
  if (!map) return;
  if (MM.recall) mmTestEnd(mmFind(MM.recall.id), false);
  MM.open = id;
  MM.undo = [];
  MM.redo = [];
  MM.recall = null;
  MM.menu = null;
  MM.disp = {};
  MM.size = {};
  MM.edit = null;
  MM.sel = map.root;
  MM.fitNext = true;
  if (view !== "maps") showView("maps");
  else render();
  window.scrollTo(0, 0);
  var root = map.n[map.root];
  if (editCentre && root && !(root.k || []).length) mmStartEdit(map.root, null, false);
}

// Reveals the next hidden idea (or the one given) and keeps it, with its judgement under it, in view.
function mmTestShow(map, id) {
  var at = mmTestReveal(map, id);
  if (!at) return null;
  mmRedraw(260);
  mmReveal(at);
  return at;
}

function mmRedraw(ms) {
  MM.glide = ms === undefined ? 300 : ms;
  renderMaps();
}

function mmTouch() {
  return typeof matchMedia === "function" && matchMedia("(pointer: coarse)").matches;
}

function mmIdeaHtml(map, id, depth) {
  var idea = map.n[id];
  var r = MM.recall && MM.recall.id === map.id ? MM.recall : null;
  var hidden = r && r.hidden[id];
  var kids = (idea.k || []).filter(function (c) { return map.n[c]; });
  var cls = "mm-idea d" + Math.min(depth, 3) + (id === MM.sel ? " sel" : "") + (hidden ? " hid" : "") + (r && r.wait === id ? " wait" : "")
    + (idea.r === "m" && !hidden ? " missed" : "");
  var fold = id !== map.root && kids.length && !r
    ? html`<button type="button" class="mm-fold" data-fold="${id}" aria-label="${mmFolded(map, id) ? "Open this branch" : "Fold this branch"}">${mmFolded(map, id) ? mmHidden(map, id) : "−"}</button>` : "";
  var d = MM.disp[id];
  var tf = d && MM.size[id] ? mmPlace(d, MM.size[id]) : "";
  return html`<div class="${cls}" data-idea="${id}" data-side="${mmSideOf(map, id) > 0 ? "r" : "l"}" data-col="${mmColorKey(map, id)}"${tf ? raw(' style="transform:' + tf + '" data-tf="' + tf + '"') : ""}><span class="t">${hidden ? "" : idea.t}</span>${fold}</div>`;
}

function mmToolbar(map) {
  var r = MM.recall && MM.recall.id === map.id ? MM.recall : null;
  if (r) {
    var sc = mmScore(r);
    var wait = r.wait && map.n[r.wait];
    return html`<div class="mm-tools testing">
<div class="mm-score"><b class="num">${sc.done}/${sc.n}</b><span class="good">${sc.k} knew</span><span class="bad">${sc.m} not yet</span><div class="mm-sbar"><i class="k" style="flex:${sc.k}"></i><i class="m" style="flex:${sc.m}"></i><i style="flex:${sc.n - sc.done}"></i></div></div>
<button type="button" class="btn small" data-mma="next"${wait ? raw(" disabled") : ""}>Reveal next</button>
<p class="mm-ask">${wait ? "Did you know “" + mmShort(wait.t, 60) + "”? Answer under the idea." : (mmTouch() ? "Tap" : "Click") + " a hidden idea to reveal it, then say whether you knew it."}</p>
<button type="button" class="btn small mm-switch" data-mma="test" aria-pressed="true">Test me</button>
</div>`;
  }
  var parent = map.n[MM.sel] || map.n[map.root];
  var pulse = mmMissed(map).length || mmCooling(map);
  return html`<div class="mm-tools">
<button type="button" class="btn small primary" data-mma="add">Add idea</button>
<span class="mm-under w1440 muted">under “${mmShort(parent.t, 28)}”</span>
<button type="button" class="btn small w640" data-mma="sib" aria-label="Next idea" title="Next idea">Next idea</button>
<button type="button" class="btn small" data-mma="colour" data-menu aria-expanded="${MM.menu === "colour" ? "true" : "false"}">Colour</button>
<button type="button" class="btn small w640" data-mma="del" aria-label="Delete the selected idea" title="Delete">Delete</button>
<button type="button" class="btn small" data-mma="undo" aria-label="Undo" title="Undo"${MM.undo.length ? "" : raw(" disabled")}>↶</button>
<button type="button" class="btn small" data-mma="redo" aria-label="Redo" title="Redo"${MM.redo.length ? "" : raw(" disabled")}>↷</button>
<button type="button" class="btn small w1200 mm-switch" data-mma="auto" aria-pressed="${map.auto ? "true" : "false"}">Auto-arrange</button>
${map.topic ? html`<button type="button" class="btn small w1440" data-mma="cards">Make cards</button>` : ""}
<button type="button" class="btn small w1440" data-mma="share">Share</button>
<button type="button" class="btn small mm-switch${pulse ? " qv-pulse" : ""}" data-mma="test" aria-pressed="false">Test me</button>
<button type="button" class="btn small" data-mma="more" data-menu aria-expanded="${MM.menu === "more" ? "true" : "false"}">More</button>
<button type="button" class="btn small mm-pct" data-mma="fit" title="Fit the map">${Math.round(MM.v.s * 100)}%</button>
${MM.menu === "colour" ? html`<div class="menu mm-menu mm-colours" role="menu">${[0, 1, 2, 3, 4, 5, 6, 7].map(function (i) {
    return html`<button type="button" role="menuitem" data-mma="c" data-c="${i}" style="--c:var(--b${i})" aria-label="Colour ${i + 1}"></button>`;
  })}<button type="button" role="menuitem" data-mma="c" data-c="">auto</button></div>` : ""}
${MM.menu === "more" ? mmMoreMenu(map) : ""}
</div>`;
}

function mmMoreMenu(map) {
  var topic = map.topic ? findTopic(map.topic) : null;
  var item = function (act, label, disabled) {
    return html`<button type="button" role="menuitem" data-mma="${act}"${disabled ? raw(" disabled") : ""}>${label}</button>`;
  };
  return html`<div class="menu mm-menu" role="menu">
${item("sib", "Add the next idea beside it")}
${item("del", "Delete the selected idea", !map.n[MM.sel] || MM.sel === map.root)}
${item("auto", map.auto ? "Switch to free layout" : "Turn auto-arrange on")}
${item("share", "Share as a picture")}
${item("open-all", "Open every branch")}
${item("fold-main", "Fold to main branches")}
${item("tidy", "Tidy up the layout")}
${map.topic ? item("cards", "Make flashcards from this map") : item("cards", "Make flashcards (needs a topic)", true)}
${topic && topic.lesson ? item("lesson", "Open the lesson") : ""}
${item("dup", "Duplicate map")}
${item("del-map", "Delete map")}
</div>`;
}

function mmEditorHtml(map) {
  var n = mmIdeas(map).length;
  var root = map.n[map.root];
  var branches = (root.k || []).filter(function (c) { return map.n[c]; }).length;
  var topic = map.topic ? findTopic(map.topic) : null;
  var sub = [mmSubjName(map.subj), topic ? topic[0] : ""].filter(Boolean).join(" ");
  var r = MM.recall && MM.recall.id === map.id ? MM.recall : null;
  var last = map.last && Number(map.last.n) > 0 ? map.last : null;
  var frac = last ? Math.max(0, Math.min(1, Number(last.k) / Number(last.n))) : 0;
  var cool = mmCooling(map);
  var vis = mmVisible(map);
  var depth = {};
  mmWalk(map, function (id, idea, d) { depth[id] = d; });
  var linkHtml = vis.filter(function (id) { return id !== map.root; }).map(function (id) {
    var d = depth[id];
    var hid = r && r.hidden[id];
    var pd = MM.disp[id] && MM.disp[map.n[id].p] ? mmCurve(MM.disp[map.n[id].p], MM.disp[id]) : "";
    return html`<path data-link="${id}"${pd ? raw(' d="' + pd + '"') : ""} stroke="${mmColor(map, id)}" stroke-width="${d === 1 ? 4.5 : d === 2 ? 2.6 : 1.8}"${hid ? raw(' stroke-dasharray="2 7" opacity="0.55"') : ""}/>`;
  });
  var missed = !r ? mmMissed(map) : [];
  var allKnown = !r && last && !missed.length && Number(last.k) === Number(last.n);
  var wait = r && r.wait && map.n[r.wait];
  var touch = mmTouch();
  var hint = r ? (touch ? "Tap a hidden idea to reveal it, then say whether you knew it." : "Click a hidden idea (or press Space) to reveal it, then say whether you knew it.")
    : touch ? "Tap twice to edit · drag onto an idea to move · pinch to zoom"
    : "Tab new idea · Enter next idea · double-click edit · drag onto another idea to move it · scroll zoom · drag the background to pan";
  return html`<div class="mm-ed${r ? " testing" : ""}">
<header class="mm-edhead">
<button type="button" class="btn small ghost" data-mma="back">‹ Maps</button>
<input class="mm-title" type="text" maxlength="80" value="${map.title}" aria-label="Map title" size="${Math.max(6, map.title.length + 1)}">
<p class="muted">${sub ? sub + " · " : ""}${mmPlural(n, "idea")}</p>
<div class="mm-last">${last ? html`<svg class="mm-ring" viewBox="0 0 36 36" aria-hidden="true"><circle cx="18" cy="18" r="15" class="bg"/><circle cx="18" cy="18" r="15" class="fg" stroke-dasharray="${(frac * 94.25).toFixed(2)} 94.25"/></svg>` : ""}
<span><b>${last ? last.k + " of " + last.n + " from memory" : "Not tested yet"}</b>${last ? html`<span class="muted">Last tested ${mmAgo(last.at)}${cool ? " · cooling" : ""}</span>` : ""}<span class="muted">${mmPlural(n, "idea")} · ${mmPlural(branches, "branch", "branches")}</span></span></div>
</header>
${mmToolbar(map)}
<div class="mm-canvas" tabindex="0" aria-label="Mind map">
<div class="mm-world"><svg class="mm-links" width="1" height="1" overflow="visible">${linkHtml}</svg>
${vis.map(function (id) { return mmIdeaHtml(map, id, depth[id]); })}
${wait ? html`<div class="mm-judge"><button type="button" class="btn small good" data-mma="knew">Knew it</button><button type="button" class="btn small bad" data-mma="notyet">Not yet</button></div>` : ""}
</div></div>
<p class="muted mm-hint">${hint}</p>
${missed.length ? html`<div class="mm-missed"><p><b>Missed last time</b> <span class="muted">go over them, then test again tomorrow</span></p>${missed.slice(0, 12).map(function (id) {
    return html`<button type="button" class="chip bad" data-mma="goto" data-id="${id}">${mmShort(map.n[id].t, 40)}</button>`;
  })}${missed.length > 12 ? html`<span class="muted">+${missed.length - 12} more</span>` : ""}</div>` : ""}
${allKnown ? html`<p class="mm-allknown">${cool ? "All " + last.n + " from memory " + mmAgo(last.at) + ", and it's cooling. Test again to keep it." : "All " + last.n + " from memory. Test again in a few days to make it stick."}</p>` : ""}
</div>`;
}

// Sizes of the drawn ideas, read in one pass.
function mmMeasure(canvas) {
  MM.els = {};
  MM.links = {};
  canvas.querySelectorAll("[data-idea]").forEach(function (el) {
    MM.els[el.getAttribute("data-idea")] = el;
    el.mmTf = el.getAttribute("data-tf");
  });
  canvas.querySelectorAll("[data-link]").forEach(function (el) {
    MM.links[el.getAttribute("data-link")] = el;
    el.mmD = el.getAttribute("d");
  });
  Object.keys(MM.els).forEach(function (id) {
    var el = MM.els[id];
    MM.size[id] = { w: el.offsetWidth || 120, h: el.offsetHeight || 34 };
  });
}

function mmBuild(el) {
  var map = mmCur();
  if (!map) return;
  var editing = MM.edit;
  el.innerHTML = String(mmEditorHtml(map));
  if (map.subj) el.setAttribute("data-subj", map.subj);
  else el.removeAttribute("data-subj");
  mmBindEditor(el);
  var canvas = el.querySelector(".mm-canvas");
  if (!canvas) return;
  mmMeasure(canvas);
  if (map.auto) mmLayout(map);
  var ms = MM.glide === undefined ? 300 : MM.glide;
  MM.glide = undefined;
  if (MM.fitNext) {
    MM.fitNext = false;
    mmVisible(map).forEach(function (id) { MM.disp[id] = { x: map.n[id].x, y: map.n[id].y }; });
    var size = mmCanvasSize();
    MM.v = mmFitView(mmBox(map), size.w, size.h, map.n[map.root]);
    mmPaint();
  } else if (ms) {
    mmPaint();
    mmAnimate(ms);
  } else {
    mmVisible(map).forEach(function (id) { MM.disp[id] = { x: map.n[id].x, y: map.n[id].y }; });
    mmPaint();
  }
  if (editing && map.n[editing.id] && MM.els[editing.id]) {
    MM.edit = null;
    mmStartEdit(editing.id, null, editing.fresh);
    MM.edit.old = editing.old;
  }
}

// The idea under a point that a dragged branch may be dropped on.
function mmDropTarget(map, x, y, dragged) {
  var under = document.elementFromPoint(x, y);
  var el = under && under.closest && under.closest("[data-idea]");
  if (!el) return null;
  var id = el.getAttribute("data-idea");
  var inBranch = {};
  mmWalk({ root: dragged, n: map.n }, function (x2) { inBranch[x2] = true; });
  if (inBranch[id] || id === map.n[dragged].p) return null;
  return id;
}

// One toolbar, menu or judgement action.
function mmAct(act, button) {
  var map = mmCur();
  if (!map) return;
  if (MM.edit && act !== "back") mmEndEdit(false);
  map = mmCur();
  if (!map) return;
  var keepMenu = act === "more" || act === "colour";
  if (!keepMenu) MM.menu = null;
  var topic = map.topic ? findTopic(map.topic) : null;
  switch (act) {
    case "back":
      if (MM.edit) mmEndEdit(false);
      if (MM.recall) mmTestEnd(map, false);
      MM.open = null;
      MM.sel = null;
      renderMaps();
      window.scrollTo(0, 0);
      return;
    case "add": return mmAddChild();
    case "sib": return mmAddSibling();
    case "del": return mmDelete();
    case "undo": return mmUndo(false);
    case "redo": return mmUndo(true);
    case "fit": return mmFit(true);
    case "more":
    case "colour":
      MM.menu = MM.menu === act ? null : act;
      return mmRedraw(0);
    case "c":
      if (!map.n[MM.sel] || MM.sel === map.root) {
        mmRedraw(0);
        return mmToast("Select an idea first, then pick its colour.");
      }
      var c = button.getAttribute("data-c");
      return mmDo(function (m) {
        if (c === "") delete m.n[MM.sel].c;
        else m.n[MM.sel].c = Number(c);
      }, 1);
    case "auto": return mmDo(function (m) { m.auto = !m.auto; });
    case "tidy":
      mmDo(function (m) { m.auto = true; });
      return setTimeout(function () { mmFit(true); }, 0);
    case "open-all": return mmDo(function (m) { Object.keys(m.n).forEach(function (id) { delete m.n[id].col; }); });
    case "fold-main":
      return mmDo(function (m) {
        Object.keys(m.n).forEach(function (id) {
          var idea = m.n[id];
          if (idea.p === m.root && (idea.k || []).some(function (c) { return m.n[c]; })) idea.col = true;
          else delete idea.col;
        });
      });
    case "cards":
      if (!map.topic) return;
      var added = mmMakeCards(map);
      mmRedraw(0);
      return mmToast(mmCardsMessage(map, added));
    case "share":
      mmRedraw(0);
      return callIf("mmShareImage", map);
    case "lesson":
      if (!topic) return;
      return callIf("openLesson", topic.id);
    case "dup":
      var copy = mmDuplicate(map);
      return mmOpen(copy.id, false);
    case "del-map":
      if (mmDeleteMap(map)) renderMaps();
      else mmRedraw(0);
      return;
    case "test":
      if (MM.recall) {
        mmTestEnd(map, false);
        return mmRedraw(300);
      }
      if (mmTestStart(map)) mmRedraw(300);
      return;
    case "next":
      mmTestShow(map);
      return;
    case "knew":
    case "notyet":
      mmTestJudge(map, act === "knew");
      return mmRedraw(260);
    case "goto":
      var id = button.getAttribute("data-id");
      if (!map.n[id]) return;
      var hidden = false;
      for (var p = map.n[id].p, g = 0; p && map.n[p] && g < 1000; p = map.n[p].p, g++) if (map.n[p].col) hidden = true;
      if (hidden) mmDo(function (m) { mmUnfoldTo(m, id); });
      else mmRedraw(0);
      MM.sel = id;
      mmSelect(id);
      return;
  }
}

function mmBindEditor(el) {
  if (el.getAttribute("data-mm-ed") === "1") return;
  el.setAttribute("data-mm-ed", "1");
  var press = null;
  var pointers = {};
  el.addEventListener("click", function (event) {
    if (!MM.open) return;
    var b = event.target.closest("[data-mma]");
    if (b && !b.disabled) {
      event.stopPropagation();
      return mmAct(b.getAttribute("data-mma"), b);
    }
    if (MM.menu && !event.target.closest(".mm-menu")) {
      MM.menu = null;
      mmRedraw(0);
    }
  });
  document.addEventListener("click", function (event) {
    if (!MM.open || !MM.menu || el.contains(event.target)) return;
    MM.menu = null;
    mmRedraw(0);
  });
  el.addEventListener("change", function (event) {
    if (!MM.open || !event.target.matches(".mm-title")) return;
    var map = mmCur();
    map.title = cutText(event.target.value.replace(/\s+/g, " ").trim(), 80) || "Untitled map";
    map.at = Date.now();
    persist();
  });
  el.addEventListener("input", function (event) {
    if (event.target.matches(".mm-title")) event.target.size = Math.max(6, event.target.value.length + 1);
  });
  // The keys of an idea being typed are the editor's alone: the page's own keys never see them,
  // whatever a host makes of the idea's text once the redraw has replaced it.
  el.addEventListener("keydown", function (event) {
    if (!MM.edit || !event.target.closest(".t") || event.isComposing) return;
    if (event.key === "Enter" && !event.shiftKey) {
      event.preventDefault();
      event.stopPropagation();
      // Kept, the next idea opens beside it; a new idea left empty just goes, ending the run.
      var id = MM.edit.id;
      mmEndEdit(false);
      var map = mmCur();
      if (map && map.n[id] && !MM.recall) mmAddSibling();
      else focusCanvas();
    } else if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      mmEndEdit(true);
      focusCanvas();
    } else if (event.key === "Tab") {
      event.preventDefault();
      event.stopPropagation();
      mmEndEdit(false);
      mmAddChild();
    }
  });
  el.addEventListener("focusout", function (event) {
    if (MM.edit && event.target.closest && event.target.closest(".t") && !MM.building) {
      setTimeout(function () {
        if (MM.edit && document.activeElement && !document.activeElement.closest(".mm-idea.editing")) mmEndEdit(false);
      }, 0);
    }
  });
  function focusCanvas() {
    var c = el.querySelector(".mm-canvas");
    if (c) c.focus({ preventScroll: true });
  }
  el.addEventListener("dblclick", function (event) {
    var map = mmCur();
    if (!map || MM.recall || !event.target.closest(".mm-canvas") || event.target.closest("[data-mma],.mm-fold")) return;
    // The idea under the pointer, not the event's target: a browser may aim the click at the canvas.
    var under = document.elementFromPoint(event.clientX, event.clientY);
    var ideaEl = event.target.closest("[data-idea]") || (under && under.closest && under.closest(".mm-canvas [data-idea]"));
    if (ideaEl) return mmStartEdit(ideaEl.getAttribute("data-idea"));
    var rect = el.querySelector(".mm-canvas").getBoundingClientRect();
    var x = (event.clientX - rect.left - MM.v.x) / MM.v.s, y = (event.clientY - rect.top - MM.v.y) / MM.v.s;
    var id = null;
    mmDo(function (m) {
      id = mmAdd(m, m.root, "");
      if (!id) return;
      m.n[id].x = x;
      m.n[id].y = y;
      if (m.auto) m.auto = false;
    });
    if (!id) {
      MM.undo.pop();
      return mmFull();
    }
    MM.disp[id] = { x: x, y: y };
    MM.sel = id;
    mmRedraw(0);
    mmStartEdit(id, null, true);
  });
  el.addEventListener("pointerdown", function (event) {
    var map = mmCur();
    var canvas = event.target.closest(".mm-canvas");
    if (!map || !canvas || event.target.closest("[data-mma]") || event.target.closest(".editing")) return;
    pointers[event.pointerId] = { x: event.clientX, y: event.clientY };
    var ids = Object.keys(pointers);
    if (ids.length === 2) {
      press = { pinch: true, v: MM.v, a: pointers[ids[0]], b: pointers[ids[1]] };
      return;
    }
    var ideaEl = event.target.closest("[data-idea]");
    press = { x: event.clientX, y: event.clientY, id: ideaEl ? ideaEl.getAttribute("data-idea") : null, fold: event.target.closest(".mm-fold"), moved: false, v: MM.v, pointer: event.pointerId };
  });
  // The canvas takes the pointer only once a drag begins: captured from the press, a click and a
  // double-click on an idea would be aimed at the canvas instead.
  function capture(pointer) {
    var canvas = el.querySelector(".mm-canvas");
    try {
      if (canvas) canvas.setPointerCapture(pointer);
    } catch (e) {
      // Capture is a nicety; the drag works without it inside the canvas.
    }
  }
  el.addEventListener("pointermove", function (event) {
    var map = mmCur();
    if (!press || !map) return;
    if (pointers[event.pointerId]) pointers[event.pointerId] = { x: event.clientX, y: event.clientY };
    if (press.pinch) {
      var ids = Object.keys(pointers);
      if (ids.length < 2) return;
      var a = pointers[ids[0]], b = pointers[ids[1]];
      var d0 = Math.hypot(press.a.x - press.b.x, press.a.y - press.b.y) || 1;
      var d1 = Math.hypot(a.x - b.x, a.y - b.y) || 1;
      var rect = el.querySelector(".mm-canvas").getBoundingClientRect();
      var mx = (a.x + b.x) / 2 - rect.left, my = (a.y + b.y) / 2 - rect.top;
      var m0x = (press.a.x + press.b.x) / 2 - rect.left, m0y = (press.a.y + press.b.y) / 2 - rect.top;
      var s = Math.max(0.2, Math.min(2.5, press.v.s * (d1 / d0)));
      var k = s / press.v.s;
      MM.v = { x: m0x - (m0x - press.v.x) * k + (mx - m0x) / 2, y: m0y - (m0y - press.v.y) * k + (my - m0y) / 2, s: s };
      return mmPaint();
    }
    var dx = event.clientX - press.x, dy = event.clientY - press.y;
    if (!press.moved && Math.hypot(dx, dy) <= 4) return;
    if (!press.moved) capture(press.pointer);
    press.moved = true;
    if (!press.id || press.id === map.root || MM.recall) {
      MM.v = { x: press.v.x + dx, y: press.v.y + dy, s: press.v.s };
      MM.vTo = null;
      return mmPaint();
    }
    if (!MM.drag) {
      var moving = [];
      mmWalk({ root: press.id, n: map.n }, function (x) { if (MM.els[x]) moving.push(x); }, function (x) { return mmFolded(map, x); });
      MM.drag = { id: press.id, ids: moving, from: {} };
      moving.forEach(function (x) {
        MM.drag.from[x] = { x: (MM.disp[x] || map.n[x]).x, y: (MM.disp[x] || map.n[x]).y };
        MM.els[x].classList.add("dragging");
      });
    }
    var ox = dx / MM.v.s, oy = dy / MM.v.s;
    MM.drag.ids.forEach(function (x) { MM.disp[x] = { x: MM.drag.from[x].x + ox, y: MM.drag.from[x].y + oy }; });
    var target = mmDropTarget(map, event.clientX, event.clientY, press.id);
    document.querySelectorAll(".mm-idea.drop").forEach(function (x) { x.classList.remove("drop"); });
    if (target && MM.els[target]) MM.els[target].classList.add("drop");
    MM.drag.target = target;
    mmPaint();
  });
  function release(event) {
    delete pointers[event.pointerId];
    var map = mmCur();
    var was = press;
    press = Object.keys(pointers).length ? press : null;
    if (!was || !map || was.pinch) return;
    if (!was.moved) {
      if (was.fold) {
        var fid = was.fold.getAttribute("data-fold");
        return mmDo(function (m) { m.n[fid].col = !m.n[fid].col; });
      }
      if (MM.recall) {
        if (was.id && MM.recall.hidden[was.id]) mmTestShow(map, was.id);
        return;
      }
      if (was.id) {
        if (was.id === MM.sel && event.pointerType === "touch") return mmStartEdit(was.id);
        return mmSelect(was.id);
      }
      return mmSelect(null);
    }
    var drag = MM.drag;
    MM.drag = null;
    if (!drag) return;
    var id = drag.id;
    var at = MM.disp[id];
    if (drag.target) {
      var name = map.n[drag.target].t;
      var target = drag.target;
      mmDo(function (m) {
        var before = { x: m.n[id].x, y: m.n[id].y };
        mmMove(m, id, target);
        delete m.n[target].col;
        if (!m.auto) {
          mmPlaceFree(m, id);
          var ox = m.n[id].x - before.x, oy = m.n[id].y - before.y;
          mmWalk({ root: id, n: m.n }, function (x) {
            if (x === id) return;
            m.n[x].x += ox;
            m.n[x].y += oy;
          });
        }
      });
      return mmToast("Moved under “" + mmShort(name, 30) + "”.", 2200);
    }
    if (!map.auto) {
      var ox = at.x - map.n[id].x, oy = at.y - map.n[id].y;
      return mmDo(function (m) {
        drag.ids.forEach(function (x) {
          m.n[x].x += ox;
          m.n[x].y += oy;
        });
      }, 1);
    }
    var idea = map.n[id];
    var parent = map.n[idea.p];
    var order = parent.k.slice();
    var next = order.filter(function (c) { return c !== id; });
    var index;
    if (idea.p !== map.root) {
      var below = next.filter(function (c) { return MM.disp[c] && MM.disp[c].y > at.y; })[0];
      index = below ? next.indexOf(below) : next.length;
    } else {
      var right = at.x >= 0;
      var same = next.filter(function (c) { return (map.n[c].x >= 0) === right; });
      if (right) {
        var under = same.filter(function (c) { return MM.disp[c] && MM.disp[c].y > at.y; })[0];
        index = under ? next.indexOf(under) : same.length ? next.indexOf(same[same.length - 1]) + 1 : next.length;
      } else {
        // The left side reads upwards: "before" is the first branch above the drop point.
        var above = same.filter(function (c) { return MM.disp[c] && MM.disp[c].y < at.y; })[0];
        index = above ? next.indexOf(above) : next.length;
      }
      if (!right && same.length === 0) index = next.length;
    }
    next.splice(index, 0, id);
    if (next.join(",") === order.join(",")) {
      MM.els && drag.ids.forEach(function (x) { if (MM.els[x]) MM.els[x].classList.remove("dragging"); });
      return mmRedraw(260);
    }
    mmDo(function (m) { m.n[idea.p].k = next; });
  }
  el.addEventListener("pointerup", release);
  el.addEventListener("pointercancel", function (event) {
    delete pointers[event.pointerId];
    press = null;
    if (MM.drag) {
      MM.drag = null;
      mmRedraw(260);
    }
  });
  el.addEventListener("wheel", function (event) {
    if (!MM.open || !event.target.closest(".mm-canvas")) return;
    event.preventDefault();
    var dx = event.deltaX, dy = event.deltaY;
    var sideways = Math.abs(dx) > 0.6 * Math.abs(dy);
    var small = !event.ctrlKey && (Math.abs(dy) < 40 && dy % 1 !== 0);
    if (sideways || small) {
      MM.v = { x: MM.v.x - dx, y: MM.v.y - dy, s: MM.v.s };
      MM.vTo = null;
      return mmPaint();
    }
    var rect = el.querySelector(".mm-canvas").getBoundingClientRect();
    mmZoom(Math.exp(-dy * (event.ctrlKey ? 0.012 : 0.0016)), event.clientX - rect.left, event.clientY - rect.top);
  }, { passive: false });
}

// The editor's keys; true when it used the key.
function mmKey(event) {
  var map = mmCur();
  if (!map || view !== "maps") return false;
  var key = event.key;
  var ctrl = event.ctrlKey || event.metaKey;
  var r = MM.recall && MM.recall.id === map.id ? MM.recall : null;
  var done = function () {
    event.preventDefault();
    return true;
  };
  if (r) {
    if (key === "Escape") {
      mmTestEnd(map, false);
      mmRedraw(300);
      return done();
    }
    if (ctrl || event.altKey) return false;
    var low = key.toLowerCase();
    if (r.wait && (key === " " || key === "Enter" || low === "k" || low === "y")) {
      mmTestJudge(map, true);
      mmRedraw(260);
      return done();
    }
    if (r.wait && (low === "n" || low === "m")) {
      mmTestJudge(map, false);
      mmRedraw(260);
      return done();
    }
    if (!r.wait && (key === " " || key === "Enter")) {
      mmTestShow(map);
      return done();
    }
    return false;
  }
  if (ctrl) {
    if (key === "z" || key === "Z") return mmUndo(event.shiftKey), done();
    if (key === "y" || key === "Y") return mmUndo(true), done();
    if (key === "0") return mmFit(true), done();
    if (key === "=" || key === "+") return mmZoom(1.2), done();
    if (key === "-") return mmZoom(1 / 1.2), done();
    return false;
  }
  if (event.altKey) return false;
  if (key === "Escape") {
    if (MM.menu) {
      MM.menu = null;
      mmRedraw(0);
    } else if (MM.sel) {
      mmSelect(null);
    } else {
      return false;
    }
    return done();
  }
  // A focused button keeps its own Enter and Space.
  if ((key === "Enter" || key === " ") && event.target && event.target.closest && event.target.closest("button")) return false;
  if (key === "Tab") return mmAddChild(), done();
  if (key === "Enter") return mmAddSibling(), done();
  if (/^Arrow/.test(key)) return mmNav(key), done();
  if (!MM.sel || !map.n[MM.sel]) return false;
  if (key === "Delete" || key === "Backspace") return mmDelete(), done();
  if (key === "F2") return mmStartEdit(MM.sel), done();
  if (key === " ") {
    var id = MM.sel;
    if (id !== map.root && (map.n[id].k || []).some(function (c) { return map.n[c]; })) mmDo(function (m) { m.n[id].col = !m.n[id].col; });
    return done();
  }
  if (key.length === 1) {
    mmStartEdit(MM.sel, key);
    return done();
  }
  return false;
}
