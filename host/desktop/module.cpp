// libLnpDesktop.so: DesktopNotifier behind the plain C interface of lnp_desktop.h, the only symbols
// the module exports (module.map).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/desktop_notifier.h"
#include "desktop/lnp_desktop.h"
#include "desktop/module_notifier.h"
#include "platform/error.h"
#include "platform/failure_codes.h"

namespace Desktop {
namespace {

// The toast as the first version of the interface knew it; a smaller one is refused.
constexpr std::size_t FIRST_TOAST_SIZE = offsetof(LnpDesktopToast, hintCount) + sizeof(std::size_t);

// A copy of message in memory LnpDesktopFree frees; null when there is no memory for it.
char* HandedOut(const char* message) noexcept {
  // Uses malloc to pair with the std::free in LnpDesktopFree. The size counts the terminating NUL,
  // so the copy includes it.
  const std::size_t size = std::strlen(message) + 1;
  auto* copy = static_cast<char*>(std::malloc(size));
  if (copy != nullptr) std::memcpy(copy, message, size);
  return copy;
}

// Any ErrorKind value not listed falls through to LNP_DESKTOP_FAILURE_OTHER.
LnpDesktopFailureKind KindOf(Platform::ErrorKind kind) noexcept {
  switch (kind) {
    case Platform::ErrorKind::Argument: return LNP_DESKTOP_FAILURE_ARGUMENT;
    case Platform::ErrorKind::Format: return LNP_DESKTOP_FAILURE_FORMAT;
    case Platform::ErrorKind::XmlLoad: return LNP_DESKTOP_FAILURE_XML_LOAD;
    case Platform::ErrorKind::Overflow: return LNP_DESKTOP_FAILURE_OVERFLOW;
    case Platform::ErrorKind::OutOfRange: return LNP_DESKTOP_FAILURE_OUT_OF_RANGE;
    case Platform::ErrorKind::AbsentValue: return LNP_DESKTOP_FAILURE_ABSENT_VALUE;
    case Platform::ErrorKind::Platform: return LNP_DESKTOP_FAILURE_PLATFORM;
  }
  return LNP_DESKTOP_FAILURE_OTHER;
}

// The failure code of the exception being handled, its kind and message recorded in failure when
// that is not null. Only valid inside a catch handler; never throws.
std::int32_t Record(LnpDesktopFailure* failure) noexcept {
  // Rethrows the active exception to sort it. A Platform::Error gives its own code, kind and
  // message. bad_alloc gives E_OUTOFMEMORY with no message, so nothing more is allocated. Any
  // other std::exception keeps E_FAIL and OTHER with its text, and anything else keeps them with
  // no message.
  std::int32_t code = Platform::Failure::E_FAIL;
  LnpDesktopFailureKind kind = LNP_DESKTOP_FAILURE_OTHER;
  const char* message = nullptr;
  try {
    throw;
  } catch (const Platform::Error& error) {
    code = Platform::FailureCodeOf(error);
    kind = KindOf(error.Kind());
    message = error.what();
  } catch (const std::bad_alloc&) {
    code = Platform::Failure::E_OUTOFMEMORY;
    kind = LNP_DESKTOP_FAILURE_OUT_OF_MEMORY;
  } catch (const std::exception& error) {
    message = error.what();
  } catch (...) {
  }
  if (failure != nullptr) {
    failure->kind = kind;
    // If the copy cannot be allocated, message is null while the kind and the returned code still
    // tell what failed.
    failure->message = message != nullptr ? HandedOut(message) : nullptr;
  }
  return code;
}

// Every entry's shape: failure cleared, action run, whatever it threw turned into a code.
template <typename Action>
std::int32_t Guarded(LnpDesktopFailure* failure, Action&& action) noexcept {
  // Cleared before anything runs, so after success the kind is NONE and the message null, and the
  // caller never frees a stale pointer.
  if (failure != nullptr) *failure = {LNP_DESKTOP_FAILURE_NONE, nullptr};
  try {
    std::forward<Action>(action)();
    return 0;
  } catch (...) {
    return Record(failure);
  }
}

DesktopNotifier& Require(LnpDesktopNotifier* notifier) {
  // A null handle, or one whose inner notifier is empty, is refused as an absent value rather than
  // dereferenced.
  if (notifier == nullptr || !notifier->notifier) throw Platform::AbsentValueError("no desktop notifier was given");
  return *notifier->notifier;
}

template <typename Value>
void RequireSlot(Value* slot, const char* what) {
  if (slot == nullptr) throw Platform::AbsentValueError(std::string("no place for the ") + what + " was given");
}

std::string FromText(LnpDesktopText text) {
  if (text.data == nullptr) {
    // A null pointer stands for the empty text only with size 0; a null with, say, size 4 is
    // refused.
    if (text.size != 0) throw Platform::AbsentValueError("a text of " + std::to_string(text.size) + " bytes is null");
    return {};
  }
  return std::string(text.data, text.size);
}

DesktopToast FromToast(const LnpDesktopToast* toast) {
  if (toast == nullptr) throw Platform::AbsentValueError("no toast was given");
  // Refuses a struct too small to hold the version-1 fields up to hintCount, since all of those
  // are read below.
  if (toast->size < FIRST_TOAST_SIZE) {
    throw Platform::ArgumentError("a toast of " + std::to_string(toast->size) + " bytes is older than this module");
  }
  DesktopToast result;
  result.summary = FromText(toast->summary);
  result.body = FromText(toast->body);
  result.icon = FromText(toast->icon);
  // A null array is accepted only with count 0, where it simply means no actions; the same rule
  // applies to hints and body images.
  if (toast->actions == nullptr && toast->actionCount != 0) throw Platform::AbsentValueError("the actions are null");
  for (std::size_t i = 0; i < toast->actionCount; ++i) {
    result.actions.emplace_back(FromText(toast->actions[i].key), FromText(toast->actions[i].label));
  }
  result.replacesId = toast->replacesId;
  if (toast->replyPlaceholder != nullptr) result.replyPlaceholder = FromText(*toast->replyPlaceholder);
  if (toast->hints == nullptr && toast->hintCount != 0) throw Platform::AbsentValueError("the hints are null");
  for (std::size_t i = 0; i < toast->hintCount; ++i) {
    const LnpDesktopHint& hint = toast->hints[i];
    // The hint starts with an empty text value. The switch overwrites it, or continue skips the
    // push_back for an unknown type.
    Hint taken{FromText(hint.name), std::string()};
    switch (hint.type) {
      case LNP_DESKTOP_HINT_TEXT: taken.value = FromText(hint.value.text); break;
      case LNP_DESKTOP_HINT_BOOLEAN: taken.value = hint.value.boolean != 0; break;
      case LNP_DESKTOP_HINT_INTEGER: taken.value = static_cast<std::int32_t>(hint.value.integer); break;
      case LNP_DESKTOP_HINT_BYTE: taken.value = static_cast<std::uint8_t>(hint.value.byte); break;
      // A type of a later interface is left out, as a server leaves out hints it does not know.
      default: continue;
    }
    result.hints.push_back(std::move(taken));
  }
  // Body images are read only when the caller's struct reaches past bodyImageCount, so a version-1
  // caller's smaller toast is never read beyond its size.
  if (toast->size >= offsetof(LnpDesktopToast, bodyImageCount) + sizeof(std::size_t)) {
    if (toast->bodyImages == nullptr && toast->bodyImageCount != 0) {
      throw Platform::AbsentValueError("the body images are null");
    }
    for (std::size_t i = 0; i < toast->bodyImageCount; ++i) result.bodyImages.push_back(FromText(toast->bodyImages[i]));
  }
  return result;
}

// The events as one block for the caller: the array, then each text NUL-terminated.
void HandOut(const std::vector<DesktopEvent>& events, LnpDesktopEvent** out, std::size_t* count) {
  // With no events, *out and *count keep the null and 0 that Events set, and no block is
  // allocated.
  if (events.empty()) return;
  // Makes one allocation, so a single LnpDesktopFree releases everything. For example, two events
  // with texts "ok" and "" take 2 * sizeof(LnpDesktopEvent) + 3 + 1 bytes, with the texts packed
  // right after the array.
  std::size_t size = events.size() * sizeof(LnpDesktopEvent);
  for (const DesktopEvent& event : events) size += event.text.size() + 1;
  void* block = std::malloc(size);
  if (block == nullptr) throw std::bad_alloc();
  auto* handed = static_cast<LnpDesktopEvent*>(block);
  char* texts = reinterpret_cast<char*>(handed + events.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    // Copies the NUL too, so each text is NUL-terminated while its recorded size excludes that
    // NUL.
    std::memcpy(texts, events[i].text.c_str(), events[i].text.size() + 1);
    handed[i] = {
        static_cast<std::uint32_t>(events[i].kind), events[i].id, events[i].reason, {texts, events[i].text.size()}};
    texts += events[i].text.size() + 1;
  }
  *out = handed;
  *count = events.size();
}

// The loader casts kind values straight across the interface, which relies on these numbers
// matching.
static_assert(static_cast<int>(DesktopEvent::Kind::Action) == LNP_DESKTOP_EVENT_ACTION &&
              static_cast<int>(DesktopEvent::Kind::Reply) == LNP_DESKTOP_EVENT_REPLY &&
              static_cast<int>(DesktopEvent::Kind::Closed) == LNP_DESKTOP_EVENT_CLOSED &&
              static_cast<int>(DesktopEvent::Kind::Appeared) == LNP_DESKTOP_EVENT_APPEARED &&
              static_cast<int>(DesktopEvent::Kind::Vanished) == LNP_DESKTOP_EVENT_VANISHED);

// The shape of ReadEvents and Dispatch: slots cleared, events read, handed out.
template <typename Read>
std::int32_t Events(LnpDesktopNotifier* notifier, LnpDesktopEvent** events, std::size_t* count,
                    LnpDesktopFailure* failure, Read&& read) noexcept {
  // The slots are cleared before Guarded, so they hold null and 0 after every failure, including a
  // null notifier found inside.
  if (events != nullptr) *events = nullptr;
  if (count != nullptr) *count = 0;
  return Guarded(failure, [&] {
    DesktopNotifier& desktop = Require(notifier);
    RequireSlot(events, "events");
    RequireSlot(count, "count of events");
    HandOut(read(desktop), events, count);
  });
}

}  // namespace
}  // namespace Desktop

using namespace Desktop;

uint32_t LnpDesktopInterfaceVersion(void) noexcept { return LNP_DESKTOP_INTERFACE_VERSION; }

void LnpDesktopFree(void* memory) noexcept { std::free(memory); }

int32_t LnpDesktopConnect(uint32_t flags, LnpDesktopNotifier** notifier, LnpDesktopFailure* failure) noexcept {
  // Cleared first so *notifier is null on every failure.
  if (notifier != nullptr) *notifier = nullptr;
  return Guarded(failure, [&] {
    RequireSlot(notifier, "notifier");
    auto connected = DesktopNotifier::Connect((flags & LNP_DESKTOP_EVEN_WITHOUT_SERVICE) != 0);
    // A null connected means no bus or service, so the call succeeds with *notifier left null. A
    // failing new is caught by Guarded and reported as out of memory.
    if (connected) *notifier = new LnpDesktopNotifier{std::move(connected)};
  });
}

// Deleting null does nothing, matching the interface's rule that a null notifier is ignored.
void LnpDesktopRelease(LnpDesktopNotifier* notifier) noexcept { delete notifier; }

uint32_t LnpDesktopStatus(const LnpDesktopNotifier* notifier) noexcept {
  if (notifier == nullptr || !notifier->notifier) return 0;
  const Capabilities& can = notifier->notifier->ServerCapabilities();
  return (notifier->notifier->Ready() ? LNP_DESKTOP_READY : 0u) | (can.actions ? LNP_DESKTOP_CAN_ACTIONS : 0u) |
         (can.bodyMarkup ? LNP_DESKTOP_CAN_BODY_MARKUP : 0u) | (can.inlineReply ? LNP_DESKTOP_CAN_INLINE_REPLY : 0u) |
         (can.bodyImages ? LNP_DESKTOP_CAN_BODY_IMAGES : 0u);
}

int32_t LnpDesktopSetApplicationName(LnpDesktopNotifier* notifier, LnpDesktopText name,
                                     LnpDesktopFailure* failure) noexcept {
  return Guarded(failure, [&] { Require(notifier).ApplicationName(FromText(name)); });
}

int32_t LnpDesktopNotify(LnpDesktopNotifier* notifier, const LnpDesktopToast* toast, uint32_t* id,
                         LnpDesktopFailure* failure) noexcept {
  // Cleared first, so *id stays 0 when the toast is refused or Notify throws.
  if (id != nullptr) *id = 0;
  return Guarded(failure, [&] {
    DesktopNotifier& desktop = Require(notifier);
    RequireSlot(id, "id");
    *id = desktop.Notify(FromToast(toast));
  });
}

int32_t LnpDesktopClose(LnpDesktopNotifier* notifier, uint32_t id, LnpDesktopFailure* failure) noexcept {
  return Guarded(failure, [&] { Require(notifier).Close(id); });
}

int32_t LnpDesktopReadEvents(LnpDesktopNotifier* notifier, int32_t timeoutMilliseconds, LnpDesktopEvent** events,
                             size_t* count, LnpDesktopFailure* failure) noexcept {
  return Events(notifier, events, count, failure,
                [&](DesktopNotifier& desktop) { return desktop.ReadEvents(timeoutMilliseconds); });
}

void LnpDesktopGetWatch(const LnpDesktopNotifier* notifier, LnpDesktopWatch* watch) noexcept {
  if (watch == nullptr) return;
  *watch = {-1, 0, 0};
  if (notifier == nullptr || !notifier->notifier) return;
  const DesktopNotifier& desktop = *notifier->notifier;
  *watch = {desktop.WatchDescriptor(), desktop.WatchEvents(), static_cast<int16_t>(desktop.EventsPending() ? 1 : 0)};
}

int32_t LnpDesktopDispatch(LnpDesktopNotifier* notifier, int16_t readyEvents, LnpDesktopEvent** events, size_t* count,
                           LnpDesktopFailure* failure) noexcept {
  // Shares the shape of LnpDesktopReadEvents; only the DesktopNotifier call differs, here given
  // readyEvents to handle.
  return Events(notifier, events, count, failure,
                [&](DesktopNotifier& desktop) { return desktop.DispatchEvents(readyEvents); });
}
