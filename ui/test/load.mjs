// Runs the page's classic scripts in a fresh context, as the page would in order,
// so tests reach the functions they define. `globals` supplies what the scripts
// expect of the browser (window, document, localStorage, ...).
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import vm from "node:vm";

const src = join(dirname(fileURLToPath(import.meta.url)), "..", "src");

export function loadScripts(names, globals = {}) {
  const context = vm.createContext({ console, setTimeout, clearTimeout, Promise, ...globals });
  if (!("window" in globals)) context.window = context;
  for (const name of names) {
    vm.runInContext(readFileSync(join(src, name), "utf8"), context, { filename: name });
  }
  return context;
}
