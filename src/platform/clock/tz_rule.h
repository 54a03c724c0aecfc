#pragma once

// A time-zone rule in the POSIX TZ form ("CET-1CEST,M3.5.0,M10.5.0/3"), read and evaluated the way
// the GNU C library evaluates it, so the offsets it gives are the ones localtime_r reports for the
// same rule: a change's day is worked out for the UTC year of the second asked about, and a second
// is in daylight-saving time by comparing it with the two changes of that year alone.

#include <cstdint>
#include <optional>
#include <string_view>

namespace Platform {

// Seconds since the Unix epoch from first to last (both included) all have the offset from UTC.
struct OffsetSpan {
  std::int64_t first;
  std::int64_t last;
  std::int64_t offset;
};

// Seconds since 1970-01-01T00:00:00Z of 00:00 UTC on 1 January of the year, proleptic Gregorian.
std::int64_t UnixSecondsOfYear(std::int64_t year) noexcept;
// The proleptic Gregorian year (UTC) in which a second since the Unix epoch lies.
std::int64_t UtcYearOf(std::int64_t unixSeconds) noexcept;

class TzRule {
 public:
  // The rule of the whole text, or nothing when the text is not one this reader understands
  // exactly: a daylight-saving name without change dates (which the C library completes from a
  // file of its own), offsets beyond 24 hours, or anything after the last change.
  static std::optional<TzRule> Parse(std::string_view text);

  // The offset in force at the second and the span around it over which it holds, the span kept
  // within the second's UTC year. Only for seconds of years 0 to 10000.
  OffsetSpan SpanAt(std::int64_t unixSeconds) const noexcept;

 private:
  // When a change happens: its day in one of the three forms, and the local time of day (which
  // may be negative or beyond 24 hours).
  struct Change {
    enum class Form : std::uint8_t {
      Julian,     // Jn: day 1 to 365, 29 February never counted
      ZeroBased,  // n: day 0 to 365, 29 February counted
      MonthWeek,  // Mm.w.d: weekday d of week w (5 = the last) of month m
    };
    Form form;
    int day;
    int month;
    int week;
    std::int64_t secondOfDay;
  };

  // The second since the Unix epoch at which the change happens in the year, for a zone whose
  // offset before it is `offset`.
  static std::int64_t ChangeIn(const Change& change, int year, std::int64_t offset) noexcept;

  std::int64_t standardOffset_ = 0;
  std::int64_t daylightOffset_ = 0;
  bool daylight_ = false;
  Change toDaylight_{};
  Change toStandard_{};
};

}  // namespace Platform
