// The eight views, the navigation bar and render(), which draws the current view.
// Globals: view, VIEWS, VIEW_KEYS, WIDE, QV_GEN, showView, render, needsSetup, navMore, bindShell.
// Progress keys written: none.

var view = "today";
var QV_GEN = 0;
// The renderer of each view, by name: a view whose area is not on the page yet draws empty.
var VIEWS = {
  today: "renderToday", important: "renderImportant", subjects: "renderSubjects", progress: "renderProgress",
  plan: "renderPlan", cards: "renderCards", maps: "renderMaps", guide: "renderGuide",
};
// The number keys' order, the navigation bar's.
var VIEW_KEYS = ["today", "subjects", "cards", "maps", "progress", "important", "plan", "guide"];
var WIDE = typeof matchMedia === "function" ? matchMedia("(min-width:1000px)") : { matches: false };

// True when the configuration is loaded and has no subjects: first-time setup takes every view's place.
function needsSetup() {
  return !!(CFG && Array.isArray(CFG.subjects) && CFG.subjects.length === 0);
}

function render() {
  QV_GEN++;
  try {
    if ((needsSetup() || hostFn("setupHolding") && setupHolding()) && callIf("renderSetup")) return;
    document.body.classList.remove("setup");
    if (!callIf(VIEWS[view])) {
      var section = document.getElementById("view-" + view);
      if (section) section.innerHTML = "";
    }
    callIf("navBadge");
    callIf("fcBadge");
  } finally {
    callIf("qvSync");
  }
}

function showView(v) {
  view = v;
  var body = document.body;
  Array.prototype.slice.call(body.classList).forEach(function (c) {
    if (/^v-\w+$/.test(c)) body.classList.remove(c);
  });
  body.classList.add("v-" + v);
  document.querySelectorAll("nav [role=tab]").forEach(function (tab) {
    tab.setAttribute("aria-selected", String(tab.getAttribute("data-view") === v));
  });
  document.querySelectorAll("section.view").forEach(function (section) {
    section.hidden = section.id !== "view-" + v;
  });
  render();
  callIf("qvSync");
  window.scrollTo(0, 0);
}

function navMore(open) {
  var nav = document.querySelector("nav.nav");
  var button = document.getElementById("navmore");
  if (!nav || !button) return;
  nav.classList.toggle("open", !!open);
  button.setAttribute("aria-expanded", open ? "true" : "false");
}

function navIsOpen() {
  var nav = document.querySelector("nav.nav");
  return !!(nav && nav.classList.contains("open"));
}

// Wires the navigation bar, the links out and the wide-window switch, once.
function bindShell() {
  document.querySelectorAll("nav [role=tab]").forEach(function (tab) {
    tab.addEventListener("click", function () {
      if (tab.closest("#navsheet")) navMore(false);
      showView(tab.getAttribute("data-view"));
    });
  });
  var more = document.getElementById("navmore");
  if (more) {
    more.addEventListener("click", function (event) {
      event.stopPropagation();
      navMore(!navIsOpen());
    });
  }
  document.addEventListener("click", function (event) {
    if (navIsOpen() && !event.target.closest("nav")) navMore(false);
    var link = event.target.closest("a[href]");
    if (!link) return;
    var href = link.getAttribute("href") || "";
    if (/^http/i.test(href)) {
      event.preventDefault();
      openOut(href);
    }
  });
  if (WIDE && typeof WIDE.addEventListener === "function") {
    WIDE.addEventListener("change", function () {
      if (WEEKS.length) render();
    });
  }
}
