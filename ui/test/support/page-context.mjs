// Loads the page's own script files into a fresh context, as the page would
// run them, so pure functions can be tested without a browser.
import { readFileSync } from "node:fs";
import { createContext, runInContext } from "node:vm";

export function loadScripts(names, extra = {}) {
  const context = createContext({ console, setTimeout, clearTimeout, Intl, ...extra });
  context.window = context;
  for (const name of names) {
    const file = new URL(`../../src/scripts/${name}`, import.meta.url);
    runInContext(readFileSync(file, "utf8"), context, { filename: name });
  }
  return context;
}

// Values made inside the context compare by content, not by prototype.
export const plain = (value) => JSON.parse(JSON.stringify(value));
