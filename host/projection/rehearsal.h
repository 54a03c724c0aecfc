#pragma once

// The component's rehearsals (src/surface/component/lnp_platform.h) as C++: while a
// PlatformRehearsal lives, the loaded component schedules into a fresh in-memory store with its
// clocks standing still, and the host reads back what that store holds. Nothing but plain values
// crosses: the calls are found through the library's handle like DllGetActivationFactory.

#include <cstdint>
#include <string>
#include <vector>

#include "projection/component.h"

namespace Projection {

// One toast of a rehearsal's store.
struct RehearsedToast {
  std::uint64_t key = 0;           // greater for every toast added later
  std::int64_t deliveryTicks = 0;  // 100-ns ticks since 1970-01-01T00:00:00Z: when it is (or was) due
  std::string tag;                 // empty when it has none
  std::string group;               // empty when it has none
  std::string content;             // the content's XML text; empty when contents are dropped
};

class PlatformRehearsal {
 public:
  // Whether the rehearsal's store keeps the toasts' contents (a toast is checked against the size
  // limit all the same when they are dropped).
  enum class Contents { Kept, Dropped };

  // Begins a rehearsal of the component at nowTicks (100-ns ticks since 1970); throws
  // ComponentError (E_ILLEGAL_METHOD_CALL while another is under way, ERROR_PROC_NOT_FOUND for a
  // component without rehearsals).
  PlatformRehearsal(const Component& component, std::int64_t nowTicks, Contents contents);
  // Ends it: the component's real store and clocks are in force again.
  ~PlatformRehearsal();
  PlatformRehearsal(const PlatformRehearsal&) = delete;
  PlatformRehearsal& operator=(const PlatformRehearsal&) = delete;

  // The toasts added since the last Take that are still in the store, waiting or shown, in the
  // order added; throws ComponentError.
  std::vector<RehearsedToast> Take() const;
  // The waiting toasts in the order added; throws ComponentError.
  std::vector<RehearsedToast> Scheduled() const;

 private:
  Component component_;
};

}  // namespace Projection
