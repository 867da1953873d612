import { test } from "node:test";
import assert from "node:assert/strict";
import { loadScripts, plain } from "./support/page-context.mjs";

const page = () => loadScripts(["12-html.js", "45-lesson-format.js", "48-lesson-speech.js"]);

test("maths read as words", () => {
  const p = page();
  const cases = [
    ["x^2 + 3x", "x to the power 2 + 3x"],
    ["\\frac{1}{2}", "1 over 2"],
    ["a \\times b", "a times b"],
    ["x_1 + x_{10}", "x + x"],
    ["2^{-3}", "2 to the power -3"],
    ["\\frac{x^2}{2}", "x to the power 2 over 2"],
    ["5\\text{ cm}", "5 cm"],
    ["\\sqrt{x}", "sqrt x"],
    ["1, 2, \\ldots, n", "1, 2, and so on , n"],
    ["a \\div b \\pm c", "a divided by b plus or minus c"],
    ["x \\leq 3, y \\geq 1, z \\neq 0, w \\approx 2", "x at most 3, y at least 1, z not equal to 0, w approximately 2"],
  ];
  for (const [m, want] of cases) assert.equal(p.ttsMath(m), want, m);
});

test("lines read as one speakable line", () => {
  const p = page();
  const cases = [
    [["## What it is", "", "See [the specification](https://x.test/a) *now*."], "What it is See the specification now."],
    [["Area is $\\pi r^2$ and", "$$a \\times b$$"], "Area is pi r to the power 2 and a times b"],
    [["Before", "```svg", "<svg><text>hidden</text></svg>", "```", "| a | b |", "|--|--|", "---", "> after_all"], "Before after_all".replace("_", "")],
  ];
  for (const [lines, want] of cases) assert.equal(p.ttsLines(lines), want, lines.join("|"));
});

test("a lesson's spoken parts", () => {
  const p = page();
  const lesson = [
    "## What it is", "", "Averages sum up data.", "", "| a | b |", "| 1 | 2 |", "```svg", "<svg/>", "```",
    "::: terms", "- **Mean**: the total divided by the count.", "- **Mode**: the most common value", ":::",
    "", "::: method", "1. **Add**: add them up.", ":::",
    "::: example One", "Find it", "", "step", ":::", "::: q", "Q (2)", "---", "A", ":::",
    "::: watch", "- Show the working...", ":::", "::: test", "T", ":::",
  ].join("\n");
  assert.deepEqual(plain(p.lessonSpeechParts(lesson)), [
    { b: 0, s: "What it is Averages sum up data" },
    { b: 1, s: "Key terms. Mean: the total divided by the count. Mode: the most common value" },
    { b: 3, s: "1. Add: add them up" },
    { b: 6, s: "- Show the working" },
  ]);
  assert.deepEqual(plain(p.lessonSpeechParts("::: example E\nx\n:::\n::: q\ny\n:::")), []);
  assert.deepEqual(plain(p.lessonSpeechParts(undefined)), []);
  assert.deepEqual(plain(p.lessonSpeechParts("::: terms\nnone here\n:::")), []);
});
