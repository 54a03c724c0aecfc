/*
 * Bridges Node-API's status-returning C calls and C++ exceptions. Ok turns a failed status into a
 * pending JavaScript exception plus a thrown Pending, and the value readers throw Failure for
 * values they refuse. CurrentFailure classifies whatever is in flight, and ErrorValue builds the
 * matching JavaScript error. StartAsync runs work on libuv's pool and settles a promise on the
 * main thread, either with the finished value or with that error.
 */
#include "napi_support.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <memory>
#include <new>

#include "platform/failure_codes.h"

namespace LnpNode {

Failure TypeFailure(std::string message) { return Failure{Failure::Kind::Type, std::nullopt, std::move(message)}; }

Failure RangeFailure(std::string message) { return Failure{Failure::Kind::Range, std::nullopt, std::move(message)}; }

// Throws only when nothing is pending, so an exception a JavaScript callback already raised is
// kept rather than replaced; Pending then unwinds with no payload because JavaScript already holds
// the error.
void Ok(napi_env env, napi_status status) {
  if (status == napi_ok) return;
  const napi_extended_error_info* info = nullptr;
  napi_get_last_error_info(env, &info);
  // The message is copied before napi_is_exception_pending runs, since the next Node-API call
  // overwrites the env's last error info.
  const std::string message =
      info != nullptr && info->error_message != nullptr ? info->error_message : "a Node-API call failed";
  bool pending = false;
  napi_is_exception_pending(env, &pending);
  if (!pending) napi_throw_error(env, nullptr, message.c_str());
  throw Pending{};
}

// Statuses are not routed through Ok, so this never throws and can run inside Guard's handler and
// in complete; if the error object was not made, the number property is skipped.
napi_value ErrorValue(napi_env env, const Failure& failure) {
  napi_value message = nullptr;
  napi_create_string_utf8(env, failure.message.data(), failure.message.size(), &message);
  napi_value error = nullptr;
  switch (failure.kind) {
    case Failure::Kind::Type: napi_create_type_error(env, nullptr, message, &error); break;
    case Failure::Kind::Range: napi_create_range_error(env, nullptr, message, &error); break;
    case Failure::Kind::Error: napi_create_error(env, nullptr, message, &error); break;
  }
  if (failure.code && error != nullptr) {
    napi_value number = nullptr;
    napi_create_int32(env, *failure.code, &number);
    napi_set_named_property(env, error, "number", number);
  }
  return error;
}

// Rethrows the in-flight exception to classify it, Failure first so its own kind survives; outside
// a catch handler `throw;` calls std::terminate.
Failure CurrentFailure() {
  try {
    throw;
  } catch (const Failure& failure) {
    return failure;
  } catch (const std::exception& error) {
    return Failure{Failure::Kind::Error, Platform::FailureCodeOf(error), error.what()};
  } catch (...) {
    return Failure{Failure::Kind::Error, Platform::Failure::E_FAIL, "an unknown failure"};
  }
}

// given goes in as the slot count and comes back as the number JavaScript passed; slots beyond
// that are filled with undefined and extra arguments are dropped, e.g. count 3 with one argument
// leaves args[1] and args[2] undefined.
Call Arguments(napi_env env, napi_callback_info info, std::size_t count) {
  Call call;
  call.args.resize(count);
  std::size_t given = count;  // the missing ones are filled with undefined
  Ok(env, napi_get_cb_info(env, info, &given, call.args.data(), &call.self, &call.data));
  // newTarget stays null unless the function was called with new.
  Ok(env, napi_get_new_target(env, info, &call.newTarget));
  return call;
}

napi_valuetype TypeOf(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  Ok(env, napi_typeof(env, value, &type));
  return type;
}

bool IsNullish(napi_env env, napi_value value) {
  const napi_valuetype type = TypeOf(env, value);
  return type == napi_undefined || type == napi_null;
}

namespace {

// The value make(&value) makes.
template <class Make>
napi_value Made(napi_env env, Make make) {
  napi_value value = nullptr;
  Ok(env, make(&value));
  return value;
}

}  // namespace

napi_value Undefined(napi_env env) {
  return Made(env, [&](napi_value* value) { return napi_get_undefined(env, value); });
}

napi_value Null(napi_env env) {
  return Made(env, [&](napi_value* value) { return napi_get_null(env, value); });
}

napi_value String(napi_env env, const std::string& text) {
  return Made(env, [&](napi_value* value) { return napi_create_string_utf8(env, text.data(), text.size(), value); });
}

napi_value Number(napi_env env, double number) {
  return Made(env, [&](napi_value* value) { return napi_create_double(env, number, value); });
}

napi_value Boolean(napi_env env, bool flag) {
  return Made(env, [&](napi_value* value) { return napi_get_boolean(env, flag, value); });
}

napi_value NewObject(napi_env env) {
  return Made(env, [&](napi_value* value) { return napi_create_object(env, value); });
}

napi_value NewArray(napi_env env, std::size_t length) {
  return Made(env, [&](napi_value* value) { return napi_create_array_with_length(env, length, value); });
}

void SetElement(napi_env env, napi_value array, std::uint32_t index, napi_value value) {
  Ok(env, napi_set_element(env, array, index, value));
}

void SetProperty(napi_env env, napi_value object, const char* name, napi_value value) {
  Ok(env, napi_set_named_property(env, object, name, value));
}

// Two passes: the first, with no buffer, yields the UTF-8 byte length without the terminator; the
// second passes length + 1 so the terminator fits and no byte is cut off, e.g. "héllo" is 6 bytes
// into a 7-byte buffer.
std::string TextIn(napi_env env, napi_value value, const char* what) {
  const napi_valuetype type = TypeOf(env, value);
  if (type == napi_undefined || type == napi_null) return {};
  if (type != napi_string) throw TypeFailure(std::string(what) + " must be a string");
  std::size_t length = 0;
  Ok(env, napi_get_value_string_utf8(env, value, nullptr, 0, &length));
  std::string text(length, '\0');
  Ok(env, napi_get_value_string_utf8(env, value, text.data(), length + 1, &length));
  return text;
}

bool BooleanIn(napi_env env, napi_value value, const char* what) {
  if (TypeOf(env, value) != napi_boolean) throw TypeFailure(std::string(what) + " must be a boolean");
  bool flag = false;
  Ok(env, napi_get_value_bool(env, value, &flag));
  return flag;
}

double DoubleIn(napi_env env, napi_value value, const char* what) {
  if (TypeOf(env, value) != napi_number) throw TypeFailure(std::string(what) + " must be a number");
  double number = 0;
  Ok(env, napi_get_value_double(env, value, &number));
  return number;
}

std::int64_t IntegerIn(napi_env env, napi_value value, double minimum, double maximum, const char* what) {
  const double number = DoubleIn(env, value, what);
  // isfinite is needed because every comparison with NaN is false; 2.5 fails the trunc test and
  // reports "not 2.5".
  if (!std::isfinite(number) || std::trunc(number) != number || number < minimum || number > maximum) {
    char shown[32];
    const auto end = std::to_chars(shown, shown + sizeof shown, number).ptr;
    throw RangeFailure(std::string(what) + " must be an integer from " +
                       std::to_string(static_cast<std::int64_t>(minimum)) + " to " +
                       std::to_string(static_cast<std::int64_t>(maximum)) + ", not " + std::string(shown, end));
  }
  // Exact, because number is integral and within [minimum, maximum].
  return static_cast<std::int64_t>(number);
}

std::int32_t Int32In(napi_env env, napi_value value, const char* what) {
  return static_cast<std::int32_t>(IntegerIn(env, value, INT32_MIN, INT32_MAX, what));
}

std::int64_t Int64In(napi_env env, napi_value value, const char* what) {
  // The integers a Number holds exactly: beyond 2^53 a Number no longer names one integer.
  constexpr double safe = 9007199254740991.0;
  return IntegerIn(env, value, -safe, safe, what);
}

std::optional<std::vector<napi_value>> ArrayIn(napi_env env, napi_value value, const char* what) {
  if (IsNullish(env, value)) return std::nullopt;
  bool array = false;
  Ok(env, napi_is_array(env, value, &array));
  if (!array) throw TypeFailure(std::string(what) + " must be an array");
  std::uint32_t length = 0;
  Ok(env, napi_get_array_length(env, value, &length));
  std::vector<napi_value> elements(length);
  for (std::uint32_t i = 0; i < length; ++i) Ok(env, napi_get_element(env, value, i, &elements[i]));
  return elements;
}

// Shared by execute on a pool thread and complete on the main thread; execute writes only finish
// or failure, and complete reads them after it has finished.
struct AsyncWork {
  napi_deferred deferred = nullptr;
  napi_async_work work = nullptr;
  AsyncRun run;
  AsyncFinish finish;
  std::optional<Failure> failure;
};

napi_value StartAsync(napi_env env, const char* name, AsyncRun run) {
  auto pending = std::make_unique<AsyncWork>();
  pending->run = std::move(run);
  napi_value promise = nullptr;
  Ok(env, napi_create_promise(env, &pending->deferred, &promise));
  // Runs on a pool thread, where Node-API must not be called, so the env stays unnamed; every
  // exception is caught because none may cross into libuv.
  const auto execute = [](napi_env, void* data) {
    auto* call = static_cast<AsyncWork*>(data);
    try {
      call->finish = call->run();
    } catch (...) {
      call->failure = CurrentFailure();
    }
  };
  const auto complete = [](napi_env env, napi_status status, void* data) {
    // Adopting the record here frees it on every return path below.
    std::unique_ptr<AsyncWork> call(static_cast<AsyncWork*>(data));
    napi_value value = nullptr;
    // A non-ok status means execute did not finish its work, such as after cancellation, so there
    // is no finish to call.
    if (status != napi_ok && !call->failure)
      call->failure = Failure{Failure::Kind::Error, Platform::Failure::E_FAIL, "the call was cancelled"};
    if (!call->failure) {
      try {
        value = call->finish(env);
      } catch (const Pending&) {
        napi_get_and_clear_last_exception(env, &value);
        napi_reject_deferred(env, call->deferred, value);
        napi_delete_async_work(env, call->work);
        return;
      } catch (...) {
        call->failure = CurrentFailure();
      }
    }
    if (call->failure) {
      napi_reject_deferred(env, call->deferred, ErrorValue(env, *call->failure));
    } else {
      napi_resolve_deferred(env, call->deferred, value);
    }
    napi_delete_async_work(env, call->work);
  };
  // The unique_ptr still owns the record here, so a throw from String or Ok frees it.
  Ok(env, napi_create_async_work(env, nullptr, String(env, name), execute, complete, pending.get(), &pending->work));
  // When queueing fails, the work is deleted and Ok throws; complete never runs, so the unique_ptr
  // frees the record.
  if (const napi_status status = napi_queue_async_work(env, pending->work); status != napi_ok) {
    napi_delete_async_work(env, pending->work);
    Ok(env, status);
  }
  // Only after queueing succeeds does ownership pass to complete.
  pending.release();
  return promise;
}

}  // namespace LnpNode
