// Markup from templates. Every value put into a template is escaped unless it is
// marked as trusted markup with raw(), so text from a file, the network, AI or
// sync can never become markup by omission.
// Globals: esc, html, raw, join.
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
