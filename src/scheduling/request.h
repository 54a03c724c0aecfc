#pragma once

// The occurrence walk of one notification: turns the record's trigger into the sequence of its
// trigger dates, at most Count of them, each filtered against the Before bound and the present.

#include <cstdint>
#include <memory>
#include <optional>

#include "options/options.h"
#include "platform/clock/clock.h"
#include "platform/clock/local_date_time.h"
#include "scheduling/trigger/date_trigger.h"
#include "scheduling/trigger/match_trigger.h"

namespace LocalNotificationProxy::LocalNotification {

class Request {
 public:
  // Builds the calculator and computes the first raw date, from At, FirstAt, After or now.
  // Throws AbsentValueError without a record or trigger, ArgumentError for a unit text that is
  // no unit, OverflowError for a numeric Every outside 32 bits, OutOfRangeError for a time field
  // or a first date outside years 1 to 9999 or components that name no date.
  explicit Request(std::shared_ptr<LocalNotification::Options> options);

  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;

  // The record the request was made from, shared with its other holders.
  const std::shared_ptr<LocalNotification::Options>& Options() const noexcept { return options; }

  // One more than the number of dates computed so far: 2 right after construction.
  std::int32_t Occurrence() const noexcept { return trigger->Occurrence(); }

  // Whether MoveNext would compute a further date: a current date exists and Count is not used up.
  bool HasNext() const noexcept;

  // When the current occurrence is to fire: its raw date when that lies at least 0.2 s ahead,
  // 0.2 s from now when it lies behind that by no more than a second, none when it lies further
  // behind, at or after Before, or when the walk has ended. Reads the clock on every call; throws
  // OutOfRangeError when Before lies outside years 1 to 9999.
  std::optional<Platform::LocalDateTime> TriggerDate() const;

  // The current occurrence's date before the filter; none once the walk has ended.
  const std::optional<Platform::LocalDateTime>& RawTriggerDate() const noexcept { return triggerDate; }

  // Advances to the next occurrence and says whether it has a raw date; once false, stays false.
  // Throws OutOfRangeError when the date leaves years 1 to 9999 or names no date, keeping the
  // current date then.
  bool MoveNext();

  // As MoveNext, but when the current date lies so far behind now that TriggerDate refuses it and
  // every step has one fixed length, leaps at once to the first occurrence the filter may let
  // through, counting the occurrences leapt over, as that many MoveNext calls would; false (the walk
  // ended) when Count runs out before it. Throws as MoveNext, and OverflowError as the counter does.
  bool MoveNextLeapingPast();

  // Whether, TriggerDate having refused the current date, no later occurrence can be let through
  // either: the date lies at or after Before and later dates cannot be earlier, or it lies behind
  // now and later dates cannot be later, or the walk has ended. Reads the clock; throws as TriggerDate.
  bool NoLaterOccurrenceFires() const;

  // The zone rules of this walk, read once when the request was made.
  const Platform::TimeZone& Zone() const noexcept { return *zone; }

 private:
  // The calculator's date after the current one; none once the walk has ended.
  std::optional<Platform::LocalDateTime> GetNextTriggerDate();
  // A calendar match for an Every record, otherwise a fixed interval; the unit is worked out
  // before the number of units, so a bad unit text wins over a numeric Every that does not fit.
  std::unique_ptr<Trigger::DateTrigger> BuildTrigger() const;
  // Unit, else a textual Every, else "SECOND", read as a unit name (any case, blanks around) or
  // a decimal 0 to 255; throws ArgumentError for any other text.
  Trigger::DateTrigger::Unit GetUnit() const;
  // 0 with At, else In, else 1 for a textual Every, else a numeric Every rounded half to even,
  // else 0; throws OverflowError for a numeric Every that is NaN or outside 32 bits.
  std::int32_t GetTicks() const;
  // Minute, Hour, Day, Month, Year of the Every record.
  Trigger::MatchTrigger::Matchers GetMatchers() const;
  // Weekday, WeekdayOrdinal, WeekOfMonth, Quarter of the Every record.
  Trigger::MatchTrigger::Specials GetSpecials() const;
  // At, else FirstAt, else After (the first one given), else now; throws as ToDateTime.
  Platform::LocalDateTime GetBaseDate() const;
  // The local reading of `ms` milliseconds since 1970-01-01 UTC; throws OutOfRangeError outside
  // years 1 to 9999.
  Platform::LocalDateTime ToDateTime(std::int64_t ms) const;
  // Now, as the device's local date-time.
  Platform::LocalDateTime LocalNow() const;
  // The Before bound as a local date-time, none when not given; converted on first use.
  const std::optional<Platform::LocalDateTime>& BeforeDate() const;

  // How the raw dates of the calculator move from one occurrence to the next.
  enum class Direction : std::uint8_t { Still, Forward, Backward, Unknown };
  Direction GetDirection() const;

  // The device's clock and zone, taken once for the whole walk.
  std::shared_ptr<const Platform::Clock> clock;
  std::shared_ptr<const Platform::TimeZone> zone;
  std::shared_ptr<LocalNotification::Options> options;
  // The trigger is only read here; the walk itself numbers each toast's occurrence in the record's
  // trigger (Builder::BuildAll), which its other holders see.
  std::shared_ptr<const Toast::Trigger> spec;
  std::int32_t count;
  std::unique_ptr<Trigger::DateTrigger> trigger;
  Direction direction;
  std::optional<Platform::LocalDateTime> triggerDate;
  mutable std::optional<Platform::LocalDateTime> beforeDate;
};

}  // namespace LocalNotificationProxy::LocalNotification
