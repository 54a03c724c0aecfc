#pragma once

// The words of `lnp remind WHEN`: a small grammar that turns a line such as "every weekday at
// 9:00" into the triggers `lnp schedule` takes. Pure: the present moment comes in as a local
// date-time (the caller reads it from the device's clock and zone), so a table of cases pins it.
//
// Grammar (case does not matter; a comma may stand wherever "and" may, and before a suffix):
//
//   when      = once | repeat
//   once      = "in" duration
//             | "at" time                          today, or tomorrow once the time has passed
//             | ["on"] day ["at"] time
//   day       = "today" | "tomorrow" | weekday     a weekday: the next one whose time is ahead
//             | DATE                               YYYY-MM-DD
//   duration  = amount {["and"] amount}            one unit each, larger units first; several
//                                                  are added up in the smallest ("1h30m" = 90 min)
//   amount    = NUMBER unit | NUMBERunit           "10 minutes", "2h", "90s"
//   repeat    = "every" rule {suffix}
//   rule      = [NUMBER] unit                      "every hour", "every 15 minutes"
//             | "day" ["at"] time
//             | ("weekday" | "weekend") ["at"] time
//             | weekday {"and" weekday} ["at"] time
//             | ORDINAL weekday ["at"] time        refused: the calendar matches no ordinal weekday
//             | "month" ["on"] ["the"] ORDINAL ["at"] time
//   suffix    = ["for"] NUMBER ("times" | "time") | "until" DATE (through the end of that day)
//   time      = H:MM | H[:MM] ("am" | "pm") | "noon" | "midnight"
//   unit      = s | sec | second(s) | m | min | minute(s) | h | hr | hour(s) | d | day(s)
//             | w | week(s) | month(s) | year(s)
//   weekday   = monday | mon | tuesday | tue | ... | sunday | sun
//
// A repeating rule without "for N times" is a series (series.h): its triggers carry "forever":
// true, or with "until DATE" the last second of that day as "until", and no count.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/clock/local_date_time.h"

namespace Lnp {

// The most occurrences lnp counts ahead to tell whether a rule with an end date has any.
inline constexpr std::int32_t MaxDefaultCount = 1024;

// What WHEN says.
struct Reminder {
  // One trigger per record, in the shape of `schedule`'s input; a set of weekdays gives one
  // record per weekday, the count shared out so that together they make the first N occurrences.
  std::vector<nlohmann::ordered_json> triggers;
  // The rule read back in one form: "every weekday at 09:00, 5 times".
  std::string normalized;
  // The number of occurrences the triggers ask for together (1 for a one-time reminder).
  std::int64_t count = 1;
  // Whether the triggers make a series (no "for N times"); count is then 0.
  bool series = false;
};

// The accepted forms, one example each, as `lnp help remind` and every refusal list them.
std::string AcceptedWhenForms();

// Reads text at the present moment now; throws Platform::ArgumentError, naming the word where
// reading stopped and listing AcceptedWhenForms, for anything it does not understand, for a value
// that names no time (25:00, 31 February), a zero or negative amount, and a one-time reminder
// whose moment has passed.
Reminder ParseWhen(std::string_view text, Platform::LocalDateTime now);

}  // namespace Lnp
