#pragma once

// "Throw if absent" for every layer: the value behind a pointer or optional, or AbsentValueError.

#include <string>
#include <string_view>

#include "platform/error.h"

namespace Platform {

// The value holder refers to; AbsentValueError "<what> is absent" when it is empty (null or nullopt).
template <typename Holder>
decltype(auto) Required(const Holder& holder, std::string_view what) {
  if (!holder) throw AbsentValueError(std::string(what) + " is absent");
  return *holder;
}

}  // namespace Platform
