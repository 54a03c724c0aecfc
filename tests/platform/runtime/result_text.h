#pragma once

// Result codes as their names, so a failed expectation reads "E_POINTER" instead of -2147467261.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/runtime/abi.h"

namespace Testing {

inline std::string ResultText(HRESULT result) {
  if (result == S_OK) return "S_OK";
  if (result == S_FALSE) return "S_FALSE";
  if (const std::string_view name = Platform::FailureName(result); !name.empty()) return std::string(name);
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<std::uint32_t>(result));
  return text;
}

}  // namespace Testing
