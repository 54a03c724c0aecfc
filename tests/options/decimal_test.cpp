/*
 * Tests the integer and number text helpers. ParseInt32 and ParseInt64 take a text and a name for
 * messages, and either return the value or fail with a kind that FailureOf reports. ToDecimal
 * writes a 64-bit integer, and ToShortestDecimal writes a double with the fewest digits that read
 * back to it. The last test checks both round trip and shortness on random bit patterns.
 */
#include "options/decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "options/options_testing.h"

namespace {

using LocalNotificationProxy::LocalNotification::ParseInt32;
using LocalNotificationProxy::LocalNotification::ParseInt64;
using LocalNotificationProxy::LocalNotification::ToDecimal;
using LocalNotificationProxy::LocalNotification::ToShortestDecimal;
using OptionsTesting::FailureOf;

// Space, tab, CR and LF are accepted on either side. One sign and any number of leading zeros may
// come before the digits, so "-0" reads as 0 and the long zero-padded row still reads as the int32
// maximum.
TEST(ParseInt, ReadsSignedDecimalsWithBlanksAroundThem) {
  const struct {
    const char* text;
    std::int64_t value;
  } cases[] = {
      {"0", 0},
      {"7", 7},
      {"-7", -7},
      {"+7", 7},
      {"-0", 0},
      {"007", 7},
      {" \t\r\n42\n\r\t ", 42},
      {"00000000000000000000000000002147483647", 2147483647},
      {"2147483647", std::numeric_limits<std::int32_t>::max()},
      {"-2147483648", std::numeric_limits<std::int32_t>::min()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseInt32(c.text, "n"), c.value);
    EXPECT_EQ(ParseInt64(c.text, "n"), c.value);
  }
  // Only the 64-bit parser reaches these limits; the 32-bit one reports them as overflow.
  EXPECT_EQ(ParseInt64("9223372036854775807", "n"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(ParseInt64(" -9223372036854775808 ", "n"), std::numeric_limits<std::int64_t>::min());
}

// A text with a stray character is a format error even when its digits alone would overflow, as
// the row ending in x shows, so shape is checked before range. The int64 column expects "none"
// where the value fits in 64 bits, as with 2147483648, which only the 32-bit parser refuses.
TEST(ParseInt, RejectsOtherTextsAsFormatAndTooLargeAsOverflow) {
  const struct {
    const char* text;
    const char* int32Kind;
    const char* int64Kind;
  } cases[] = {
      {"", "FormatError", "FormatError"},
      {" \t", "FormatError", "FormatError"},
      {"-", "FormatError", "FormatError"},
      {"+-1", "FormatError", "FormatError"},
      {"- 1", "FormatError", "FormatError"},
      {"1 2", "FormatError", "FormatError"},
      {"1.5", "FormatError", "FormatError"},
      {"1e3", "FormatError", "FormatError"},
      {"0x10", "FormatError", "FormatError"},
      {"\v1", "FormatError", "FormatError"},
      {"1\xC2\xA0", "FormatError", "FormatError"},         // no-break space is no blank
      {"\xD9\xA1\xD9\xA2", "FormatError", "FormatError"},  // Arabic-Indic digits
      {"99999999999999999999x", "FormatError", "FormatError"},
      {"2147483648", "OverflowError", "none"},
      {"-2147483649", "OverflowError", "none"},
      {"99999999999", "OverflowError", "none"},
      {"9223372036854775808", "OverflowError", "OverflowError"},
      {"-9223372036854775809", "OverflowError", "OverflowError"},
      {"18446744073709551616", "OverflowError", "OverflowError"},
      {"100000000000000000000000000000", "OverflowError", "OverflowError"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FailureOf([&] { ParseInt32(c.text, "n"); }).kind, c.int32Kind);
    EXPECT_EQ(FailureOf([&] { ParseInt64(c.text, "n"); }).kind, c.int64Kind);
  }
}

// The name given to the parser appears in the message, and a short bad text is quoted in it; a
// 100000-digit overflow must still give a message under 200 characters.
TEST(ParseInt, NamesTheAttributeAndKeepsAHugeTextOutOfTheMessage) {
  const auto format = FailureOf([] { ParseInt32("0x10", "options \"id\""); });
  EXPECT_NE(format.message.find("options \"id\""), std::string::npos) << format.message;
  EXPECT_NE(format.message.find("0x10"), std::string::npos) << format.message;

  const auto overflow = FailureOf([] { ParseInt32(std::string(100000, '9'), "badge"); });
  EXPECT_EQ(overflow.kind, "OverflowError");
  EXPECT_NE(overflow.message.find("badge"), std::string::npos) << overflow.message;
  EXPECT_LT(overflow.message.size(), 200u);
}

// The int64 minimum is included because its magnitude has no positive int64 counterpart.
TEST(ToDecimal, WritesMinusAndNoLeadingZeros) {
  EXPECT_EQ(ToDecimal(0), "0");
  EXPECT_EQ(ToDecimal(-7), "-7");
  EXPECT_EQ(ToDecimal(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
  EXPECT_EQ(ToDecimal(std::numeric_limits<std::int64_t>::max()), "9223372036854775807");
}

// Plain digits are used from 0.000001 up to 1e20, and exponent form with an explicit sign is used
// from 1e21 up and below 0.000001. For example, 1e-7 becomes "1e-7" while 0.0000015 stays plain,
// and negative zero prints as "0".
TEST(ToShortestDecimal, WritesNumbersAsTheScriptHostDoes) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {5, "5"},
      {-5, "-5"},
      {2.5, "2.5"},
      {0.1, "0.1"},
      {-0.0, "0"},
      {1.0 / 3, "0.3333333333333333"},
      {123.456, "123.456"},
      {1e20, "100000000000000000000"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e21, "1e+21"},
      {-1.5e300, "-1.5e+300"},
      {0.000001, "0.000001"},
      {0.0000015, "0.0000015"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ToShortestDecimal(c.value), c.text);
  }
}

// A fixed seed keeps the 20000 draws repeatable. memcpy turns each 64-bit draw into a double, so
// subnormals and both signs occur, while NaNs and infinities are skipped.
TEST(ToShortestDecimal, ReadsBackToTheSameNumberWithNoShorterText) {
  std::mt19937_64 random(20240611);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    if (!std::isfinite(value)) continue;
    const std::string text = ToShortestDecimal(value);
    SCOPED_TRACE(text);
    // Reading back must give the same double; a zero of either sign is compared with 0.0.
    EXPECT_EQ(std::strtod(text.c_str(), nullptr), value == 0 ? 0.0 : value);
    // One significant digit fewer must lose the value, or the text is not the shortest.
    std::string digits;
    // Only the significand before any 'e' is scanned. Stripping leading and trailing zeros leaves
    // the significant digits, so "0.3333333333333333" yields sixteen threes.
    for (char c : text.substr(0, text.find('e'))) {
      if (c >= '0' && c <= '9') digits += c;
    }
    digits.erase(0, digits.find_first_not_of('0'));
    digits.erase(digits.find_last_not_of('0') + 1);
    if (digits.size() >= 2) {
      char shorter[64];
      // Precision n-2 in %e prints n-1 significant digits, one fewer than the text. For sixteen
      // threes that gives 3.33333333333333e-01, which must read back as a different double.
      std::snprintf(shorter, sizeof shorter, "%.*e", static_cast<int>(digits.size()) - 2, value);
      EXPECT_NE(std::strtod(shorter, nullptr), value) << shorter;
    }
  }
}

}  // namespace
