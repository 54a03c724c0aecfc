'use strict';

// A daily reminder at 09:00 with a "Done" button: schedules it for the next week, lists what is
// scheduled, then waits until the button is pressed on one of the toasts and logs it.
//
//   node examples/daily-reminder.js
//
// The toasts are filed under this folder's package.json name (daily-reminder-example) in the
// user's store, so `LNP_APP_ID=daily-reminder-example lnp list` lists them and the delivery agent
// (`lnp watch --all-apps`) shows them; pressing "Done" on a shown toast reaches the `activated`
// listener below, also when the click happened while this app was not running.

const lnp = require('..'); // in an application: require('localnotificationproxy')

const { LocalNotificationProxy } = lnp.LocalNotificationProxy;
const { Options } = lnp.LocalNotificationProxy.LocalNotification;
const { Trigger, Every, Button } = lnp.LocalNotificationProxy.LocalNotification.Toast;

const REMINDER_ID = 1;

const proxy = new LocalNotificationProxy();

const reminder = new Options();
reminder.id = REMINDER_ID;
reminder.title = 'Stretch';
reminder.text = 'Time for a two-minute break.';

const nineOClock = new Every();
nineOClock.hour = 9;
nineOClock.minute = 0;
const trigger = new Trigger();
trigger.every = nineOClock;
trigger.count = 7; // one toast a day for a week
reminder.trigger = trigger;

const done = new Button();
done.id = 'done';
done.title = 'Done';
reminder.actions = [done];

proxy.cancel([REMINDER_ID]); // scheduling again replaces last run's toasts
proxy.schedule([reminder]);

console.log(`application id: ${lnp.getApplicationId()}`);
for (const scheduled of proxy.scheduledNotifications()) {
  console.log(`scheduled: #${scheduled.id} "${scheduled.title}" (occurrence ${scheduled.trigger.occurrence})`);
}
console.log('waiting for "Done" (Ctrl+C to stop)');

// The package watches the store without keeping the process alive; this app waits on purpose.
const keepAlive = setInterval(() => {}, 60 * 60 * 1000);

lnp.on('activated', ({ options, action, inputs, date }) => {
  const title = options ? options.title : '(unknown notification)';
  console.log(`activated: "${title}" action="${action}" inputs=${JSON.stringify(inputs)} at ${date.toISOString()}`);
  if (action === 'done') {
    console.log('done for today');
    clearInterval(keepAlive);
  }
});
