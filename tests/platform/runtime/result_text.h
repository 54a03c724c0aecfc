#pragma once

// Result codes as their names, so a failed expectation reads "E_POINTER" instead of -2147467261.

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/runtime/abi.h"

namespace Testing {

inline std::string ResultText(HRESULT result) {
  const struct {
    HRESULT code;
    const char* name;
  } known[] = {
      {S_OK, "S_OK"},
      {S_FALSE, "S_FALSE"},
      {E_NOTIMPL, "E_NOTIMPL"},
      {E_NOINTERFACE, "E_NOINTERFACE"},
      {E_POINTER, "E_POINTER"},
      {E_FAIL, "E_FAIL"},
      {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
      {E_INVALIDARG, "E_INVALIDARG"},
      {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE"},
      {TYPE_E_TYPEMISMATCH, "TYPE_E_TYPEMISMATCH"},
  };
  for (const auto& entry : known) {
    if (entry.code == result) return entry.name;
  }
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<std::uint32_t>(result));
  return text;
}

}  // namespace Testing
