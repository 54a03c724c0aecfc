// lnp's side of libLnpDesktop.so: the module's C calls (lnp_desktop.h) behind Desktop::Notifier,
// their failures thrown again as the same kinds of error.

#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "desktop/lnp_desktop.h"
#include "desktop/notifier.h"
#include "platform/error.h"
#include "platform/failure_codes.h"

namespace Desktop {
namespace {

// The module's calls, as found in it.
struct ModuleCalls {
  // Each field is filled by dlsym with the module's exported symbol of the same name as the call
  // whose type it takes. FindCalls leaves a field null when the module lacks that symbol.
  decltype(&LnpDesktopFree) free = nullptr;
  decltype(&LnpDesktopConnect) connect = nullptr;
  decltype(&LnpDesktopRelease) release = nullptr;
  decltype(&LnpDesktopStatus) status = nullptr;
  decltype(&LnpDesktopSetApplicationName) applicationName = nullptr;
  decltype(&LnpDesktopNotify) notify = nullptr;
  decltype(&LnpDesktopClose) close = nullptr;
  decltype(&LnpDesktopReadEvents) readEvents = nullptr;
  decltype(&LnpDesktopGetWatch) getWatch = nullptr;
  decltype(&LnpDesktopDispatch) dispatch = nullptr;
  // Version 2; null in an older module, which then cannot call applications.
  decltype(&LnpDesktopActivateApplication) activateApplication = nullptr;
  decltype(&LnpDesktopSetLauncherCount) launcherCount = nullptr;
};

// Looks name up in handle and stores the result in call, which is null when the symbol is absent.
// Only the first absent name is kept in missing, so later misses do not overwrite it. The return
// value says whether this one was found.
template <typename Call>
bool Find(void* handle, const char* name, Call& call, std::string& missing) {
  call = reinterpret_cast<Call>(::dlsym(handle, name));
  if (call == nullptr && missing.empty()) missing = name;
  return call != nullptr;
}

// The calls of the module at handle; missing names the first one it lacks.
ModuleCalls FindCalls(void* handle, std::string& missing) {
  ModuleCalls calls;
  // All ten version-1 calls are looked up even after one is missing, so missing ends up naming the
  // first one absent in this order.
  Find(handle, "LnpDesktopFree", calls.free, missing);
  Find(handle, "LnpDesktopConnect", calls.connect, missing);
  Find(handle, "LnpDesktopRelease", calls.release, missing);
  Find(handle, "LnpDesktopStatus", calls.status, missing);
  Find(handle, "LnpDesktopSetApplicationName", calls.applicationName, missing);
  Find(handle, "LnpDesktopNotify", calls.notify, missing);
  Find(handle, "LnpDesktopClose", calls.close, missing);
  Find(handle, "LnpDesktopReadEvents", calls.readEvents, missing);
  Find(handle, "LnpDesktopGetWatch", calls.getWatch, missing);
  Find(handle, "LnpDesktopDispatch", calls.dispatch, missing);
  // The version-2 calls report into a throwaway string. Their absence does not make the module
  // unusable; it only leaves those two fields null.
  std::string optional;
  Find(handle, "LnpDesktopActivateApplication", calls.activateApplication, optional);
  Find(handle, "LnpDesktopSetLauncherCount", calls.launcherCount, optional);
  return calls;
}

// The failure of one call, its message freed by the module when it goes.
class Failure {
 public:
  // Holds the LnpDesktopFailure slot for one module call. The destructor gives the message back to
  // the module's own LnpDesktopFree, since the module allocated it. calls_ is a reference, so the
  // ModuleCalls must outlive the Failure; the static table in ConnectThroughModule does.
  explicit Failure(const ModuleCalls& calls) : calls_(calls) {}
  ~Failure() { calls_.free(failure_.message); }
  Failure(const Failure&) = delete;
  Failure& operator=(const Failure&) = delete;

  LnpDesktopFailure* Slot() { return &failure_; }

  // Throws what the module reported as the same kind of error; returns when code is 0.
  void ThrowIfFailed(std::int32_t code) const {
    if (code == 0) return;
    // The module sends no message when it had no memory for one, so a fixed text stands in.
    const std::string message = failure_.message ? failure_.message : "the desktop module failed";
    // Maps the kind back onto the matching Platform error type. For LNP_DESKTOP_FAILURE_PLATFORM
    // the module's code is kept, because for that kind the code is the platform error's own.
    switch (static_cast<LnpDesktopFailureKind>(failure_.kind)) {
      case LNP_DESKTOP_FAILURE_ARGUMENT: throw Platform::ArgumentError(message);
      case LNP_DESKTOP_FAILURE_FORMAT: throw Platform::FormatError(message);
      case LNP_DESKTOP_FAILURE_XML_LOAD: throw Platform::XmlLoadError(message);
      case LNP_DESKTOP_FAILURE_OVERFLOW: throw Platform::OverflowError(message);
      case LNP_DESKTOP_FAILURE_OUT_OF_RANGE: throw Platform::OutOfRangeError(message);
      case LNP_DESKTOP_FAILURE_ABSENT_VALUE: throw Platform::AbsentValueError(message);
      case LNP_DESKTOP_FAILURE_OUT_OF_MEMORY: throw std::bad_alloc();
      case LNP_DESKTOP_FAILURE_PLATFORM: throw Platform::PlatformError(code, message);
      // NONE, OTHER and any kind value this switch does not list, such as one a later interface
      // adds, all end in the generic PlatformError below.
      case LNP_DESKTOP_FAILURE_NONE:
      case LNP_DESKTOP_FAILURE_OTHER: break;
    }
    // A failure must carry a negative code, so any other value is replaced by E_FAIL. For example,
    // kind 9 with code -5 throws PlatformError(-5), while kind 9 with code 3 throws
    // PlatformError(E_FAIL).
    throw Platform::PlatformError(code < 0 ? code : Platform::Failure::E_FAIL, message);
  }

 private:
  const ModuleCalls& calls_;
  LnpDesktopFailure failure_{LNP_DESKTOP_FAILURE_NONE, nullptr};
};

// Points into the string's own buffer without copying, so the string must stay alive and unchanged
// until the module call that reads the text returns.
LnpDesktopText Text(const std::string& text) { return {text.data(), text.size()}; }

// The hint as it crosses; its text stays the hint's own.
LnpDesktopHint Crossing(const Hint& hint) {
  // Zero-initialized so the union bytes no alternative uses are still defined. Text, bool and
  // int32 each pick their LnpDesktopHintType; whatever else the variant holds is taken as the byte
  // alternative.
  LnpDesktopHint crossing{};
  crossing.name = Text(hint.name);
  if (const auto* text = std::get_if<std::string>(&hint.value)) {
    crossing.type = LNP_DESKTOP_HINT_TEXT;
    crossing.value.text = Text(*text);
  } else if (const auto* truth = std::get_if<bool>(&hint.value)) {
    crossing.type = LNP_DESKTOP_HINT_BOOLEAN;
    // A bool crosses as the int32 1 or 0, since the C side has no bool type.
    crossing.value.boolean = *truth ? 1 : 0;
  } else if (const auto* number = std::get_if<std::int32_t>(&hint.value)) {
    crossing.type = LNP_DESKTOP_HINT_INTEGER;
    crossing.value.integer = *number;
  } else {
    crossing.type = LNP_DESKTOP_HINT_BYTE;
    crossing.value.byte = std::get<std::uint8_t>(hint.value);
  }
  return crossing;
}

// The module's notifier as a Notifier of lnp's side.
class LoadedNotifier final : public Notifier {
 public:
  // Takes ownership of notifier, which the destructor releases through the module. calls_ refers
  // to the static table, so it stays valid for as long as the module is loaded.
  LoadedNotifier(const ModuleCalls& calls, LnpDesktopNotifier* notifier) : calls_(calls), notifier_(notifier) {}
  ~LoadedNotifier() override { calls_.release(notifier_); }
  LoadedNotifier(const LoadedNotifier&) = delete;
  LoadedNotifier& operator=(const LoadedNotifier&) = delete;

  void ApplicationName(std::string value) override {
    Failure failure(calls_);
    failure.ThrowIfFailed(calls_.applicationName(notifier_, Text(value), failure.Slot()));
  }
  bool Ready() const override { return (calls_.status(notifier_) & LNP_DESKTOP_READY) != 0; }
  // As the module last heard; refreshed on every call, since events change it.
  const Capabilities& ServerCapabilities() const override {
    // capabilities_ is mutable so this const method can rewrite it from the current status bits.
    // The returned reference is overwritten by the next call, so a caller who needs a snapshot
    // must copy it.
    const std::uint32_t status = calls_.status(notifier_);
    capabilities_.actions = (status & LNP_DESKTOP_CAN_ACTIONS) != 0;
    capabilities_.bodyMarkup = (status & LNP_DESKTOP_CAN_BODY_MARKUP) != 0;
    capabilities_.inlineReply = (status & LNP_DESKTOP_CAN_INLINE_REPLY) != 0;
    capabilities_.bodyImages = (status & LNP_DESKTOP_CAN_BODY_IMAGES) != 0;
    return capabilities_;
  }
  std::uint32_t Notify(const DesktopToast& toast) override {
    // The actions, hints and images vectors and placeholder are the C view of the toast. They
    // point into toast's strings and must live until notify returns, which they do as locals of
    // this method.
    std::vector<LnpDesktopAction> actions;
    actions.reserve(toast.actions.size());
    for (const auto& [key, label] : toast.actions) actions.push_back({Text(key), Text(label)});
    const LnpDesktopText placeholder = toast.replyPlaceholder ? Text(*toast.replyPlaceholder) : LnpDesktopText{};
    std::vector<LnpDesktopHint> hints;
    hints.reserve(toast.hints.size());
    for (const Hint& hint : toast.hints) hints.push_back(Crossing(hint));
    std::vector<LnpDesktopText> images;
    images.reserve(toast.bodyImages.size());
    for (const std::string& image : toast.bodyImages) images.push_back(Text(image));
    LnpDesktopToast crossing{};
    // The struct's size as compiled here is the version-2 size, which tells the module that
    // bodyImages and bodyImageCount are present.
    crossing.size = sizeof crossing;
    crossing.summary = Text(toast.summary);
    crossing.body = Text(toast.body);
    crossing.icon = Text(toast.icon);
    crossing.actions = actions.data();
    crossing.actionCount = actions.size();
    crossing.replacesId = toast.replacesId;
    // Points at the local placeholder only when the toast has one; a null pointer tells the module
    // there is no reply field.
    crossing.replyPlaceholder = toast.replyPlaceholder ? &placeholder : nullptr;
    crossing.hints = hints.data();
    crossing.hintCount = hints.size();
    crossing.bodyImages = images.data();
    crossing.bodyImageCount = images.size();
    Failure failure(calls_);
    std::uint32_t id = 0;
    failure.ThrowIfFailed(calls_.notify(notifier_, &crossing, &id, failure.Slot()));
    return id;
  }
  void Close(std::uint32_t id) override {
    Failure failure(calls_);
    failure.ThrowIfFailed(calls_.close(notifier_, id, failure.Slot()));
  }
  std::vector<DesktopEvent> ReadEvents(int timeoutMilliseconds) override {
    // ReadEvents and DispatchEvents share Events and differ only in which module call fills the
    // event block.
    return Events([&](LnpDesktopEvent** events, std::size_t* count, LnpDesktopFailure* failure) {
      return calls_.readEvents(notifier_, timeoutMilliseconds, events, count, failure);
    });
  }
  // Each of these three asks the module for a fresh watch, so the descriptor, the events and the
  // pending flag come from separate calls.
  int WatchDescriptor() const override { return Watch().descriptor; }
  short WatchEvents() const override { return Watch().events; }
  bool EventsPending() const override { return Watch().pending != 0; }
  std::vector<DesktopEvent> DispatchEvents(short readyEvents) override {
    return Events([&](LnpDesktopEvent** events, std::size_t* count, LnpDesktopFailure* failure) {
      return calls_.dispatch(notifier_, readyEvents, events, count, failure);
    });
  }
  void ActivateApplication(const ApplicationCall& call) override {
    if (calls_.activateApplication == nullptr) Notifier::ActivateApplication(call);
    std::vector<LnpDesktopInput> inputs;
    inputs.reserve(call.inputs.size());
    for (const auto& [id, text] : call.inputs) inputs.push_back({Text(id), Text(text)});
    LnpDesktopActivation crossing{};
    crossing.size = sizeof crossing;
    crossing.application = Text(call.application);
    crossing.objectPath = Text(call.objectPath);
    crossing.actionName = Text(call.actionName);
    crossing.key = call.key;
    crossing.tag = Text(call.tag);
    crossing.arguments = Text(call.arguments);
    crossing.action = Text(call.action);
    crossing.inputs = inputs.data();
    crossing.inputCount = inputs.size();
    // An empty token crosses as an empty text, which the interface reads as no token.
    crossing.activationToken = Text(call.activationToken);
    Failure failure(calls_);
    failure.ThrowIfFailed(calls_.activateApplication(notifier_, &crossing, failure.Slot()));
  }
  void LauncherCount(const std::string& application, std::int64_t count) override {
    if (calls_.launcherCount == nullptr) Notifier::LauncherCount(application, count);
    Failure failure(calls_);
    failure.ThrowIfFailed(calls_.launcherCount(notifier_, Text(application), count, failure.Slot()));
  }

 private:
  LnpDesktopWatch Watch() const {
    LnpDesktopWatch watch;
    // The module's getWatch first sets every field to the not-connected values whenever watch is
    // non-null, so the uninitialized struct is fully written before it is returned.
    calls_.getWatch(notifier_, &watch);
    return watch;
  }

  // The events a call of the module handed out, copied, and the module's block freed.
  template <typename Call>
  std::vector<DesktopEvent> Events(Call&& call) {
    Failure failure(calls_);
    LnpDesktopEvent* handed = nullptr;
    std::size_t count = 0;
    const std::int32_t code = call(&handed, &count, failure.Slot());
    // The block goes under a unique_ptr with the module's free before ThrowIfFailed runs, so it is
    // released on every path. On failure the module leaves handed null and nothing is freed.
    const std::unique_ptr<LnpDesktopEvent, decltype(calls_.free)> owned(handed, calls_.free);
    failure.ThrowIfFailed(code);
    std::vector<DesktopEvent> events;
    events.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      DesktopEvent event;
      // The kind is cast straight across; module.cpp's static_assert keeps the numbering of the
      // shared kinds equal.
      event.kind = static_cast<DesktopEvent::Kind>(handed[i].kind);
      event.id = handed[i].id;
      event.reason = handed[i].reason;
      // The text is copied by its size rather than up to its NUL terminator.
      event.text.assign(handed[i].text.data, handed[i].text.size);
      events.push_back(std::move(event));
    }
    return events;
  }

  const ModuleCalls& calls_;
  LnpDesktopNotifier* notifier_;
  mutable Capabilities capabilities_;
};

}  // namespace

// Has three outcomes. It returns null with why set when the module cannot be loaded or lacks a
// version-1 call. It returns null with why empty when the module found no bus or service.
// Otherwise it returns a LoadedNotifier; a failure reported while connecting is thrown as its own
// kind.
std::unique_ptr<Notifier> ConnectThroughModule(const std::filesystem::path& module, bool evenWithoutService,
                                               std::string& why) {
  why.clear();
  // Loaded once and kept for the process's life: notifiers it made may outlive any one caller.
  static void* const handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* reason = ::dlerror();
    why = "cannot load " + module.string() + ": " + (reason ? reason : "no reason given");
    return nullptr;
  }
  // missing and calls are also set up only once. missing stays set, so every later call reports
  // the same lacking name.
  static std::string missing;
  static const ModuleCalls calls = FindCalls(handle, missing);
  if (!missing.empty()) {
    why = module.string() + " lacks " + missing;
    return nullptr;
  }
  Failure failure(calls);
  LnpDesktopNotifier* notifier = nullptr;
  failure.ThrowIfFailed(
      calls.connect(evenWithoutService ? LNP_DESKTOP_EVEN_WITHOUT_SERVICE : 0u, &notifier, failure.Slot()));
  // A null notifier with code 0 means the module found no bus or, without the flag, no service;
  // why stays empty in that case.
  if (!notifier) return nullptr;
  // If the wrapper cannot be allocated, the module's notifier is released before the exception
  // goes on, so it is not leaked.
  try {
    return std::make_unique<LoadedNotifier>(calls, notifier);
  } catch (...) {
    calls.release(notifier);
    throw;
  }
}

}  // namespace Desktop
