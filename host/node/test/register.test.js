'use strict';

// registerApplication: the desktop entry by which the desktop agent starts a Node application that
// is not running when one of its toasts is clicked; started that way, the app gets the click.

const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { test } = require('node:test');
const { lnp, folder, appId, store, recordActivation, dayRecord } = require('./support');

const packageFolder = path.resolve(__dirname, '..');

// The words of a desktop entry's Exec made of quoted arguments, as the agent reads them.
function execWords(exec) {
  return [...exec.matchAll(/"((?:[^"\\]|\\.)*)"/g)].map(([, word]) => word.replace(/\\(.)/g, '$1').replace(/%%/g, '%'));
}

test('registerApplication writes the entry that starts this app with this node', (t) => {
  t.after(() => { process.env.LNP_APP_ID = appId; });
  // An id of one part is an application id, but it names no desktop entry a bus can start.
  process.env.LNP_APP_ID = 'plantcare';
  assert.throws(() => lnp.registerApplication({ name: 'Plant Care' }), RangeError);
  process.env.LNP_APP_ID = 'org.example.PlantCare';
  const file = lnp.registerApplication({ name: 'Plant Care', icon: 'plant' });
  assert.equal(file, path.join(process.env.XDG_DATA_HOME, 'applications', 'org.example.PlantCare.desktop'));
  const text = fs.readFileSync(file, 'utf8');
  const exec = /^Exec=(.*)$/m.exec(text)[1];
  assert.equal(text, '[Desktop Entry]\nType=Application\nName=Plant Care\nIcon=plant\n' +
    `Exec=${exec}\nNoDisplay=true\nX-Lnp-Registered=true\n`);
  assert.deepEqual(execWords(exec), [process.execPath, require.main.filename]);
  // Registered again, the entry is replaced; another program's is left alone.
  lnp.registerApplication({ name: 'Plant Care 2' });
  assert.match(fs.readFileSync(file, 'utf8'), /^Name=Plant Care 2$/m);
  fs.writeFileSync(file, '[Desktop Entry]\nType=Application\nName=Theirs\nExec=theirs\n');
  assert.throws(() => lnp.registerApplication({ name: 'Mine' }), /not registered by lnp/);
  fs.rmSync(file);
  assert.throws(() => lnp.registerApplication({ name: '' }), TypeError);
  assert.throws(() => lnp.registerApplication({ name: 'a\nb' }), TypeError);
});

test('an app started by its entry\'s Exec gets the click that started it', async () => {
  const app = path.join(folder, 'started app');
  fs.mkdirSync(app);
  const main = path.join(app, 'main.js');
  fs.writeFileSync(main, `const lnp = require(${JSON.stringify(packageFolder)});
const file = lnp.registerApplication({ name: 'Started' });
if (process.env.REGISTER_ONLY) { console.log(file); process.exit(0); }
lnp.once('activated', ({ id, action }) => { console.log(JSON.stringify({ id, action })); process.exit(0); });
setTimeout(() => process.exit(3), 10000);
`);
  const id = 'org.example.StartedNodeApp';
  const env = { ...process.env, LNP_APP_ID: id };
  // Its first start registers it.
  const runOnce = spawnSync(process.execPath, [main], { env: { ...env, REGISTER_ONLY: '1' }, encoding: 'utf8' });
  assert.equal(runOnce.status, 0, runOnce.stderr);
  const exec = /^Exec=(.*)$/m.exec(fs.readFileSync(runOnce.stdout.trim(), 'utf8'))[1];
  const [program, ...args] = execWords(exec);
  assert.deepEqual(args, [main]);

  // The click is queued while the app is not running; the agent then starts the Exec.
  recordActivation({ app: id, tag: '7', argumentsText: dayRecord(7).getXml(), action: 'water', file: store });
  const started = spawn(program, args, { env, stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  started.stdout.on('data', (chunk) => { out += chunk; });
  const status = await new Promise((resolve) => started.on('exit', resolve));
  assert.equal(status, 0);
  assert.deepEqual(JSON.parse(out), { id: 7, action: 'water' });
});
