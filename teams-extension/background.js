// Orvane Teams sync: the service worker. Delivers each sync two ways: posted to
// the desktop app's receiver on this computer, and kept in the extension's
// storage for Orvane open in this browser (webapp.js hands it to that page).

const APP_URL = 'http://127.0.0.1:47814/teams';

async function deliverToDesktop(sync) {
  try {
    const response = await fetch(APP_URL, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(sync),
    });
    return response.status >= 200 && response.status < 300;
  } catch (e) {
    // The app is not running.
    return false;
  }
}

async function deliverToWeb(items, syncedAt) {
  try {
    await chrome.storage.local.set({ latest: { items, syncedAt } });
    const stored = await chrome.storage.local.get('webSeen');
    // Counts only once Orvane has been opened in this browser with the extension installed.
    return stored.webSeen !== undefined && stored.webSeen !== null;
  } catch (e) {
    return false;
  }
}

chrome.runtime.onMessage.addListener((message, sender, sendResponse) => {
  if (!message || message.type !== 'kq-assignments') return false;
  const items = Array.isArray(message.items) ? message.items : [];
  const syncedAt = new Date().toISOString();
  Promise.all([
    deliverToDesktop({ items, diag: message.diag || null, syncedAt }),
    deliverToWeb(items, syncedAt),
  ]).then(([desktop, web]) => sendResponse({ ok: desktop || web, desktop, web }));
  // The answer comes later.
  return true;
});
