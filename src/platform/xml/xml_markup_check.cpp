#include "platform/xml/xml_markup_check.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/error.h"
#include "platform/xml/xml_text.h"

namespace Windows::Data::Xml::Dom::Detail {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// What a byte is in a name of a tag: the end of it, an ASCII name character, or anything else
// (left to the full check of names).
enum : unsigned char { ENDS_NAME = 0, ASCII_NAME_BYTE = 1, OTHER_BYTE = 3 };
constexpr auto NAME_BYTE = [] {
  std::array<unsigned char, 256> kinds{};
  kinds.fill(OTHER_BYTE);
  for (int c = 'a'; c <= 'z'; ++c) kinds[static_cast<std::size_t>(c)] = ASCII_NAME_BYTE;
  for (int c = 'A'; c <= 'Z'; ++c) kinds[static_cast<std::size_t>(c)] = ASCII_NAME_BYTE;
  for (int c = '0'; c <= '9'; ++c) kinds[static_cast<std::size_t>(c)] = ASCII_NAME_BYTE;
  for (const char c : {'_', ':', '-', '.'}) kinds[static_cast<unsigned char>(c)] = ASCII_NAME_BYTE;
  for (const char c : {' ', '\t', '\n', '\r', '/', '>', '='}) kinds[static_cast<unsigned char>(c)] = ENDS_NAME;
  return kinds;
}();

// The ASCII characters that may start a name.
constexpr auto ASCII_NAME_START = [] {
  std::array<bool, 256> start{};
  for (int c = 'a'; c <= 'z'; ++c) start[static_cast<std::size_t>(c)] = true;
  for (int c = 'A'; c <= 'Z'; ++c) start[static_cast<std::size_t>(c)] = true;
  start['_'] = start[':'] = true;
  return start;
}();

// The names of one start tag's attributes, so far: kept inline, as a tag rarely has many.
class AttributeNames {
 public:
  // False when name is among them already.
  bool Add(std::string_view name) {
    for (std::size_t i = 0; i < count_; ++i) {
      // Names are never empty, so the first bytes tell most names apart without a call.
      if (i < INLINE ? inline_[i].size == name.size() && inline_[i].data[0] == name[0] &&
                           std::memcmp(inline_[i].data, name.data(), name.size()) == 0
                     : more_[i - INLINE] == name) {
        return false;
      }
    }
    if (count_ < INLINE) {
      inline_[count_] = {name.data(), name.size()};
    } else {
      more_.push_back(name);
    }
    ++count_;
    return true;
  }

 private:
  static constexpr std::size_t INLINE = 16;
  // Plain pairs, left uninitialised until used.
  struct Name {
    const char* data;
    std::size_t size;
  };
  Name inline_[INLINE];
  std::vector<std::string_view> more_;
  std::size_t count_ = 0;
};

// One pass over the markup. pugixml has already matched the tags, so the pass only needs to find
// tags, texts and values, never to recover from broken nesting; it still checks every bound.
class MarkupChecker {
 public:
  explicit MarkupChecker(std::string_view text) : text_(text) {}

  void Run() {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;
    while (at_ < text_.size()) {
      if (text_[at_] == '<') {
        Markup();
      } else {
        Text();
      }
    }
    if (!rootSeen_) Fail(text_.size(), "no root element");
    if (depth_ != 0) Fail(text_.size(), "the root element is not closed");
  }

 private:
  [[noreturn]] void Fail(std::size_t offset, const std::string& what) const {
    throw Platform::XmlLoadError("LoadXml: " + what + " at " + DescribePosition(text_, offset));
  }

  bool StartsWith(std::size_t offset, std::string_view prefix) const {
    return text_.substr(offset, prefix.size()) == prefix;
  }

  std::size_t FindOrFail(std::string_view what, std::size_t from, std::size_t opened, const char* unterminated) const {
    const std::size_t found = text_.find(what, from);
    if (found == std::string_view::npos) Fail(opened, unterminated);
    return found;
  }

  void Text() {
    std::size_t i = at_;
    if (depth_ == 0) {
      for (; i < text_.size() && text_[i] != '<'; ++i) {
        if (!IsSpace(text_[i])) Fail(i, rootSeen_ ? "text after the root element" : "text before the root element");
      }
      at_ = i;
      return;
    }
    while (true) {
      i = SkipTo(i, '<', '&', '>');
      if (i >= text_.size() || text_[i] == '<') break;
      if (text_[i] == '&') {
        const std::size_t end = PredefinedEnd(i + 1);
        i = end != 0 ? end : Reference(i);
        continue;
      }
      if (i >= at_ + 2 && text_[i - 1] == ']' && text_[i - 2] == ']') Fail(i - 2, "']]>' in text");
      ++i;
    }
    at_ = i;
  }

  void Markup() {
    // Start tags, by far the most common, go straight on.
    const char next = at_ + 1 < text_.size() ? text_[at_ + 1] : '\0';
    if (next != '!' && next != '?' && next != '/') {
      StartTag();
    } else if (StartsWith(at_, "<!--")) {
      at_ = FindOrFail("-->", at_ + 4, at_, "comment not closed") + 3;
    } else if (StartsWith(at_, "<![CDATA[")) {
      if (depth_ == 0) Fail(at_, "CDATA section outside the root element");
      at_ = FindOrFail("]]>", at_ + 9, at_, "CDATA section not closed") + 3;
    } else if (StartsWith(at_, "<?")) {
      at_ = FindOrFail("?>", at_ + 2, at_, "processing instruction not closed") + 2;
    } else if (StartsWith(at_, "<!DOCTYPE")) {
      Fail(at_, "document type declarations are not accepted");
    } else if (StartsWith(at_, "<!")) {
      Fail(at_, "markup declarations are not accepted");
    } else if (StartsWith(at_, "</")) {
      if (depth_ == 0) Fail(at_, "end tag without start tag");
      --depth_;
      at_ = FindOrFail(">", at_ + 2, at_, "end tag not closed") + 1;
    } else {
      StartTag();
    }
  }

  // Finds the end of the name starting at from and checks it; returns the end.
  std::size_t CheckedNameEnd(std::size_t from) const {
    const char* const data = text_.data();
    const std::size_t size = text_.size();
    std::size_t end = from;
    unsigned char seen = 0;  // the kinds of byte met: ASCII name characters only, or more
    while (end < size) {
      const unsigned char kind = NAME_BYTE[static_cast<unsigned char>(data[end])];
      if (kind == ENDS_NAME) break;
      seen |= kind;
      ++end;
    }
    const std::string_view name(data + from, end - from);
    const bool plain =
        end > from && seen == ASCII_NAME_BYTE && ASCII_NAME_START[static_cast<unsigned char>(data[from])];
    if (!plain && !IsXmlName(name)) Fail(from, QuoteForMessage(name) + " is not an XML name");
    return end;
  }

  void StartTag() {
    if (depth_ == 0 && rootSeen_) Fail(at_, "a second root element");
    std::size_t at = at_ + 1;
    const std::size_t nameEnd = CheckedNameEnd(at);
    at = nameEnd;
    AttributeNames names;
    while (true) {
      const std::size_t spaceStart = at;
      while (at < text_.size() && IsSpace(text_[at])) ++at;
      if (at >= text_.size()) Fail(at_, "start tag not closed");
      if (text_[at] == '>') {
        ++depth_;
        rootSeen_ = true;
        at_ = at + 1;
        return;
      }
      if (StartsWith(at, "/>")) {
        rootSeen_ = true;
        at_ = at + 2;
        return;
      }
      if (at == spaceStart) Fail(at, "attributes must be separated by white space");
      at = Attribute(at, names);
    }
  }

  // The offset of the first of the bytes a, b and c from at on (text_.size() when there is none);
  // sixteen bytes at a time where the processor allows.
  std::size_t SkipTo(std::size_t at, char a, char b, char c) const {
    const char* const data = text_.data();
    const std::size_t size = text_.size();
#if defined(__SSE2__)
    const __m128i as = _mm_set1_epi8(a);
    const __m128i bs = _mm_set1_epi8(b);
    const __m128i cs = _mm_set1_epi8(c);
    while (at + 16 <= size) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
      const __m128i found =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, as), _mm_cmpeq_epi8(chunk, bs)), _mm_cmpeq_epi8(chunk, cs));
      if (const auto mask = static_cast<unsigned>(_mm_movemask_epi8(found)); mask != 0) {
        return at + static_cast<std::size_t>(std::countr_zero(mask));
      }
      at += 16;
    }
#endif
    while (at < size && data[at] != a && data[at] != b && data[at] != c) ++at;
    return at;
  }

  // Checks one attribute starting at `at` and returns the offset after its closing quote.
  std::size_t Attribute(std::size_t at, AttributeNames& names) {
    const std::size_t nameEnd = CheckedNameEnd(at);
    const std::string_view name = text_.substr(at, nameEnd - at);
    if (!names.Add(name)) Fail(at, "attribute " + QuoteForMessage(name) + " given twice");
    at = nameEnd;
    while (at < text_.size() && IsSpace(text_[at])) ++at;
    if (at >= text_.size() || text_[at] != '=') Fail(at, "attribute without value");
    ++at;
    while (at < text_.size() && IsSpace(text_[at])) ++at;
    if (at >= text_.size() || (text_[at] != '"' && text_[at] != '\'')) Fail(at, "attribute value not quoted");
    const char quote = text_[at];
    const std::size_t opened = at;
    ++at;
    while (true) {
      at = SkipTo(at, quote, '<', '&');
      if (at >= text_.size()) Fail(opened, "attribute value not closed");
      const char c = text_[at];
      if (c == quote) return at + 1;
      if (c == '<') Fail(at, "'<' in an attribute value");
      if (const std::size_t end = PredefinedEnd(at + 1); end != 0) {
        at = end;
      } else {
        at = Reference(at);
      }
    }
  }

  // The offset after a predefined entity's name and ';' starting at i, 0 when there is none there:
  // nearly every reference a text holds, checked without a search for the ';'.
  [[gnu::always_inline]] std::size_t PredefinedEnd(std::size_t i) const {
    const std::size_t left = text_.size() - i;
    const char* p = text_.data() + i;
    switch (left == 0 ? '\0' : p[0]) {
      case 'q': return left >= 5 && std::memcmp(p, "quot;", 5) == 0 ? i + 5 : 0;
      case 'l': return left >= 3 && p[1] == 't' && p[2] == ';' ? i + 3 : 0;
      case 'g': return left >= 3 && p[1] == 't' && p[2] == ';' ? i + 3 : 0;
      case 'a':
        if (left >= 4 && std::memcmp(p, "amp;", 4) == 0) return i + 4;
        return left >= 5 && std::memcmp(p, "apos;", 5) == 0 ? i + 5 : 0;
      default: return 0;
    }
  }

  // Checks the reference starting with '&' at `at` and returns the offset after its ';'.
  std::size_t Reference(std::size_t at) const {
    std::size_t i = at + 1;
    if (i < text_.size() && text_[i] == '#') {
      ++i;
      const bool hex = i < text_.size() && text_[i] == 'x';
      if (hex) ++i;
      const std::size_t digitsStart = i;
      char32_t value = 0;
      bool tooLarge = false;
      while (i < text_.size()) {
        const int digit = hex ? HexDigitValue(text_[i]) : (IsDecimalDigit(text_[i]) ? text_[i] - '0' : -1);
        if (digit < 0) break;
        // Saturates instead of wrapping so that huge references cannot alias a valid character.
        if (!tooLarge) {
          value = value * (hex ? 16u : 10u) + static_cast<char32_t>(digit);
          tooLarge = value > 0x10FFFF;
        }
        ++i;
      }
      if (i == digitsStart || i >= text_.size() || text_[i] != ';') Fail(at, "malformed character reference");
      if (tooLarge || !IsXmlChar(value)) {
        Fail(at, "character reference " + QuoteForMessage(text_.substr(at, i + 1 - at)) +
                     " to a character XML cannot carry");
      }
      return i + 1;
    }
    if (const std::size_t end = PredefinedEnd(i); end != 0) return end;
    const std::size_t nameEnd = text_.find(';', i);
    const std::string_view name = nameEnd == std::string_view::npos ? std::string_view{} : text_.substr(i, nameEnd - i);
    if (name == "lt" || name == "gt" || name == "amp" || name == "apos" || name == "quot") return nameEnd + 1;
    if (nameEnd == std::string_view::npos || name.empty() || !IsXmlName(name)) Fail(at, "'&' that starts no reference");
    Fail(at, "unknown entity " + QuoteForMessage(text_.substr(at, nameEnd + 1 - at)));
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::size_t depth_ = 0;
  bool rootSeen_ = false;
};

}  // namespace

void CheckMarkup(std::string_view text) { MarkupChecker(text).Run(); }

}  // namespace Windows::Data::Xml::Dom::Detail
