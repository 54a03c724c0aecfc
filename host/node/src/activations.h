#pragma once

// The activations the desktop recorded for the application in its toast store, for the package's
// `activated` event.

#include <node_api.h>

namespace LnpNode {

// Adds to exports:
//   defaultApplicationId: the application id the platform files toasts under when none is named.
//   storePath(): the store file LNP_TOAST_STORE names now (the user's store file unless it names
//     another), or null for the in-memory store; throws Error when the user's store is meant and
//     HOME and XDG_DATA_HOME are unset.
//   takeActivationsAsync(storePath, appId): a Promise of the application's recorded activations,
//     oldest first, each {key, app, tag, arguments, action, inputs, ticks}, removed from the store
//     as they are taken (each is taken by exactly one call, in whichever process); rejected with
//     the store's failure (Error with `number`), taking nothing.
void DefineActivations(napi_env env, napi_value exports);

}  // namespace LnpNode
