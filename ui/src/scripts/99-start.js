// Start: wire the shell once, then let the gate decide between the picker and boot.
// Globals: none of its own.
// Progress keys written: none.
(function () {
  bindShell();
  bindPicker();
  bindKeys();
  bindToday();
  bindTheme();
  bindSetup();
  bindGuide();
  startGate().then(function () {
    document.body.setAttribute("data-ready", "1");
  }, function (e) {
    document.getElementById("sync").textContent = "Couldn't start: " + errText(e);
    document.body.setAttribute("data-ready", "error");
  });
})();
