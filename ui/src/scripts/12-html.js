// Markup from templates. Every value put into a template is escaped unless it is
// marked as trusted markup with raw(), so text from a file, the network, AI or
// sync can never become markup by omission. Also the two small helpers every
// area shares: reaching a hook another area may fill, and page storage.
// Globals: esc, html, raw, join, safeColor, hostFn, callIf, hosted, plural, pluralWord, systemName, pageStore, storageGet,
//   storageSet, cutText.
// Progress keys written: none.

// The value as text with &, <, > and " replaced by entities (attributes are always double-quoted).
function esc(value) {
  return String(value === undefined || value === null ? "" : value)
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;");
}

// Trusted markup: made only by html`` itself or by code that built the markup from escaped parts.
function Markup(text) {
  this.text = String(text);
}
Markup.prototype.toString = function () {
  return this.text;
};

function raw(markup) {
  return markup instanceof Markup ? markup : new Markup(markup);
}

function part(value) {
  if (value instanceof Markup) return value.text;
  if (Array.isArray(value)) return value.map(part).join("");
  if (value === false || value === null || value === undefined) return "";
  return esc(value);
}

// The template tag: html`<b>${name}</b>` escapes name; arrays join; false, null and undefined draw nothing.
function html(strings) {
  var out = strings[0];
  for (var i = 1; i < strings.length; i++) out += part(arguments[i]) + strings[i];
  return new Markup(out);
}

// Joins markup pieces with a trusted separator.
function join(pieces, separator) {
  return new Markup(pieces.map(part).join(separator === undefined ? "" : part(separator)));
}

// A colour that may go into a style attribute: "#rgb", "#rrggbb" or one of the page's colour
// variables, else the empty text. Colours arrive with a configuration (import, sync), and any
// other text could restyle the page.
function safeColor(value) {
  var text = String(value === undefined || value === null ? "" : value);
  return /^#(?:[0-9a-fA-F]{3}|[0-9a-fA-F]{6})$|^var\(--[a-z0-9_-]+\)$/.test(text) ? text : "";
}

// A hook another area fills: the function, or null while that area is not on the page.
// Hooks are top-level functions (or vars), so window[name] finds them.
// The one rule for a counted word: "1 day", "2 days" ("1 branch", "2 branches" with its ending).
function plural(n, word, ending) {
  return n + " " + pluralWord(n, word, ending);
}

// The counted word alone, for markup that sets the number apart.
function pluralWord(n, word, ending) {
  return word + (Number(n) === 1 ? "" : ending || "s");
}

// The operating system this page runs on, by name, for the sentences about it: the desktop host
// and the loopback page both run on the computer the back end runs on.
function systemName(agent) {
  var a = agent !== undefined ? String(agent)
    : typeof navigator !== "undefined" ? String(navigator.userAgent || "") + " " + String(navigator.platform || "") : "";
  if (/Android/i.test(a)) return "Android";
  if (/CrOS/.test(a)) return "ChromeOS";
  if (/Windows|Win32|Win64/.test(a)) return "Windows";
  if (/Mac/.test(a)) return "macOS";
  if (/Linux|X11/.test(a)) return "Linux";
  return "your computer's system";
}

function hostFn(name) {
  var fn = typeof window !== "undefined" ? window[name] : undefined;
  return typeof fn === "function" ? fn : null;
}

// Calls a hook with the arguments after its name when it is there; true when it was.
function callIf(name) {
  var fn = hostFn(name);
  if (!fn) return false;
  fn.apply(null, Array.prototype.slice.call(arguments, 1));
  return true;
}

// Markup from a box another area draws, when that area is on the page; nothing otherwise,
// and nothing when it fails, so one box never stops the rest drawing.
function hosted(name) {
  var fn = hostFn(name);
  if (!fn) return "";
  try {
    var out = fn.apply(null, Array.prototype.slice.call(arguments, 1));
    return out ? raw(out) : "";
  } catch (e) {
    return "";
  }
}

// The storage named "local" or "session" (or a storage object itself); reaching it may throw.
function pageStore(store) {
  if (store === "local") return localStorage;
  if (store === "session") return sessionStorage;
  return store;
}

// Page storage that never throws: a refused or missing read is null.
function storageGet(store, key) {
  try {
    return pageStore(store).getItem(key);
  } catch (e) {
    return null;
  }
}

// Writes (or, with null, removes) a stored text; a refused write is simply not written.
function storageSet(store, key, value) {
  try {
    if (value === null) pageStore(store).removeItem(key);
    else pageStore(store).setItem(key, value);
  } catch (e) {
    // The value holds for this page life only.
  }
}

// At most n characters of a text (anything else as its text), never cutting a character in two:
// an emoji is two UTF-16 units, and half of one left at the end of a stored text is not text.
function cutText(value, n) {
  var text = typeof value === "string" ? value : value === undefined || value === null ? "" : String(value);
  if (text.length <= n) return text;
  var at = 0;
  for (var count = 0; count < n && at < text.length; count++) {
    var unit = text.charCodeAt(at);
    at += unit >= 0xd800 && unit <= 0xdbff && (text.charCodeAt(at + 1) & 0xfc00) === 0xdc00 ? 2 : 1;
  }
  return text.slice(0, at);
}
