#pragma once

// HStringHandle: owns one reference to a string handle, so a handle cannot leak past a throw.

#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/runtime/abi.h"
#include "platform/runtime/runtime.h"

namespace Platform::Runtime {

class HStringHandle {
 public:
  HStringHandle() noexcept = default;
  // Takes over the caller's reference to owned.
  explicit HStringHandle(HSTRING owned) noexcept : handle_(owned) {}
  // Shares the text (handles are immutable, a copy is one more reference).
  HStringHandle(const HStringHandle& other) noexcept { WindowsDuplicateString(other.handle_, &handle_); }
  HStringHandle(HStringHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  HStringHandle& operator=(HStringHandle other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~HStringHandle() { WindowsDeleteString(handle_); }

  HSTRING get() const noexcept { return handle_; }
  // Frees the current text and returns the slot for an out parameter to fill.
  HSTRING* put() noexcept {
    Reset();
    return &handle_;
  }
  // Takes over the caller's reference to owned, freeing the current text.
  void Attach(HSTRING owned) noexcept {
    Reset();
    handle_ = owned;
  }
  // Gives up ownership: the caller now owns the returned reference.
  HSTRING Detach() noexcept { return std::exchange(handle_, nullptr); }
  void Reset() noexcept { WindowsDeleteString(std::exchange(handle_, nullptr)); }

  // The characters, valid while this handle lives; empty for the null handle.
  std::u16string_view View() const noexcept {
    std::uint32_t length = 0;
    const char16_t* text = WindowsGetStringRawBuffer(handle_, &length);
    return {text, length};
  }
  bool Empty() const noexcept { return handle_ == nullptr || WindowsGetStringLen(handle_) == 0; }

 private:
  HSTRING handle_ = nullptr;
};

}  // namespace Platform::Runtime
