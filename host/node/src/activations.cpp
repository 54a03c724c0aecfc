/*
 * Exposes the toast store's recorded activations to JavaScript. It also reports the store path
 * that the environment names and checks application ids. takeActivationsAsync reads both strings
 * on the main thread and hands StartAsync a task that drains the ActivationQueue for that path.
 * The task returns a finisher that, given the env, turns the taken records into an array of plain
 * objects. QueueAt caches queues by path text, so every call that names the same path reuses one
 * ActivationQueue.
 */
#include "activations.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "napi_support.h"
#include "toaststore/activation_queue.h"
#include "toaststore/sqlite_toast_store.h"
#include "toaststore/toast_platform.h"

namespace LnpNode {

namespace {

using Lnp::Storage::ActivationQueue;
using Lnp::Storage::ActivationRecord;
using Lnp::Storage::SqliteToastStore;

// One open queue per file for the life of the process; opened on the pool's threads, so guarded.
ActivationQueue& QueueAt(const std::string& path) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<ActivationQueue>> queues;
  const std::lock_guard lock(mutex);
  // operator[] inserts an empty pointer for a path not seen before, so the first call for a path
  // constructs its queue and later calls get the same one. The key is the path text as given, so
  // two spellings of one file get two queues.
  std::unique_ptr<ActivationQueue>& queue = queues[path];
  if (!queue) queue = std::make_unique<ActivationQueue>(path);
  // The reference outlives the lock because nothing here ever erases a map entry or its owned
  // queue.
  return *queue;
}

napi_value RecordOut(napi_env env, const ActivationRecord& record) {
  napi_value object = NewObject(env);
  // The key and ticks cross as doubles, so integers above 2^53 in magnitude would round in
  // JavaScript.
  SetProperty(env, object, "key", Number(env, static_cast<double>(record.key)));
  SetProperty(env, object, "app", String(env, record.app));
  SetProperty(env, object, "tag", String(env, record.tag));
  SetProperty(env, object, "arguments", String(env, record.arguments));
  SetProperty(env, object, "action", String(env, record.action));
  napi_value inputs = NewObject(env);
  // Each input id becomes a property of a plain object whose value is that input's text.
  for (const auto& [id, text] : record.inputs)
    Ok(env, napi_set_property(env, inputs, String(env, id), String(env, text)));
  SetProperty(env, object, "inputs", inputs);
  SetProperty(env, object, "ticks", Number(env, static_cast<double>(record.ticks)));
  return object;
}

napi_value StorePath(napi_env env, napi_callback_info info) {
  return Guard(env, [&] {
    // No arguments are taken, and the environment is read again on each call, so a changed
    // variable is seen by the next call.
    Arguments(env, info, 0);
    const std::optional<std::filesystem::path> path = Lnp::Storage::StorePathFromEnvironment();
    return path ? String(env, path->string()) : Null(env);
  });
}

napi_value TakeActivationsAsync(napi_env env, napi_callback_info info) {
  return Guard(env, [&] {
    const Call call = Arguments(env, info, 2);
    // Both checks run before TextIn, so a non-string in either place gives this one TypeError
    // naming both parameters.
    if (TypeOf(env, call.Arg(0)) != napi_string || TypeOf(env, call.Arg(1)) != napi_string)
      throw TypeFailure("takeActivationsAsync takes the store path and the application id");
    std::string path = TextIn(env, call.Arg(0), "storePath");
    std::string app = TextIn(env, call.Arg(1), "appId");
    // The task owns moved copies of the strings and does not use env, so it needs nothing from the
    // JavaScript side while it runs.
    return StartAsync(env, "takeActivations", [path = std::move(path), app = std::move(app)]() -> AsyncFinish {
      std::vector<ActivationRecord> taken = QueueAt(path).TakeActivations(app);
      // The records are moved into the finisher, which is the only part that builds JavaScript
      // values.
      return [taken = std::move(taken)](napi_env env) {
        napi_value array = NewArray(env, taken.size());
        for (std::size_t i = 0; i < taken.size(); ++i)
          SetElement(env, array, static_cast<std::uint32_t>(i), RecordOut(env, taken[i]));
        return array;
      };
    });
  });
}

// Throws the store's refusal of an id that is no application id (toast_platform.h).
napi_value CheckApplicationId(napi_env env, napi_callback_info info) {
  return Guard(env, [&] {
    const Call call = Arguments(env, info, 1);
    if (TypeOf(env, call.Arg(0)) != napi_string) throw TypeFailure("the application id must be a string");
    // A refused id surfaces as the store's own failure through Guard; an accepted one returns
    // undefined.
    Lnp::Storage::CheckApplicationId(TextIn(env, call.Arg(0), "id"));
    return Undefined(env);
  });
}

}  // namespace

void DefineActivations(napi_env env, napi_value exports) {
  // These functions are writable and configurable but not enumerable.
  constexpr auto attributes = static_cast<napi_property_attributes>(napi_writable | napi_configurable);
  napi_property_descriptor functions[3] = {};
  functions[0].utf8name = "storePath";
  functions[0].method = &StorePath;
  functions[0].attributes = attributes;
  functions[1].utf8name = "takeActivationsAsync";
  functions[1].method = &TakeActivationsAsync;
  functions[1].attributes = attributes;
  functions[2].utf8name = "checkApplicationId";
  functions[2].method = &CheckApplicationId;
  functions[2].attributes = attributes;
  Ok(env, napi_define_properties(env, exports, 3, functions));
  // defaultApplicationId is a fixed string value, not a function, so reading it needs no call.
  SetProperty(env, exports, "defaultApplicationId", String(env, std::string(Lnp::Storage::DefaultApplicationId)));
}

}  // namespace LnpNode
