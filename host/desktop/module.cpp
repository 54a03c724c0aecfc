// The entry of libLnpDesktop.so: the only symbol the module exports (module.map).

#include <exception>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "desktop/desktop_notifier.h"
#include "desktop/module_calls.h"

namespace Desktop {
namespace {

// Records the exception being handled in failure; never throws (a message that cannot be copied
// is left out).
void Record(ModuleFailure& failure) noexcept {
  failure.message.clear();
  try {
    throw;
  } catch (const Platform::Error& error) {
    failure.kind = ModuleFailure::Kind::Error;
    failure.errorKind = error.Kind();
    if (error.Kind() == Platform::ErrorKind::Platform) {
      failure.code = static_cast<const Platform::PlatformError&>(error).Code();
    }
    try {
      failure.message = error.what();
    } catch (...) {
    }
  } catch (const std::bad_alloc&) {
    failure.kind = ModuleFailure::Kind::OutOfMemory;
  } catch (const std::exception& error) {
    failure.kind = ModuleFailure::Kind::Other;
    try {
      failure.message = error.what();
    } catch (...) {
    }
  } catch (...) {
    failure.kind = ModuleFailure::Kind::Other;
  }
}

// Calls action, recording what it throws in failure; the value-initialised result on failure.
template <typename Action>
auto Guarded(ModuleFailure& failure, Action&& action) noexcept -> decltype(action()) {
  failure.kind = ModuleFailure::Kind::None;
  try {
    return std::forward<Action>(action)();
  } catch (...) {
    Record(failure);
  }
  if constexpr (!std::is_void_v<decltype(action())>) return {};
}

class GuardedNotifier final : public ModuleNotifier {
 public:
  explicit GuardedNotifier(std::unique_ptr<DesktopNotifier> notifier) : notifier_(std::move(notifier)) {}

  void Release() noexcept override { delete this; }
  void ApplicationName(const std::string& value, ModuleFailure& failure) noexcept override {
    Guarded(failure, [&] { notifier_->ApplicationName(value); });
  }
  bool Ready() const noexcept override { return notifier_->Ready(); }
  const Capabilities& ServerCapabilities() const noexcept override { return notifier_->ServerCapabilities(); }
  std::uint32_t Notify(const DesktopToast& toast, ModuleFailure& failure) noexcept override {
    return Guarded(failure, [&] { return notifier_->Notify(toast); });
  }
  void Close(std::uint32_t id, ModuleFailure& failure) noexcept override {
    Guarded(failure, [&] { notifier_->Close(id); });
  }
  void ReadEvents(int timeoutMilliseconds, std::vector<DesktopEvent>& events,
                  ModuleFailure& failure) noexcept override {
    Guarded(failure, [&] { events = notifier_->ReadEvents(timeoutMilliseconds); });
  }

 private:
  ~GuardedNotifier() = default;
  std::unique_ptr<DesktopNotifier> notifier_;
};

}  // namespace
}  // namespace Desktop

extern "C" Desktop::ModuleNotifier* LnpDesktopConnect(bool evenWithoutService,
                                                      Desktop::ModuleFailure& failure) noexcept {
  return Desktop::Guarded(failure, [&]() -> Desktop::ModuleNotifier* {
    auto notifier = Desktop::DesktopNotifier::Connect(evenWithoutService);
    return notifier ? new Desktop::GuardedNotifier(std::move(notifier)) : nullptr;
  });
}

// The entry's type is the one the loader expects.
static_assert(std::is_same_v<decltype(&LnpDesktopConnect), Desktop::ModuleConnect>);
