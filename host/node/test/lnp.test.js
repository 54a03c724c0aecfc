'use strict';

// The package and the lnp command-line host working on one store: what either schedules, the
// other lists, cancels or switches off.

const assert = require('node:assert/strict');
const { beforeEach, test } = require('node:test');
const { lnp, store, appId, runLnp, lnpSchedule, dayRecord } = require('./support');

const proxy = new lnp.LocalNotificationProxy.LocalNotificationProxy();

beforeEach(() => {
  proxy.cancelAll();
  runLnp('status', '--set-permission', 'enabled');
});

test('what the app schedules, lnp lists', () => {
  proxy.schedule([dayRecord(11, 'From the app')]);
  const listed = runLnp('list');
  assert.deepEqual(listed.map((record) => [record.id, record.title, record.trigger.unit]), [[11, 'From the app', 'day']]);
  const status = runLnp('status');
  assert.equal(status.store, store);
  assert.equal(status.applicationId, appId);
});

test('what lnp schedules and cancels, the app sees', () => {
  lnpSchedule([{ id: 21, title: 'From lnp', trigger: { in: 2, unit: 'day' } }, { id: 22, title: 'Second', trigger: { in: 3, unit: 'day' } }]);
  assert.deepEqual(proxy.scheduledIds(), [21, 22]);
  assert.equal(proxy.notification(21).title, 'From lnp');
  runLnp('cancel', '21');
  assert.deepEqual(proxy.ids(), [22]);
  assert.deepEqual(runLnp('ids'), [22]);
});

test('toasts switched off with lnp show in hasPermission', () => {
  runLnp('status', '--set-permission', 'disabled');
  assert.equal(proxy.hasPermission(), false);
  runLnp('status', '--set-permission', 'enabled');
  assert.equal(proxy.hasPermission(), true);
});

test('a series lnp made ends when the app cancels its id', () => {
  lnpSchedule([{ id: 31, title: 'Every day', trigger: { every: 'day', forever: true } }]);
  assert.equal(proxy.scheduledIds().length, 32);
  proxy.cancel([31]);
  // A writing command would schedule the window of a series still going on again.
  lnpSchedule([{ id: 32, title: 'Once', trigger: { in: 1, unit: 'day' } }]);
  assert.deepEqual(proxy.scheduledIds(), [32]);
  assert.deepEqual(runLnp('list').map((record) => record.id), [32]);
});
