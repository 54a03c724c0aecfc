'use strict';

// The options text: what getXml writes and Options.parse reads back.

const assert = require('node:assert/strict');
const { test } = require('node:test');
const { lnp } = require('./support');

const { Options } = lnp.LocalNotificationProxy.LocalNotification;
const { Trigger, Every } = lnp.LocalNotificationProxy.LocalNotification.Toast;

test('getXml writes the options text', () => {
  const options = new Options();
  options.id = 5;
  options.title = 'Hi';
  const trigger = new Trigger();
  trigger.in = 1;
  trigger.unit = 'hour';
  options.trigger = trigger;
  assert.equal(options.getXml(),
    '<options id="5" badge="0" trigger="&lt;trigger at=&quot;0&quot; firstAt=&quot;0&quot; before=&quot;0&quot; ' +
    'after=&quot;0&quot; in=&quot;1&quot; count=&quot;1&quot; occurrence=&quot;1&quot; unit=&quot;hour&quot;/&gt;" title="Hi"/>');
});

test('a record survives getXml and Options.parse', () => {
  const options = new Options();
  Object.assign(options, {
    id: -42, title: 'Title <&> "quoted"', text: 'Line 1\nLine 2 ✓', badge: 7, sound: 'file:///s.wav',
    icon: 'res://icon.png', silent: true, data: '{"k":[1,2]}', attachments: ['a.png', 'b.png'],
  });
  const trigger = new Trigger();
  Object.assign(trigger, { firstAt: 1767225600000, before: 1798761600000, count: 3 });
  const every = new Every();
  Object.assign(every, { minute: 30, hour: 8, weekday: 2 });
  trigger.every = every;
  options.trigger = trigger;

  const text = options.getXml();
  const parsed = Options.parse(text);
  assert.notEqual(parsed, options);
  assert.equal(parsed.getXml(), text);
  assert.deepEqual(
    [parsed.id, parsed.title, parsed.text, parsed.badge, parsed.sound, parsed.icon, parsed.silent, parsed.data, parsed.attachments],
    [-42, 'Title <&> "quoted"', 'Line 1\nLine 2 ✓', 7, 'file:///s.wav', 'res://icon.png', true, '{"k":[1,2]}', ['a.png', 'b.png']]);
  assert.deepEqual([parsed.trigger.firstAt, parsed.trigger.before, parsed.trigger.count], [1767225600000, 1798761600000, 3]);
  const back = parsed.trigger.every;
  assert.ok(back instanceof Every);
  assert.deepEqual([back.minute, back.hour, back.weekday, back.day], [30, 8, 2, null]);
});

test('a unit word in every survives the round trip', () => {
  const options = new Options();
  options.id = 1;
  const trigger = new Trigger();
  trigger.every = 'week';
  trigger.count = 2;
  options.trigger = trigger;
  const parsed = Options.parse(options.getXml());
  assert.equal(parsed.trigger.every, 'week');
  assert.equal(parsed.getXml(), options.getXml());
});

test('Options.parse refuses what is not an options text', () => {
  for (const text of ['', '<options', 'plain words']) {
    assert.throws(() => Options.parse(text), (error) => error instanceof Error && error.number < 0, JSON.stringify(text));
  }
  assert.throws(() => Options.parse(5), TypeError);
  assert.throws(() => Options.parse(), TypeError);
});
