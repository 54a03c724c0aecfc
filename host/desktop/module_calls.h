#pragma once

// What crosses between lnp and libLnpDesktop.so. Each side may carry its own private copy of the
// C++ runtime, and one copy can neither unwind through nor catch what the other threw, so no call
// here throws: the module reports a failure as its kind, code and message, and lnp's side throws
// it again as the same kind of error.

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/notifier.h"
#include "platform/error.h"

namespace Desktop {

// A failure of one call; kind None when the call succeeded.
struct ModuleFailure {
  enum class Kind { None, Error, OutOfMemory, Other };
  Kind kind = Kind::None;
  Platform::ErrorKind errorKind = Platform::ErrorKind::Platform;
  std::int32_t code = 0;
  std::string message;
};

// A notifier as the module hands it over: Notifier's calls, each noexcept, each reporting failure in
// its last argument instead of throwing. Release() ends it.
class ModuleNotifier {
 public:
  virtual void Release() noexcept = 0;
  virtual void ApplicationName(const std::string& value, ModuleFailure& failure) noexcept = 0;
  virtual bool Ready() const noexcept = 0;
  virtual const Capabilities& ServerCapabilities() const noexcept = 0;
  virtual std::uint32_t Notify(const DesktopToast& toast, ModuleFailure& failure) noexcept = 0;
  virtual void Close(std::uint32_t id, ModuleFailure& failure) noexcept = 0;
  virtual void ReadEvents(int timeoutMilliseconds, std::vector<DesktopEvent>& events,
                          ModuleFailure& failure) noexcept = 0;

 protected:
  ~ModuleNotifier() = default;
};

// The module's entry (LnpDesktopConnect): DesktopNotifier::Connect(evenWithoutService) behind a
// ModuleNotifier; null when that is null or when it failed (failure then says why).
using ModuleConnect = ModuleNotifier* (*)(bool evenWithoutService, ModuleFailure& failure) noexcept;

}  // namespace Desktop
