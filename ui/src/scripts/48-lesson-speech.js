// What the narrator says for a lesson: the teaching prose only (explanation,
// key terms, method, where the marks go), with the maths put into words. Each
// spoken part keeps its block number so the lesson can outline the card being read.
// Globals: TTS_MATH_WORDS, ttsMath, ttsLines, dropTrailingStops, lessonSpeechParts.
// Progress keys written: none.

var TTS_MATH_WORDS = [
  [/\\times/g, " times "],
  [/\\div/g, " divided by "],
  [/\\pm/g, " plus or minus "],
  [/\\(?:dots|ldots|cdots)/g, " and so on "],
  [/\\approx/g, " approximately "],
  [/\\neq/g, " not equal to "],
  [/\\leq/g, " at most "],
  [/\\geq/g, " at least "],
  [/\\text\{([^}]*)\}/g, "$1"],
  [/\\frac\{([^}]*)\}\{([^}]*)\}/g, "$1 over $2"],
  [/\^\{?(-?)(\w+)\}?/g, " to the power $1$2 "],
  // Subscripts are not read.
  [/_\{?\w+\}?/g, " "],
  [/[{}\\]/g, " "],
];

// The inside of a maths span as words; any other command keeps its letters (\sqrt reads as sqrt).
function ttsMath(m) {
  var out = String(m);
  TTS_MATH_WORDS.forEach(function (rule) {
    out = out.replace(rule[0], rule[1]);
  });
  return out.replace(/\s+/g, " ").trim();
}

// Lines of Markdown as one speakable line: fenced blocks, tables and dividers left out.
function ttsLines(lines) {
  var kept = [];
  var skipping = false;
  (lines || []).forEach(function (line) {
    var t = line.trim();
    if (t.indexOf("```") === 0) {
      skipping = !skipping;
      return;
    }
    if (skipping || t === "" || t[0] === "|" || line === "---") return;
    kept.push(line);
  });
  return kept.join(" ")
    .replace(/\$\$?([^$]+)\$\$?/g, function (_, inside) { return " " + ttsMath(inside) + " "; })
    .replace(/\[([^\]]*)\]\([^)]*\)/g, "$1")
    .replace(/[*_`#>]/g, "")
    .replace(/\s+/g, " ")
    .trim();
}

function dropTrailingStops(text) {
  return text.replace(/[\s.]+$/, "");
}

// The spoken parts of a lesson, {b: block number, s: text}; examples and questions are not read.
function lessonSpeechParts(text) {
  var parts = [];
  parseLesson(text || "").forEach(function (block, b) {
    var s = "";
    if (block.kind === "md" || block.kind === "method" || block.kind === "watch") {
      s = ttsLines(block.lines);
    } else if (block.kind === "terms") {
      var terms = lessonTerms(block.lines).map(function (term) {
        return ttsLines([term.t]) + ": " + dropTrailingStops(ttsLines([term.d]));
      });
      if (terms.length) s = "Key terms. " + terms.join(". ");
    }
    s = dropTrailingStops(s);
    if (s) parts.push({ b: b, s: s });
  });
  return parts;
}
