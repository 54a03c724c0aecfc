// The entry of libLnpDesktop.so: the only symbol the module exports (module.map).

#include "desktop/desktop_notifier.h"

extern "C" Desktop::Notifier* LnpDesktopConnect(bool evenWithoutService) {
  return Desktop::DesktopNotifier::Connect(evenWithoutService).release();
}
