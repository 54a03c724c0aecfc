#pragma once

// The small layer between Node-API's C calls and the addon's C++: a failed Node-API call or a
// refused JavaScript value becomes a C++ exception, and every callback runs inside Guard, which
// turns whatever was thrown into the matching JavaScript exception. Nothing unwinds into V8.

#include <node_api.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace LnpNode {

// A JavaScript exception is already pending (a Node-API call failed, or a JS callback threw).
struct Pending {};

// What a JavaScript caller gets back: an Error (with `number` when code is set), a TypeError or
// a RangeError, with message.
struct Failure {
  enum class Kind { Error, Type, Range };
  Kind kind = Kind::Error;
  std::optional<std::int32_t> code;
  std::string message;
};

// Thrown for a value of the wrong JavaScript type.
Failure TypeFailure(std::string message);
// Thrown for a number that is not an integer in the range the member takes.
Failure RangeFailure(std::string message);

// Returns when status is napi_ok; otherwise makes sure an exception is pending and throws Pending.
void Ok(napi_env env, napi_status status);

// The JavaScript exception for a failure.
napi_value ErrorValue(napi_env env, const Failure& failure);

// The failure the exception in flight stands for: its own kind and message for a Failure, the
// code of the error kind (the failure codes the component reports for the same errors) and its
// message for one of the platform's errors, E_FAIL (E_OUTOFMEMORY for bad_alloc) otherwise.
// Call only from a catch block.
Failure CurrentFailure();

// Runs body and returns its value; on an exception, throws the matching JavaScript exception
// (unless one is pending already) and returns nullptr, as Node-API callbacks do.
template <class Body>
napi_value Guard(napi_env env, Body&& body) noexcept {
  try {
    return body();
  } catch (const Pending&) {
    return nullptr;
  } catch (...) {
    const Failure failure = CurrentFailure();
    try {
      bool pending = false;
      napi_is_exception_pending(env, &pending);
      if (!pending) napi_throw(env, ErrorValue(env, failure));
    } catch (...) {
    }
    return nullptr;
  }
}

// The call's receiver and arguments; missing arguments read as undefined.
struct Call {
  napi_value self = nullptr;
  napi_value newTarget = nullptr;
  std::vector<napi_value> args;
  void* data = nullptr;
  napi_value Arg(std::size_t at) const { return args.at(at); }
};
Call Arguments(napi_env env, napi_callback_info info, std::size_t count);

napi_valuetype TypeOf(napi_env env, napi_value value);
bool IsNullish(napi_env env, napi_value value);

napi_value Undefined(napi_env env);
napi_value Null(napi_env env);
napi_value String(napi_env env, const std::string& text);
napi_value Number(napi_env env, double value);
napi_value Boolean(napi_env env, bool value);
napi_value NewObject(napi_env env);
napi_value NewArray(napi_env env, std::size_t length);
void SetElement(napi_env env, napi_value array, std::uint32_t index, napi_value value);
void SetProperty(napi_env env, napi_value object, const char* name, napi_value value);

// A string argument as UTF-8; null and undefined read as "" (the null handle); TypeError else.
std::string TextIn(napi_env env, napi_value value, const char* what);
// A Boolean; TypeError for anything else.
bool BooleanIn(napi_env env, napi_value value, const char* what);
// A Number; TypeError for anything else.
double DoubleIn(napi_env env, napi_value value, const char* what);
// An integer Number within [minimum, maximum]; TypeError for another type, RangeError for a
// fraction, NaN, an infinity or a number out of range.
std::int64_t IntegerIn(napi_env env, napi_value value, double minimum, double maximum, const char* what);
std::int32_t Int32In(napi_env env, napi_value value, const char* what);
std::int64_t Int64In(napi_env env, napi_value value, const char* what);
// A JavaScript array's elements (copied), nullopt for null or undefined; TypeError otherwise.
std::optional<std::vector<napi_value>> ArrayIn(napi_env env, napi_value value, const char* what);

// What a call run off the main thread leaves for it: its result as a JavaScript value, made there.
using AsyncFinish = std::function<napi_value(napi_env)>;
// The work of such a call, its arguments already crossed in; runs on a thread of libuv's pool.
using AsyncRun = std::function<AsyncFinish()>;
// Queues run on libuv's thread pool and returns a Promise of its finished value, rejected with the
// failure's exception (see CurrentFailure) when run or the finishing throws.
napi_value StartAsync(napi_env env, const char* name, AsyncRun run);

}  // namespace LnpNode
