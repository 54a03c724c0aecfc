#pragma once

// The statics object of "Windows.Foundation.PropertyValue", for activation to hand out.

#include "platform/runtime/abi.h"

namespace Platform::Runtime {

// The one statics object, made on first use and kept for the life of the process; null only when
// it could not be allocated. Callers QueryInterface it and so never own this pointer.
Windows::Foundation::IPropertyValueStatics* PropertyValueStatics() noexcept;

}  // namespace Platform::Runtime
