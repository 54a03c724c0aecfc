// Type declarations of the localnotificationproxy package.
//
// Numbers: 32-bit and 64-bit integers are Numbers; writing one that is not a whole number in the
// member's range throws RangeError, writing a value of another type TypeError. A 64-bit integer
// takes the whole Numbers a Number holds exactly (up to 2^53 - 1 either way).
// Texts: an absent text reads as ""; null and undefined write "" as well.
// Failures of the component throw (or reject with) a ComponentError.

import { EventEmitter } from 'node:events';

declare namespace LocalNotificationProxy {
  /** The entry class: schedules, lists, cancels and clears the application's notifications. */
  class LocalNotificationProxy {
    constructor();
    /** Empties the schedule and the history. */
    cancelAll(): void;
    /** Cancels the ids' scheduled toasts (clearing shown ones of ids with none); returns their records. */
    cancel(ids: number[]): LocalNotification.Options[];
    /** Empties the history. */
    clearAll(): void;
    /** Clears one shown toast per id; returns their records. */
    clear(ids: number[]): LocalNotification.Options[];
    /** True exactly when the application's toasts are enabled. */
    hasPermission(): boolean;
    /** The ids of the scheduled, then the shown notifications. */
    ids(): number[];
    /** The records of the given ids, or of every notification when ids is absent or empty. */
    notifications(ids?: number[] | null): LocalNotification.Options[];
    /** The record of the first toast carrying the id, or null. */
    notification(id: number): LocalNotification.Options | null;
    scheduledIds(): number[];
    scheduledNotifications(): LocalNotification.Options[];
    /** Schedules one toast per occurrence of each record; a failing record ends the call, the ones before stay scheduled. */
    schedule(notifications: LocalNotification.Options[]): void;
    triggeredIds(): number[];
    triggeredNotifications(): LocalNotification.Options[];
    /** "scheduled", "triggered" or "unknown". */
    type(id: number): 'scheduled' | 'triggered' | 'unknown';
    /** Pushes the progress of each record with an enabled progress bar into its shown toast. */
    update(notifications: LocalNotification.Options[]): void;

    // The same operations run on the libuv thread pool.
    cancelAllAsync(): Promise<void>;
    cancelAsync(ids: number[]): Promise<LocalNotification.Options[]>;
    clearAllAsync(): Promise<void>;
    clearAsync(ids: number[]): Promise<LocalNotification.Options[]>;
    hasPermissionAsync(): Promise<boolean>;
    idsAsync(): Promise<number[]>;
    notificationsAsync(ids?: number[] | null): Promise<LocalNotification.Options[]>;
    notificationAsync(id: number): Promise<LocalNotification.Options | null>;
    scheduledIdsAsync(): Promise<number[]>;
    scheduledNotificationsAsync(): Promise<LocalNotification.Options[]>;
    scheduleAsync(notifications: LocalNotification.Options[]): Promise<void>;
    triggeredIdsAsync(): Promise<number[]>;
    triggeredNotificationsAsync(): Promise<LocalNotification.Options[]>;
    typeAsync(id: number): Promise<'scheduled' | 'triggered' | 'unknown'>;
    updateAsync(notifications: LocalNotification.Options[]): Promise<void>;
  }

  namespace LocalNotification {
    /** One notification: what it shows and when it fires. */
    class Options {
      constructor();
      /** A new record read from an options text (see getXml). */
      static parse(identifier: string): Options;
      /** The action an options text reported; "click" unless it named another. */
      readonly action: string;
      actions: Array<Toast.Button | Toast.Input> | null;
      attachments: string[] | null;
      badge: number;
      data: string;
      icon: string;
      id: number;
      progressBar: Toast.ProgressBar | null;
      silent: boolean;
      sound: string;
      text: string;
      title: string;
      trigger: Toast.Trigger | null;
      /** The options text; throws for a record without trigger. */
      getXml(): string;
    }

    namespace Toast {
      /** When a notification fires and how it repeats. Times are milliseconds since 1970-01-01 UTC, 0 for none. */
      class Trigger {
        constructor();
        after: number;
        at: number;
        before: number;
        count: number;
        /** A unit word ("day", "week", ...), a number of units, calendar components, or null. */
        every: string | number | Every | null;
        firstAt: number;
        in: number;
        /** Which occurrence a trigger read back from a toast stands for. */
        readonly occurrence: number;
        /** Always "calendar". */
        readonly type: string;
        unit: string;
      }

      /** Calendar components a date must match; each is a Number or null. */
      class Every {
        constructor();
        day: number | null;
        hour: number | null;
        minute: number | null;
        month: number | null;
        quarter: number | null;
        week: number | null;
        weekday: number | null;
        weekdayOrdinal: number | null;
        weekOfMonth: number | null;
        year: number | null;
      }

      class ProgressBar {
        constructor();
        description: string;
        enabled: boolean;
        status: string;
        title: string;
        value: number;
      }

      /** What a button and an input share. */
      interface IAction {
        id: string;
        title: string;
        launch: boolean;
      }

      class Button implements IAction {
        constructor();
        id: string;
        title: string;
        launch: boolean;
      }

      class Input implements IAction {
        constructor();
        id: string;
        title: string;
        launch: boolean;
        defaultValue: string;
        emptyText: string;
        submitTitle: string;
      }
    }
  }
}

declare namespace lnp {
  /** An Error raised by the component: `number` is its failure code as a signed 32-bit integer. */
  interface ComponentError extends Error {
    number: number;
  }

  /** A click on one of the application's toasts or on one of its buttons. */
  interface Activation {
    /** The toast's notification, read from the options it carried; null when it carried none. */
    options: LocalNotificationProxy.LocalNotification.Options | null;
    /** The notification's id, or null without options. */
    id: number | null;
    /** The id of the pressed button; "" for a click on the toast itself. */
    action: string;
    /** The texts entered in the toast's inputs, by input id. */
    inputs: Record<string, string>;
    /** The toast's tag. */
    tag: string;
    /** When the user clicked. */
    date: Date;
  }

  interface LocalNotificationPackage extends EventEmitter {
    readonly LocalNotificationProxy: typeof LocalNotificationProxy;
    /** The id the application's toasts are filed under. */
    getApplicationId(): string;
    /**
     * Files the application's toasts under id; only before the first object of the component is made.
     * An id is ASCII letters, digits, `_` and `-` in segments separated by `.` (none empty or starting
     * with a digit), at most 255 bytes; anything else throws an Error (number E_INVALIDARG).
     */
    setApplicationId(id: string): void;
    /** Emits the activations recorded since the last look now; resolves to their number. */
    checkActivations(): Promise<number>;
    /**
     * Writes the application's desktop entry ($XDG_DATA_HOME/applications/<application id>.desktop),
     * as `lnp app register` does, so that a click on one of its toasts starts the application when it
     * is not running (the click then arrives as an `activated` event) and desktops show its name and
     * icon. exec defaults to this node and the main script. Returns the entry's path. Throws
     * RangeError when the application id is no reverse-DNS id (org.example.App), TypeError for an
     * empty name or a text with control characters, Error when an entry lnp did not write is there.
     */
    registerApplication(application: { name: string; icon?: string; exec?: string }): string;

    on(event: 'activated', listener: (activation: Activation) => void): this;
    on(event: 'error', listener: (error: ComponentError) => void): this;
    once(event: 'activated', listener: (activation: Activation) => void): this;
    once(event: 'error', listener: (error: ComponentError) => void): this;
    off(event: 'activated', listener: (activation: Activation) => void): this;
    off(event: 'error', listener: (error: ComponentError) => void): this;
  }
}

declare const lnp: lnp.LocalNotificationPackage;
export = lnp;
