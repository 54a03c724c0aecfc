#pragma once

// The activations the desktop recorded for the application in its toast store, for the package's
// `activated` event.

#include <node_api.h>

namespace LnpNode {

// Adds to exports:
//   defaultStorePath(): the user's store file; throws Error when HOME and XDG_DATA_HOME are unset.
//   takeActivationsAsync(storePath, appId): a Promise of the application's recorded activations,
//     oldest first, each {key, app, tag, arguments, action, inputs, ticks}, removed from the store
//     as they are taken (each is taken by exactly one call, in whichever process); rejected with
//     the store's failure (Error with `number`), taking nothing.
void DefineActivations(napi_env env, napi_value exports);

}  // namespace LnpNode
