#pragma once

// The one UTF-8 decoder of the project and the conversions built on it. The decoder names exactly
// what is wrong with a malformed sequence, and walks runs of ASCII many bytes at a time, so that
// checks and conversions of the usual (ASCII) text cost little. Header-only and free of the
// runtime, so every layer and every host can use it (hosts may build it as C++17).
//
// A text crossing in from UTF-16 may hold a lone surrogate; it is kept in the three-byte form of
// its code (as the generalised UTF-8 of some platforms does), so that it can go back out as it came
// and be refused where a text has to be valid, as when XML is written.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Platform::Text {

enum class Utf8Status : std::uint8_t {
  Ok,
  StrayContinuation,  // a continuation byte without a lead byte
  BadLead,            // a byte that can start no sequence (F8..FF)
  Truncated,          // the text ends inside a sequence
  BadContinuation,    // a byte that does not continue the sequence cuts it short
  Overlong,           // a longer form than the code needs
  Surrogate,          // the three-byte form of a surrogate code (a lone UTF-16 surrogate)
  TooLarge,           // a code above U+10FFFF
};

// One sequence read: its status, its code (0 unless Ok, Overlong, Surrogate or TooLarge) and the
// bytes it takes (1 for a status that stops at the first byte).
struct Utf8Step {
  Utf8Status status;
  char32_t code;
  std::size_t length;
};

// Decodes the sequence that starts at text[at] (at < text.size()); never fails.
constexpr Utf8Step DecodeUtf8(std::string_view text, std::size_t at) noexcept {
  const auto lead = static_cast<unsigned char>(text[at]);
  if (lead < 0x80) return {Utf8Status::Ok, lead, 1};
  if (lead < 0xC0) return {Utf8Status::StrayContinuation, 0, 1};
  std::size_t length = 4;
  char32_t code = lead & 0x07u;
  if (lead < 0xE0) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead < 0xF0) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF8) {
    return {Utf8Status::BadLead, 0, 1};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (at + i >= text.size()) return {Utf8Status::Truncated, 0, 1};
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0u) != 0x80u) return {Utf8Status::BadContinuation, 0, 1};
    code = (code << 6) | (next & 0x3Fu);
  }
  constexpr char32_t SMALLEST[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < SMALLEST[length]) return {Utf8Status::Overlong, code, length};
  if (code >= 0xD800 && code <= 0xDFFF) return {Utf8Status::Surrogate, code, length};
  if (code > 0x10FFFF) return {Utf8Status::TooLarge, code, length};
  return {Utf8Status::Ok, code, length};
}

// The longest start of text that is at most limit bytes long and cuts no sequence in two: a cut
// inside a sequence backs off to the sequence's lead byte. Text not longer than limit comes back
// whole; never fails. Only continuation bytes are looked at, so malformed text is cut all the same.
constexpr std::string_view TrimUtf8(std::string_view text, std::size_t limit) noexcept {
  if (text.size() <= limit) return text;
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u) --cut;
  return text.substr(0, cut);
}

namespace Detail {

constexpr std::uint64_t HIGH_BITS = 0x8080808080808080u;

inline std::uint64_t Word(const char* bytes) noexcept {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

}  // namespace Detail

// The number of ASCII bytes from text[at] on; sixteen bytes at a time where the processor allows.
inline std::size_t AsciiRun(std::string_view text, std::size_t at) noexcept {
  std::size_t end = at;
#if defined(__SSE2__)
  while (end + 16 <= text.size()) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + end));
    if (const auto high = static_cast<unsigned>(_mm_movemask_epi8(chunk)); high != 0) {
      return end + static_cast<std::size_t>(__builtin_ctz(high)) - at;
    }
    end += 16;
  }
#endif
  while (end + 8 <= text.size() && (Detail::Word(text.data() + end) & Detail::HIGH_BITS) == 0) end += 8;
  while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80) ++end;
  return end - at;
}

// Whether an ASCII run holds a byte below 0x20 (a control character, tab and line ends included).
inline bool HasAsciiControl(std::string_view run) noexcept {
  std::size_t at = 0;
#if defined(__SSE2__)
  // Signed comparison: in an ASCII run every byte is 0..0x7F.
  const __m128i space = _mm_set1_epi8(0x20);
  for (; at + 16 <= run.size(); at += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run.data() + at));
    if (_mm_movemask_epi8(_mm_cmplt_epi8(chunk, space)) != 0) return true;
  }
#endif
  for (; at + 8 <= run.size(); at += 8) {
    const std::uint64_t word = Detail::Word(run.data() + at);
    if (((word - 0x2020202020202020u) & ~word & Detail::HIGH_BITS) != 0) return true;
  }
  for (; at < run.size(); ++at) {
    if (static_cast<unsigned char>(run[at]) < 0x20) return true;
  }
  return false;
}

// Walks text from the start: each run of ASCII bytes goes to sink.Ascii(run, offset), each other
// sequence to sink.Sequence(step, offset), whatever its status; either returning false stops the
// walk. Returns the offset where the walk stopped, text.size() when it went through.
template <class Sink>
std::size_t WalkUtf8(std::string_view text, Sink&& sink) {
  std::size_t at = 0;
  while (at < text.size()) {
    if (const std::size_t run = AsciiRun(text, at); run != 0) {
      if (!sink.Ascii(text.substr(at, run), at)) return at;
      at += run;
      if (at == text.size()) break;
    }
    const Utf8Step step = DecodeUtf8(text, at);
    if (!sink.Sequence(step, at)) return at;
    at += step.length;
  }
  return text.size();
}

// Writes the UTF-16 form of code (at most U+10FFFF) to units and returns the units written, 1 or
// 2; a surrogate code is written as that one unit.
constexpr std::size_t EncodeUtf16(char32_t code, char16_t* units) noexcept {
  if (code < 0x10000) {
    units[0] = static_cast<char16_t>(code);
    return 1;
  }
  code -= 0x10000;
  units[0] = static_cast<char16_t>(0xD800 + (code >> 10));
  units[1] = static_cast<char16_t>(0xDC00 + (code & 0x3FFu));
  return 2;
}

// Appends the UTF-8 form of a code up to U+10FFFF; a surrogate code gets its three-byte form.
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

// What a conversion does with a lone surrogate: refuse it, or keep it (in UTF-8 in the three-byte
// form of its code).
enum class LoneSurrogates { Refuse, Keep };

// The length of text in UTF-16 code units; nothing for text that is not valid UTF-8 (a lone
// surrogate's form counts as one unit when kept).
inline std::optional<std::size_t> Utf16Length(std::string_view text,
                                              LoneSurrogates lone = LoneSurrogates::Refuse) noexcept {
  struct Counter {
    LoneSurrogates lone;
    std::size_t units = 0;
    bool Ascii(std::string_view run, std::size_t) {
      units += run.size();
      return true;
    }
    bool Sequence(const Utf8Step& step, std::size_t) {
      if (step.status == Utf8Status::Surrogate && lone == LoneSurrogates::Keep) {
        ++units;
        return true;
      }
      units += step.code >= 0x10000 ? 2 : 1;
      return step.status == Utf8Status::Ok;
    }
  } counter{lone};
  if (WalkUtf8(text, counter) != text.size()) return std::nullopt;
  return counter.units;
}

// Throws ArgumentError, naming the byte offset, for a stray or missing continuation byte, an
// overlong form, a surrogate's form (unless kept), a value above U+10FFFF or a sequence cut off
// at the end.
inline std::u16string Utf8ToUtf16(std::string_view utf8, LoneSurrogates lone = LoneSurrogates::Refuse) {
  struct Writer {
    LoneSurrogates lone;
    std::u16string utf16;
    bool Ascii(std::string_view run, std::size_t) {
      const std::size_t start = utf16.size();
      utf16.resize(start + run.size());
      for (std::size_t i = 0; i < run.size(); ++i) utf16[start + i] = static_cast<unsigned char>(run[i]);
      return true;
    }
    bool Sequence(const Utf8Step& step, std::size_t) {
      if (step.status != Utf8Status::Ok && !(step.status == Utf8Status::Surrogate && lone == LoneSurrogates::Keep)) {
        return false;
      }
      char16_t units[2];
      utf16.append(units, EncodeUtf16(step.code, units));
      return true;
    }
  } writer{lone, {}};
  writer.utf16.reserve(utf8.size());
  if (const std::size_t stop = WalkUtf8(utf8, writer); stop != utf8.size()) {
    throw ArgumentError("invalid UTF-8 at byte " + std::to_string(stop));
  }
  return std::move(writer.utf16);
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
    if (code < 0x80) {
      result += static_cast<char>(code);
      continue;
    }
    if (code >= 0xD800 && code <= 0xDFFF) {
      const bool paired = code <= 0xDBFF && at + 1 < utf16.size() && utf16[at + 1] >= 0xDC00 && utf16[at + 1] <= 0xDFFF;
      if (paired) {
        code = 0x10000 + ((code - 0xD800) << 10) + (utf16[at + 1] - 0xDC00);
        ++at;
      } else {
        code = lone(at, code);
      }
    }
    AppendUtf8(result, code);
  }
  return result;
}

}  // namespace Detail

// Throws ArgumentError, naming the position, for a surrogate that is not half of a pair, unless
// such surrogates are kept.
inline std::string Utf16ToUtf8(std::u16string_view utf16, LoneSurrogates lone = LoneSurrogates::Refuse) {
  return Detail::Utf16ToUtf8(utf16, [lone](std::size_t at, char32_t code) -> char32_t {
    if (lone == LoneSurrogates::Keep) return code;
    throw ArgumentError("unpaired UTF-16 surrogate at position " + std::to_string(at));
  });
}

// As above, but each surrogate that is not half of a pair becomes replacement (itself no
// surrogate), for texts that must stay readable whatever they hold; throws nothing but bad_alloc.
inline std::string Utf16ToUtf8(std::u16string_view utf16, char32_t replacement) {
  return Detail::Utf16ToUtf8(utf16, [replacement](std::size_t, char32_t) { return replacement; });
}

}  // namespace Platform::Text
