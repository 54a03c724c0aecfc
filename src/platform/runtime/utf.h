#pragma once

// Conversions between the component's UTF-8 texts and the runtime's UTF-16 string handles.
// Both directions refuse malformed input instead of substituting characters, so a text never
// changes silently on its way across the boundary (a lone surrogate crosses as it is); only a
// caller that names a replacement gets one (for texts that must stay readable, such as messages). The conversions
// themselves are those of platform/text, pure and header-only, so a host that reaches the runtime through dlsym can use
// them too; only HStringToUtf8 and MakeHString call the runtime's exports.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/runtime/abi.h"
#include "platform/runtime/hstring.h"
#include "platform/runtime/runtime.h"
#include "platform/text/utf8.h"

namespace Platform::Runtime {

using Platform::Text::AppendUtf8;
using Platform::Text::LoneSurrogates;
using Platform::Text::Utf16ToUtf8;
using Platform::Text::Utf8ToUtf16;

// The text of a handle; the null handle reads as the empty text. A lone surrogate is kept (in the
// three-byte form of its code), so the text goes back out as it came; where a text must be valid,
// as in XML, it is refused like the other characters that cannot be written.
inline std::string HStringToUtf8(HSTRING text) {
  std::uint32_t length = 0;
  const char16_t* characters = WindowsGetStringRawBuffer(text, &length);
  return Utf16ToUtf8({characters, length}, LoneSurrogates::Keep);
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

// As above for UTF-8 text, a kept lone surrogate going out as itself; throws ArgumentError for
// malformed UTF-8.
inline HStringHandle MakeHString(std::string_view utf8) {
  return MakeHString(std::u16string_view(Utf8ToUtf16(utf8, LoneSurrogates::Keep)));
}

}  // namespace Platform::Runtime
