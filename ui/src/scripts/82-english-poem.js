// Annotated poems: the poem's document from the back end, where each note's
// words are on the lines (the built-in text, or the student's own pasted copy for
// a poem that is not in the public domain), and the card: highlights in their
// category's colour, numbered notes, the legend, KEY-only, test mode, the note
// sheet on a narrow card, and the revision tables. The pasted copy stays in this
// device's storage for this profile only, never in the synced progress.
// Globals: POEM_CACHE, AP_UI, AP_COPY, AP_HUES, AP_FLIP, AP_REACH, AP_COPY_LINES, AP_COPY_CHARS, AP_NOTE, poemOpen,
//   loadPoem, apQ, apNorm, apAlnum, apHit, apFind, apSplitCopy, apCopyKey, apCopyRaw, apSaveCopy, apUi, apModel,
//   apInline, apShell, apSteps, apLineHtml, apNoteHtml, apKeyHtml, apRevHtml, apCopyHtml, apCardHtml, apSheetHtml,
//   apRender, apRefresh, apKeepInView, apTap, apAct, apBind, apMount, poemBar, openPoem, renderPoemPage.
// Progress keys written: none (storage: qv.poemcopy.<profile id>.<topic id>).

var POEM_CACHE = {};
var AP_UI = {};
var AP_COPY = "qv.poemcopy.";
var AP_HUES = ["yellow", "pink", "green", "blue", "orange", "purple", "lilac"];
var AP_FLIP = 8;
var AP_REACH = 2;
var AP_COPY_LINES = 300;
var AP_COPY_CHARS = 20000;
// A sentence about the last paste, for this page life: {topic id: text}.
var AP_NOTE = {};
// The poem open on its own in the subjects view (a poem topic without a lesson yet): {topicId} or null.
var poemOpen = null;

async function loadPoem(topicId) {
  if (topicId in POEM_CACHE) return POEM_CACHE[topicId];
  var doc = null;
  try {
    var reply = await invoke("get_poem", { topicId: topicId });
    doc = typeof reply === "string" ? JSON.parse(reply) : null;
  } catch (e) {
    doc = null;
  }
  POEM_CACHE[topicId] = doc && typeof doc === "object" && Array.isArray(doc.stanzas) ? doc : null;
  return POEM_CACHE[topicId];
}

// Curly quotes folded to straight ones, one unit for one, so ranges stay in place.
function apQ(text) {
  return String(text || "").replace(/[‘’ʼ]/g, "'").replace(/[“”]/g, '"');
}

// Letters and digits lower-cased, apostrophes dropped, every other run one space, no trailing space;
// map[i] is the original position of normalised character i.
function apNorm(text) {
  var s = String(text || "");
  var out = "";
  var map = [];
  var gap = false;
  for (var i = 0; i < s.length; ) {
    var cp = s.codePointAt(i);
    var ch = String.fromCodePoint(cp);
    var w = ch.length;
    if (/['’‘ʼ`]/.test(ch)) {
      i += w;
      continue;
    }
    if (/[\p{L}\p{N}]/u.test(ch)) {
      if (gap && out) {
        out += " ";
        map.push(i);
      }
      gap = false;
      var low = ch.toLowerCase();
      for (var k = 0; k < low.length; k++) {
        out += low[k];
        map.push(i);
      }
    } else gap = true;
    i += w;
  }
  return { t: out, map: map };
}

function apAlnum(ch) {
  return !!ch && /[\p{L}\p{N}]/u.test(ch);
}

// The k-th hit of needle in hay: whole-word hits when there are k of them, else all hits.
function apHit(hay, needle, k, whole) {
  if (!needle) return -1;
  var all = [];
  var wholeHits = [];
  for (var at = hay.indexOf(needle); at >= 0; at = hay.indexOf(needle, at + 1)) {
    all.push(at);
    if (whole(at)) wholeHits.push(at);
  }
  var list = wholeHits.length >= k ? wholeHits : all;
  return list.length >= k ? list[k - 1] : -1;
}

// Where occurrence k of the phrase is in the text: {s, e} or null.
function apFind(text, phrase, occurrence, fuzzy) {
  var k = Math.max(1, Number(occurrence) || 1);
  var t = apQ(text);
  var p = apQ(phrase).trim();
  if (!p) return null;
  var wordWhole = function (hay, needle) {
    return function (at) {
      var first = apAlnum(needle[0]);
      var last = apAlnum(needle[needle.length - 1]);
      return !(first && apAlnum(hay[at - 1])) && !(last && apAlnum(hay[at + needle.length]));
    };
  };
  var at = apHit(t, p, k, wordWhole(t, p));
  if (at >= 0) return { s: at, e: at + p.length };
  var tl = t.toLowerCase();
  var pl = p.toLowerCase();
  if (tl.length === t.length && pl.length === p.length) {
    at = apHit(tl, pl, k, wordWhole(tl, pl));
    if (at >= 0) return { s: at, e: at + p.length };
  }
  if (!fuzzy) return null;
  var nt = apNorm(text);
  var np = apNorm(phrase).t.trim();
  if (!np) return null;
  at = apHit(nt.t, np, k, function (i) {
    return (i === 0 || nt.t[i - 1] === " ") && (i + np.length === nt.t.length || nt.t[i + np.length] === " ");
  });
  if (at < 0) return null;
  var s = nt.map[at];
  var endAt = nt.map[at + np.length - 1];
  var cp = String(text).codePointAt(endAt);
  return { s: s, e: endAt + (cp > 0xffff ? 2 : 1) };
}

// A pasted copy as its lines: numbers, headings and stanza breaks taken away (the notes count lines).
function apSplitCopy(rawText, doc) {
  var lines = String(rawText || "").replace(/\r\n?/g, "\n").split("\n").map(function (l) { return l.replace(/\s+$/, ""); });
  lines = lines.filter(function (l) { return !/^\s*\d{1,3}$/.test(l); });
  lines = lines.map(function (l) {
    var m = /^(.*\S)\s+(\d{1,3})$/.exec(l);
    return m && Number(m[2]) % 5 === 0 ? m[1] : l;
  });
  var filled = lines.filter(function (l) { return l.trim(); });
  var numbered = filled.filter(function (l) { return /^\s*\d{1,3}[.)]?\s/.test(l); }).length;
  if (filled.length && numbered * 2 >= filled.length) lines = lines.map(function (l) { return l.replace(/^\s*\d{1,3}[.)]?\s+/, ""); });
  var d = doc || {};
  var heads = [d.title, d.poet, d.poet ? "by " + d.poet : ""].filter(Boolean).map(function (x) { return apNorm(x).t.trim(); });
  while (lines.length && (!lines[0].trim() || heads.indexOf(apNorm(lines[0]).t.trim()) >= 0)) lines.shift();
  return lines.filter(function (l) { return l.trim(); }).map(function (l) { return l.trim(); });
}

function apCopyKey(topicId) {
  return AP_COPY + (typeof PROFILE !== "undefined" && PROFILE && PROFILE.id ? PROFILE.id : "me") + "." + topicId;
}

function apCopyRaw(topicId) {
  return storageGet("local", apCopyKey(topicId));
}

// Keeps a pasted copy on this device; a copy too long, or one the storage cannot hold, is refused with a sentence.
function apSaveCopy(topicId, rawText) {
  var text = String(rawText || "");
  if (!text.trim()) return { ok: false, msg: "" };
  if (text.length > AP_COPY_CHARS || text.split(/\r\n?|\n/).length > AP_COPY_LINES) {
    return { ok: false, msg: "That is longer than any poem in the anthology: paste just the one poem (at most " + AP_COPY_LINES + " lines)." };
  }
  try {
    pageStore("local").setItem(apCopyKey(topicId), text);
  } catch (e) {
    return { ok: false, msg: "This window's storage is full, so your copy could not be kept. Your progress is untouched." };
  }
  return { ok: true, msg: "" };
}

function apUi(topicId) {
  if (!AP_UI[topicId]) AP_UI[topicId] = { cat: null, rhythm: true, key: false, test: false, tst: {}, cur: -1, sheet: false, unm: false };
  return AP_UI[topicId];
}

// The reading model: the lines, and where each note's words are on them.
function apModel(topicId, doc) {
  var d = doc || {};
  var pd = d.publicDomain === true;
  var rawCopy = pd ? null : apCopyRaw(topicId);
  var copy = rawCopy ? apSplitCopy(rawCopy, d) : null;
  if (copy && !copy.length) copy = null;
  var hasText = pd || !!copy;
  var lineOf = {};
  var maxN = 0;
  var stanzas = (Array.isArray(d.stanzas) ? d.stanzas : []).map(function (st, si) {
    var lines = (Array.isArray(st.lines) ? st.lines : []).map(function (l) {
      var n = Number(l.n);
      maxN = Math.max(maxN, n);
      var text = pd ? String(l.text || "") : copy ? String(copy[n - 1] || "") : "";
      return { n: n, text: text, scan: pd && l.scan && Array.isArray(l.scan.syl) ? l.scan : null };
    });
    return { label: st.label || "", summary: st.summary || "", rhythm: st.rhythm || "", lines: lines };
  });
  if (copy && stanzas.length) {
    for (var extra = maxN + 1; extra <= copy.length; extra++) stanzas[stanzas.length - 1].lines.push({ n: extra, text: copy[extra - 1], scan: null });
  }
  stanzas.forEach(function (st, si) {
    st.lines.forEach(function (l) { lineOf[l.n] = { line: l, si: si }; });
  });
  var cats = Array.isArray(d.categories) ? d.categories : [];
  var catById = {};
  cats.forEach(function (c) { catById[c.id] = c; });
  var notes = (Array.isArray(d.notes) ? d.notes : []).map(function (n, i) {
    var cat = catById[n.cat] || cats[0] || null;
    var anchors = [{ line: Number(n.line), phrase: String(n.phrase || ""), occ: Number(n.occurrence) || 1 }];
    (Array.isArray(n.also) ? n.also : []).forEach(function (a) { anchors.push({ line: Number(a.line), phrase: String(a.phrase || ""), occ: Number(a.occurrence) || 1 }); });
    var hue = cat && AP_HUES.indexOf(cat.hue) >= 0 ? cat.hue : "yellow";
    return Object.assign({}, n, { i: i, anchors: anchors, at: anchors.map(function () { return null; }), ok: false, mainLine: Number(n.line),
      si: 0, far: anchors.map(function () { return false; }), side: n.side === "right" ? "right" : "left", hue: hue, catId: cat ? cat.id : "", catLabel: cat ? cat.label : "", num: 0 });
  });
  if (hasText) {
    var all = [];
    notes.forEach(function (n) { n.anchors.forEach(function (a, ai) { all.push({ n: n, a: a, ai: ai }); }); });
    all.sort(function (x, y) { return x.a.line - y.a.line || x.n.i - y.n.i || x.ai - y.ai; });
    var drift = 0;
    all.forEach(function (x) {
      var shifts = pd ? [0] : [drift, 0, drift - 1, drift + 1, -1, 1, -2, 2].filter(function (s, k, arr) { return Math.abs(s) <= 2 && arr.indexOf(s) === k; });
      for (var k = 0; k < shifts.length; k++) {
        var ln = lineOf[x.a.line + shifts[k]];
        if (!ln) continue;
        var hit = apFind(ln.line.text, x.a.phrase, x.a.occ, true);
        if (hit) {
          x.n.at[x.ai] = { line: ln.line.n, s: hit.s, e: hit.e };
          if (!pd) drift = shifts[k];
          break;
        }
      }
    });
  }
  notes.forEach(function (n) {
    n.ok = !!n.at[0];
    n.mainLine = n.ok ? n.at[0].line : n.anchors[0].line;
    n.si = lineOf[n.mainLine] ? lineOf[n.mainLine].si : 0;
    n.at.forEach(function (a, ai) {
      if (ai && a) n.far[ai] = Math.abs(a.line - n.mainLine) > AP_REACH || !lineOf[a.line] || lineOf[a.line].si !== n.si;
    });
    if (n.ok) {
      var text = lineOf[n.mainLine].line.text;
      var count = function (s) { return (s.match(/[\p{L}\p{N}]/gu) || []).length; };
      var before = count(text.slice(0, n.at[0].s));
      var after = count(text.slice(n.at[0].e));
      var cost = n.side === "left" ? before : after;
      var other = n.side === "left" ? after : before;
      if (cost >= AP_FLIP && other * 2 < cost) n.side = n.side === "left" ? "right" : "left";
    }
  });
  var order = notes.slice().sort(function (a, b) {
    return a.mainLine - b.mainLine || (a.ok ? a.at[0].s : 0) - (b.ok ? b.at[0].s : 0) || (a.side === b.side ? 0 : a.side === "left" ? -1 : 1) || a.i - b.i;
  });
  order.forEach(function (n, k) { n.num = k + 1; });
  var ui = apUi(topicId);
  return {
    topicId: topicId, doc: d, pd: pd, copy: copy, hasText: hasText, stanzas: stanzas, lineOf: lineOf, notes: notes, order: order, cats: cats,
    vis: function (n) { return !ui.key || !!n.key; },
  };
}

// **emphasis** and *titles*, escaped first.
function apInline(text) {
  var s = esc(text);
  s = s.replace(/\*\*([^*]+)\*\*/g, "<em>$1</em>");
  s = s.replace(/(^|[^\p{L}\p{N}*])\*([^*\s][^*]*?)\*(?![\p{L}\p{N}])/gu, "$1<i>$2</i>");
  return raw(s);
}

function apShell(topicId, index) {
  var doc = POEM_CACHE[topicId];
  if (!doc) return "";
  var i = Number(index) || 0;
  return html`<section class="card lsec apsec" id="l-poem" style="--i:${i}"><div class="lsechead"><h2>Annotated poem</h2><p class="muted small">every technique: where it is and what it does</p></div>
<div class="apcard" data-apcard="${topicId}">${apCardHtml(topicId)}</div></section>
<section class="card lsec aprev" id="l-poemrev" style="--i:${i + 1}"><div class="lsechead"><h2>Revise the poem</h2><p class="muted small">techniques, context, form and comparisons</p></div>${apRevHtml(doc)}</section>`;
}

// The visible placed notes a tap or the sheet steps through, in reading order.
function apSteps(m) {
  var ui = apUi(m.topicId);
  return m.order.filter(function (n) { return m.vis(n) && n.ok && (!ui.cat || n.catId === ui.cat); });
}

// One line of the poem, cut at every start and end of a visible placed anchor.
function apLineHtml(m, line, wide) {
  var ui = apUi(m.topicId);
  var text = line.text;
  var spans = [];
  m.notes.forEach(function (n) {
    if (!m.vis(n)) return;
    n.at.forEach(function (a, ai) { if (a && a.line === line.n) spans.push({ n: n, ai: ai, s: a.s, e: a.e }); });
  });
  var cuts = [0, text.length];
  spans.forEach(function (x) { cuts.push(x.s, x.e); });
  cuts = cuts.filter(function (c, k, arr) { return arr.indexOf(c) === k; }).sort(function (a, b) { return a - b; });
  var out = [];
  for (var k = 0; k + 1 < cuts.length; k++) {
    var s = cuts[k];
    var e = cuts[k + 1];
    var piece = text.slice(s, e);
    var over = spans.filter(function (x) { return x.s <= s && x.e >= e; });
    if (!over.length) {
      out.push(esc(piece));
      continue;
    }
    var fill = over.filter(function (x) { return !x.n.second; })[0] || null;
    var wavy = over.filter(function (x) { return x.n.second; })[0] || null;
    var lead = fill || wavy;
    var dim = ui.cat && !over.some(function (x) { return x.n.catId === ui.cat; });
    var starts = over.filter(function (x) { return x.s === s && (x.ai === 0 ? !wide : x.n.far[x.ai]); }).map(function (x) {
      return '<button type="button" class="apnum" data-apnum="' + x.n.i + '">' + x.n.num + "</button>";
    }).join("");
    var first = over.filter(function (x) { return x.ai === 0 && x.s === s; })[0];
    var ids = over.map(function (x) { return x.n.i; }).join(" ");
    var anchorsHere = over.map(function (x) { return x.n.i + ":" + x.ai; }).join(" ");
    out.push(starts + '<span class="apw' + (fill ? " h-" + fill.n.hue : "") + (wavy ? " wv-" + wavy.n.hue : "") + (dim ? " dim" : "") + '" data-apw="' + esc(ids) +
      '" data-apa="' + anchorsHere + '" data-apfirst="' + (first ? first.n.i : "") + '" data-apnote="' + lead.n.i + '"' + (first ? ' tabindex="0" role="button"' : "") + ">" + esc(piece) + "</span>");
  }
  return raw('<span class="aptext">' + out.join("") + "</span>");
}

function apNoteHtml(m, n) {
  var ui = apUi(m.topicId);
  var r = ui.tst[n.id];
  var body;
  if (ui.test && r === undefined) body = html`<p class="muted small">${n.ok ? "Tap the highlight" : "Line " + n.mainLine}</p>`;
  else {
    body = html`${!n.ok && m.hasText ? html`<p class="small aplost">“${n.phrase}” isn't on line ${n.anchors[0].line} of your copy</p>` : ""}<p>${apInline(n.body)}</p>${ui.test && r === "seen"
      ? html`<span class="btnrow"><button type="button" class="btn small" data-ap="got" data-n="${n.i}">✓ Got it</button><button type="button" class="btn small" data-ap="not" data-n="${n.i}">✗ Not yet</button></span>`
      : ui.test && r !== undefined ? html`<p class="small">${r === true ? "✓ Got it" : "✗ Not yet"}</p>` : ""}`;
  }
  return html`<div class="apnote h-${n.hue}${ui.cat && n.catId !== ui.cat ? " dim" : ""}${n.i === ui.cur ? " cur" : ""}" data-apn="${n.i}" data-side="${n.side}" data-apline="${n.mainLine}" data-ok="${n.ok ? "1" : ""}" data-far="${n.at.map(function (a, k) { return a && !n.far[k] ? k : ""; }).filter(String).join(" ")}"><p class="apnhead"><b class="num">${n.num}</b> <b>${n.tech}</b>${n.key ? html` <span class="chip apkey">KEY</span>` : ""}</p>${body}</div>`;
}

function apKeyHtml(doc) {
  var meter = doc.meter;
  if (!meter) return "";
  var ex = meter.example;
  var exHtml = "";
  if (ex && Array.isArray(ex.syl)) {
    var marks = String(ex.stress || "").split("");
    var si = 0;
    var cells = [];
    marks.forEach(function (c) {
      if (c === "|") return cells.push(html`<span class="apfoot">|</span>`);
      var syl = String(ex.syl[si++] || "");
      cells.push(html`<span class="apsyl${syl[0] === "~" ? " join" : ""}"><i class="${c === "/" ? "st" : "un"}">${c === "/" ? "/" : "–"}</i>${syl.replace(/^~/, "")}</span>`);
    });
    exHtml = html`<p class="apex">${cells}</p>`;
  }
  return html`<div class="apkeybox"><h4>Scansion marks</h4><p class="small"><i class="st">/</i> = stressed syllable · <i class="un">–</i> = unstressed syllable · | = boundary between feet</p>
<h4>The feet you need</h4><p class="small">${(meter.feet || []).map(function (f) { return f.name + " " + f.marks + " (" + f.say + ")"; }).join(" · ")}</p>${exHtml}
<h4>The meter</h4><p class="small"><b>${meter.name}</b>: ${apInline(meter.explain || "")}</p></div>`;
}

function apRevHtml(doc) {
  var out = [];
  var texts = [];
  var flush = function () {
    if (!texts.length) return;
    out.push(html`<div class="aprtexts">${texts}</div>`);
    texts = [];
  };
  var scanCell = function (c) { return /^[\s/\-–|]+$/.test(String(c)) && /[/]/.test(String(c)); };
  (Array.isArray(doc.sections) ? doc.sections : []).forEach(function (sec) {
    var key = sec.key ? html` <span class="chip apkey">KEY</span>` : "";
    var head = html`<h3>${sec.title || ""}${key}</h3>`;
    if (sec.kind === "text") {
      var paras = Array.isArray(sec.paras) ? sec.paras : [];
      texts.push(html`<div class="aprtext">${head}${paras.length > 1 ? html`<ul>${paras.map(function (p) { return html`<li>${apInline(p)}</li>`; })}</ul>` : html`<p>${apInline(paras[0] || "")}</p>`}</div>`);
      return;
    }
    flush();
    if (sec.kind === "table") {
      var cols = Array.isArray(sec.columns) ? sec.columns : [];
      var exCol = cols.map(function (c) { return /quote|example/i.test(c); });
      out.push(html`<div class="aprtable">${head}${sec.intro ? html`<p>${apInline(sec.intro)}</p>` : ""}<table><thead><tr>${cols.map(function (c) { return html`<th>${c}</th>`; })}</tr></thead><tbody>${(sec.rows || []).map(function (row) {
        return html`<tr>${(row || []).map(function (c, k) { return html`<td class="${scanCell(c) ? "apscan" : exCol[k] ? "apexcol" : ""}">${apInline(c)}</td>`; })}</tr>`;
      })}</tbody></table>${sec.after ? html`<p>${apInline(sec.after)}</p>` : ""}</div>`);
    } else if (sec.kind === "chips") {
      var cat = ((doc.categories || []).filter(function (c) { return c.id === sec.cat; })[0] || {}).hue;
      var hue = AP_HUES.indexOf(cat) >= 0 ? cat : "blue";
      out.push(html`<div class="aprchips">${head}<p class="apchain h-${hue}">${join((sec.chips || []).map(function (c) { return html`<span class="chip">${c.text}${c.sub ? html` <small>${c.sub}</small>` : ""}</span>`; }), raw('<span class="aparrow">→</span>'))}</p></div>`);
    } else if (sec.kind === "techniques") {
      var group = null;
      out.push(html`<div class="aprtable">${head}<table><thead><tr><th>Technique</th><th>What it is</th><th>Example (line)</th><th>Effect</th></tr></thead><tbody>${(sec.rows || []).map(function (r) {
        var g = r.group && r.group !== group ? ((group = r.group), html`<tr class="apgroup"><th colspan="4">${r.group}</th></tr>`) : "";
        return html`${g}<tr><td><b>${r.tech}</b></td><td>${apInline(r.what || "")}</td><td class="apexcol">${apInline(r.example || "")}</td><td>${apInline(r.effect || "")}</td></tr>`;
      })}</tbody></table></div>`);
    }
  });
  flush();
  if (doc.thesis) out.push(html`<div class="aprthesis"><h3>Model thesis sentence</h3><p>${apInline(doc.thesis)}</p></div>`);
  return html`${out}`;
}

function apCopyHtml(m) {
  if (m.pd) return "";
  var id = m.topicId;
  var note = AP_NOTE[id] ? html`<p class="err" role="alert">${AP_NOTE[id]}</p>` : "";
  if (!m.copy) {
    return html`<div class="apcopy"><h4>Add your copy of the poem</h4><p class="small">This poem is not in the public domain, so it is not built in. Paste it once from your anthology, every line in order: it is kept on this device only, never synced, backed up or exported, and the notes are placed on it.</p>
<textarea data-apcopy rows="8" placeholder="Paste the poem here"></textarea><button type="button" class="btn small" data-ap="paste">Place the notes on my copy</button>${note}</div>`;
  }
  var expect = 0;
  (m.doc.stanzas || []).forEach(function (st) { (st.lines || []).forEach(function (l) { expect = Math.max(expect, Number(l.n) || 0); }); });
  var placed = m.notes.filter(function (n) { return n.ok; }).length;
  var lost = m.order.filter(function (n) { return !n.ok; });
  var ui = apUi(id);
  return html`<div class="apcopy"><p class="small">Your copy · ${m.copy.length} lines${m.copy.length !== expect ? " (the notes expect " + expect + ")" : ""} · ${placed} of ${m.notes.length} notes placed · kept on this device only</p>
${lost.length ? html`<button type="button" class="btn small" data-ap="unm">${ui.unm ? "Hide the " + lost.length + " not found" : "Show the " + lost.length + " not found"}</button>` : ""}
${ui.unm ? html`<ul class="small">${lost.map(function (n) { return html`<li>Line ${n.anchors[0].line} · “${n.phrase}” · ${n.tech}</li>`; })}</ul>` : ""}
<button type="button" class="btn small" data-ap="unpaste">Remove my copy</button>${note}</div>`;
}

function apCardHtml(topicId, wide) {
  var doc = POEM_CACHE[topicId];
  if (!doc) return "";
  var m = apModel(topicId, doc);
  var ui = apUi(topicId);
  var counts = {};
  m.notes.forEach(function (n) { if (m.vis(n)) counts[n.catId] = (counts[n.catId] || 0) + 1; });
  var anyScan = m.stanzas.some(function (st) { return st.lines.some(function (l) { return l.scan; }); });
  var legend = html`<div class="aplegend">${m.cats.map(function (c) {
    var hue = AP_HUES.indexOf(c.hue) >= 0 ? c.hue : "yellow";
    return html`<button type="button" class="apchip h-${hue}${ui.cat === c.id ? " on" : ""}" data-ap="cat" data-cat="${c.id}" aria-pressed="${ui.cat === c.id ? "true" : "false"}">${c.label} <span class="num apcount">${counts[c.id] || 0}</span></button>`;
  })}<span class="small"><span class="wv-yellow apw">wavy</span> = a second note on the same words</span></div>`;
  var tog = function (act, label, on) { return html`<button type="button" class="btn small${on ? " on" : ""}" data-ap="${act}" aria-pressed="${on ? "true" : "false"}">${label}</button>`; };
  var tools = html`<div class="aptools">${anyScan ? tog("rhythm", "Rhythm", ui.rhythm) : ""}${tog("key", "KEY only", ui.key)}${m.hasText ? tog("test", "Test me", ui.test) : ""}${m.hasText ? html`<button type="button" class="btn small" data-ap="go">Go through the notes</button>` : ""}<button type="button" class="btn small" data-ap="print">Print</button></div>`;
  var status = "";
  if (ui.test && m.hasText) {
    var pool = m.notes.filter(function (n) { return m.vis(n) && n.ok; });
    var seen = pool.filter(function (n) { return ui.tst[n.id] !== undefined; }).length;
    var got = pool.filter(function (n) { return ui.tst[n.id] === true; }).length;
    var no = pool.filter(function (n) { return ui.tst[n.id] === false; }).length;
    status = html`<p class="aptest small" role="status"><b>Test yourself.</b> Tap a highlight, say the technique and what it does, then check the note. <span class="num aptestcount">${seen} of ${pool.length} checked · ${got} got · ${no} not yet</span> <button type="button" class="btn small" data-ap="restart">Start again</button></p>`;
  }
  var key = m.hasText && (doc.meter || anyScan) ? apKeyHtml(doc) : "";
  var body;
  if (!m.hasText) {
    body = html`<div class="aplist">${m.stanzas.map(function (st) {
      var ns = m.order.filter(function (n) { return m.vis(n) && n.si === m.stanzas.indexOf(st); });
      return html`<div class="apstanza"><h4>${st.label}</h4><p class="muted small">${st.summary}</p><ul>${ns.map(function (n) {
        return html`<li class="h-${n.hue}"><span class="num">l.${n.mainLine}</span> “${n.phrase}” <b>${n.tech}</b>${n.key ? html` <span class="chip apkey">KEY</span>` : ""} ${apInline(n.body)}</li>`;
      })}</ul>${st.rhythm ? html`<p class="aprhythm small">${apInline(st.rhythm)}</p>` : ""}</div>`;
    })}</div>`;
  } else {
    var cuts = (typeof AP_PRINT !== "undefined" && AP_PRINT && typeof AP_CUTS !== "undefined" && AP_CUTS[topicId]) || null;
    var pieces = [];
    m.stanzas.forEach(function (st, si) {
      var at = 0;
      st.lines.forEach(function (l, k) {
        if (k > 0 && cuts && cuts.has(l.n)) {
          pieces.push({ st: st, si: si, lines: st.lines.slice(at, k), first: at === 0, last: false });
          at = k;
        }
      });
      pieces.push({ st: st, si: si, lines: st.lines.slice(at), first: at === 0, last: true });
    });
    body = html`<div class="appoem${ui.rhythm ? " rhythm" : ""}">${pieces.map(function (pc) {
      var st = pc.st;
      var here = {};
      pc.lines.forEach(function (l) { here[l.n] = true; });
      var ns = wide ? m.order.filter(function (n) { return m.vis(n) && n.si === pc.si && here[n.mainLine]; }) : [];
      return html`<div class="apstanza${pc.first ? "" : " apcont"}" data-apst="${pc.si}">${pc.first ? html`<div class="aphead"><h4>${st.label}</h4><p class="muted small">${st.summary}</p></div>` : ""}
<div class="apgrid"><div class="apmargin left">${ns.filter(function (n) { return n.side === "left"; }).map(function (n) { return apNoteHtml(m, n); })}</div>
<ol class="aplines">${pc.lines.map(function (l) {
        return html`<li class="apline" data-apl="${l.n}"${l.scan ? raw(' data-syl="' + esc(JSON.stringify(l.scan.syl)) + '" data-stress="' + esc(l.scan.stress) + '"') : ""}><span class="apn num">${l.n}</span>${apLineHtml(m, l, wide)}</li>`;
      })}</ol><div class="apmargin right">${ns.filter(function (n) { return n.side === "right"; }).map(function (n) { return apNoteHtml(m, n); })}</div><svg class="apleads" aria-hidden="true"></svg></div>
${pc.last && st.rhythm ? html`<p class="aprhythm small">${apInline(st.rhythm)}</p>` : ""}</div>`;
    })}</div>`;
  }
  return String(html`<p class="eyebrow">${doc.eyebrow || ""}</p><h3 class="aptitle">${doc.title || ""}</h3><p class="muted">${doc.poet || ""}${doc.context ? " · " + doc.context : ""}</p>
${legend}${tools}${status}${key}${apCopyHtml(m)}${body}${!wide && m.hasText ? apSheetHtml(m) : ""}`);
}

// The narrow card's note sheet, at the current note.
function apSheetHtml(m) {
  var ui = apUi(m.topicId);
  if (!ui.sheet) return "";
  var steps = apSteps(m);
  var k = steps.findIndex(function (n) { return n.i === ui.cur; });
  var n = steps[k];
  if (!n) return "";
  var r = ui.tst[n.id];
  var hidden = ui.test && r === undefined;
  return html`<div class="apsheet h-${n.hue}" role="dialog" aria-label="Note ${n.num}" data-apsheet><p class="apnhead"><b class="num">${n.num}</b> ${n.catLabel}${n.key ? html` <span class="chip apkey">KEY</span>` : ""} <span class="muted small">${k + 1} of ${steps.length}</span><button type="button" class="btn small" data-ap="close" aria-label="Close">✕</button></p>
<p class="small">Line ${n.mainLine} · ${n.phrase}</p>${hidden ? html`<p>What's the technique, and what does it do?</p><button type="button" class="btn small" data-ap="show" data-n="${n.i}">Show the note</button>`
    : html`<p><b>${n.tech}</b></p><p>${apInline(n.body)}</p>${ui.test && r === "seen" ? html`<span class="btnrow"><button type="button" class="btn small" data-ap="got" data-n="${n.i}">✓ Got it</button><button type="button" class="btn small" data-ap="not" data-n="${n.i}">✗ Not yet</button></span>` : ui.test ? html`<p class="small">${r === true ? "✓ Got it" : "✗ Not yet"}</p>` : ""}`}
<p class="btnrow"><button type="button" class="btn small" data-ap="prev"${k > 0 ? "" : " disabled"}>‹ Previous</button><button type="button" class="btn small" data-ap="next"${k < steps.length - 1 ? "" : " disabled"}>Next ›</button></p></div>`;
}

function apRender(card) {
  if (!card) return;
  var id = card.getAttribute("data-apcard");
  card.innerHTML = apCardHtml(id, card.getAttribute("data-mode") === "wide");
}

function apRefresh(card) {
  apRender(card);
  callIf("apLayout", card);
  apKeepInView(card);
}

// With the sheet open, the current words stay between the page's header (and 70 px) and the sheet.
function apKeepInView(card) {
  var sheet = card.querySelector && card.querySelector("[data-apsheet]");
  var ui = apUi(card.getAttribute("data-apcard"));
  var words = sheet && card.querySelector('[data-apfirst="' + ui.cur + '"]');
  if (!words || typeof window === "undefined" || !window.scrollBy) return;
  var head = document.getElementById("top");
  var top = (head && !head.hidden ? head.getBoundingClientRect().height : 0) + 70;
  var bottom = sheet.getBoundingClientRect().top - 12;
  var r = words.getBoundingClientRect();
  if (r.top < top) window.scrollBy(0, r.top - top);
  else if (r.bottom > bottom) window.scrollBy(0, r.bottom - bottom);
}

// A tap on words: the notes there, shortest words first, then by number; test mode reveals the first untested.
function apTap(card, ids) {
  var id = card.getAttribute("data-apcard");
  var m = apModel(id, POEM_CACHE[id]);
  var ui = apUi(id);
  var notes = ids.map(function (i) { return m.notes[i]; }).filter(function (n) { return n && m.vis(n) && n.ok; });
  notes.sort(function (a, b) { return (a.at[0].e - a.at[0].s) - (b.at[0].e - b.at[0].s) || a.num - b.num; });
  if (!notes.length) return;
  var pick = null;
  if (ui.test) pick = notes.filter(function (n) { return ui.tst[n.id] === undefined; })[0] || null;
  if (pick) ui.tst[pick.id] = "seen";
  else {
    var at = notes.findIndex(function (n) { return n.i === ui.cur; });
    pick = notes[(at + 1) % notes.length];
  }
  ui.cur = pick.i;
  var wide = card.getAttribute("data-mode") === "wide";
  if (!wide) ui.sheet = true;
  apRefresh(card);
  if (wide) {
    var box = card.querySelector('[data-apn="' + pick.i + '"]');
    if (box) {
      box.classList.add("flash");
      var r = box.getBoundingClientRect();
      if (r.top < 80 || r.bottom > window.innerHeight - 80) box.scrollIntoView({ block: "center" });
    }
  }
}

function apAct(card, act, el) {
  var id = card.getAttribute("data-apcard");
  var ui = apUi(id);
  var doc = POEM_CACHE[id];
  var n = el && el.getAttribute("data-n");
  if (act === "cat") ui.cat = ui.cat === el.getAttribute("data-cat") ? null : el.getAttribute("data-cat");
  else if (act === "rhythm") ui.rhythm = !ui.rhythm;
  else if (act === "key") ui.key = !ui.key;
  else if (act === "test") ui.test = !ui.test;
  else if (act === "restart") ui.tst = {};
  else if (act === "unm") ui.unm = !ui.unm;
  else if (act === "print") return callIf("apPrint");
  else if (act === "close") ui.sheet = false;
  else if (act === "go" || act === "prev" || act === "next") {
    var steps = apSteps(apModel(id, doc));
    if (!steps.length) return;
    var k = steps.findIndex(function (x) { return x.i === ui.cur; });
    k = act === "go" ? 0 : act === "prev" ? Math.max(0, k - 1) : Math.min(steps.length - 1, k + 1);
    ui.cur = steps[k].i;
    ui.sheet = card.getAttribute("data-mode") !== "wide";
  } else if (act === "show" || act === "got" || act === "not") {
    var note = doc.notes[Number(n)];
    if (note) ui.tst[note.id] = act === "show" ? "seen" : act === "got";
  } else if (act === "paste") {
    var box = card.querySelector("[data-apcopy]");
    var res = apSaveCopy(id, box ? box.value : "");
    AP_NOTE[id] = res.msg;
    if (!res.ok && !res.msg) return;
  } else if (act === "unpaste") {
    if (typeof confirm === "function" && !confirm("Remove your copy of the poem from this device? The notes stay; you can paste it again any time.")) return;
    storageSet("local", apCopyKey(id), null);
    AP_NOTE[id] = "";
  }
  apRefresh(card);
}

function apBind(card) {
  if (card.getAttribute("data-bound") === "1") return;
  card.setAttribute("data-bound", "1");
  card.addEventListener("click", function (event) {
    var b = event.target.closest("[data-ap]");
    if (b && card.contains(b) && !b.disabled) {
      event.preventDefault();
      return apAct(card, b.getAttribute("data-ap"), b);
    }
    var num = event.target.closest("[data-apnum]");
    if (num) return apTap(card, [Number(num.getAttribute("data-apnum"))]);
    var w = event.target.closest("[data-apw]");
    if (w) return apTap(card, w.getAttribute("data-apw").split(" ").map(Number));
    var note = event.target.closest("[data-apn]");
    if (note) {
      card.querySelectorAll('[data-apnote="' + note.getAttribute("data-apn") + '"]').forEach(function (x) {
        x.classList.remove("flash");
        void x.offsetWidth;
        x.classList.add("flash");
      });
    }
  });
  card.addEventListener("keydown", function (event) {
    var w = event.target.closest && event.target.closest("[data-apw][tabindex]");
    if (w && (event.key === "Enter" || event.key === " ")) {
      event.preventDefault();
      return apTap(card, w.getAttribute("data-apw").split(" ").map(Number));
    }
  });
  var touch = null;
  card.addEventListener("touchstart", function (e) {
    if (e.target.closest("[data-apsheet]") && e.touches[0]) touch = { x: e.touches[0].clientX, y: e.touches[0].clientY };
  }, { passive: true });
  card.addEventListener("touchend", function (e) {
    if (!touch || !e.changedTouches[0]) return;
    var dx = e.changedTouches[0].clientX - touch.x;
    var dy = e.changedTouches[0].clientY - touch.y;
    touch = null;
    if (Math.abs(dx) > 50 && Math.abs(dx) > 1.4 * Math.abs(dy)) apAct(card, dx < 0 ? "next" : "prev");
  });
  card.addEventListener("mouseover", function (event) {
    var note = event.target.closest("[data-apn]");
    card.querySelectorAll(".lit").forEach(function (x) { x.classList.remove("lit"); });
    if (!note || card.getAttribute("data-mode") !== "wide") return;
    var i = note.getAttribute("data-apn");
    note.classList.add("lit");
    card.querySelectorAll('[data-apnote="' + i + '"], [data-lead="' + i + '"]').forEach(function (x) { x.classList.add("lit"); });
  });
}

// The arrow keys step the open sheet and Escape closes it, while no field has the focus.
if (typeof document !== "undefined" && document.addEventListener) {
  document.addEventListener("keydown", function (event) {
    var a = document.activeElement;
    if (a && /^(INPUT|TEXTAREA|SELECT)$/.test(a.tagName)) return;
    var sheet = document.querySelector && document.querySelector("[data-apsheet]");
    var card = sheet && sheet.closest("[data-apcard]");
    if (!card) return;
    if (event.key === "Escape") apAct(card, "close");
    else if (event.key === "ArrowRight" || event.key === "ArrowDown") (event.preventDefault(), apAct(card, "next"));
    else if (event.key === "ArrowLeft" || event.key === "ArrowUp") (event.preventDefault(), apAct(card, "prev"));
  });
}

function apMount(root) {
  if (!root || !root.querySelectorAll) return;
  root.querySelectorAll("[data-apcard]").forEach(function (card) {
    apBind(card);
    if (hostFn("apWatch")) apWatch(card);
    else apRender(card);
  });
}

// A poem topic whose lesson has not come yet opens its annotation from its row.
function poemBar(topic) {
  if (!topic || topic.lesson || topic.subj !== "englit" || !/^englit:3\.2\.2[a-o]$/.test(topic.id)) return "";
  if (POEM_CACHE[topic.id] === null) return "";
  return html`<div class="links"><button type="button" class="btn small" data-act="poemopen" data-topic="${topic.id}">Annotated poem</button></div>`;
}

async function openPoem(topicId) {
  var doc = await loadPoem(topicId);
  if (!doc) return alert("There is no annotated copy of this poem yet.");
  callIf("stopNarration");
  var t = findTopic(topicId);
  poemOpen = { topicId: topicId };
  if (typeof lesson !== "undefined") lesson = null;
  if (typeof coach !== "undefined") coach = null;
  if (typeof qb !== "undefined") qb = null;
  if (typeof curSubj !== "undefined" && t) curSubj = t.subj;
  showView("subjects");
  if (typeof window !== "undefined" && window.scrollTo) window.scrollTo(0, 0);
}

function renderPoemPage(el) {
  var p = poemOpen;
  if (!p || !POEM_CACHE[p.topicId]) return;
  var t = findTopic(p.topicId);
  el.innerHTML = String(html`<div class="lpage appage"><header class="tthead"><button type="button" class="btn small" data-act="poemback">${lic("back")}English Literature</button><div class="tttitles"><p class="eyebrow">${t ? html`<span class="num">${t[0]}</span>` : ""}</p><h1 class="ltitle">${t ? t[1] : ""}</h1></div></header>${raw(String(apShell(p.topicId, 1)))}</div>`);
  if (hostFn("bind")) bind(el);
  apMount(el);
}

if (typeof ACTIONS !== "undefined") {
  ACTIONS.poemopen = function (el) { openPoem(el.getAttribute("data-topic")); };
  ACTIONS.poemback = function () {
    poemOpen = null;
    render();
  };
}
