#pragma once

// `lnp status [--set-permission enabled|disabled]`: the state of the toast store, a table of what
// and value for a person (table.h), else this JSON object for scripts, and the switch that turns the application's
// toasts off and on.
//
//   {
//     "store": "/home/me/.local/share/localnotification/toasts.db",
//     "applicationId": "LocalNotificationProxy.App",
//     "setting": "enabled",
//     "scheduled": 3,
//     "shown": 1,
//     "limits": { "maxScheduled": 4096, "maxHistory": 20, "maxContentBytes": 65536 }
//   }
//
// "setting" is one of "enabled", "disabledForApplication", "disabledForUser",
// "disabledByGroupPolicy", "disabledByManifest". The counts are the application's toasts as the
// platform keeps them (phantoms included), taken after the due toasts were delivered.
//
// `--check` first runs SQLite's integrity check over the whole store: the object then ends with
// "integrity": "ok", or, for a damaged store, only {"store": PATH, "integrity": "damaged",
// "findings": [SQLite's findings, up to 100]} is printed (a table of the same rows at a terminal).
//
// Also the store access that `lnp watch` shares: every lnp command works on the same file.

#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "toaststore/sqlite_toast_store.h"

namespace Lnp {

// Adds `status`. It ends with 0 after printing the JSON object (after recording the setting, when
// asked to), 1 when the store fails or --check finds it damaged (the failure on standard error,
// the setting unchanged).
void AddStatus(CommandLine& lnp);

// The store lnp works on: the file LNP_TOAST_STORE names, or SqliteToastStore::DefaultPath() when it
// is unset, empty or "default" (an lnp command never works on a store that dies with it), only an
// existing one when LNP_TOAST_STORE_MODE is "existing" (a reading command). Throws the PlatformError
// of SqliteToastStore's constructor, leaving the file untouched.
std::shared_ptr<Lnp::Storage::SqliteToastStore> OpenToastStore();
// Makes this run one that only reads: the store is opened as LNP_TOAST_STORE_MODE "existing"
// says, by lnp and by the component alike (before either opens it).
void ReadOnlyRun();
// True when lnp works on the user's default store and that file does not exist yet: a first run,
// which a reading command answers as an empty store.
bool DefaultStoreMissing();

// The word a setting is written as in status output, e.g. "disabledForApplication"; "unknown" for
// a value outside the platform's five.
std::string SettingWord(Windows::UI::Notifications::NotificationSetting setting);

}  // namespace Lnp
