#pragma once

// The calendar components that the occurrences of a repeating notification must match, and their
// text form: an element named "every" with one attribute per component that holds a value.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "options/toast/record_guard.h"
#include "platform/xml/xml_document.h"

namespace LocalNotificationProxy::LocalNotification::Toast {

class Every {
 public:
  // Every component absent.
  Every() = default;
  // A record with other's components, read under other's lock.
  Every(const Every& other);
  Every& operator=(const Every&) = delete;

  // Every member may be used from several threads at once.
  std::optional<std::int32_t> Minute() const { return guard_.Get(minute_); }
  void Minute(std::optional<std::int32_t> value) { guard_.Set(minute_, value); }
  std::optional<std::int32_t> Hour() const { return guard_.Get(hour_); }
  void Hour(std::optional<std::int32_t> value) { guard_.Set(hour_, value); }
  std::optional<std::int32_t> Day() const { return guard_.Get(day_); }
  void Day(std::optional<std::int32_t> value) { guard_.Set(day_, value); }
  std::optional<std::int32_t> Weekday() const { return guard_.Get(weekday_); }
  void Weekday(std::optional<std::int32_t> value) { guard_.Set(weekday_, value); }
  // Carried by the record and its text form only; the calendar match does not look at it.
  std::optional<std::int32_t> Week() const { return guard_.Get(week_); }
  void Week(std::optional<std::int32_t> value) { guard_.Set(week_, value); }
  std::optional<std::int32_t> WeekdayOrdinal() const { return guard_.Get(weekdayOrdinal_); }
  void WeekdayOrdinal(std::optional<std::int32_t> value) { guard_.Set(weekdayOrdinal_, value); }
  std::optional<std::int32_t> WeekOfMonth() const { return guard_.Get(weekOfMonth_); }
  void WeekOfMonth(std::optional<std::int32_t> value) { guard_.Set(weekOfMonth_, value); }
  std::optional<std::int32_t> Month() const { return guard_.Get(month_); }
  void Month(std::optional<std::int32_t> value) { guard_.Set(month_, value); }
  // Has no attribute in the text form, so a record read back from a toast never has it.
  std::optional<std::int32_t> Quarter() const { return guard_.Get(quarter_); }
  void Quarter(std::optional<std::int32_t> value) { guard_.Set(quarter_, value); }
  std::optional<std::int32_t> Year() const { return guard_.Get(year_); }
  void Year(std::optional<std::int32_t> value) { guard_.Set(year_, value); }

  // The "every" element: "minute", "hour", "day", "weekday", "week", "weekdayOrdinal",
  // "weekOfMonth", "month", "year" in that order, each only when its component holds a value.
  // Never fails.
  std::string GetXml() const;

  // A new record from such an element, whatever the root's name; components whose attribute is
  // missing stay absent. Throws XmlLoadError for text that is not well-formed XML, FormatError or
  // OverflowError (naming the attribute) for a present component that is not a 32-bit decimal.
  static std::shared_ptr<Every> Parse(std::string_view xml);
  // As Parse, from the root element of a text already loaded.
  static std::shared_ptr<Every> Read(const Windows::Data::Xml::Dom::XmlElement& root);

 private:
  Detail::RecordGuard guard_;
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
