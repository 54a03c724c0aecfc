#include <gtest/gtest.h>

#include <string>

#include "platform/error.h"
#include "platform/runtime/result_text.h"
#include "platform/runtime/utf.h"

namespace {

using namespace Platform::Runtime;

TEST(Utf8ToUtf16, RoundTripsEveryEncodingLength) {
  const struct {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"empty", "", u""},
      {"ASCII", "Hello", u"Hello"},
      {"embedded NUL", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"last one-byte form", "\x7F", u"\u007F"},
      {"first two-byte form", "\xC2\x80", u"\u0080"},
      {"two-byte text", "Grüße", u"Grüße"},
      {"last two-byte form", "\xDF\xBF", u"\u07FF"},
      {"first three-byte form", "\xE0\xA0\x80", u"\u0800"},
      {"three-byte text", "日本語 €", u"日本語 €"},
      {"just below the surrogates", "\xED\x9F\xBF", u"\uD7FF"},
      {"just above the surrogates", "\xEE\x80\x80", u"\uE000"},
      {"last three-byte form", "\xEF\xBF\xBF", u"\uFFFF"},
      {"first four-byte form", "\xF0\x90\x80\x80", u"\U00010000"},
      {"emoji as a surrogate pair", "a😀b", u"a😀b"},
      {"last code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16);
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8);
  }
}

TEST(Utf8ToUtf16, RefusesMalformedInputNamingTheByte) {
  const struct {
    const char* name;
    std::string utf8;
    const char* message;
  } cases[] = {
      {"stray continuation byte", "ab\x80", "invalid UTF-8 at byte 2"},
      {"overlong two-byte form", "\xC0\xAF", "invalid UTF-8 at byte 0"},
      {"overlong three-byte form", "\xE0\x80\xAF", "invalid UTF-8 at byte 0"},
      {"overlong four-byte form", "\xF0\x8F\xBF\xBF", "invalid UTF-8 at byte 0"},
      {"encoded high surrogate", "x\xED\xA0\x80", "invalid UTF-8 at byte 1"},
      {"encoded low surrogate", "\xED\xBF\xBF", "invalid UTF-8 at byte 0"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "invalid UTF-8 at byte 0"},
      {"lead byte F5", "\xF5\x80\x80\x80", "invalid UTF-8 at byte 0"},
      {"byte FF", "\xFF", "invalid UTF-8 at byte 0"},
      {"sequence cut off at the end", "ok\xE2\x82", "invalid UTF-8 at byte 2"},
      {"ASCII where a continuation belongs", "\xE2(\xA1", "invalid UTF-8 at byte 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Utf8ToUtf16(c.utf8);
      ADD_FAILURE() << "accepted";
    } catch (const Platform::ArgumentError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(Utf16ToUtf8, RefusesUnpairedSurrogates) {
  const struct {
    const char* name;
    std::u16string utf16;
    const char* message;
  } cases[] = {
      {"high surrogate at the end", u"ab\xD83D", "unpaired UTF-16 surrogate at position 2"},
      {"high surrogate before a letter", std::u16string{u'\xD83D', u'x'}, "unpaired UTF-16 surrogate at position 0"},
      {"lone low surrogate", std::u16string{u'x', u'\xDE00'}, "unpaired UTF-16 surrogate at position 1"},
      {"pair in the wrong order", std::u16string{u'\xDE00', u'\xD83D'}, "unpaired UTF-16 surrogate at position 0"},
      {"two high surrogates", std::u16string{u'\xD83D', u'\xD83D', u'\xDE00'}, "unpaired UTF-16 surrogate at position 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Utf16ToUtf8(c.utf16);
      ADD_FAILURE() << "accepted";
    } catch (const Platform::ArgumentError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

TEST(Utf16ToUtf8, WritesTheReplacementForEachUnpairedSurrogateAndKeepsPairs) {
  const struct {
    const char* name;
    std::u16string utf16;
    char32_t replacement;
    std::string utf8;
  } cases[] = {
      {"high surrogate at the end", u"ab\xD83D", U'\uFFFD', "ab\xEF\xBF\xBD"},
      {"lone low surrogate, one-byte replacement", std::u16string{u'x', u'\xDE00'}, U'?', "x?"},
      {"pair in the wrong order", std::u16string{u'\xDE00', u'\xD83D'}, U'?', "??"},
      {"high surrogate before a pair", std::u16string{u'\xD83D', u'\xD83D', u'\xDE00'}, U'?', "?\xF0\x9F\x98\x80"},
      {"nothing to replace", u"Grüße 😀", U'?', "Grüße 😀"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf16ToUtf8(c.utf16, c.replacement), c.utf8);
  }
}

TEST(MakeHString, RoundTripsThroughAHandle) {
  const HStringHandle handle = MakeHString("Grüße 😀");
  EXPECT_EQ(WindowsGetStringLen(handle.get()), 8u);
  EXPECT_EQ(HStringToUtf8(handle.get()), "Grüße 😀");
  EXPECT_EQ(HStringToUtf8(nullptr), "");
}

TEST(MakeHString, EmptyTextGivesTheNullHandle) {
  EXPECT_EQ(MakeHString("").get(), nullptr);
  EXPECT_EQ(MakeHString(u"").get(), nullptr);
}

TEST(MakeHString, RefusesMalformedText) {
  EXPECT_THROW(MakeHString("\xC0\xAF"), Platform::ArgumentError);
  const HStringHandle lone = MakeHString(std::u16string_view(u"\xD83D", 1));
  EXPECT_THROW(HStringToUtf8(lone.get()), Platform::ArgumentError);
}

}  // namespace
