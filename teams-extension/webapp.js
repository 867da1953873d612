// Orvane Teams sync: runs on Orvane's own web pages (the browser edition). Hands
// the last sync kept by background.js to the page, when the page asks and
// whenever a Teams tab syncs while the page is open.
(() => {
  'use strict';

  const EXT = chrome.runtime.getManifest().version;

  function send(latest) {
    const usable = Boolean(latest) && Array.isArray(latest.items) && typeof latest.syncedAt === 'string';
    // Nulls tell the page the extension is installed but nothing has synced yet.
    window.postMessage(
      {
        qvTeams: 1,
        kind: 'assignments',
        ext: EXT,
        items: usable ? latest.items : null,
        syncedAt: usable ? latest.syncedAt : null,
      },
      window.location.origin,
    );
  }

  function relay() {
    try {
      chrome.storage.local.get('latest').then(
        (stored) => send(stored.latest || null),
        () => {},
      );
    } catch (e) {
      // The extension was reloaded under this page.
    }
  }

  window.addEventListener('message', (event) => {
    // Only the page itself may ask, never another window or site.
    if (event.source !== window || event.origin !== window.location.origin) return;
    const data = event.data;
    if (!data || data.qvTeams !== 1 || data.kind !== 'request') return;
    relay();
  });

  chrome.storage.onChanged.addListener((changes, area) => {
    if (area === 'local' && changes.latest) send(changes.latest.newValue);
  });

  // Lets a Teams tab's note say "synced" when only the browser edition is in use.
  try {
    chrome.storage.local.set({ webSeen: Date.now() }).then(relay, relay);
  } catch (e) {
    relay();
  }
})();
