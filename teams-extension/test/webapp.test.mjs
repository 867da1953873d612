import assert from 'node:assert/strict';
import { test } from 'node:test';
import { Frame, fakeStorage, run, settle } from './harness.mjs';

const ORIGIN = 'https://orvane.app';

function page(initial = {}) {
  const frame = new Frame(ORIGIN);
  const storage = fakeStorage(initial);
  const chrome = { runtime: { getManifest: () => ({ version: '1.4.0' }) }, storage };
  run('webapp.js', { window: frame.window, chrome, Date });
  const handed = () => frame.received.filter((m) => m.data.kind === 'assignments');
  return { frame, storage, handed };
}

test('on load it records the browser edition as seen and hands over the last sync', async () => {
  const before = Date.now();
  const latest = { items: [{ id: 'a' }], syncedAt: '2026-01-05T10:00:00.000Z' };
  const { storage, handed } = page({ latest });
  await settle();
  assert.ok(storage.data.webSeen >= before);
  assert.equal(handed().length, 1);
  assert.deepEqual(handed()[0].data, { qvTeams: 1, kind: 'assignments', ext: '1.4.0', ...latest });
  assert.equal(handed()[0].targetOrigin, ORIGIN);
});

test('nothing synced yet, or a broken copy, is handed over as nulls', async () => {
  for (const initial of [{}, { latest: { items: 'x', syncedAt: 'y' } }, { latest: { items: [], syncedAt: 5 } }]) {
    const { handed } = page(initial);
    await settle();
    assert.deepEqual(handed()[0].data, { qvTeams: 1, kind: 'assignments', ext: '1.4.0', items: null, syncedAt: null });
  }
});

test('the page may ask again; other windows and sites may not', async () => {
  const { frame, handed } = page();
  await settle();
  frame.window.postMessage({ qvTeams: 1, kind: 'request' }, ORIGIN);
  await settle();
  assert.equal(handed().length, 2);
  const other = new Frame('https://evil.example');
  frame.deliver({ qvTeams: 1, kind: 'request' }, '*', other);
  const sameSiteOtherWindow = new Frame(ORIGIN);
  frame.deliver({ qvTeams: 1, kind: 'request' }, '*', sameSiteOtherWindow);
  frame.window.postMessage({ qvTeams: 1, kind: 'other' }, ORIGIN);
  await settle();
  assert.equal(handed().length, 2);
});

test('a sync from a Teams tab while the page is open is handed over at once', async () => {
  const { storage, handed } = page();
  await settle();
  const latest = { items: [{ id: 'b' }], syncedAt: '2026-01-06T08:00:00.000Z' };
  await storage.local.set({ latest });
  await settle();
  assert.deepEqual(handed().at(-1).data.items, latest.items);
  await storage.local.set({ unrelated: 1 });
  await settle();
  assert.equal(handed().length, 2);
});
