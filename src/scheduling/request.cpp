#include "scheduling/request.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/clock/clock.h"
#include "platform/error.h"
#include "platform/required.h"
#include "scheduling/trigger/interval_trigger.h"

namespace LocalNotificationProxy::LocalNotification {

namespace {

using Platform::LocalDateTime;
using Unit = Trigger::DateTrigger::Unit;

// Unit names by their value.
constexpr std::array<std::string_view, 9> UnitNames{"NULL", "SECOND", "MINUTE",  "HOUR", "DAY",
                                                    "WEEK", "MONTH",  "QUARTER", "YEAR"};

// A date that has fallen behind is moved this far ahead of now, so the platform still takes it.
constexpr std::int64_t SoonTicks = 2 * LocalDateTime::TicksPerSecond / 10;
// How far behind that mark a date may lie and still be moved up to it rather than dropped.
constexpr std::int64_t LateToleranceTicks = LocalDateTime::TicksPerSecond;

// Beyond years 1 to 9999 in any time zone, yet small enough that converting to 100-ns ticks
// cannot overflow 64 bits.
constexpr std::int64_t FarthestMilliseconds = 400'000'000'000'000;

bool IsBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The record's trigger; AbsentValueError when the record or its trigger is absent.
std::shared_ptr<const Toast::Trigger> TriggerOf(const std::shared_ptr<Options>& options) {
  std::shared_ptr<const Toast::Trigger> trigger =
      Platform::Required(options, "the notification's options record").Trigger();
  Platform::Required(trigger, "the options record's trigger");
  return trigger;
}

// The calendar record that Every holds, or null when it holds none (a null reference included).
std::shared_ptr<Toast::Every> CalendarRecord(const Toast::Trigger& trigger) {
  const Toast::EveryValue every = trigger.Every();
  const auto* record = std::get_if<std::shared_ptr<Toast::Every>>(&every);
  return record ? *record : nullptr;
}

// A unit name in any ASCII case, or a decimal 0 to 255 naming the unit by number.
std::optional<Unit> ParseUnit(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);

  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (std::size_t value = 0; value < UnitNames.size(); ++value) {
    if (upper == UnitNames[value]) return static_cast<Unit>(value);
  }

  std::string_view digits = text;
  const bool negative = !digits.empty() && digits.front() == '-';
  if (!digits.empty() && (digits.front() == '+' || negative)) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  unsigned value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
    // Checked per digit, so a long run of digits cannot wrap around into range.
    if (value > 255) return std::nullopt;
  }
  if (negative && value != 0) return std::nullopt;
  return static_cast<Unit>(value);
}

// Nearest whole number, halves to the even neighbour; throws OverflowError for NaN or a result
// outside 32 bits.
std::int32_t RoundToInt32(double number) {
  if (std::isnan(number)) {
    throw Platform::OverflowError("the number of units is not a number");
  }
  double whole = std::floor(number);
  const double fraction = number - whole;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) {
    whole += 1.0;
  }
  if (!(whole >= -2147483648.0 && whole <= 2147483647.0)) {
    throw Platform::OverflowError("the number of units does not fit a 32-bit integer");
  }
  return static_cast<std::int32_t>(whole);
}

}  // namespace

Request::Request(std::shared_ptr<LocalNotification::Options> options)
    : clock(Platform::DeviceClock()),
      zone(Platform::DeviceTimeZone()->ForOneOperation()),
      options(std::move(options)),
      spec(TriggerOf(this->options)),
      count(std::max(spec->Count(), 1)),
      trigger(BuildTrigger()),
      direction(GetDirection()),
      triggerDate(trigger->GetNextTriggerDate(GetBaseDate())) {}

bool Request::HasNext() const noexcept { return triggerDate && trigger->Occurrence() <= count; }

std::optional<LocalDateTime> Request::TriggerDate() const {
  if (!triggerDate) {
    return std::nullopt;
  }
  if (const auto& before = BeforeDate(); before && *triggerDate >= *before) {
    return std::nullopt;
  }
  const LocalDateTime soon = LocalNow().AddTicks(SoonTicks);
  if (*triggerDate >= soon) {
    return triggerDate;
  }
  if (soon - *triggerDate <= LateToleranceTicks) {
    return soon;
  }
  return std::nullopt;
}

bool Request::MoveNext() {
  if (HasNext()) {
    triggerDate = GetNextTriggerDate();
  } else {
    triggerDate.reset();
  }
  return triggerDate.has_value();
}

bool Request::MoveNextLeapingPast() {
  // A calendar match refits every date to its components, so its dates follow no fixed step.
  auto* interval = dynamic_cast<Trigger::MatchTrigger*>(trigger.get()) == nullptr
                       ? dynamic_cast<Trigger::IntervalTrigger*>(trigger.get())
                       : nullptr;
  const std::int64_t step = interval && direction == Direction::Forward ? interval->FixedStepTicks() : 0;
  if (step == 0 || !HasNext()) {
    return MoveNext();
  }
  // The filter refuses a date more than LateToleranceTicks behind soon; the first one it may let
  // through lies at or after this mark.
  const std::int64_t mark = LocalNow().Ticks() + SoonTicks - LateToleranceTicks;
  const std::int64_t behind = mark - triggerDate->Ticks();
  if (behind <= step) {
    return MoveNext();
  }
  const std::int64_t steps = behind / step + (behind % step != 0 ? 1 : 0);
  // MoveNext may be called while Occurrence <= count, raising it by one each time.
  const std::int64_t allowed = std::int64_t{count} - trigger->Occurrence() + 1;
  if (steps > allowed) {
    triggerDate.reset();
    return false;
  }
  triggerDate = interval->Leap(*triggerDate, steps);
  return true;
}

bool Request::NoLaterOccurrenceFires() const {
  if (!triggerDate) {
    return true;
  }
  if (const auto& before = BeforeDate(); before && *triggerDate >= *before) {
    return direction == Direction::Still || direction == Direction::Forward;
  }
  const bool behind = LocalNow().AddTicks(SoonTicks) - *triggerDate > LateToleranceTicks;
  return behind && (direction == Direction::Still || direction == Direction::Backward);
}

Request::Direction Request::GetDirection() const {
  if (const auto* match = dynamic_cast<const Trigger::MatchTrigger*>(trigger.get())) {
    // Fitting never moves a date back past the previous one, except the week of the month, whose
    // shifts may; with every component fixed the date stays.
    if (CalendarRecord(*spec)->WeekOfMonth()) return Direction::Unknown;
    return match->Unit() == Unit::NULL_ ? Direction::Still : Direction::Forward;
  }
  const auto& interval = static_cast<const Trigger::IntervalTrigger&>(*trigger);
  const std::int32_t sign = interval.StepSign();
  return sign > 0 ? Direction::Forward : sign < 0 ? Direction::Backward : Direction::Still;
}

std::optional<LocalDateTime> Request::GetNextTriggerDate() {
  if (!triggerDate) {
    return std::nullopt;
  }
  return trigger->GetNextTriggerDate(*triggerDate);
}

std::unique_ptr<Trigger::DateTrigger> Request::BuildTrigger() const {
  if (CalendarRecord(*spec)) {
    return std::make_unique<Trigger::MatchTrigger>(GetMatchers(), GetSpecials());
  }
  const Unit unit = GetUnit();
  const std::int32_t ticks = GetTicks();
  return std::make_unique<Trigger::IntervalTrigger>(ticks, unit);
}

Unit Request::GetUnit() const {
  std::string text = "SECOND";
  const Toast::EveryValue every = spec->Every();
  if (auto unit = spec->Unit(); unit && !unit->empty()) {
    text = std::move(*unit);
  } else if (const auto* word = std::get_if<std::string>(&every)) {
    text = *word;
  }
  if (const auto unit = ParseUnit(text)) {
    return *unit;
  }
  throw Platform::ArgumentError("\"" + std::string(text) + "\" is not a unit");
}

std::int32_t Request::GetTicks() const {
  if (spec->At() != 0) {
    return 0;
  }
  if (spec->In() != 0) {
    return spec->In();
  }
  const Toast::EveryValue every = spec->Every();
  if (std::holds_alternative<std::string>(every)) {
    return 1;
  }
  if (const auto* number = std::get_if<double>(&every)) {
    return RoundToInt32(*number);
  }
  return 0;
}

Trigger::MatchTrigger::Matchers Request::GetMatchers() const {
  const std::shared_ptr<Toast::Every> every = CalendarRecord(*spec);
  if (!every) {
    return {};
  }
  return {every->Minute(), every->Hour(), every->Day(), every->Month(), every->Year()};
}

Trigger::MatchTrigger::Specials Request::GetSpecials() const {
  const std::shared_ptr<Toast::Every> every = CalendarRecord(*spec);
  if (!every) {
    return {};
  }
  return {every->Weekday(), every->WeekdayOrdinal(), every->WeekOfMonth(), every->Quarter()};
}

LocalDateTime Request::GetBaseDate() const {
  if (spec->At() != 0) {
    return ToDateTime(spec->At());
  }
  if (spec->FirstAt() != 0) {
    return ToDateTime(spec->FirstAt());
  }
  if (spec->After() != 0) {
    return ToDateTime(spec->After());
  }
  return LocalNow();
}

LocalDateTime Request::LocalNow() const { return zone->ToLocal(clock->Now()); }

const std::optional<LocalDateTime>& Request::BeforeDate() const {
  if (spec->Before() != 0 && !beforeDate) {
    beforeDate = ToDateTime(spec->Before());
  }
  return beforeDate;
}

LocalDateTime Request::ToDateTime(std::int64_t ms) const {
  if (ms < -FarthestMilliseconds || ms > FarthestMilliseconds) {
    throw Platform::OutOfRangeError("the point in time " + std::to_string(ms) +
                                    " ms after 1970 lies outside years 1 to 9999");
  }
  return zone->ToLocal(Platform::FromUnixMilliseconds(ms));
}

}  // namespace LocalNotificationProxy::LocalNotification
