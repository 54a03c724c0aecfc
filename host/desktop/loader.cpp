#include <dlfcn.h>

#include <new>

#include "desktop/module_calls.h"
#include "desktop/notifier.h"
#include "platform/failure_codes.h"

namespace Desktop {
namespace {

// Throws what the module reported in failure, as the same kind of error; returns when it reported
// none.
void ThrowReported(const ModuleFailure& failure) {
  switch (failure.kind) {
    case ModuleFailure::Kind::None: return;
    case ModuleFailure::Kind::OutOfMemory: throw std::bad_alloc();
    case ModuleFailure::Kind::Other: break;
    case ModuleFailure::Kind::Error:
      switch (failure.errorKind) {
        case Platform::ErrorKind::Argument: throw Platform::ArgumentError(failure.message);
        case Platform::ErrorKind::Format: throw Platform::FormatError(failure.message);
        case Platform::ErrorKind::XmlLoad: throw Platform::XmlLoadError(failure.message);
        case Platform::ErrorKind::Overflow: throw Platform::OverflowError(failure.message);
        case Platform::ErrorKind::OutOfRange: throw Platform::OutOfRangeError(failure.message);
        case Platform::ErrorKind::AbsentValue: throw Platform::AbsentValueError(failure.message);
        case Platform::ErrorKind::Platform: throw Platform::PlatformError(failure.code, failure.message);
      }
      break;
  }
  throw Platform::PlatformError(Platform::Failure::E_FAIL,
                                failure.message.empty() ? std::string("the desktop module failed") : failure.message);
}

// The module's notifier as a Notifier of lnp's side: its failures thrown here.
class LoadedNotifier final : public Notifier {
 public:
  explicit LoadedNotifier(ModuleNotifier* notifier) : notifier_(notifier) {}
  ~LoadedNotifier() override { notifier_->Release(); }
  LoadedNotifier(const LoadedNotifier&) = delete;
  LoadedNotifier& operator=(const LoadedNotifier&) = delete;

  void ApplicationName(std::string value) override {
    ModuleFailure failure;
    notifier_->ApplicationName(value, failure);
    ThrowReported(failure);
  }
  bool Ready() const override { return notifier_->Ready(); }
  const Capabilities& ServerCapabilities() const override { return notifier_->ServerCapabilities(); }
  std::uint32_t Notify(const DesktopToast& toast) override {
    ModuleFailure failure;
    const std::uint32_t id = notifier_->Notify(toast, failure);
    ThrowReported(failure);
    return id;
  }
  void Close(std::uint32_t id) override {
    ModuleFailure failure;
    notifier_->Close(id, failure);
    ThrowReported(failure);
  }
  std::vector<DesktopEvent> ReadEvents(int timeoutMilliseconds) override {
    ModuleFailure failure;
    std::vector<DesktopEvent> events;
    notifier_->ReadEvents(timeoutMilliseconds, events, failure);
    ThrowReported(failure);
    return events;
  }
  // The module does not hand its descriptor out yet.
  int WatchDescriptor() override { return -1; }

 private:
  ModuleNotifier* notifier_;
};

}  // namespace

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
  const auto connect = reinterpret_cast<ModuleConnect>(::dlsym(handle, "LnpDesktopConnect"));
  if (!connect) {
    why = module.string() + " lacks LnpDesktopConnect";
    return nullptr;
  }
  ModuleFailure failure;
  ModuleNotifier* const notifier = connect(evenWithoutService, failure);
  ThrowReported(failure);
  if (!notifier) return nullptr;
  try {
    return std::make_unique<LoadedNotifier>(notifier);
  } catch (...) {
    notifier->Release();
    throw;
  }
}

}  // namespace Desktop
