// libLnpDesktop.so's calls for applications (version 2 of lnp_desktop.h): an activation handed to
// an application, and its launcher badge.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "desktop/lnp_desktop.h"
#include "desktop/module_notifier.h"
#include "platform/error.h"
#include "platform/failure_codes.h"

namespace Desktop {
namespace {

static_assert(static_cast<int>(DesktopEvent::Kind::ActivationToken) == LNP_DESKTOP_EVENT_ACTIVATION_TOKEN);

// The activation as version 2 knows it; a smaller one is refused.
constexpr std::size_t FIRST_ACTIVATION_SIZE = sizeof(LnpDesktopActivation);

// Returns a copy of message made with malloc, including its terminating NUL, so it must be
// released with free. It returns null when the allocation fails, so a reported failure can carry a
// null message.
char* CopyOut(const char* message) noexcept {
  const std::size_t size = std::strlen(message) + 1;
  auto* copy = static_cast<char*>(std::malloc(size));
  if (copy != nullptr) std::memcpy(copy, message, size);
  return copy;
}

// The kinds as module.cpp reports them, for the errors these calls raise.
std::uint32_t KindOf(Platform::ErrorKind kind) noexcept {
  // Maps Platform::Error kinds onto the C header's failure kinds. Any kind not listed here becomes
  // LNP_DESKTOP_FAILURE_OTHER.
  switch (kind) {
    case Platform::ErrorKind::Argument: return LNP_DESKTOP_FAILURE_ARGUMENT;
    case Platform::ErrorKind::Platform: return LNP_DESKTOP_FAILURE_PLATFORM;
    case Platform::ErrorKind::AbsentValue: return LNP_DESKTOP_FAILURE_ABSENT_VALUE;
    default: return LNP_DESKTOP_FAILURE_OTHER;
  }
}

// Runs action with failure cleared, whatever it throws turned into a code and a message.
template <typename Action>
std::int32_t Guarded(LnpDesktopFailure* failure, Action&& action) noexcept {
  // The failure is cleared first, so a call that succeeds leaves kind NONE and a null message. The
  // catch blocks below only fill in what they know.
  if (failure != nullptr) *failure = {LNP_DESKTOP_FAILURE_NONE, nullptr};
  std::int32_t code = Platform::Failure::E_FAIL;
  std::uint32_t kind = LNP_DESKTOP_FAILURE_OTHER;
  const char* message = nullptr;
  try {
    action();
    return 0;
  } catch (const Platform::Error& error) {
    code = Platform::FailureCodeOf(error);
    kind = KindOf(error.Kind());
    message = error.what();
    if (failure != nullptr) {
      failure->kind = kind;
      failure->message = CopyOut(message);
    }
    return code;
  } catch (const std::bad_alloc&) {
    code = Platform::Failure::E_OUTOFMEMORY;
    kind = LNP_DESKTOP_FAILURE_OUT_OF_MEMORY;
  } catch (const std::exception& error) {
    if (failure != nullptr) failure->message = CopyOut(error.what());
  } catch (...) {
  }
  if (failure != nullptr) failure->kind = kind;
  return code;
}

// Throws AbsentValueError both for a null handle and for a handle whose unique_ptr holds no
// notifier.
DesktopNotifier& Require(LnpDesktopNotifier* notifier) {
  if (notifier == nullptr || !notifier->notifier) throw Platform::AbsentValueError("no desktop notifier was given");
  return *notifier->notifier;
}

// Copies exactly size bytes, so data needs no terminating NUL and embedded NULs are kept. Null
// data with size 0 is an empty text; null data with any other size is refused.
std::string FromText(LnpDesktopText text) {
  if (text.data == nullptr) {
    if (text.size != 0) throw Platform::AbsentValueError("a text of " + std::to_string(text.size) + " bytes is null");
    return {};
  }
  return std::string(text.data, text.size);
}

ApplicationCall FromActivation(const LnpDesktopActivation* activation) {
  if (activation == nullptr) throw Platform::AbsentValueError("no activation was given");
  // Only a struct at least as large as this header's LnpDesktopActivation is read. A smaller size
  // means fields this code reads would lie past the caller's struct, so it is refused. A larger
  // size is accepted, and the bytes past the known fields are ignored.
  if (activation->size < FIRST_ACTIVATION_SIZE) {
    throw Platform::ArgumentError("an activation of " + std::to_string(activation->size) +
                                  " bytes is older than this module");
  }
  ApplicationCall call;
  call.application = FromText(activation->application);
  call.objectPath = FromText(activation->objectPath);
  call.actionName = FromText(activation->actionName);
  call.key = activation->key;
  call.tag = FromText(activation->tag);
  call.arguments = FromText(activation->arguments);
  call.action = FromText(activation->action);
  // A null inputs array is allowed only with inputCount 0, which yields no inputs.
  if (activation->inputs == nullptr && activation->inputCount != 0) {
    throw Platform::AbsentValueError("the inputs are null");
  }
  for (std::size_t i = 0; i < activation->inputCount; ++i) {
    // Each (id, text) pair is kept in the caller's order.
    call.inputs.emplace_back(FromText(activation->inputs[i].id), FromText(activation->inputs[i].text));
  }
  // An empty token reaches the notifier as "no token".
  call.activationToken = FromText(activation->activationToken);
  return call;
}

}  // namespace
}  // namespace Desktop

// Returns 0 on success, otherwise the code Guarded chose, with kind and message in failure when
// failure is not null.
int32_t LnpDesktopActivateApplication(LnpDesktopNotifier* notifier, const LnpDesktopActivation* activation,
                                      LnpDesktopFailure* failure) noexcept {
  return Desktop::Guarded(failure, [&] {
    // The notifier is checked before the activation is converted, so a missing notifier is
    // reported even when the activation is also bad.
    Desktop::DesktopNotifier& desktop = Desktop::Require(notifier);
    desktop.ActivateApplication(Desktop::FromActivation(activation));
  });
}

int32_t LnpDesktopSetLauncherCount(LnpDesktopNotifier* notifier, LnpDesktopText application, int64_t count,
                                   LnpDesktopFailure* failure) noexcept {
  // The count is passed on as given. The application text goes through FromText, so null data with
  // a nonzero size fails before the notifier is called.
  return Desktop::Guarded(failure,
                          [&] { Desktop::Require(notifier).LauncherCount(Desktop::FromText(application), count); });
}
