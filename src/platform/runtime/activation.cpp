// Activation of the platform classes this runtime provides itself.

#include <cstdint>
#include <string_view>

#include "platform/runtime/property_value.h"
#include "platform/runtime/runtime.h"

extern "C" {

// Resolves an activatable class name to its factory. Only the boxed-value class is served here;
// any other name answers CLASS_E_CLASSNOTAVAILABLE, with *factory already cleared.
HRESULT RoGetActivationFactory(HSTRING activatableClassId, const GUID& iid, void** factory) noexcept {
  if (factory == nullptr) return E_POINTER;
  *factory = nullptr;
  std::uint32_t length = 0;
  const char16_t* characters = WindowsGetStringRawBuffer(activatableClassId, &length);
  const std::u16string_view name(characters, length);
  if (name == u"Windows.Foundation.PropertyValue") {
    auto* statics = Platform::Runtime::PropertyValueStatics();
    // Null here means creating the shared statics object threw, which is reported as out of
    // memory.
    if (statics == nullptr) return E_OUTOFMEMORY;
    return statics->QueryInterface(iid, factory);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

}  // extern "C"
