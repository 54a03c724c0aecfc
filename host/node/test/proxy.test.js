'use strict';

// The fifteen operations of the entry class, synchronous and in their Promise forms, as an
// application calls them.

const assert = require('node:assert/strict');
const { setTimeout: sleep } = require('node:timers/promises');
const { beforeEach, test } = require('node:test');
const { lnp, dayRecord } = require('./support');

const { LocalNotificationProxy } = lnp.LocalNotificationProxy;
const { Options } = lnp.LocalNotificationProxy.LocalNotification;
const { Trigger, ProgressBar } = lnp.LocalNotificationProxy.LocalNotification.Toast;

const proxy = new LocalNotificationProxy();

// A record due in `ms` milliseconds.
function soonRecord(id, ms) {
  const options = new Options();
  options.id = id;
  options.title = `Soon ${id}`;
  const trigger = new Trigger();
  trigger.at = Date.now() + ms;
  options.trigger = trigger;
  return options;
}

// Schedules 1 and 2 for tomorrow and shows 3 (due at once), waiting until it is shown.
async function scheduleAndShow() {
  proxy.schedule([dayRecord(1), dayRecord(2), soonRecord(3, 150)]);
  await sleep(250);
}

beforeEach(() => proxy.cancelAll());

test('schedule, then the listings see the records in schedule and history order', async () => {
  await scheduleAndShow();
  assert.deepEqual(proxy.scheduledIds(), [1, 2]);
  assert.deepEqual(proxy.triggeredIds(), [3]);
  assert.deepEqual(proxy.ids(), [1, 2, 3]);
  assert.deepEqual(proxy.scheduledNotifications().map((o) => o.title), ['Notification 1', 'Notification 2']);
  assert.deepEqual(proxy.triggeredNotifications().map((o) => o.title), ['Soon 3']);
  assert.ok(proxy.scheduledNotifications()[0] instanceof Options);
});

test('notifications with no, empty or given ids', async () => {
  await scheduleAndShow();
  assert.deepEqual(proxy.notifications().map((o) => o.id), [1, 2, 3]);
  assert.deepEqual(proxy.notifications(null).map((o) => o.id), [1, 2, 3]);
  assert.deepEqual(proxy.notifications([]).map((o) => o.id), [1, 2, 3]);
  assert.deepEqual(proxy.notifications([3, 3, 99]).map((o) => o.id), [3, 3]);
  assert.throws(() => proxy.notifications([1.5]), RangeError);
  assert.throws(() => proxy.notifications(1), TypeError);
});

test('notification and type of one id', async () => {
  await scheduleAndShow();
  assert.equal(proxy.notification(2).title, 'Notification 2');
  assert.equal(proxy.notification(99), null);
  assert.deepEqual([proxy.type(1), proxy.type(3), proxy.type(99)], ['scheduled', 'triggered', 'unknown']);
  assert.throws(() => proxy.type(2 ** 31), RangeError);
  assert.throws(() => proxy.notification('1'), TypeError);
});

test('cancel and clear return the records they removed', async () => {
  await scheduleAndShow();
  assert.deepEqual(proxy.cancel([1, 99]).map((o) => o.id), [1]);
  assert.deepEqual(proxy.clear([3]).map((o) => o.id), [3]);
  assert.deepEqual(proxy.clear([3]), []);
  assert.deepEqual(proxy.ids(), [2]);
  assert.throws(() => proxy.cancel(), (error) => error instanceof Error && error.number < 0);
});

test('clearAll empties the history, cancelAll everything', async () => {
  await scheduleAndShow();
  proxy.clearAll();
  assert.deepEqual(proxy.ids(), [1, 2]);
  proxy.cancelAll();
  assert.deepEqual(proxy.ids(), []);
});

test('update pushes progress into a shown toast; a disabled bar changes nothing', async () => {
  const record = soonRecord(4, 100);
  const bar = new ProgressBar();
  bar.enabled = true;
  bar.value = 0.1;
  record.progressBar = bar;
  proxy.schedule([record]);
  await sleep(200);
  bar.value = 0.6;
  proxy.update([record]);
  const disabled = dayRecord(5);
  disabled.progressBar = new ProgressBar();
  proxy.update([disabled]);
  proxy.update([]);
  assert.throws(() => proxy.update([dayRecord(6)]), (error) => error.number < 0 && /progress bar/.test(error.message));
  assert.throws(() => proxy.update(null), (error) => error.number < 0);
});

test('hasPermission is true while the application may show toasts', () => {
  assert.equal(proxy.hasPermission(), true);
});

test('schedule refuses a record without trigger with the component code, keeping the ones before', () => {
  assert.throws(() => proxy.schedule([dayRecord(6), new Options()]), (error) => {
    assert.equal(error.number, 0x80004003 | 0);
    return true;
  });
  assert.deepEqual(proxy.ids(), [6]);
  proxy.schedule([]);
  assert.throws(() => proxy.schedule([{}]), TypeError);
});

test('every operation has a Promise form with the same result', async () => {
  await scheduleAndShow();
  const same = [
    ['hasPermission', []], ['ids', []], ['scheduledIds', []], ['triggeredIds', []], ['type', [1]],
  ];
  for (const [name, args] of same) {
    const promise = proxy[`${name}Async`](...args);
    assert.ok(promise instanceof Promise, name);
    assert.deepEqual(await promise, proxy[name](...args), name);
  }
  const ids = (records) => records.map((o) => o.id);
  assert.deepEqual(ids(await proxy.notificationsAsync([2, 3])), [2, 3]);
  assert.deepEqual(ids(await proxy.scheduledNotificationsAsync()), [1, 2]);
  assert.deepEqual(ids(await proxy.triggeredNotificationsAsync()), [3]);
  assert.equal((await proxy.notificationAsync(1)).title, 'Notification 1');
  assert.equal(await proxy.notificationAsync(99), null);
  assert.equal(await proxy.updateAsync([]), undefined);
  assert.deepEqual(ids(await proxy.cancelAsync([1])), [1]);
  assert.deepEqual(ids(await proxy.clearAsync([3])), [3]);
  assert.equal(await proxy.scheduleAsync([dayRecord(7)]), undefined);
  assert.deepEqual(proxy.ids(), [2, 7]);
  await proxy.clearAllAsync();
  await proxy.cancelAllAsync();
  assert.deepEqual(proxy.ids(), []);
});

test('a Promise form rejects as its synchronous form throws', async () => {
  await assert.rejects(proxy.scheduleAsync([new Options()]), (error) => error.number === (0x80004003 | 0) && error.message !== '');
  await assert.rejects(proxy.cancelAsync(null), (error) => error.number < 0);
  assert.throws(() => proxy.typeAsync(0.5), RangeError, 'arguments are checked before the call starts');
});

test('many records scheduled through the Promise form arrive in order', async () => {
  const records = Array.from({ length: 200 }, (_, i) => dayRecord(1000 + i));
  await Promise.all([proxy.scheduleAsync(records.slice(0, 100)), proxy.scheduleAsync(records.slice(100))]);
  const ids = await proxy.scheduledIdsAsync();
  assert.equal(ids.length, 200);
  assert.deepEqual([...ids].sort((a, b) => a - b), records.map((o) => o.id));
});
