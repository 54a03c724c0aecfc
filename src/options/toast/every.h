#pragma once

// The calendar components that the occurrences of a repeating notification must match, and their
// text form: an element named "every" with one attribute per component that holds a value.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace LocalNotificationProxy::LocalNotification::Toast {

class Every {
 public:
  // Every component absent.
  Every() = default;

  std::optional<std::int32_t> Minute() const { return minute_; }
  void Minute(std::optional<std::int32_t> value) { minute_ = value; }
  std::optional<std::int32_t> Hour() const { return hour_; }
  void Hour(std::optional<std::int32_t> value) { hour_ = value; }
  std::optional<std::int32_t> Day() const { return day_; }
  void Day(std::optional<std::int32_t> value) { day_ = value; }
  std::optional<std::int32_t> Weekday() const { return weekday_; }
  void Weekday(std::optional<std::int32_t> value) { weekday_ = value; }
  // Carried by the record and its text form only; the calendar match does not look at it.
  std::optional<std::int32_t> Week() const { return week_; }
  void Week(std::optional<std::int32_t> value) { week_ = value; }
  std::optional<std::int32_t> WeekdayOrdinal() const { return weekdayOrdinal_; }
  void WeekdayOrdinal(std::optional<std::int32_t> value) { weekdayOrdinal_ = value; }
  std::optional<std::int32_t> WeekOfMonth() const { return weekOfMonth_; }
  void WeekOfMonth(std::optional<std::int32_t> value) { weekOfMonth_ = value; }
  std::optional<std::int32_t> Month() const { return month_; }
  void Month(std::optional<std::int32_t> value) { month_ = value; }
  // Has no attribute in the text form, so a record read back from a toast never has it.
  std::optional<std::int32_t> Quarter() const { return quarter_; }
  void Quarter(std::optional<std::int32_t> value) { quarter_ = value; }
  std::optional<std::int32_t> Year() const { return year_; }
  void Year(std::optional<std::int32_t> value) { year_ = value; }

  // The "every" element: "minute", "hour", "day", "weekday", "week", "weekdayOrdinal",
  // "weekOfMonth", "month", "year" in that order, each only when its component holds a value.
  // Never fails.
  std::string GetXml() const;

  // A new record from such an element, whatever the root's name; components whose attribute is
  // missing stay absent. Throws XmlLoadError for text that is not well-formed XML, FormatError or
  // OverflowError (naming the attribute) for a present component that is not a 32-bit decimal.
  static std::shared_ptr<Every> Parse(std::string_view xml);

 private:
  std::optional<std::int32_t> minute_;
  std::optional<std::int32_t> hour_;
  std::optional<std::int32_t> day_;
  std::optional<std::int32_t> weekday_;
  std::optional<std::int32_t> week_;
  std::optional<std::int32_t> weekdayOrdinal_;
  std::optional<std::int32_t> weekOfMonth_;
  std::optional<std::int32_t> month_;
  std::optional<std::int32_t> quarter_;
  std::optional<std::int32_t> year_;

  // Attribute names and the components they carry, in the order the text form lists them.
  struct Attribute;
  static const Attribute ATTRIBUTES[9];
};

}  // namespace LocalNotificationProxy::LocalNotification::Toast
