#pragma once

// Decimal integers and numbers as the option texts carry them. Kept header-only so that the
// trigger records in options/toast can read numbers without linking the library above them.

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/error.h"
#include "platform/text/utf8.h"

namespace LocalNotificationProxy::LocalNotification {

namespace DecimalDetail {

inline bool IsBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The offending text for an error message, cut short so a huge attribute cannot bloat the message.
inline std::string Quoted(std::string_view text) {
  constexpr std::size_t limit = 40;
  if (text.size() <= limit) return "\"" + std::string(text) + "\"";
  // Cut at a character boundary so the message stays valid UTF-8.
  return "\"" + std::string(Platform::Text::TrimUtf8(text, limit)) + "...\"";
}

// Reads an integer in [minimum, maximum]; the magnitude is gathered unsigned so that the most
// negative value parses and no step can overflow a signed type.
inline std::int64_t ParseBounded(std::string_view text, std::string_view what, std::int64_t minimum,
                                 std::int64_t maximum) {
  // Plain digits, as this layer writes numbers: up to 18 of them cannot overflow the magnitude.
  if (!text.empty() && text.size() <= 18) {
    std::int64_t plain = 0;
    std::size_t i = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') plain = plain * 10 + (text[i++] - '0');
    if (i == text.size() && plain <= maximum) return plain;
  }
  std::string_view rest = text;
  while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && IsBlank(rest.back())) rest.remove_suffix(1);

  bool negative = false;
  if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) {
    negative = rest.front() == '-';
    rest.remove_prefix(1);
  }
  if (rest.empty()) {
    throw Platform::FormatError(std::string(what) + ": not a decimal integer: " + Quoted(text));
  }
  for (char c : rest) {
    if (c < '0' || c > '9') {
      throw Platform::FormatError(std::string(what) + ": not a decimal integer: " + Quoted(text));
    }
  }

  const std::uint64_t limit =
      negative ? static_cast<std::uint64_t>(-(minimum + 1)) + 1u : static_cast<std::uint64_t>(maximum);
  std::uint64_t magnitude = 0;
  for (char c : rest) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (limit - digit) / 10u) {
      throw Platform::OverflowError(std::string(what) + ": out of range: " + Quoted(text));
    }
    magnitude = magnitude * 10u + digit;
  }
  if (!negative) return static_cast<std::int64_t>(magnitude);
  // magnitude <= |minimum|; subtracting from -1 first keeps the most negative value in range.
  return magnitude == 0 ? 0 : -1 - static_cast<std::int64_t>(magnitude - 1u);
}

}  // namespace DecimalDetail

// Optional sign and ASCII digits, blanks (space, tab, CR, LF) allowed around them; throws
// FormatError for anything else (empty text included) and OverflowError past the 32-bit range,
// naming `what` in the message.
inline std::int32_t ParseInt32(std::string_view text, std::string_view what) {
  return static_cast<std::int32_t>(DecimalDetail::ParseBounded(text, what, std::numeric_limits<std::int32_t>::min(),
                                                               std::numeric_limits<std::int32_t>::max()));
}

// As ParseInt32, for the 64-bit range.
inline std::int64_t ParseInt64(std::string_view text, std::string_view what) {
  return DecimalDetail::ParseBounded(text, what, std::numeric_limits<std::int64_t>::min(),
                                     std::numeric_limits<std::int64_t>::max());
}

// Decimal text, "-" in front when negative, no leading zeros; never fails.
inline std::string ToDecimal(std::int64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

// The number as the JavaScript host writes it (Number.prototype.toString), since the value came
// from there: the shortest digits that read back to the same double, plain notation for decimal
// exponents from -7 to 20 ("5", "2.5", "0.000001", "100000000000000000000"), otherwise "1e+21",
// "1.5e-7"; "NaN", "Infinity", "-Infinity"; negative zero gives "0". Never fails.
inline std::string ToShortestDecimal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0) return "0";

  // Scientific form gives the shortest round-trip digits and the exponent in a fixed shape:
  // [-]d[.ddd]e(+|-)xx.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = scientific.find('e');
  std::string_view mantissa = scientific.substr(0, e);
  const bool negative = mantissa.front() == '-';
  if (negative) mantissa.remove_prefix(1);
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  int exponent = 0;
  std::string_view exponentText = scientific.substr(e + 1);
  if (exponentText.front() == '+') exponentText.remove_prefix(1);
  std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);

  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;  // position of the decimal point after the first n digits
  std::string text = negative ? "-" : "";
  if (k <= n && n <= 21) {
    text += digits;
    text.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    text += digits.substr(0, static_cast<std::size_t>(n));
    text += '.';
    text += digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    text += "0.";
    text.append(static_cast<std::size_t>(-n), '0');
    text += digits;
  } else {
    text += digits.front();
    if (k > 1) {
      text += '.';
      text += digits.substr(1);
    }
    text += exponent < 0 ? "e-" : "e+";
    text += std::to_string(exponent < 0 ? -exponent : exponent);
  }
  return text;
}

}  // namespace LocalNotificationProxy::LocalNotification
