// Times splitting and rendering the largest built-in lesson, with KaTeX loaded as the page loads it.
//   node bench/lesson-render.mjs
import { readFileSync, readdirSync, statSync } from "node:fs";
import { join, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import { runInContext } from "node:vm";
import { loadScripts } from "../test/support/page-context.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const curriculum = join(here, "..", "..", "curriculum");
const lessons = [];
for (const subject of readdirSync(curriculum)) {
  const dir = join(curriculum, subject, "lessons");
  try {
    for (const name of readdirSync(dir)) if (name.endsWith(".md")) lessons.push(join(dir, name));
  } catch {
    // a subject without lessons yet
  }
}
const largest = lessons.sort((a, b) => statSync(b).size - statSync(a).size)[0];
const text = readFileSync(largest, "utf8");

const page = loadScripts(["12-html.js", "20-state.js", "45-lesson-format.js"], { localStorage: { getItem: () => null, setItem() {} } });
runInContext(readFileSync(join(here, "..", "node_modules", "katex", "dist", "katex.min.js"), "utf8"), page);

function time(label, runs, fn) {
  fn();
  const t0 = process.hrtime.bigint();
  for (let i = 0; i < runs; i++) fn();
  const ms = Number(process.hrtime.bigint() - t0) / 1e6 / runs;
  console.log(`${label}: ${ms.toFixed(3)} ms per run (${runs} runs)`);
}

console.log(`largest lesson: ${largest.slice(curriculum.length + 1)} (${text.length} characters, ${page.parseLesson(text).length} blocks)`);
time("parseLesson", 2000, () => page.parseLesson(text));
const t0 = process.hrtime.bigint();
page.lessonHtml("bench:1", text);
console.log(`first parseLesson + lessonHtml (maths typeset): ${(Number(process.hrtime.bigint() - t0) / 1e6).toFixed(3)} ms`);
time("parseLesson + lessonHtml, a redraw", 200, () => page.lessonHtml("bench:1", text));
time("parseLesson + lessonHtml, maths typeset every time", 50, () => { page.TEX_MEMO.clear(); page.lessonHtml("bench:1", text); });
