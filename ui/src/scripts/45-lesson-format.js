// The lesson text format and its renderer: splitting a lesson into fenced
// blocks, a small Markdown renderer (maths through KaTeX, diagrams as
// sanitised SVG, everything else escaped), and the lesson body's cards.
// Globals: LESSON_CACHE, parseLesson, lessonTerms, paragraphs, plainText, cardText, questionQuote, cardFace, questionParts, TEX_MEMO, tex, MATH_MARK, CODE_MARK, CODE_BACK,
//   MATH_BACK, mdInline, SVG_ELEMENTS, SVG_ATTRS, SVG_COUNT, escKeepEntities, sanitizeSvg, LIST_RE, mdBlock,
//   lessonMarks, topicCards, uncardedTerms, LIC_PATHS, lic, lsecHead, lessonView, fxIf, lessonHtml.
// Progress keys written: lessonQ (an empty entry for the topic on first read).

var LESSON_CACHE = {};

function parseLesson(text) {
  var blocks = [];
  var open = null;
  var md = null;
  String(text === undefined || text === null ? "" : text).split("\n").forEach(function (raw) {
    var line = raw.replace(/\r$/, "");
    if (open) {
      if (line.trim() === ":::") {
        blocks.push(open);
        open = null;
      } else {
        open.lines.push(line);
      }
      return;
    }
    if (line.indexOf("::: ") === 0) {
      var words = line.slice(4).trim().split(/\s+/).filter(Boolean);
      if (md) blocks.push(md), (md = null);
      open = { kind: words[0] || "", title: words.slice(1).join(" "), lines: [] };
      return;
    }
    if (!md) md = { kind: "md", title: "", lines: [] };
    md.lines.push(line);
  });
  if (md) blocks.push(md);
  return blocks;
}

function lessonTerms(lines) {
  var out = [];
  lines.forEach(function (line) {
    var m = /^\s*[-*]\s+\*\*(.+?)\*\*\s*:\s*(.*)$/.exec(line);
    if (m) out.push({ t: m[1].trim(), d: m[2].trim() });
  });
  return out;
}

function paragraphs(lines) {
  var groups = [];
  var cur = [];
  lines.forEach(function (line) {
    if (line.trim() === "") {
      if (cur.length) groups.push(cur), (cur = []);
    } else {
      cur.push(line);
    }
  });
  if (cur.length) groups.push(cur);
  return groups;
}

function plainText(lines) {
  return lines.join(" ").replace(/\$([^$]*)\$/g, "$1").replace(/[*`\\]/g, "").replace(/\s+/g, " ").trim();
}

// A lesson text as a card's text: emphasis and code marks dropped, the maths kept as its source
// between dollars, so the card face can typeset it.
function cardText(text) {
  return String(text === undefined || text === null ? "" : text).split(/(\$[^$]+\$)/).map(function (piece, i) {
    return i % 2 ? piece : piece.replace(/[*`]/g, "");
  }).join("").replace(/\s+/g, " ").trim();
}

// A question's words as a quote (a mistake's text): emphasis dropped, its maths kept as source between
// dollars so the row can typeset it, cut to about max characters but never inside a maths span
// (a cut there would leave the rest of the text read as maths).
function questionQuote(lines, max) {
  var list = Array.isArray(lines) ? lines : [String(lines === undefined || lines === null ? "" : lines)];
  var text = cardText(list.join(" "));
  var limit = max || 150;
  var out = "";
  var used = 0;
  var pieces = text.split(/(\$[^$]+\$)/);
  for (var i = 0; i < pieces.length && used < limit; i++) {
    var chars = Array.from(pieces[i]);
    if (i % 2 === 0) {
      out += chars.slice(0, limit - used).join("");
      used += Math.min(chars.length, limit - used);
    } else if (used + chars.length <= limit + 60) {
      out += pieces[i];
      used += chars.length;
    } else break;
  }
  return out.trim();
}

// A card's face: its maths typeset, everything else as text.
function cardFace(text) {
  var src = String(text === undefined || text === null ? "" : text);
  var out = "";
  var at = 0;
  var re = /\$([^$]+?)\$/g;
  var m;
  while ((m = re.exec(src))) {
    out += esc(src.slice(at, m.index)) + tex(m[1], false);
    at = re.lastIndex;
  }
  return raw(out + esc(src.slice(at)));
}

// A question block's parts: the question lines, the answer lines and the marks (at least 1).
function questionParts(lines) {
  var cut = -1;
  for (var i = 0; i < lines.length; i++) if (lines[i].trim() === "---") { cut = i; break; }
  var q = cut < 0 ? lines : lines.slice(0, cut);
  var a = cut < 0 ? [] : lines.slice(cut + 1);
  var m = /\((\d{1,2})\)$/.exec(plainText(q));
  return { q: q, a: a, marks: m ? Math.max(1, Number(m[1])) : 1 };
}

// KaTeX's output by mode and source: every redraw of a lesson typesets the same maths again.
var TEX_MEMO = new Map();

function tex(source, display) {
  var key = (display ? "D" : "I") + String(source);
  var hit = TEX_MEMO.get(key);
  if (hit !== undefined) return hit;
  try {
    if (typeof katex === "undefined") throw new Error("no KaTeX");
    var out = katex.renderToString(String(source), { displayMode: !!display, throwOnError: false, strict: false, trust: false });
    if (TEX_MEMO.size >= 20000) TEX_MEMO.clear();
    TEX_MEMO.set(key, out);
    return out;
  } catch (e) {
    return "<code>" + esc(source) + "</code>";
  }
}

// The placeholder that stands for a rendered maths span while the other inline rules run.
var MATH_MARK = "\u0001";
var MATH_BACK = /\u0001(\d+)\u0001/g;
var CODE_MARK = "\u0002";
var CODE_BACK = /\u0002(\d+)\u0002/g;

function mdInline(text) {
  var spans = [];
  // Code spans are literal: taken out first, so neither maths nor emphasis reaches inside them.
  var codes = [];
  var src = String(text).split(MATH_MARK).join("").split(CODE_MARK).join("");
  if (src.indexOf("`") >= 0) {
    src = src.replace(/`([^`]+?)`/g, function (_, code) {
      codes.push("<code>" + esc(code) + "</code>");
      return CODE_MARK + (codes.length - 1) + CODE_MARK;
    });
  }
  var out = "";
  var at = 0;
  var re = /\$([^$]+?)\$/g;
  var m;
  while ((m = re.exec(src))) {
    out += esc(src.slice(at, m.index)) + MATH_MARK + spans.length + MATH_MARK;
    spans.push(tex(m[1], false));
    at = re.lastIndex;
  }
  out += esc(src.slice(at));
  if (out.indexOf("*") >= 0) {
    out = out.replace(/\*\*([^*]+?)\*\*/g, "<strong>$1</strong>");
    out = out.replace(/(^|[^*\w])\*([^*\n]+?)\*(?!\w)/g, "$1<em>$2</em>");
  }
  if (spans.length) out = out.replace(MATH_BACK, function (_, n) { return spans[Number(n)]; });
  if (codes.length) out = out.replace(CODE_BACK, function (_, n) { return codes[Number(n)]; });
  return out;
}

// SVG diagrams are the one place markup comes from the lesson text: rebuilt from an allow-list.
var SVG_ELEMENTS = ["svg", "g", "path", "line", "polyline", "polygon", "rect", "circle", "ellipse", "text", "tspan", "title",
  "defs", "marker", "lineargradient", "radialgradient", "stop", "clippath", "use", "desc"];
var SVG_ATTRS = ["viewbox", "width", "height", "x", "y", "x1", "y1", "x2", "y2", "cx", "cy", "r", "rx", "ry", "d", "points",
  "fill", "stroke", "stroke-width", "stroke-dasharray", "stroke-linecap", "stroke-linejoin", "opacity", "fill-opacity",
  "stroke-opacity", "transform", "font-size", "font-family", "font-weight", "font-style", "text-anchor",
  "dominant-baseline", "id", "class", "marker-end", "marker-start", "marker-mid", "markerwidth", "markerheight", "refx",
  "refy", "orient", "markerunits", "offset", "stop-color", "stop-opacity", "gradientunits", "clip-path", "href",
  "xmlns", "role", "aria-label", "dx", "dy", "preserveaspectratio", "vector-effect"];
var SVG_COUNT = 0;

// Text of a diagram escaped, except character references the diagram already wrote (&lt;, &#8722;).
function escKeepEntities(text) {
  return text.split(/(&(?:#\d{1,7}|#x[0-9a-fA-F]{1,6}|[A-Za-z]{2,10});)/).map(function (piece, i) {
    return i % 2 ? piece : esc(piece);
  }).join("");
}

function sanitizeSvg(markup) {
  var prefix = "lsvg" + ++SVG_COUNT + "-";
  var out = "";
  var depth = [];
  var skip = 0;
  var re = /<!--[\s\S]*?-->|<\/?([A-Za-z][\w:-]*)((?:\s+[^\s=>\/]+(?:\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>]+))?)*)\s*(\/?)>|([^<]+)|</g;
  var m;
  var fixRef = function (v) {
    return v.replace(/url\(\s*#([\w-]+)\s*\)/g, "url(#" + prefix + "$1)");
  };
  while ((m = re.exec(markup))) {
    var token = m[0];
    if (token.indexOf("<!--") === 0) continue;
    if (m[4] !== undefined) {
      if (!skip) out += escKeepEntities(m[4]);
      continue;
    }
    if (token === "<" && /[?!]/.test(markup.charAt(m.index + 1))) {
      // A declaration or processing instruction (<?xml …?>, <!DOCTYPE …>): dropped whole.
      var close = markup.indexOf(">", m.index);
      re.lastIndex = close < 0 ? markup.length : close + 1;
      continue;
    }
    if (!m[1]) {
      if (!skip) out += "&lt;";
      continue;
    }
    var name = m[1].toLowerCase();
    var closing = token[1] === "/";
    var allowed = SVG_ELEMENTS.indexOf(name) >= 0;
    if (closing) {
      if (skip) {
        if (depth.length && depth[depth.length - 1] === "!" + name) depth.pop(), skip--;
        continue;
      }
      if (allowed && depth.length && depth[depth.length - 1] === name) {
        depth.pop();
        out += "</" + name + ">";
      }
      continue;
    }
    var selfClosing = m[3] === "/";
    if (!allowed || skip) {
      if (!selfClosing) depth.push("!" + name), skip++;
      continue;
    }
    var attrs = "";
    var ar = /([^\s=>\/]+)(?:\s*=\s*("[^"]*"|'[^']*'|[^\s>]+))?/g;
    var a;
    while ((a = ar.exec(m[2] || ""))) {
      var attr = a[1].toLowerCase();
      if (SVG_ATTRS.indexOf(attr) < 0 && attr !== "xlink:href") continue;
      var value = a[2] === undefined ? "" : a[2].replace(/^["']|["']$/g, "");
      if (attr === "href" || attr === "xlink:href") {
        // Only references to the diagram's own parts.
        if (!/^#[\w-]+$/.test(value)) continue;
        value = "#" + prefix + value.slice(1);
        attr = "href";
      } else if (attr === "id") {
        value = prefix + value;
      } else {
        if (/javascript:|expression\s*\(|url\(\s*[^#\s)]/i.test(value)) continue;
        value = fixRef(value);
      }
      attrs += " " + attr + '="' + escKeepEntities(value) + '"';
    }
    out += "<" + name + attrs + (selfClosing ? "/>" : ">");
    if (!selfClosing) depth.push(name);
  }
  while (depth.length) {
    var left = depth.pop();
    if (left[0] !== "!") out += "</" + left + ">";
  }
  return out;
}

var LIST_RE = /^(\s*)([-*]|\d+\.)\s+(.*)$/;

function mdBlock(lines) {
  var out = [];
  var para = [];
  var flush = function () {
    if (para.length) out.push("<p>" + mdInline(para.join(" ")) + "</p>"), (para = []);
  };
  for (var i = 0; i < lines.length; i++) {
    var line = lines[i];
    var t = line.trim();
    if (t === "") {
      flush();
      continue;
    }
    if (t === "```svg") {
      var end = -1;
      for (var j = i + 1; j < lines.length; j++) if (lines[j].trim() === "```") { end = j; break; }
      if (end >= 0) {
        flush();
        out.push('<div class="ldiagram">' + sanitizeSvg(lines.slice(i + 1, end).join("\n")) + "</div>");
        i = end;
        continue;
      }
      // An unclosed diagram is shown as text.
      para.push(line);
      continue;
    }
    if (line.indexOf("$$") === 0) {
      flush();
      var rest = t.slice(2);
      if (rest.length >= 2 && rest.slice(-2) === "$$") {
        out.push('<div class="lmath">' + tex(rest.slice(0, -2).trim(), true) + "</div>");
        continue;
      }
      var body = rest ? [rest] : [];
      var k = i + 1;
      for (; k < lines.length; k++) {
        var lt = lines[k].trim();
        if (lt.slice(-2) === "$$") {
          body.push(lt.slice(0, -2));
          break;
        }
        body.push(lines[k]);
      }
      out.push('<div class="lmath">' + tex(body.join("\n").trim(), true) + "</div>");
      i = k;
      continue;
    }
    if (/^## /.test(line)) {
      flush();
      out.push("<h3>" + mdInline(line.slice(3)) + "</h3>");
      continue;
    }
    if (/^### /.test(line)) {
      flush();
      out.push("<h4>" + mdInline(line.slice(4)) + "</h4>");
      continue;
    }
    if (line[0] === ">") {
      flush();
      var quote = [];
      while (i < lines.length && lines[i][0] === ">") quote.push(lines[i].replace(/^> ?/, "")), i++;
      i--;
      out.push("<blockquote>" + mdBlock(quote) + "</blockquote>");
      continue;
    }
    if (line[0] === "|") {
      flush();
      var rows = [];
      while (i < lines.length && lines[i][0] === "|") {
        if (!/^\|?\s*:?-{2,}/.test(lines[i])) rows.push(lines[i]);
        i++;
      }
      i--;
      var cells = function (row) {
        var r = row.trim();
        if (r[0] === "|") r = r.slice(1);
        if (r.slice(-1) === "|") r = r.slice(0, -1);
        return r.split("|").map(function (c) { return mdInline(c.trim()); });
      };
      var head = rows.length ? cells(rows[0]) : [];
      out.push('<div class="ltable"><table><thead><tr>' + head.map(function (c) { return "<th>" + c + "</th>"; }).join("") +
        "</tr></thead><tbody>" + rows.slice(1).map(function (r) {
          return "<tr>" + cells(r).map(function (c) { return "<td>" + c + "</td>"; }).join("") + "</tr>";
        }).join("") + "</tbody></table></div>");
      continue;
    }
    var item = LIST_RE.exec(line);
    if (item) {
      flush();
      var indent = item[1].length;
      var ordered = /\d/.test(item[2]);
      var items = [];
      for (; i < lines.length; i++) {
        var l = lines[i];
        var it = LIST_RE.exec(l);
        if (l.trim() === "") break;
        if (it && it[1].length === indent) {
          items.push({ text: it[3], sub: [] });
        } else if (it && it[1].length > indent && items.length) {
          items[items.length - 1].sub.push(it[3]);
        } else if (!it && /^\s/.test(l) && items.length) {
          var last = items[items.length - 1];
          if (last.sub.length) last.sub[last.sub.length - 1] += " " + l.trim();
          else last.text += " " + l.trim();
        } else {
          break;
        }
      }
      i--;
      var tag = ordered ? "ol" : "ul";
      out.push("<" + tag + ">" + items.map(function (x) {
        return "<li>" + mdInline(x.text) + (x.sub.length ? "<ul>" + x.sub.map(function (s) { return "<li>" + mdInline(s) + "</li>"; }).join("") + "</ul>" : "") + "</li>";
      }).join("") + "</" + tag + ">");
      continue;
    }
    para.push(t);
  }
  flush();
  return out.join("");
}

// A topic's practice marks: question number (from 0, like the open set) → true (got it) or false (not yet).
function lessonMarks(topicId) {
  if (!state.lessonQ) state.lessonQ = {};
  if (!state.lessonQ[topicId] || typeof state.lessonQ[topicId] !== "object") state.lessonQ[topicId] = {};
  return state.lessonQ[topicId];
}

function topicCards(topicId) {
  var list = state.cards && state.cards[topicId];
  return Array.isArray(list) ? list : [];
}

// The key terms not yet among the topic's cards (fronts compared lower-cased). A card made before
// cards kept their maths has the term's plain text as its front, and counts too.
function uncardedTerms(topicId, terms) {
  var fronts = new Set(topicCards(topicId).map(function (c) { return String(c.f || "").toLowerCase(); }));
  return terms.filter(function (term) {
    return !fronts.has(cardText(term.t).toLowerCase()) && !fronts.has(plainText([term.t]).toLowerCase());
  });
}

// The page's 24-pixel line icons, by name.
var LIC_PATHS = {
  back: '<path d="M15 6l-6 6 6 6"/>',
  next: '<path d="M9 6l6 6-6 6"/>',
  play: '<path d="M8 5l11 7-11 7z"/>',
  listen: '<path d="M4 10v4h4l5 4V6L8 10z"/><path d="M16 9a4 4 0 0 1 0 6M18.5 6.5a8 8 0 0 1 0 11"/>',
  notes: '<path d="M6 3h9l4 4v14H6z"/><path d="M9 11h7M9 15h7M9 7h3"/>',
  print: '<path d="M7 9V3h10v6"/><rect x="3" y="9" width="18" height="8" rx="2"/><path d="M7 14h10v7H7z"/>',
  test: '<circle cx="12" cy="13" r="8"/><path d="M12 9v4l3 2M10 2h4"/>',
  map: '<circle cx="12" cy="12" r="3"/><circle cx="4" cy="5" r="2"/><circle cx="20" cy="5" r="2"/><circle cx="4" cy="19" r="2"/><circle cx="20" cy="19" r="2"/><path d="M6 6l4 4M18 6l-4 4M6 18l4-4M18 18l-4-4"/>',
  check: '<path d="M5 12l5 5 9-10"/>',
  close: '<path d="M6 6l12 12M18 6L6 18"/>',
  card: '<rect x="3" y="6" width="14" height="12" rx="2"/><path d="M7 3h12a2 2 0 0 1 2 2v10"/>',
  plus: '<path d="M12 5v14M5 12h14"/>',
  eye: '<path d="M2 12s4-7 10-7 10 7 10 7-4 7-10 7S2 12 2 12z"/><circle cx="12" cy="12" r="3"/>',
  video: '<rect x="3" y="5" width="18" height="14" rx="3"/><path d="M10 9l5 3-5 3z"/>',
  book: '<path d="M4 5a2 2 0 0 1 2-2h13v16H6a2 2 0 0 0-2 2z"/><path d="M4 19V5"/>',
  trash: '<path d="M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13"/>',
};

function lic(name, cls) {
  return raw('<svg class="zi lic' + (cls ? " " + esc(cls) : "") + '" viewBox="0 0 24 24" width="24" height="24" aria-hidden="true" focusable="false">' +
    (LIC_PATHS[name] || "") + "</svg>");
}

// A section card's head: title, an optional line under it, optional controls on the right, then the rule.
function lsecHead(title, sub, extra) {
  return html`<div class="lsec-head"><div class="lsec-titles"><h2 class="lsec-title">${title}</h2>${sub ? html`<p class="lsec-sub">${sub}</p>` : ""}</div>${extra ? html`<div class="lsec-extra">${extra}</div>` : ""}</div><hr class="lsec-rule">`;
}

// The open lesson's view of a topic: a closed record when another topic (or none) is open.
function lessonView(topicId) {
  if (typeof lesson !== "undefined" && lesson && lesson.topicId === topicId) return lesson;
  return { topicId: topicId, open: new Set(), cover: false, steps: {}, fx: null, fxN: null };
}

function fxIf(L, kind, n) {
  return L.fx === kind && (n === undefined || L.fxN === n) ? " fx" : "";
}

// The lesson body: the blocks as a column of section cards.
function lessonHtml(topicId, text) {
  var L = lessonView(topicId);
  var blocks = parseLesson(text);
  var marks = lessonMarks(topicId);
  var topic = hostFn("findTopic") ? findTopic(topicId) : null;
  var hasPoem = hostFn("apShell") && typeof POEM_CACHE !== "undefined" && !!POEM_CACHE[topicId];
  var qCount = blocks.filter(function (b) { return b.kind === "q"; }).length;
  var cards = [];
  var group = null;
  var order = 5;
  var exampleNo = 0;
  var qNo = 0;
  var mdSeen = false;
  var close = function () {
    if (group) cards.push(group.render()), (group = null);
  };
  var card = function (attrs, body) {
    return html`<section class="card lsec"${raw(attrs)} style="--i:${order++}">${body}</section>`;
  };

  blocks.forEach(function (block, b) {
    var kind = block.kind;
    if (["md", "terms", "method", "example", "watch", "q"].indexOf(kind) < 0) return;
    if (kind === "md" && !block.lines.some(function (l) { return l.trim() !== ""; })) return;
    if (kind === "example") {
      if (!group || group.kind !== "example") close(), (group = exampleGroup());
      group.add(block);
      return;
    }
    if (kind === "q") {
      if (!group || group.kind !== "q") close(), (group = questionGroup());
      group.add(block);
      return;
    }
    close();
    var at = ' data-block="' + b + '"';
    if (kind === "md") {
      var lines = block.lines;
      var first = 0;
      while (lines[first].trim() === "") first++;
      var head = /^## (.+)$/.exec(lines[first]);
      if (head) {
        var title = head[1].trim();
        var isIntro = title.toLowerCase() === "what it is";
        cards.push(card(at + (isIntro && !mdSeen ? ' id="l-what"' : ""), html`${lsecHead(raw(mdInline(title)), isIntro ? "the idea in plain words" : "")}<div class="lbody">${raw(mdBlock(lines.slice(first + 1)))}</div>`));
      } else {
        cards.push(card(at + (!mdSeen ? ' id="l-what"' : ""), html`<div class="lbody">${raw(mdBlock(lines))}</div>`));
      }
      if (!mdSeen && hasPoem) {
        cards.push(apShell(topicId, order));
        order += 2;
      }
      mdSeen = true;
    } else if (kind === "terms") {
      var terms = lessonTerms(block.lines);
      var fresh = uncardedTerms(topicId, terms);
      var label = !fresh.length ? "All " + terms.length + " are in your cards"
        : fresh.length < terms.length ? "Add the other " + fresh.length + " to my cards"
        : "Make these " + terms.length + " into cards";
      var freshSet = new Set(fresh);
      cards.push(card(' id="l-terms"' + at, html`${lsecHead("Key terms", "the definitions the mark scheme wants")}
<dl class="lterms">${terms.map(function (term) {
          var carded = !freshSet.has(term);
          return html`<div class="lterm${carded ? " carded" + fxIf(L, "carded") : ""}"><dt>${raw(mdInline(term.t))}${carded ? html` <span class="lchip good">In your cards</span>` : ""}</dt><dd>${raw(mdInline(term.d))}</dd></div>`;
        })}</dl>
<div class="lfoot"><button type="button" class="btn small" data-lact="terms-cards"${fresh.length ? "" : raw(" disabled")}>${lic("card")}${label}</button><span class="muted">Your cards for this topic · ${topicCards(topicId).length}</span></div>`));
    } else if (kind === "method") {
      cards.push(card(' id="l-method"' + at, html`${lsecHead("How to do it", "the steps, in order")}<div class="lbody">${raw(mdBlock(block.lines))}</div>`));
    } else if (kind === "watch") {
      cards.push(card(' id="l-watch"' + at, html`${lsecHead("Where the marks go", "what examiners see dropped")}<div class="lbody">${raw(mdBlock(block.lines))}</div>`));
    }
  });
  close();
  return cards.join("");

  function exampleGroup() {
    var items = [];
    return {
      kind: "example",
      add: function (block) {
        var n = exampleNo++;
        var groups = paragraphs(block.lines);
        var steps = groups.slice(1);
        var shown = L.cover ? Math.min(steps.length, Number(L.steps[n]) || 0) : steps.length;
        items.push(html`<div class="lex" data-ex="${n}">
<div class="lex-head"><h3>Example ${n + 1}${block.title ? html` · ${raw(mdInline(block.title))}` : ""}</h3>${L.cover ? html`<span class="lchip">${shown} of ${steps.length} steps</span>` : ""}</div>
<div class="lbody lex-q">${raw(mdBlock(groups[0] || []))}</div>
${steps.length ? html`<ol class="lsteps">${steps.map(function (step, k) {
          if (k < shown) return html`<li class="lstep${k === shown - 1 ? fxIf(L, "step", n) : ""}">${raw(mdBlock(step))}</li>`;
          return html`<li class="lstep hidden">Step ${k + 1} — try this step on paper first</li>`;
        })}</ol>` : ""}
${L.cover && shown < steps.length ? html`<div class="lex-acts"><button type="button" class="btn small primary" data-lact="next-step" data-n="${n}">Next step</button><button type="button" class="btn small" data-lact="all-steps" data-n="${n}">Show all</button></div>` : ""}
</div>`);
      },
      render: function () {
        var toggle = html`<button type="button" class="btn small lcover" data-lact="cover" aria-pressed="${L.cover ? "true" : "false"}">${lic("eye")}${L.cover ? "Show all the working" : "Cover the working — try each step first"}</button>`;
        return card(' id="l-examples"', html`${lsecHead("Worked examples", "", toggle)}${items}`);
      },
    };
  }

  function questionGroup() {
    var items = [];
    var right = 0;
    var marked = 0;
    return {
      kind: "q",
      add: function (block) {
        var n = qNo++;
        var parts = questionParts(block.lines);
        var mark = marks[n];
        if (mark === true) right++;
        if (mark === true || mark === false) marked++;
        var isOpen = L.open.has(n);
        var bubble = mark === true ? "✓" : mark === false ? "✗" : String(n + 1);
        var where = topic ? topic[0] + " " + topic[1] + " (" + topicId + ") · Try these Q" + (n + 1) : topicId + " · Try these Q" + (n + 1);
        var report = hostFn("reportLink") ? raw(String(reportLink(where, parts.q, parts.a))) : "";
        items.push(html`<div class="lq${mark === true ? " right" : mark === false ? " wrong" : ""}${fxIf(L, "mark", n)}" data-q="${n}">
<span class="lq-bub">${bubble}</span>
<div class="lq-main"><div class="lbody">${raw(mdBlock(parts.q))}</div>
${isOpen ? html`<div class="lq-ans${fxIf(L, "open", n)}"><h4>Answer</h4><div class="lbody">${raw(mdBlock(parts.a))}</div>${report}
<div class="lq-acts"><button type="button" class="btn small good" data-lact="got" data-n="${n}">✓ Got it</button><button type="button" class="btn small bad" data-lact="notyet" data-n="${n}">✗ Not yet</button><button type="button" class="btn small" data-lact="hide" data-n="${n}">Hide</button></div></div>`
          : html`<div class="lq-acts"><button type="button" class="btn small" data-lact="show" data-n="${n}">Show answer</button>${mark === true ? html`<span class="lq-said good">Got it</span><button type="button" class="btn small" data-lact="reset" data-n="${n}">Reset</button>`
            : mark === false ? html`<span class="lq-said bad">Not yet — in the mistakes log, it comes back</span><button type="button" class="btn small" data-lact="reset" data-n="${n}">Reset</button>` : ""}</div>`}
</div></div>`);
      },
      render: function () {
        var tone = right === qCount ? "full" : right * 2 >= qCount ? "mid" : "low";
        var score = html`<span class="lscore ${tone}"><span class="num">${right} of ${qCount}</span><span class="lmeter"><span style="width:${qCount ? Math.round((right / qCount) * 100) : 0}%"></span></span></span>`;
        return card(' id="l-try"', html`${lsecHead("Try these", "", score)}
<p class="lintro">Do each one on paper before you look. Then say honestly whether you got it — Not yet puts it in the mistakes log for this topic, so it comes back.</p>
${items}${qCount && right === qCount ? html`<p class="lall">All ${qCount} right. That is the topic learned — tick it below and it joins the recall rotation, so it stays learned.</p>` : ""}`);
      },
    };
  }
}
