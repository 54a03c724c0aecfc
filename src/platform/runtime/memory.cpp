// Task memory and BSTRs. A BSTR is preceded by a 32-bit byte count and followed by a NUL, so
// its length survives embedded NULs and it still reads as a C string.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "platform/runtime/runtime.h"

namespace {

constexpr std::size_t PREFIX = sizeof(std::uint32_t);

unsigned char* BlockOf(BSTR text) noexcept { return reinterpret_cast<unsigned char*>(text) - PREFIX; }

}  // namespace

extern "C" {

void* CoTaskMemAlloc(std::size_t size) noexcept { return std::malloc(size == 0 ? 1 : size); }

void CoTaskMemFree(void* block) noexcept { std::free(block); }

BSTR SysAllocStringLen(const char16_t* text, std::uint32_t length) noexcept {
  // The byte count must fit the prefix; the terminator and prefix need room within size_t too.
  if (length > (std::numeric_limits<std::uint32_t>::max() - sizeof(char16_t)) / sizeof(char16_t)) return nullptr;
  const auto bytes = static_cast<std::uint32_t>(length * sizeof(char16_t));
  auto* block = static_cast<unsigned char*>(std::malloc(PREFIX + bytes + sizeof(char16_t)));
  if (block == nullptr) return nullptr;
  std::memcpy(block, &bytes, PREFIX);
  auto* characters = reinterpret_cast<char16_t*>(block + PREFIX);
  if (text != nullptr) {
    std::memcpy(characters, text, bytes);
  } else {
    std::memset(characters, 0, bytes);
  }
  characters[length] = u'\0';
  return characters;
}

BSTR SysAllocString(const char16_t* text) noexcept {
  if (text == nullptr) return nullptr;
  const std::size_t length = std::char_traits<char16_t>::length(text);
  if (length > std::numeric_limits<std::uint32_t>::max()) return nullptr;
  return SysAllocStringLen(text, static_cast<std::uint32_t>(length));
}

void SysFreeString(BSTR text) noexcept {
  if (text != nullptr) std::free(BlockOf(text));
}

std::uint32_t SysStringLen(BSTR text) noexcept {
  if (text == nullptr) return 0;
  std::uint32_t bytes = 0;
  std::memcpy(&bytes, BlockOf(text), PREFIX);
  return bytes / sizeof(char16_t);
}

}  // extern "C"
