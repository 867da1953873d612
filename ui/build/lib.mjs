// The pieces of the page build that are pure functions, kept apart so tests can reach them.
import { createHash } from "node:crypto";

// The placeholder the back end replaces with a fresh nonce on every page response.
export const STYLE_NONCE = "__ORVANE_STYLE_NONCE__";
// Where the back end puts its own bridge script, before the page's scripts.
export const HOST_MARK = "<!--@host-->";

// Source files of one kind run in the order of their numbered names ("10-bridge.js" before "20-views.js").
export function orderSources(names, ext) {
  const numbered = /^(\d+)-[a-z0-9][a-z0-9-]*\./;
  const picked = names.filter((n) => n.endsWith(ext));
  for (const n of picked) {
    if (!numbered.test(n)) throw new Error(`${n}: page sources are named "<number>-<area>${ext}"`);
  }
  return picked.sort((a, b) => {
    const na = Number(a.match(numbered)[1]);
    const nb = Number(b.match(numbered)[1]);
    return na - nb || (a < b ? -1 : a > b ? 1 : 0);
  });
}

// The SHA-256 digest of an inline script's text, as a policy source names it.
export function scriptDigest(text) {
  return createHash("sha256").update(text, "utf8").digest("base64");
}

// Joins the files of one script: each ends with a newline and names its source for debugging.
export function joinScripts(files) {
  return files.map(({ name, text }) => `// ${name}\n${text.endsWith("\n") ? text : text + "\n"}`).join("");
}

// Fills the markup template: the early script, the one style element and the application script.
// Returns the page and the digests of its two inline scripts.
export function assemblePage(template, { early, style, app }) {
  for (const [what, text] of [["early script", early], ["application script", app]]) {
    if (/<\/script/i.test(text)) throw new Error(`the ${what} holds "</script", which would end it early`);
  }
  if (/<\/style/i.test(style)) throw new Error('the style sheet holds "</style"');
  for (const mark of ["<!--@early-->", "<!--@style-->", "<!--@app-->", HOST_MARK]) {
    if (template.split(mark).length !== 2) throw new Error(`the template needs ${mark} exactly once`);
  }
  if (template.indexOf(HOST_MARK) > template.indexOf("<!--@early-->")) {
    throw new Error("the host's script must come before the page's scripts");
  }
  const html = template
    .replace("<!--@early-->", () => `<script>${early}</script>`)
    .replace("<!--@style-->", () => `<style nonce="${STYLE_NONCE}">${style}</style>`)
    .replace("<!--@app-->", () => `<script>${app}</script>`);
  return { html, digests: [scriptDigest(early), scriptDigest(app)] };
}

// Content types of the embedded files, by extension.
export function contentType(key) {
  const ext = key.slice(key.lastIndexOf(".") + 1).toLowerCase();
  return (
    {
      html: "text/html; charset=utf-8",
      js: "text/javascript; charset=utf-8",
      css: "text/css; charset=utf-8",
      woff2: "font/woff2",
      md: "text/markdown; charset=utf-8",
      txt: "text/plain; charset=utf-8",
      svg: "image/svg+xml",
      png: "image/png",
    }[ext] || "application/octet-stream"
  );
}

// A C++ string literal for a key or content type (plain ASCII only).
export function cxxString(text) {
  if (!/^[\x20-\x7e]*$/.test(text)) throw new Error(`not plain ASCII: ${text}`);
  return `"${text.replace(/\\/g, "\\\\").replace(/"/g, '\\"')}"`;
}
