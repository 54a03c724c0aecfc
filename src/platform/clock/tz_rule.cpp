#include "platform/clock/tz_rule.h"

#include <algorithm>
#include <limits>

#include "platform/clock/local_date_time.h"

namespace Platform {

namespace {

constexpr std::int64_t SecondsPerDay = 86'400;

constexpr std::int64_t FloorDivide(std::int64_t a, std::int64_t b) noexcept { return a / b - (a % b < 0 ? 1 : 0); }

// Leap days in years 1 to `year` (counted backwards, negative, for years before 1).
constexpr std::int64_t LeapDaysThrough(std::int64_t year) noexcept {
  return FloorDivide(year, 4) - FloorDivide(year, 100) + FloorDivide(year, 400);
}

// Days from 1970-01-01 to 1 January of the year.
constexpr std::int64_t DaysBeforeYear(std::int64_t year) noexcept {
  return 365 * (year - 1970) + LeapDaysThrough(year - 1) - LeapDaysThrough(1969);
}

// Days before each month, and in all, of a common and a leap year.
constexpr int DaysBeforeMonth[2][13] = {
    {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366},
};

// A cursor over the text that accepts only the exact forms below.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool AtEnd() const noexcept { return at_ == text_.size(); }
  char Peek() const noexcept { return AtEnd() ? '\0' : text_[at_]; }
  bool Take(char c) noexcept {
    if (Peek() != c) return false;
    ++at_;
    return true;
  }

  // A zone name: three or more letters, or three or more letters, digits, '+' or '-' in <>.
  bool Name() noexcept {
    std::size_t end = at_;
    while (end < text_.size() && IsLetter(text_[end])) ++end;
    if (end - at_ >= 3) {
      at_ = end;
      return true;
    }
    if (!Take('<')) return false;
    end = at_;
    while (end < text_.size() &&
           (IsLetter(text_[end]) || IsDigit(text_[end]) || text_[end] == '+' || text_[end] == '-')) {
      ++end;
    }
    if (end - at_ < 3 || end == text_.size() || text_[end] != '>') return false;
    at_ = end + 1;
    return true;
  }

  // hh[:mm[:ss]] in seconds, hours at most maxHours and minutes and seconds at most 59.
  std::optional<std::int64_t> Duration(int maxHours) noexcept {
    const std::optional<int> hours = Number(3);
    if (!hours || *hours > maxHours) return std::nullopt;
    std::int64_t seconds = std::int64_t{*hours} * 3600;
    for (const int scale : {60, 1}) {
      if (!Take(':')) break;
      const std::optional<int> part = Number(2);
      if (!part || *part > 59) return std::nullopt;
      seconds += std::int64_t{*part} * scale;
    }
    return seconds;
  }

  // A decimal number of one to maxDigits digits.
  std::optional<int> Number(std::size_t maxDigits) noexcept {
    int value = 0;
    std::size_t digits = 0;
    while (!AtEnd() && IsDigit(Peek()) && digits < maxDigits) {
      value = value * 10 + (text_[at_++] - '0');
      ++digits;
    }
    if (digits == 0 || (!AtEnd() && IsDigit(Peek()))) return std::nullopt;
    return value;
  }

 private:
  static bool IsLetter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

  std::string_view text_;
  std::size_t at_ = 0;
};

// An offset as the rule writes it (hours west of UTC, so "-1" is one hour east) in seconds east.
std::optional<std::int64_t> ReadOffset(Reader& reader) {
  const bool east = reader.Take('-');
  if (!east) reader.Take('+');
  const std::optional<std::int64_t> seconds = reader.Duration(24);
  if (!seconds) return std::nullopt;
  return east ? *seconds : -*seconds;
}

}  // namespace

std::int64_t UnixSecondsOfYear(std::int64_t year) noexcept { return DaysBeforeYear(year) * SecondsPerDay; }

std::int64_t UtcYearOf(std::int64_t unixSeconds) noexcept {
  const std::int64_t days = FloorDivide(unixSeconds, SecondsPerDay);
  // An estimate from the mean Gregorian year, off by at most one.
  std::int64_t year = 1970 + FloorDivide(days * 400, 146'097);
  while (DaysBeforeYear(year) > days) --year;
  while (DaysBeforeYear(year + 1) <= days) ++year;
  return year;
}

std::optional<TzRule> TzRule::Parse(std::string_view text) {
  Reader reader(text);
  TzRule rule;
  if (!reader.Name()) return std::nullopt;
  const std::optional<std::int64_t> standard = ReadOffset(reader);
  if (!standard) return std::nullopt;
  rule.standardOffset_ = *standard;
  rule.daylightOffset_ = *standard;
  if (reader.AtEnd()) return rule;

  if (!reader.Name()) return std::nullopt;
  rule.daylight_ = true;
  rule.daylightOffset_ = rule.standardOffset_ + 3600;
  const char next = reader.Peek();
  if (next == '+' || next == '-' || (next >= '0' && next <= '9')) {
    const std::optional<std::int64_t> daylight = ReadOffset(reader);
    if (!daylight) return std::nullopt;
    rule.daylightOffset_ = *daylight;
  }
  // Without change dates the C library takes them from a rules file of its own; not read here.
  const auto change = [&reader](Change& into) {
    if (!reader.Take(',')) return false;
    if (reader.Take('J')) {
      const std::optional<int> day = reader.Number(3);
      if (!day || *day < 1 || *day > 365) return false;
      into = {Change::Form::Julian, *day, 0, 0, 0};
    } else if (reader.Take('M')) {
      const std::optional<int> month = reader.Number(2);
      if (!month || *month < 1 || *month > 12 || !reader.Take('.')) return false;
      const std::optional<int> week = reader.Number(1);
      if (!week || *week < 1 || *week > 5 || !reader.Take('.')) return false;
      const std::optional<int> weekday = reader.Number(1);
      if (!weekday || *weekday > 6) return false;
      into = {Change::Form::MonthWeek, *weekday, *month, *week, 0};
    } else {
      const std::optional<int> day = reader.Number(3);
      if (!day || *day > 365) return false;
      into = {Change::Form::ZeroBased, *day, 0, 0, 0};
    }
    into.secondOfDay = 2 * 3600;
    if (reader.Take('/')) {
      const bool negative = reader.Take('-');
      const std::optional<std::int64_t> time = reader.Duration(167);
      if (!time) return false;
      into.secondOfDay = negative ? -*time : *time;
    }
    return true;
  };
  if (!change(rule.toDaylight_) || !change(rule.toStandard_) || !reader.AtEnd()) return std::nullopt;
  return rule;
}

std::int64_t TzRule::ChangeIn(const Change& change, int year, std::int64_t offset) noexcept {
  // The C library counts from 1 January of the year for years after 1970 and from 1970 itself for
  // the others (while taking the weekdays and leap days from the year), and so does this.
  std::int64_t t = 0;
  if (year > 1970) {
    t = std::int64_t{(year - 1970) * 365 + ((year - 1) / 4 - 1970 / 4) - ((year - 1) / 100 - 1970 / 100) +
                     ((year - 1) / 400 - 1970 / 400)} *
        SecondsPerDay;
  }
  const int leap = IsLeapYear(year) ? 1 : 0;
  switch (change.form) {
    case Change::Form::Julian:
      t += std::int64_t{change.day - 1} * SecondsPerDay;
      if (change.day >= 60 && leap) t += SecondsPerDay;
      break;
    case Change::Form::ZeroBased: t += std::int64_t{change.day} * SecondsPerDay; break;
    case Change::Form::MonthWeek: {
      const int* days = &DaysBeforeMonth[leap][change.month];
      t += std::int64_t{days[-1]} * SecondsPerDay;
      // Zeller's congruence: the weekday of the month's first day.
      const int m1 = (change.month + 9) % 12 + 1;
      const int yy0 = change.month <= 2 ? year - 1 : year;
      const int yy1 = yy0 / 100;
      const int yy2 = yy0 % 100;
      int dow = ((26 * m1 - 2) / 10 + 1 + yy2 + yy2 / 4 + yy1 / 4 - 2 * yy1) % 7;
      if (dow < 0) dow += 7;
      int d = change.day - dow;
      if (d < 0) d += 7;
      for (int i = 1; i < change.week; ++i) {
        if (d + 7 >= days[0] - days[-1]) break;
        d += 7;
      }
      t += std::int64_t{d} * SecondsPerDay;
      break;
    }
  }
  return t - offset + change.secondOfDay;
}

OffsetSpan TzRule::SpanAt(std::int64_t unixSeconds) const noexcept {
  constexpr std::int64_t Min = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t Max = std::numeric_limits<std::int64_t>::max();
  if (!daylight_) return {Min, Max, standardOffset_};
  const std::int64_t year = UtcYearOf(unixSeconds);
  const std::int64_t toDaylight = ChangeIn(toDaylight_, static_cast<int>(year), standardOffset_);
  const std::int64_t toStandard = ChangeIn(toStandard_, static_cast<int>(year), daylightOffset_);
  // In the southern hemisphere daylight-saving time spans the turn of the year.
  const bool daylight = toDaylight > toStandard ? unixSeconds < toStandard || unixSeconds >= toDaylight
                                                : unixSeconds >= toDaylight && unixSeconds < toStandard;
  OffsetSpan span{UnixSecondsOfYear(year), UnixSecondsOfYear(year + 1) - 1,
                  daylight ? daylightOffset_ : standardOffset_};
  for (const std::int64_t change : {toDaylight, toStandard}) {
    if (change <= unixSeconds) {
      span.first = std::max(span.first, change);
    } else {
      span.last = std::min(span.last, change - 1);
    }
  }
  return span;
}

}  // namespace Platform
