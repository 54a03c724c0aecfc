#include <dlfcn.h>

#include "desktop/notifier.h"

namespace Desktop {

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
  using Connect = Notifier* (*)(bool);
  const auto connect = reinterpret_cast<Connect>(::dlsym(handle, "LnpDesktopConnect"));
  if (!connect) {
    why = module.string() + " lacks LnpDesktopConnect";
    return nullptr;
  }
  return std::unique_ptr<Notifier>(connect(evenWithoutService));
}

}  // namespace Desktop
