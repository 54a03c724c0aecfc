/*
 * Tests TrimUtf8, which shortens UTF-8 text to at most limit bytes without splitting a character.
 * It backs up from the limit to the nearest character start, and a limit past the end gives the
 * whole text. Malformed text gets the same treatment: a stray continuation byte counts as part of
 * the character before it.
 */
#include "platform/text/utf8.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace {

using Platform::Text::TrimUtf8;

TEST(TrimUtf8, CutsOnlyAtACharacterBoundary) {
  // "a" (1 byte), "é" (2), "€" (3), "😀" (4): boundaries at 0, 1, 3, 6 and 10.
  constexpr std::string_view text = "a\u00E9\u20AC\U0001F600";
  static_assert(text.size() == 10);
  const struct {
    const char* name;
    std::size_t limit;
    std::string_view trimmed;
  } cases[] = {
      {"nothing", 0, ""},
      {"inside a two-byte character", 2, "a"},
      {"at a boundary", 3, "a\u00E9"},
      {"after the lead byte of a three-byte character", 4, "a\u00E9"},
      {"before the last byte of a three-byte character", 5, "a\u00E9"},
      {"at the boundary after a three-byte character", 6, "a\u00E9\u20AC"},
      {"after the lead byte of a four-byte character", 7, "a\u00E9\u20AC"},
      {"before the last byte of a four-byte character", 9, "a\u00E9\u20AC"},
      {"the whole text", 10, text},
      {"longer than the text", 50, text},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(std::string(TrimUtf8(text, c.limit)), std::string(c.trimmed)) << c.name;
  }
}

// Malformed text is cut all the same: stray continuation bytes go with the byte before them.
TEST(TrimUtf8, CutsMalformedTextBeforeStrayContinuationBytes) {
  // With limit 1 on "ab" followed by two stray bytes, byte 1 is 'b' and is kept. With limit 3,
  // byte 3 is a continuation, so the cut backs up past 'b' and leaves "a". With limit 4, byte 4 is
  // 'x', a boundary.
  EXPECT_EQ(std::string(TrimUtf8("\x80\x80xyz", 1)), "");
  EXPECT_EQ(std::string(TrimUtf8("ab\x80\x80xyz", 3)), "a");
  EXPECT_EQ(std::string(TrimUtf8("ab\x80\x80xyz", 4)), "ab\x80\x80");
}

}  // namespace
