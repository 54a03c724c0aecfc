#pragma once

// The offsets of a time zone read from its compiled rules file (the TZif form of the time-zone
// database, version 2 or later) or from a POSIX TZ text, found and evaluated the way the GNU C
// library finds and evaluates them for the same TZ value, so that every offset equals the
// tm_gmtoff localtime_r reports. Whatever this reader does not understand with certainty it
// refuses, and the caller asks the C library instead.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock/tz_rule.h"

namespace Platform {

class TzFile {
 public:
  // The zone file the C library reads while TZ is unset.
  static constexpr const char* DefaultZoneFile = "/etc/localtime";

  // The rules in the bytes of a TZif file; nothing for a file of version 1 only, with leap
  // seconds, with an offset beyond 26 hours, with transitions out of order or anything else
  // malformed, or with a closing rule that TzRule does not read.
  static std::optional<TzFile> Parse(std::string_view bytes);
  // The rules of a POSIX TZ text that names no file, valid at every instant; nothing when
  // TzRule does not read the text.
  static std::optional<TzFile> FromRule(std::string_view text);
  // The rules the C library uses for the TZ value (nullptr: TZ unset) and TZDIR value, or
  // nothing when this reader cannot tell them with certainty (a file that is missing where the C
  // library would fall back to UTC, a file this reader refuses, a setuid process, a C library
  // other than GNU's).
  static std::optional<TzFile> ForTz(const char* tz, const char* tzdir);

  // The offset in force at the second since the Unix epoch and the span around it over which it
  // is known to hold (never beyond the second's UTC year where a closing rule applies). Only for
  // seconds of years 0 to 10000.
  OffsetSpan SpanAt(std::int64_t unixSeconds) const noexcept;

 private:
  std::vector<std::int64_t> transitions_;
  // The offset from each transition on.
  std::vector<std::int64_t> offsets_;
  // The offset before the first transition, or everywhere when there is none and no rule.
  std::int64_t initial_ = 0;
  // After the last transition, or everywhere when there is none.
  std::optional<TzRule> rule_;
};

}  // namespace Platform
