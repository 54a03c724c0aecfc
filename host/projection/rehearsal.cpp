#include "projection/rehearsal.h"

#include <utility>

#include "surface/component/lnp_platform.h"

namespace Projection {

namespace {

using List = int32_t (*)(uint32_t*, LnpRehearsedToast**) noexcept;

// Calls list and owns its toasts before anything can fail; then the block is freed.
std::vector<RehearsedToast> Listed(const Component& component, const char* name) {
  const auto list = reinterpret_cast<List>(component.Function(name));
  std::uint32_t count = 0;
  LnpRehearsedToast* toasts = nullptr;
  const HRESULT result = list(&count, &toasts);
  std::vector<RehearsedToast> owned;
  if (toasts != nullptr) {
    try {
      owned.reserve(count);
      for (std::uint32_t i = 0; i < count; ++i) {
        owned.push_back({toasts[i].key, toasts[i].deliveryTicks, toasts[i].tag, toasts[i].group, toasts[i].content});
      }
    } catch (...) {
      component.FreeBuffer(toasts);
      throw;
    }
    component.FreeBuffer(toasts);
  }
  component.Check(result);
  return owned;
}

}  // namespace

PlatformRehearsal::PlatformRehearsal(const Component& component, std::int64_t nowTicks, Contents contents)
    : component_(component) {
  const auto begin =
      reinterpret_cast<int32_t (*)(int64_t, uint32_t) noexcept>(component_.Function("LnpBeginRehearsal"));
  // Found before the rehearsal begins, so that the destructor cannot miss it.
  component_.Function("LnpEndRehearsal");
  component_.Check(begin(nowTicks, contents == Contents::Dropped ? LNP_REHEARSAL_DROP_CONTENTS : 0));
}

PlatformRehearsal::~PlatformRehearsal() {
  try {
    reinterpret_cast<int32_t (*)() noexcept>(component_.Function("LnpEndRehearsal"))();
  } catch (...) {
    // Found by the constructor already.
  }
}

std::vector<RehearsedToast> PlatformRehearsal::Take() const { return Listed(component_, "LnpTakeRehearsedToasts"); }

std::vector<RehearsedToast> PlatformRehearsal::Scheduled() const { return Listed(component_, "LnpRehearsedSchedule"); }

}  // namespace Projection
