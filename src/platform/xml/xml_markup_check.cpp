#include "platform/xml/xml_markup_check.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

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

// The bytes at which the scan of an attribute value has to look closer.
constexpr auto kValueStop = [] {
  std::array<bool, 256> stop{};
  for (const char c : {'"', '\'', '<', '&'}) stop[static_cast<unsigned char>(c)] = true;
  return stop;
}();

// The names of one start tag's attributes, so far: kept inline, as a tag rarely has many.
class AttributeNames {
 public:
  // False when name is among them already.
  bool Add(std::string_view name) {
    for (std::size_t i = 0; i < count_; ++i) {
      if (Get(i) == name) return false;
    }
    if (count_ < kInline) {
      inline_[count_] = name;
    } else {
      more_.push_back(name);
    }
    ++count_;
    return true;
  }

 private:
  static constexpr std::size_t kInline = 16;
  std::string_view Get(std::size_t i) const { return i < kInline ? inline_[i] : more_[i - kInline]; }
  std::array<std::string_view, kInline> inline_{};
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
    std::size_t end = text_.find('<', at_);
    if (end == std::string_view::npos) end = text_.size();
    for (std::size_t i = at_; i < end; ++i) {
      const char c = text_[i];
      if (depth_ == 0) {
        if (!IsSpace(c)) Fail(i, rootSeen_ ? "text after the root element" : "text before the root element");
      } else if (c == '&') {
        i = Reference(i) - 1;
      } else if (c == '>' && i >= at_ + 2 && text_[i - 1] == ']' && text_[i - 2] == ']') {
        Fail(i - 2, "']]>' in text");
      }
    }
    at_ = end;
  }

  void Markup() {
    if (StartsWith(at_, "<!--")) {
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

  std::size_t NameEnd(std::size_t from) const {
    std::size_t end = from;
    while (end < text_.size() && !IsSpace(text_[end]) && text_[end] != '/' && text_[end] != '>' && text_[end] != '=') {
      ++end;
    }
    return end;
  }

  void CheckName(std::size_t from, std::size_t end) const {
    const std::string_view name = text_.substr(from, end - from);
    if (!IsXmlName(name)) Fail(from, QuoteForMessage(name) + " is not an XML name");
  }

  void StartTag() {
    if (depth_ == 0 && rootSeen_) Fail(at_, "a second root element");
    std::size_t at = at_ + 1;
    const std::size_t nameEnd = NameEnd(at);
    CheckName(at, nameEnd);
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

  // Checks one attribute starting at `at` and returns the offset after its closing quote.
  std::size_t Attribute(std::size_t at, AttributeNames& names) {
    const std::size_t nameEnd = NameEnd(at);
    CheckName(at, nameEnd);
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
      while (at < text_.size() && !kValueStop[static_cast<unsigned char>(text_[at])]) ++at;
      if (at >= text_.size()) Fail(opened, "attribute value not closed");
      const char c = text_[at];
      if (c == quote) return at + 1;
      if (c == '<') Fail(at, "'<' in an attribute value");
      at = c == '&' ? Reference(at) : at + 1;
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
        Fail(at, "character reference " + QuoteForMessage(text_.substr(at, i + 1 - at)) + " to a character XML cannot carry");
      }
      return i + 1;
    }
    const std::size_t nameEnd = text_.find(';', i);
    const std::string_view name =
        nameEnd == std::string_view::npos ? std::string_view{} : text_.substr(i, nameEnd - i);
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
