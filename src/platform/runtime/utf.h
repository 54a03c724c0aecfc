#pragma once

// Conversions between the component's UTF-8 texts and the runtime's UTF-16 string handles.
// Both directions refuse malformed input instead of substituting characters, so a text never
// changes silently on its way across the boundary; only a caller that names a replacement gets
// one (for texts that must stay readable, such as messages). The conversions themselves are pure
// and header-only, so a host that reaches the runtime through dlsym can use them too; only
// HStringToUtf8 and MakeHString call the runtime's exports.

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

// One UTF-8 sequence read: its code point and its length in bytes, the length 0 when the bytes
// at that place are no well-formed sequence.
struct Utf8Sequence {
  char32_t code = 0;
  std::size_t length = 0;
};

// Reads the sequence that starts at utf8[at] (at < utf8.size()). A stray or missing continuation
// byte, an overlong form, an encoded surrogate, a value above U+10FFFF or a sequence cut off at the
// end gives length 0, so each caller decides between refusing and substituting.
inline Utf8Sequence DecodeUtf8(std::string_view utf8, std::size_t at) noexcept {
  const auto lead = static_cast<unsigned char>(utf8[at]);
  if (lead < 0x80) return {lead, 1};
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
    return {};
  }
  if (utf8.size() - at < length) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(utf8[at + i]);
    if ((next & 0xC0u) != 0x80u) return {};
    code = (code << 6) | (next & 0x3Fu);
  }
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
  return {code, length};
}

// Appends the UTF-8 form of a code point up to U+10FFFF. A surrogate would be written in the
// three-byte pattern, which is no valid UTF-8, so callers do not pass one.
inline void AppendUtf8(std::string& utf8, char32_t code) {
  if (code < 0x80) {
    utf8 += static_cast<char>(code);
  } else if (code < 0x800) {
    utf8 += static_cast<char>(0xC0 | (code >> 6));
    utf8 += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    utf8 += static_cast<char>(0xE0 | (code >> 12));
    utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    utf8 += static_cast<char>(0xF0 | (code >> 18));
    utf8 += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    utf8 += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Throws ArgumentError, naming the byte offset, for a stray or missing continuation byte, an
// overlong form, an encoded surrogate, a value above U+10FFFF or a sequence cut off at the end.
inline std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string result;
  result.reserve(utf8.size());
  std::size_t at = 0;
  while (at < utf8.size()) {
    const Utf8Sequence sequence = DecodeUtf8(utf8, at);
    if (sequence.length == 0) throw ArgumentError("invalid UTF-8 at byte " + std::to_string(at));
    char32_t code = sequence.code;
    if (code >= 0x10000) {
      code -= 0x10000;
      result += static_cast<char16_t>(0xD800 + (code >> 10));
      result += static_cast<char16_t>(0xDC00 + (code & 0x3FFu));
    } else {
      result += static_cast<char16_t>(code);
    }
    at += sequence.length;
  }
  return result;
}

namespace Detail {

// UTF-16 to UTF-8, handing the position of each surrogate that is not half of a pair to lone,
// which returns the code point to write in its place or throws.
template <class LoneSurrogate>
std::string Utf16ToUtf8(std::u16string_view utf16, LoneSurrogate lone) {
  std::string result;
  result.reserve(utf16.size());
  for (std::size_t at = 0; at < utf16.size(); ++at) {
    char32_t code = utf16[at];
    if (code >= 0xD800 && code <= 0xDFFF) {
      const bool paired = code <= 0xDBFF && at + 1 < utf16.size() && utf16[at + 1] >= 0xDC00 && utf16[at + 1] <= 0xDFFF;
      if (paired) {
        code = 0x10000 + ((code - 0xD800) << 10) + (utf16[at + 1] - 0xDC00);
        ++at;
      } else {
        code = lone(at);
      }
    }
    AppendUtf8(result, code);
  }
  return result;
}

}  // namespace Detail

// Throws ArgumentError, naming the position, for a surrogate that is not half of a pair.
inline std::string Utf16ToUtf8(std::u16string_view utf16) {
  return Detail::Utf16ToUtf8(utf16, [](std::size_t at) -> char32_t {
    throw ArgumentError("unpaired UTF-16 surrogate at position " + std::to_string(at));
  });
}

// As above, but each surrogate that is not half of a pair becomes replacement (itself no
// surrogate), for texts that must stay readable whatever they hold; throws nothing but bad_alloc.
inline std::string Utf16ToUtf8(std::u16string_view utf16, char32_t replacement) {
  return Detail::Utf16ToUtf8(utf16, [replacement](std::size_t) { return replacement; });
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
