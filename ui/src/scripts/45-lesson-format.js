// The lesson text format and its renderer: splitting a lesson into fenced
// blocks, a small Markdown renderer (maths through KaTeX, diagrams as
// sanitised SVG, everything else escaped), and the lesson body's cards.
// Globals: LESSON_CACHE, parseLesson, lessonTerms, paragraphs, plainText, questionParts, tex, mdInline, mdBlock,
//   sanitizeSvg, lessonHtml, lsecHead, lic.
// Progress keys written: lessonQ (an empty entry for the topic on first read).

var LESSON_CACHE = {};

function parseLesson(text) {
  var blocks = [];
  var open = null;
  var md = null;
  String(text).split("\n").forEach(function (raw) {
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

// A question block's parts: the question lines, the answer lines and the marks (at least 1).
function questionParts(lines) {
  var cut = -1;
  for (var i = 0; i < lines.length; i++) if (lines[i].trim() === "---") { cut = i; break; }
  var q = cut < 0 ? lines : lines.slice(0, cut);
  var a = cut < 0 ? [] : lines.slice(cut + 1);
  var m = /\((\d{1,2})\)$/.exec(plainText(q));
  return { q: q, a: a, marks: m ? Math.max(1, Number(m[1])) : 1 };
}

function tex(source, display) {
  try {
    if (typeof katex === "undefined") throw new Error("no KaTeX");
    return katex.renderToString(String(source), { displayMode: !!display, throwOnError: false, strict: false, trust: false });
  } catch (e) {
    return "<code>" + esc(source) + "</code>";
  }
}

// The placeholder that stands for a rendered maths span while the other inline rules run.
var MATH_MARK = "\u0001";

function mdInline(text) {
  var spans = [];
  var src = String(text).split(MATH_MARK).join("");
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
  out = out.replace(/\*\*([^*]+?)\*\*/g, "<strong>$1</strong>");
  out = out.replace(/(^|[^*\w])\*([^*\n]+?)\*(?!\w)/g, "$1<em>$2</em>");
  out = out.replace(/`([^`]+?)`/g, "<code>$1</code>");
  return out.replace(new RegExp(MATH_MARK + "(\\d+)" + MATH_MARK, "g"), function (_, n) { return spans[Number(n)]; });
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
      if (!skip) out += esc(m[4]);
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
      value = value.replace(/&quot;/g, '"').replace(/&amp;/g, "&");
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
      attrs += " " + attr + '="' + esc(value) + '"';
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
