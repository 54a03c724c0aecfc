'use strict';

// A click on a desktop notification reaching the app: the app schedules a toast with a button,
// `lnp watch` shows it through a notification service (the fake server of the desktop tests, on a
// private session bus), the "user" presses the button, and the app gets the `activated` event.

const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');
const { setTimeout: sleep } = require('node:timers/promises');
const { after, test } = require('node:test');
const { lnp, folder, lnpProgram } = require('./support');

const SERVER = path.resolve(__dirname, '..', '..', '..', 'tests', 'host', 'desktop', 'fake_notification_server.py');
// Debian's python3 carries python3-dbus; one earlier in PATH (pyenv, a venv) may not.
const PYTHON = ['/usr/bin/python3', 'python3'].find((python) =>
  spawnSync(python, ['-c', 'import dbus, gi'], { stdio: 'ignore' }).status === 0);
const DAEMON = ['/usr/bin/dbus-daemon', 'dbus-daemon'].find((daemon) =>
  spawnSync(daemon, ['--version'], { stdio: 'ignore' }).status === 0);
const missing = !DAEMON ? 'dbus-daemon is not installed' : !PYTHON ? 'no python3 with the dbus module' : false;

const children = [];
after(() => { for (const child of children) child.kill('SIGTERM'); });

// Starts a program and resolves with its first line of output.
function startReadingLine(program, args, env) {
  const child = spawn(program, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
  children.push(child);
  let errors = '';
  child.stderr.on('data', (chunk) => { errors += chunk; });
  return new Promise((resolve, reject) => {
    readline.createInterface({ input: child.stdout }).once('line', resolve);
    child.once('exit', (status) => reject(new Error(`${program} ended (${status}): ${errors}`)));
  });
}

// A session bus of its own, with the fake notification service on it; resolves with its address.
async function privateSessionBus(dir) {
  const config = path.join(dir, 'bus.conf');
  fs.writeFileSync(config, `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=${path.join(dir, 'bus')}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
`);
  const address = await startReadingLine(DAEMON, [`--config-file=${config}`, '--print-address', '--nofork', '--nopidfile'], process.env);
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: address };
  assert.equal(await startReadingLine(PYTHON, [SERVER, path.join(dir, 'calls.jsonl')], env), 'ready');
  return address;
}

// The calls the fake server recorded.
function calls(dir) {
  const file = path.join(dir, 'calls.jsonl');
  if (!fs.existsSync(file)) return [];
  return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
}

test('pressing a button of a desktop notification reaches the app as an activated event', { skip: missing }, async () => {
  const dir = fs.mkdtempSync(path.join(folder, 'desktop-'));
  const address = await privateSessionBus(dir);
  const watch = spawn(lnpProgram, ['watch'], { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address }, stdio: 'ignore' });
  children.push(watch);

  const { Options } = lnp.LocalNotificationProxy.LocalNotification;
  const { Trigger, Button } = lnp.LocalNotificationProxy.LocalNotification.Toast;
  const options = new Options();
  options.id = 51;
  options.title = 'Stand up';
  options.trigger = new Trigger();
  const done = new Button();
  done.id = 'done';
  done.title = 'Done';
  options.actions = [done];
  const arriving = new Promise((resolve, reject) => {
    lnp.once('activated', resolve);
    setTimeout(() => reject(new Error('no activation arrived')), 10000).unref();
  });
  new lnp.LocalNotificationProxy.LocalNotificationProxy().schedule([options]);

  let shown;
  for (let waited = 0; !shown && waited < 10000; waited += 50) {
    shown = calls(dir).find((call) => call.method === 'Notify' && call.summary === 'Stand up');
    if (!shown) await sleep(50);
  }
  assert.ok(shown, 'the notification was shown');
  assert.ok(shown.actions.includes('done'), JSON.stringify(shown.actions));

  const press = spawnSync(PYTHON, ['-c', `import dbus
bus = dbus.SessionBus()
server = bus.get_object('org.freedesktop.Notifications', '/org/freedesktop/Notifications')
server.InvokeAction(dbus.UInt32(${shown.id}), 'done', dbus_interface='org.lnp.FakeNotificationServer')`],
  { env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: address }, encoding: 'utf8' });
  assert.equal(press.status, 0, press.stderr);

  const event = await arriving;
  assert.equal(event.action, 'done');
  assert.equal(event.id, 51);
  assert.equal(event.options.title, 'Stand up');
});
