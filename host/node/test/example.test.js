'use strict';

// The example application: it schedules its reminder, lists it, and logs the press of "Done".

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const path = require('node:path');
const { test } = require('node:test');
const { recordActivation, dayRecord, runLnpWith } = require('./support');

test('the daily reminder example logs the press of its Done button', async () => {
  const env = { ...process.env };
  delete env.LNP_APP_ID;
  const app = spawn(process.execPath, [path.join(__dirname, '..', 'examples', 'daily-reminder.js')], { env });
  let output = '';
  let errors = '';
  app.stderr.on('data', (chunk) => { errors += chunk; });
  const exited = new Promise((resolve) => app.on('exit', resolve));
  setTimeout(() => app.kill(), 20000).unref();
  await new Promise((resolve, reject) => {
    app.stdout.on('data', (chunk) => {
      output += chunk;
      if (output.includes('waiting for')) resolve();
    });
    app.on('exit', () => reject(new Error(`the example stopped: ${errors}`)));
  });
  assert.match(output, /application id: daily-reminder-example/);
  assert.equal(output.match(/scheduled: #1 "Stretch"/g).length, 7);
  assert.deepEqual(runLnpWith({ LNP_APP_ID: 'daily-reminder-example' }, 'ids'), [1, 1, 1, 1, 1, 1, 1]);

  recordActivation({ app: 'daily-reminder-example', tag: '1', argumentsText: dayRecord(1, 'Stretch').getXml(), action: 'done' });
  assert.equal(await exited, 0, errors);
  assert.match(output, /activated: "Stretch" action="done" inputs=\{\}/);
  assert.match(output, /done for today/);
});
