/*
 * Tests the UTF-8 and UTF-16 conversions and their lower-level helpers. It checks round trips at
 * every boundary between encoding lengths and error messages that give the offset of the bad
 * sequence. It covers the three ways of treating unpaired surrogates: throwing, writing a
 * replacement, and keeping them with LoneSurrogates::Keep. DecodeUtf8 is checked for its
 * per-sequence status, code and length, and Utf16Length for its unit counts. MakeHString and
 * HStringToUtf8 are checked for round trips, for the null handle from empty text and for how they
 * carry lone surrogates.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/error.h"
#include "platform/runtime/result_text.h"
#include "platform/runtime/utf.h"

namespace {

using namespace Platform::Runtime;

// The rows sit on each side of every length change: 0x7F and 0x80, 0x7FF and 0x800, the surrogate
// edges 0xD7FF and 0xE000, 0xFFFF and 0x10000, and the last code point 0x10FFFF. Each row must
// convert both ways.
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

// The offset is that of the lead byte of the bad sequence, not of the byte where decoding failed.
// For example, in "ok" followed by E2 82, the cut-off sequence starts at byte 2.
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
    // Only ArgumentError is caught. Any other exception escapes and fails the test, and a
    // successful call reaches ADD_FAILURE.
    try {
      Utf8ToUtf16(c.utf8);
      ADD_FAILURE() << "accepted";
    } catch (const Platform::ArgumentError& error) {
      EXPECT_STREQ(error.what(), c.message);
    }
  }
}

// Positions count UTF-16 units. With two highs followed by a low, the first high is unpaired at 0
// and the second pairs with the low. A low followed by a high is unpaired at 0.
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
      {"two high surrogates", std::u16string{u'\xD83D', u'\xD83D', u'\xDE00'},
       "unpaired UTF-16 surrogate at position 0"},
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

// Each unpaired unit becomes one replacement, written in its own UTF-8 form (U+FFFD takes three
// bytes). A valid pair that follows an unpaired high still becomes its four-byte character.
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

// Decoding starts at offset 0. Structural errors report code 0 and length 1. Overlong, Surrogate
// and TooLarge report the full length and the decoded value: for example, C0 AF gives 0x2F over 2
// bytes, and F4 90 80 80 gives 0x110000 over 4 bytes.
TEST(DecodeUtf8, NamesWhatIsWrongWithEachSequence) {
  using Platform::Text::Utf8Status;
  const struct {
    std::string bytes;
    Utf8Status status;
    char32_t code;
    std::size_t length;
  } cases[] = {
      {"A", Utf8Status::Ok, U'A', 1},
      {"\xC3\xA9", Utf8Status::Ok, U'\u00E9', 2},
      {"\xE2\x82\xAC", Utf8Status::Ok, U'\u20AC', 3},
      {"\xF0\x9F\x98\x80", Utf8Status::Ok, U'\U0001F600', 4},
      {"\x80", Utf8Status::StrayContinuation, 0, 1},
      {"\xF8\x80", Utf8Status::BadLead, 0, 1},
      {"\xE2\x82", Utf8Status::Truncated, 0, 1},
      {"\xE2(\xA1", Utf8Status::BadContinuation, 0, 1},
      {"\xC0\xAF", Utf8Status::Overlong, U'/', 2},
      {"\xF0\x8F\xBF\xBF", Utf8Status::Overlong, U'\uFFFF', 4},
      {"\xED\xA0\x80", Utf8Status::Surrogate, 0xD800, 3},
      {"\xF4\x90\x80\x80", Utf8Status::TooLarge, 0x110000, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const Platform::Text::Utf8Step step = Platform::Text::DecodeUtf8(c.bytes, 0);
    EXPECT_EQ(step.status, c.status);
    EXPECT_EQ(step.code, c.code);
    EXPECT_EQ(step.length, c.length);
  }
}

// Texts long enough for the sixteen- and eight-byte ASCII paths, with the first non-ASCII byte at
// each place in and around a block.
TEST(Utf16Length, CountsUnitsAcrossTheAsciiPathAndRefusesMalformedText) {
  // at runs from 0 to 33, so the first non-ASCII byte lands at every place within and just past
  // two sixteen-byte blocks. "é" plus "tail" adds 1 + 4 units, the emoji adds a pair, and a
  // three-byte encoded surrogate counts as 1 unit only under Keep.
  for (std::size_t at = 0; at <= 33; ++at) {
    SCOPED_TRACE(at);
    const std::string head(at, 'x');
    EXPECT_EQ(Platform::Text::Utf16Length(head + "\xC3\xA9" + "tail"), at + 5);
    EXPECT_EQ(Platform::Text::Utf16Length(head + "\xF0\x9F\x98\x80"), at + 2);
    EXPECT_EQ(Platform::Text::Utf16Length(head + "\x80" + std::string(9, 'y')), std::nullopt);
    EXPECT_EQ(Platform::Text::Utf16Length(head + "\xED\xA0\x80"), std::nullopt);
    EXPECT_EQ(Platform::Text::Utf16Length(head + "\xED\xA0\x80", LoneSurrogates::Keep), at + 1);
  }
  EXPECT_EQ(Platform::Text::Utf16Length(""), 0u);
}

TEST(Utf8ToUtf16, KeepsLoneSurrogatesOnlyWhenAsked) {
  // Under Keep, U+DC00 travels as the three bytes ED B0 80 in both directions. Without Keep,
  // either direction must throw.
  const std::u16string lone{u'a', char16_t(0xDC00), u'b'};
  const std::string kept =
      "a\xED\xB0\x80"
      "b";
  EXPECT_EQ(Utf16ToUtf8(lone, LoneSurrogates::Keep), kept);
  EXPECT_EQ(Utf8ToUtf16(kept, LoneSurrogates::Keep), lone);
  EXPECT_THROW(Utf8ToUtf16(kept), Platform::ArgumentError);
  EXPECT_THROW(Utf16ToUtf8(lone), Platform::ArgumentError);
}

TEST(MakeHString, RoundTripsThroughAHandle) {
  const HStringHandle handle = MakeHString("Grüße 😀");
  // "Grüße " is 6 units and the emoji is a surrogate pair, for 8 in all.
  EXPECT_EQ(WindowsGetStringLen(handle.get()), 8u);
  EXPECT_EQ(HStringToUtf8(handle.get()), "Grüße 😀");
  EXPECT_EQ(HStringToUtf8(nullptr), "");
}

TEST(MakeHString, EmptyTextGivesTheNullHandle) {
  // Empty input in either encoding gives the null handle, which is the empty HSTRING.
  EXPECT_EQ(MakeHString("").get(), nullptr);
  EXPECT_EQ(MakeHString(u"").get(), nullptr);
}

TEST(MakeHString, RefusesMalformedTextAndKeepsLoneSurrogates) {
  EXPECT_THROW(MakeHString("\xC0\xAF"), Platform::ArgumentError);
  // A lone surrogate from UTF-16 comes out of HStringToUtf8 in three-byte form. MakeHString then
  // takes those bytes back to the same unit, while plain malformed UTF-8 still throws.
  const HStringHandle lone = MakeHString(std::u16string_view(u"a\xD83D", 2));
  EXPECT_EQ(HStringToUtf8(lone.get()), "a\xED\xA0\xBD");
  const HStringHandle back = MakeHString(HStringToUtf8(lone.get()));
  std::uint32_t length = 0;
  const char16_t* units = WindowsGetStringRawBuffer(back.get(), &length);
  EXPECT_EQ(std::u16string(units, length), std::u16string(u"a\xD83D", 2));
}

}  // namespace
