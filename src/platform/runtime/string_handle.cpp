// String handles: one immutable heap object per distinct text, shared by reference counting,
// so duplicating a handle never copies characters.

#include <atomic>
#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "platform/runtime/runtime.h"

struct HSTRING__ {
  explicit HSTRING__(std::u16string characters) : text(std::move(characters)) {}

  const std::u16string text;
  std::atomic<std::uint32_t> references{1};
};

extern "C" {

HRESULT WindowsCreateString(const char16_t* source, std::uint32_t length, HSTRING* string) noexcept {
  if (string == nullptr) return E_INVALIDARG;
  *string = nullptr;
  if (source == nullptr && length != 0) return E_POINTER;
  if (length == 0) return S_OK;
  try {
    *string = new HSTRING__(std::u16string(source, length));
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT WindowsDeleteString(HSTRING string) noexcept {
  // acq_rel: the thread that frees the text must see it complete.
  if (string != nullptr && string->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete string;
  return S_OK;
}

HRESULT WindowsDuplicateString(HSTRING string, HSTRING* newString) noexcept {
  if (newString == nullptr) return E_INVALIDARG;
  if (string != nullptr) string->references.fetch_add(1, std::memory_order_relaxed);
  *newString = string;
  return S_OK;
}

const char16_t* WindowsGetStringRawBuffer(HSTRING string, std::uint32_t* length) noexcept {
  if (string == nullptr) {
    if (length != nullptr) *length = 0;
    return u"";
  }
  // The size fits: it was given as a uint32_t length when the handle was made.
  if (length != nullptr) *length = static_cast<std::uint32_t>(string->text.size());
  return string->text.c_str();
}

std::uint32_t WindowsGetStringLen(HSTRING string) noexcept {
  return string == nullptr ? 0 : static_cast<std::uint32_t>(string->text.size());
}

BOOL WindowsIsStringEmpty(HSTRING string) noexcept { return WindowsGetStringLen(string) == 0 ? 1 : 0; }

}  // extern "C"
