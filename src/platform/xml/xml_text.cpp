#include "platform/xml/xml_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

#include "platform/text/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Windows::Data::Xml::Dom::Detail {
namespace {

using Platform::Text::DecodeUtf8;
using Platform::Text::Utf8Status;
using Platform::Text::Utf8Step;

std::string CodePointName(char32_t cp) {
  std::array<char, 16> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "U+%04X", static_cast<unsigned>(cp));
  return buffer.data();
}

std::string ByteName(char byte) {
  std::array<char, 8> buffer{};
  std::snprintf(buffer.data(), buffer.size(), "0x%02X", static_cast<unsigned>(static_cast<std::uint8_t>(byte)));
  return buffer.data();
}

constexpr bool IsNameStartChar(char32_t cp) {
  return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || cp == '_' || cp == ':' || (cp >= 0xC0 && cp <= 0xD6) ||
         (cp >= 0xD8 && cp <= 0xF6) || (cp >= 0xF8 && cp <= 0x2FF) || (cp >= 0x370 && cp <= 0x37D) ||
         (cp >= 0x37F && cp <= 0x1FFF) || (cp >= 0x200C && cp <= 0x200D) || (cp >= 0x2070 && cp <= 0x218F) ||
         (cp >= 0x2C00 && cp <= 0x2FEF) || (cp >= 0x3001 && cp <= 0xD7FF) || (cp >= 0xF900 && cp <= 0xFDCF) ||
         (cp >= 0xFDF0 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0xEFFFF);
}

constexpr bool IsNameChar(char32_t cp) {
  return IsNameStartChar(cp) || cp == '-' || cp == '.' || (cp >= '0' && cp <= '9') || cp == 0xB7 ||
         (cp >= 0x300 && cp <= 0x36F) || (cp >= 0x203F && cp <= 0x2040);
}

constexpr auto ASCII_NAME_START = [] {
  std::array<bool, 128> table{};
  for (char32_t c = 0; c < 128; ++c) table[c] = IsNameStartChar(c);
  return table;
}();

constexpr auto ASCII_NAME = [] {
  std::array<bool, 128> table{};
  for (char32_t c = 0; c < 128; ++c) table[c] = IsNameChar(c);
  return table;
}();

}  // namespace

bool IsXmlChar(char32_t cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         (cp >= 0x10000 && cp <= 0x10FFFF);
}

std::optional<TextProblem> FindUnwritable(std::string_view text) {
  struct Checker {
    std::string_view text;
    std::optional<TextProblem> problem;
    // Below 0x20 only tab, LF and CR are characters; the rest of ASCII always is.
    bool Ascii(std::string_view run, std::size_t offset) {
      if (!Platform::Text::HasAsciiControl(run)) return true;
      for (std::size_t i = 0; i < run.size(); ++i) {
        const auto c = static_cast<unsigned char>(run[i]);
        if (c >= 0x20 || c == '\t' || c == '\n' || c == '\r') continue;
        problem =
            TextProblem{offset + i, c == 0 ? std::string("NUL character") : "control character " + CodePointName(c)};
        return false;
      }
      return true;
    }
    bool Sequence(const Utf8Step& step, std::size_t offset) {
      if (step.status == Utf8Status::Ok) {
        if (IsXmlChar(step.code)) return true;
        problem = TextProblem{offset, step.code < 0x20 ? "control character " + CodePointName(step.code)
                                                       : "noncharacter " + CodePointName(step.code)};
        return false;
      }
      problem = TextProblem{offset, Describe(step, text[offset])};
      return false;
    }
    static std::string Describe(const Utf8Step& step, char first) {
      switch (step.status) {
        case Utf8Status::StrayContinuation:
          return "invalid UTF-8: continuation byte " + ByteName(first) + " without a lead byte";
        case Utf8Status::BadLead: return "invalid UTF-8: byte " + ByteName(first) + " cannot start a sequence";
        case Utf8Status::Truncated: return "invalid UTF-8: sequence cut short by the end of the text";
        case Utf8Status::BadContinuation:
          return "invalid UTF-8: sequence cut short by a byte that does not continue it";
        case Utf8Status::Overlong: return "invalid UTF-8: overlong encoding of " + CodePointName(step.code);
        case Utf8Status::Surrogate: return "lone surrogate " + CodePointName(step.code);
        case Utf8Status::TooLarge: return "invalid UTF-8: value above U+10FFFF";
        case Utf8Status::Ok: break;
      }
      return {};
    }
  } checker{text, std::nullopt};
  Platform::Text::WalkUtf8(text, checker);
  return checker.problem;
}

bool IsXmlName(std::string_view text) {
  if (text.empty()) return false;
  std::size_t at = 0;
  // Plain ASCII names (nearly all) without decoding.
  while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (!(at == 0 ? ASCII_NAME_START[c] : ASCII_NAME[c])) return false;
    ++at;
  }
  while (at < text.size()) {
    const Utf8Step step = DecodeUtf8(text, at);
    if (step.status != Utf8Status::Ok) return false;
    if (!(at == 0 ? IsNameStartChar(step.code) : IsNameChar(step.code))) return false;
    at += step.length;
  }
  return true;
}

namespace {

// The replacement of each byte that markup cannot hold as it is; size 0 for the others.
struct Escape {
  char text[7];
  unsigned char size;
};
using EscapeTable = std::array<Escape, 256>;

constexpr Escape MakeEscape(std::string_view text) {
  Escape escape{};
  for (std::size_t i = 0; i < text.size(); ++i) escape.text[i] = text[i];
  escape.size = static_cast<unsigned char>(text.size());
  return escape;
}

// Markup characters always; in an attribute also the quote, and tab and LF, which a reader turns
// into spaces when they stand raw; CR everywhere, since a reader folds a raw CR into LF.
constexpr EscapeTable MakeEscapes(bool attribute) {
  EscapeTable table{};
  table['&'] = MakeEscape("&amp;");
  table['<'] = MakeEscape("&lt;");
  table['>'] = MakeEscape("&gt;");
  table['\r'] = MakeEscape("&#13;");
  if (attribute) {
    table['"'] = MakeEscape("&quot;");
    table['\t'] = MakeEscape("&#9;");
    table['\n'] = MakeEscape("&#10;");
  }
  return table;
}

constexpr EscapeTable ATTRIBUTE_ESCAPES = MakeEscapes(true);
constexpr EscapeTable TEXT_ESCAPES = MakeEscapes(false);

// Sixteen bytes of text from text[at] on as a mask, bit i set for a byte that may need a look of
// its own: a markup character (& < > "), a byte below 0x20, and when Wide one of 0x80 and above.
#if defined(__SSE2__)
template <bool Wide>
unsigned LookMask(const char* bytes) noexcept {
  const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  // '<' and '>' differ only in bit 1, '"' and '&' only in bit 2.
  const __m128i angle = _mm_cmpeq_epi8(_mm_or_si128(chunk, _mm_set1_epi8(0x02)), _mm_set1_epi8('>'));
  const __m128i quoteOrAmp = _mm_cmpeq_epi8(_mm_or_si128(chunk, _mm_set1_epi8(0x04)), _mm_set1_epi8('&'));
  // Signed, bytes of 0x80 and above are negative: below 0x20 takes in both kinds. Unsigned, a
  // byte is at most 0x1F when the smaller of it and 0x1F is itself.
  const __m128i low = Wide ? _mm_cmplt_epi8(chunk, _mm_set1_epi8(0x20))
                           : _mm_cmpeq_epi8(_mm_min_epu8(chunk, _mm_set1_epi8(0x1F)), chunk);
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(angle, quoteOrAmp), low)));
}
#endif

// Whether byte needs a look of its own: replaced by the table, a control character, or (when
// Wide) part of a sequence beyond ASCII.
template <bool Wide>
bool NeedsLook(unsigned char byte, const EscapeTable& escapes) noexcept {
  return escapes[byte].size != 0 || byte < 0x20 || (Wide && byte >= 0x80);
}

// The offset of the first byte from text[at] on that needs a look of its own (see NeedsLook),
// text.size() when none does. Thirty-two bytes at a time where the processor allows: a block is
// looked at byte by byte only where it holds a candidate, which ordinary text rarely does.
template <bool Wide>
std::size_t NextLook(std::string_view text, std::size_t at, const EscapeTable& escapes) noexcept {
#if defined(__SSE2__)
  for (; at + 32 <= text.size(); at += 32) {
    const unsigned first = LookMask<Wide>(text.data() + at);
    const unsigned second = LookMask<Wide>(text.data() + at + 16);
    for (std::uint32_t mask = first | (second << 16); mask != 0; mask &= mask - 1) {
      const std::size_t offset = at + static_cast<std::size_t>(__builtin_ctz(mask));
      if (NeedsLook<Wide>(static_cast<unsigned char>(text[offset]), escapes)) return offset;
    }
  }
#endif
  while (at < text.size() && !NeedsLook<Wide>(static_cast<unsigned char>(text[at]), escapes)) ++at;
  return at;
}

// The long texts last checked and escaped on this thread, with what they became. A walk writes
// the same long texts again for each occurrence (a toast's body as element content, as attribute
// and inside its options text), and comparing a text costs a fraction of scanning it again.
class EscapeMemo {
 public:
  // Below, scanning costs about what comparing does; above, the memory a thread would hold
  // (up to six times the text, escaped) outweighs what is saved on texts that long and rare.
  static constexpr std::size_t SHORTEST = 256;
  static constexpr std::size_t LONGEST = 16 * 1024;

  // Appends what text became under escapes and returns true when it is remembered.
  bool Append(std::string& out, std::string_view text, const EscapeTable& escapes) {
    for (Entry& entry : entries_) {
      if (entry.escapes == &escapes && entry.text == text) {
        entry.used = ++clock_;
        out += entry.escaped;
        return true;
      }
    }
    return false;
  }

  // Remembers that text became escaped under escapes, in place of the entry used least lately.
  void Remember(std::string_view text, const EscapeTable& escapes, std::string_view escaped) {
    Entry& oldest = *std::min_element(entries_.begin(), entries_.end(),
                                      [](const Entry& a, const Entry& b) { return a.used < b.used; });
    oldest.escapes = &escapes;
    oldest.text.assign(text);
    oldest.escaped.assign(escaped);
    oldest.used = ++clock_;
  }

 private:
  struct Entry {
    const EscapeTable* escapes = nullptr;
    std::string text;
    std::string escaped;
    std::uint64_t used = 0;
  };
  // A toast's body text, under both tables, and the options text that changes each time.
  std::array<Entry, 4> entries_;
  std::uint64_t clock_ = 0;
};

thread_local EscapeMemo escapeMemo;

// Appends text with each byte the table names replaced, the runs between replacements copied
// whole. When Check, stops at the first sequence XML cannot carry (as FindUnwritable
// finds it), takes back what it appended and returns false; tab, LF and CR are characters.
template <bool Check>
bool AppendEscaped(std::string& out, std::string_view text, const EscapeTable& escapes) {
  // Only checked texts are remembered: what an unchecked call escaped may not pass the check.
  const bool memorable = Check && text.size() >= EscapeMemo::SHORTEST && text.size() <= EscapeMemo::LONGEST;
  if (memorable && escapeMemo.Append(out, text, escapes)) return true;
  const std::size_t start = out.size();
  std::size_t copied = 0;  // text before it is in out
  std::size_t at = NextLook<Check>(text, 0, escapes);
  if (at == text.size()) {
    out.append(text);
    if (memorable) escapeMemo.Remember(text, escapes, text);
    return true;
  }
  // Most texts need few replacements; a few bytes of room spare the first regrowths.
  out.reserve(out.size() + text.size() + 32);
  while (at < text.size()) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (const Escape& escape = escapes[byte]; escape.size != 0) {
      out.append(text.data() + copied, at - copied);
      out.append(escape.text, escape.size);
      copied = ++at;
    } else if (byte < 0x80) {
      if (Check && byte != '\t' && byte != '\n' && byte != '\r') {
        out.resize(start);
        return false;
      }
      ++at;
    } else {
      const Utf8Step step = DecodeUtf8(text, at);
      if (step.status != Utf8Status::Ok || !IsXmlChar(step.code)) {
        out.resize(start);
        return false;
      }
      at += step.length;
    }
    at = NextLook<Check>(text, at, escapes);
  }
  out.append(text.data() + copied, text.size() - copied);
  if (memorable) escapeMemo.Remember(text, escapes, std::string_view(out).substr(start));
  return true;
}

}  // namespace

void AppendEscapedAttribute(std::string& out, std::string_view value) {
  AppendEscaped<false>(out, value, ATTRIBUTE_ESCAPES);
}

void AppendEscapedText(std::string& out, std::string_view text) { AppendEscaped<false>(out, text, TEXT_ESCAPES); }

bool AppendEscapedAttributeIfWritable(std::string& out, std::string_view value) {
  return AppendEscaped<true>(out, value, ATTRIBUTE_ESCAPES);
}

bool AppendEscapedTextIfWritable(std::string& out, std::string_view text) {
  return AppendEscaped<true>(out, text, TEXT_ESCAPES);
}

std::string DescribePosition(std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < offset; ++i) {
    const auto byte = static_cast<std::uint8_t>(text[i]);
    if (byte == '\n') {
      ++line;
      column = 1;
    } else if ((byte & 0xC0u) != 0x80u) {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + " (offset " + std::to_string(offset) +
         ")";
}

std::string QuoteForMessage(std::string_view text) {
  constexpr std::size_t LONGEST = 40;
  std::string out = "'";
  for (std::size_t i = 0; i < text.size() && i < LONGEST; ++i) {
    const char c = text[i];
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += c;
    } else {
      std::array<char, 8> buffer{};
      std::snprintf(buffer.data(), buffer.size(), "\\x%02X", static_cast<unsigned>(static_cast<std::uint8_t>(c)));
      out += buffer.data();
    }
  }
  if (text.size() > LONGEST) out += "...";
  out += "'";
  return out;
}

}  // namespace Windows::Data::Xml::Dom::Detail
