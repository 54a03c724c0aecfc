#pragma once

// Conversions between the component's UTF-8 texts and the runtime's UTF-16 string handles.
// Both directions refuse malformed input instead of substituting characters, so a text never
// changes silently on its way across the boundary.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/runtime/abi.h"
#include "platform/runtime/hstring.h"
#include "platform/runtime/runtime.h"

namespace Platform::Runtime {

// Throws ArgumentError, naming the byte offset, for a stray or missing continuation byte, an
// overlong form, an encoded surrogate, a value above U+10FFFF or a sequence cut off at the end.
inline std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string result;
  result.reserve(utf8.size());
  std::size_t at = 0;
  while (at < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    const auto refuse = [&] { throw ArgumentError("invalid UTF-8 at byte " + std::to_string(at)); };
    if (lead < 0x80) {
      result += static_cast<char16_t>(lead);
      ++at;
      continue;
    }
    std::size_t length = 0;
    char32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07u;
    } else {
      refuse();
    }
    if (utf8.size() - at < length) refuse();
    for (std::size_t i = 1; i < length; ++i) {
      const auto next = static_cast<unsigned char>(utf8[at + i]);
      if ((next & 0xC0u) != 0x80u) refuse();
      code = (code << 6) | (next & 0x3Fu);
    }
    const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
    if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) refuse();
    if (code >= 0x10000) {
      code -= 0x10000;
      result += static_cast<char16_t>(0xD800 + (code >> 10));
      result += static_cast<char16_t>(0xDC00 + (code & 0x3FFu));
    } else {
      result += static_cast<char16_t>(code);
    }
    at += length;
  }
  return result;
}

// Throws ArgumentError, naming the position, for a surrogate that is not half of a pair.
inline std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string result;
  result.reserve(utf16.size());
  for (std::size_t at = 0; at < utf16.size(); ++at) {
    char32_t code = utf16[at];
    if (code >= 0xD800 && code <= 0xDFFF) {
      const bool paired = code <= 0xDBFF && at + 1 < utf16.size() && utf16[at + 1] >= 0xDC00 && utf16[at + 1] <= 0xDFFF;
      if (!paired) throw ArgumentError("unpaired UTF-16 surrogate at position " + std::to_string(at));
      code = 0x10000 + ((code - 0xD800) << 10) + (utf16[at + 1] - 0xDC00);
      ++at;
    }
    if (code < 0x80) {
      result += static_cast<char>(code);
    } else if (code < 0x800) {
      result += static_cast<char>(0xC0 | (code >> 6));
      result += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      result += static_cast<char>(0xE0 | (code >> 12));
      result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      result += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      result += static_cast<char>(0xF0 | (code >> 18));
      result += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      result += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      result += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return result;
}

// The text of a handle; the null handle reads as the empty text. Throws ArgumentError for an
// unpaired surrogate.
inline std::string HStringToUtf8(HSTRING text) {
  std::uint32_t length = 0;
  const char16_t* characters = WindowsGetStringRawBuffer(text, &length);
  return Utf16ToUtf8({characters, length});
}

// A new handle holding the text; the empty text gives the null handle. Throws OverflowError for
// a text longer than a handle can hold and PlatformError when the handle cannot be made.
inline HStringHandle MakeHString(std::u16string_view utf16) {
  if (utf16.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw OverflowError("text of " + std::to_string(utf16.size()) + " characters is too long for a string handle");
  }
  HStringHandle handle;
  const HRESULT result = WindowsCreateString(utf16.data(), static_cast<std::uint32_t>(utf16.size()), handle.put());
  if (FAILED(result)) throw PlatformError(result, "cannot create a string handle");
  return handle;
}

// As above for UTF-8 text; throws ArgumentError for malformed UTF-8.
inline HStringHandle MakeHString(std::string_view utf8) { return MakeHString(std::u16string_view(Utf8ToUtf16(utf8))); }

}  // namespace Platform::Runtime
