// Start: proves the bridge by reading the machine settings.
(function () {
  var status = document.getElementById("status");
  invoke("get_settings")
    .then(function (settings) {
      status.textContent = "Ready";
      var shown = document.getElementById("settings");
      shown.textContent = "Local model: " + settings.aiModel;
      shown.hidden = false;
      document.body.setAttribute("data-ready", "1");
    })
    .catch(function (error) {
      status.textContent = "The back end did not answer: " + errText(error);
      document.body.setAttribute("data-ready", "error");
    });
})();
