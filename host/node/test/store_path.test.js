'use strict';

// The package's store follows its path: a deleted store takes no toast and says so, and a store
// made anew or moved into its place is the one the package works on from the next call.

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { lnp, folder, store, runLnp, runLnpWith, dayRecord } = require('./support');

const { LocalNotificationProxy } = lnp.LocalNotificationProxy;

function removeStore() {
  for (const suffix of ['', '-wal', '-shm']) fs.rmSync(store + suffix, { force: true });
}

test('a deleted store takes no toast; one moved into its place is used', () => {
  const proxy = new LocalNotificationProxy();
  proxy.schedule([dayRecord(1)]);
  assert.deepEqual(proxy.ids(), [1]);

  removeStore();
  assert.throws(() => proxy.schedule([dayRecord(2)]), (error) => error.number < 0 && /was deleted/.test(error.message));
  assert.equal(fs.existsSync(store), false);

  const copy = path.join(folder, 'copy.db');
  runLnpWith({ LNP_TOAST_STORE: copy }, 'status', '--set-permission', 'enabled');
  fs.renameSync(copy, store);
  proxy.schedule([dayRecord(3)]);
  assert.deepEqual(proxy.ids(), [3]);
  assert.deepEqual(runLnp('ids'), [3]);
});
