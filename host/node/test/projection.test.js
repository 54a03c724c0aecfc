'use strict';

// The classes as the platform's JavaScript projection presents them: namespaces, construction,
// camel-cased members, defaults, numbers and their range errors, nulls, texts, arrays, identity
// and failures carrying the component's code.

const assert = require('node:assert/strict');
const { test } = require('node:test');
const { lnp } = require('./support');

const NS = lnp.LocalNotificationProxy;
const { Options } = NS.LocalNotification;
const { Trigger, Every, ProgressBar, Button, Input } = NS.LocalNotification.Toast;

function members(type) {
  return Object.getOwnPropertyNames(type.prototype).filter((name) => name !== 'constructor').sort();
}

test('the namespaces hold the seven classes, each made with new', () => {
  const classes = [NS.LocalNotificationProxy, Options, Trigger, Every, ProgressBar, Button, Input];
  for (const type of classes) {
    assert.equal(typeof type, 'function');
    assert.ok(new type() instanceof type);
    assert.throws(() => type(), TypeError);
  }
  assert.deepEqual(Object.keys(NS).sort(), ['LocalNotification', 'LocalNotificationProxy']);
  assert.deepEqual(Object.keys(NS.LocalNotification.Toast).sort(), ['Button', 'Every', 'Input', 'ProgressBar', 'Trigger']);
});

test('member names follow the camel-case rule of the projection', () => {
  const table = [
    [NS.LocalNotificationProxy, ['cancel', 'cancelAll', 'clear', 'clearAll', 'hasPermission', 'ids', 'notification',
      'notifications', 'schedule', 'scheduledIds', 'scheduledNotifications', 'triggeredIds', 'triggeredNotifications',
      'type', 'update'].flatMap((name) => [name, `${name}Async`])],
    [Options, ['action', 'actions', 'attachments', 'badge', 'data', 'getXml', 'icon', 'id', 'progressBar', 'silent',
      'sound', 'text', 'title', 'trigger']],
    [Trigger, ['after', 'at', 'before', 'count', 'every', 'firstAt', 'in', 'occurrence', 'type', 'unit']],
    [Every, ['day', 'hour', 'minute', 'month', 'quarter', 'week', 'weekOfMonth', 'weekday', 'weekdayOrdinal', 'year']],
    [ProgressBar, ['description', 'enabled', 'status', 'title', 'value']],
    [Button, ['id', 'launch', 'title']],
    [Input, ['defaultValue', 'emptyText', 'id', 'launch', 'submitTitle', 'title']],
  ];
  for (const [type, names] of table) assert.deepEqual(members(type), names.sort(), type.name);
  assert.equal(typeof Options.parse, 'function');
  assert.equal(Options.prototype.parse, undefined);
});

test('new objects carry the defaults of their classes', () => {
  const options = new Options();
  assert.deepEqual(
    [options.action, options.id, options.title, options.text, options.badge, options.silent, options.sound],
    ['click', 0, '', '', 0, false, '']);
  assert.equal(options.trigger, null);
  assert.equal(options.progressBar, null);
  assert.equal(options.attachments, null);
  assert.equal(options.actions, null);

  const trigger = new Trigger();
  assert.deepEqual([trigger.at, trigger.firstAt, trigger.before, trigger.after, trigger.in, trigger.count,
    trigger.occurrence, trigger.type, trigger.unit, trigger.every], [0, 0, 0, 0, 0, 1, 1, 'calendar', '', null]);

  const every = new Every();
  for (const name of members(Every)) assert.equal(every[name], null, name);

  const bar = new ProgressBar();
  assert.deepEqual([bar.enabled, bar.value, bar.title, bar.status, bar.description], [false, 0, '', '', '']);
  const button = new Button();
  assert.deepEqual([button.id, button.title, button.launch], ['', '', true]);
  const input = new Input();
  assert.deepEqual([input.id, input.submitTitle, input.emptyText, input.defaultValue, input.launch], ['', '', '', '', true]);
});

test('properties read back what was written', () => {
  const options = new Options();
  Object.assign(options, { id: -7, title: 'Title ✓', text: 'Text', badge: 3, sound: 'ding', icon: 'i.png', silent: true, data: '{"a":1}' });
  assert.deepEqual([options.id, options.title, options.text, options.badge, options.sound, options.icon, options.silent, options.data],
    [-7, 'Title ✓', 'Text', 3, 'ding', 'i.png', true, '{"a":1}']);
  const trigger = new Trigger();
  Object.assign(trigger, { at: 1735689600000, firstAt: 2, before: 3, after: 4, in: 5, count: 6, unit: 'week' });
  assert.deepEqual([trigger.at, trigger.firstAt, trigger.before, trigger.after, trigger.in, trigger.count, trigger.unit],
    [1735689600000, 2, 3, 4, 5, 6, 'week']);
  const bar = new ProgressBar();
  Object.assign(bar, { enabled: true, value: 0.25, title: 't', status: 's', description: 'd' });
  assert.deepEqual([bar.enabled, bar.value, bar.title, bar.status, bar.description], [true, 0.25, 't', 's', 'd']);
  const input = new Input();
  Object.assign(input, { id: 'reply', title: 'Reply', launch: false, submitTitle: 'Send', emptyText: 'Type', defaultValue: 'hi' });
  assert.deepEqual([input.id, input.title, input.launch, input.submitTitle, input.emptyText, input.defaultValue],
    ['reply', 'Reply', false, 'Send', 'Type', 'hi']);
});

test('read-only properties cannot be written', () => {
  assert.throws(() => { 'use strict'; new Options().action = 'x'; }, TypeError);
  assert.throws(() => { new Trigger().type = 'x'; }, TypeError);
  assert.throws(() => { new Trigger().occurrence = 2; }, TypeError);
});

test('integers are checked: RangeError out of range or not whole, TypeError for another type', () => {
  const options = new Options();
  const trigger = new Trigger();
  const cases = [
    [() => { options.id = 2147483647; }, null, () => options.id, 2147483647],
    [() => { options.id = -2147483648; }, null, () => options.id, -2147483648],
    [() => { options.id = 2147483648; }, RangeError],
    [() => { options.id = -2147483649; }, RangeError],
    [() => { options.badge = 1.5; }, RangeError],
    [() => { options.badge = NaN; }, RangeError],
    [() => { options.badge = Infinity; }, RangeError],
    [() => { options.id = '5'; }, TypeError],
    [() => { options.id = null; }, TypeError],
    [() => { options.id = 5n; }, TypeError],
    [() => { trigger.at = Number.MAX_SAFE_INTEGER; }, null, () => trigger.at, Number.MAX_SAFE_INTEGER],
    [() => { trigger.at = -Number.MAX_SAFE_INTEGER; }, null, () => trigger.at, -Number.MAX_SAFE_INTEGER],
    [() => { trigger.at = 2 ** 53; }, RangeError],
    [() => { trigger.after = 0.5; }, RangeError],
    [() => { trigger.count = 2 ** 31; }, RangeError],
    [() => { trigger.in = '1'; }, TypeError],
    [() => { options.silent = 1; }, TypeError],
    [() => { new ProgressBar().value = '0.5'; }, TypeError],
    [() => { options.title = 5; }, TypeError],
  ];
  for (const [write, error, read, expected] of cases) {
    if (error) {
      assert.throws(write, error, write.toString());
    } else {
      write();
      assert.equal(read(), expected, write.toString());
    }
  }
  assert.equal(options.id, -2147483648, 'a refused write leaves the value');
});

test('optional integers are a Number or null', () => {
  const every = new Every();
  every.day = 5;
  every.weekOfMonth = 0;
  assert.equal(every.day, 5);
  assert.equal(every.weekOfMonth, 0);
  every.day = null;
  assert.equal(every.day, null);
  every.hour = undefined;
  assert.equal(every.hour, null);
  assert.throws(() => { every.minute = 0.5; }, RangeError);
  assert.throws(() => { every.minute = '5'; }, TypeError);
});

test('texts: absent and null read as the empty string', () => {
  const options = new Options();
  assert.equal(options.sound, '');
  options.sound = 'x';
  options.sound = null;
  assert.equal(options.sound, '');
  options.title = '';
  assert.equal(options.title, '');
});

test('arrays are copied in and handed out as new arrays', () => {
  const options = new Options();
  const attachments = ['a.png', 'b.png'];
  options.attachments = attachments;
  attachments.push('c.png');
  assert.deepEqual(options.attachments, ['a.png', 'b.png']);
  const first = options.attachments;
  first.push('d.png');
  assert.notEqual(options.attachments, first);
  assert.deepEqual(options.attachments, ['a.png', 'b.png']);
  options.attachments = [];
  assert.deepEqual(options.attachments, []);
  options.attachments = null;
  assert.equal(options.attachments, null);
  assert.throws(() => { options.attachments = 'a.png'; }, TypeError);
  assert.throws(() => { options.attachments = [1]; }, TypeError);
});

test('objects keep their identity across reads', () => {
  const options = new Options();
  const trigger = new Trigger();
  const bar = new ProgressBar();
  const button = new Button();
  const input = new Input();
  const every = new Every();
  options.trigger = trigger;
  options.progressBar = bar;
  options.actions = [button, input];
  trigger.every = every;
  assert.equal(options.trigger, trigger);
  assert.equal(options.trigger, options.trigger);
  assert.equal(options.progressBar, bar);
  const actions = options.actions;
  assert.equal(actions[0], button);
  assert.equal(actions[1], input);
  assert.ok(actions[1] instanceof Input);
  assert.equal(options.trigger.every, every);

  const parsed = Options.parse(options.getXml());
  assert.equal(parsed.trigger, parsed.trigger);
  options.trigger = null;
  assert.equal(options.trigger, null);
});

test('trigger.every takes a unit word, a number or an Every and gives them back alike', () => {
  const trigger = new Trigger();
  trigger.every = 'month';
  assert.equal(trigger.every, 'month');
  trigger.every = 2;
  assert.equal(trigger.every, 2);
  const every = new Every();
  every.hour = 9;
  trigger.every = every;
  assert.equal(trigger.every, every);
  assert.equal(trigger.every.hour, 9);
  trigger.every = null;
  assert.equal(trigger.every, null);
  assert.throws(() => { trigger.every = {}; }, TypeError);
  assert.throws(() => { trigger.every = new Button(); }, TypeError);
});

test('an object of another class is refused with TypeError', () => {
  const options = new Options();
  assert.throws(() => { options.trigger = new Every(); }, TypeError);
  assert.throws(() => { options.trigger = { at: 1 }; }, TypeError);
  assert.throws(() => { options.progressBar = new Trigger(); }, TypeError);
  assert.throws(() => { options.actions = [new Trigger()]; }, TypeError);
  assert.throws(() => Object.getOwnPropertyDescriptor(Options.prototype, 'title').get.call(new Trigger()), TypeError);
  assert.throws(() => Options.prototype.getXml.call({}), TypeError);
});

test('a failure throws an Error with the failure code in number, and the object stays usable', () => {
  const options = new Options();
  assert.throws(() => options.getXml(), (error) => {
    assert.ok(error instanceof Error);
    assert.equal(error.number, 0x80004003 | 0); // E_POINTER: no trigger to write
    assert.match(error.message, /trigger/);
    return true;
  });
  assert.throws(() => Options.parse('<options'), (error) => error.number === (0xC00CE584 | 0) && error.message !== '');
  assert.throws(() => Options.parse(''), (error) => typeof error.number === 'number' && error.number < 0);
  options.trigger = new Trigger();
  assert.match(options.getXml(), /^<options /);
});

test('subclasses of the classes work as their base', () => {
  class Reminder extends Options {
    constructor(title) {
      super();
      this.title = title;
    }
  }
  const reminder = new Reminder('Stretch');
  assert.ok(reminder instanceof Options);
  assert.equal(reminder.title, 'Stretch');
});

test('wrappers the garbage collector took come back as new ones over the same objects', () => {
  const { spawnSync } = require('node:child_process');
  const script = `
    const assert = require('node:assert/strict');
    const lnp = require(${JSON.stringify(require('node:path').resolve(__dirname, '..'))});
    const { Options } = lnp.LocalNotificationProxy.LocalNotification;
    const { Trigger } = lnp.LocalNotificationProxy.LocalNotification.Toast;
    const options = new Options();
    (() => { const trigger = new Trigger(); trigger.count = 5; options.trigger = trigger; })();
    (async () => {
      for (let round = 0; round < 3; ++round) {
        for (let i = 0; i < 5000; ++i) { const t = options.trigger; t.in = i; new Options().title = 'x'; }
        gc();
        await new Promise(setImmediate);
      }
      assert.equal(options.trigger.count, 5);
      assert.equal(options.trigger.in, 4999);
      assert.equal(options.trigger, options.trigger);
      console.log('ok');
    })();`;
  const result = spawnSync(process.execPath, ['--expose-gc', '-e', script], { env: process.env, encoding: 'utf8' });
  assert.equal(result.status, 0, result.stderr);
  assert.equal(result.stdout.trim(), 'ok');
});
