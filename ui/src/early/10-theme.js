// Applies the stored theme before anything is painted.
(function () {
  try {
    var theme = localStorage.getItem("qv.theme");
    if (theme === "dark" || theme === "light") document.documentElement.setAttribute("data-theme", theme);
  } catch (e) {
    // Storage may be unavailable; the default theme stands.
  }
})();
