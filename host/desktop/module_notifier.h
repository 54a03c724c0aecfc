#pragma once

// The notifier behind the module's LnpDesktopNotifier handle, shared by the files that implement
// the module's calls (module.cpp, module_apps.cpp).

#include <memory>

#include "desktop/desktop_notifier.h"

struct LnpDesktopNotifier {
  std::unique_ptr<Desktop::DesktopNotifier> notifier;
};
