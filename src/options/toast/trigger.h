#pragma once

// When a notification fires and how it repeats, and its text form: an element named "trigger"
// that may carry a whole "every" element in its "hshEvery" attribute.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "options/toast/every.h"
#include "options/toast/record_guard.h"
#include "platform/xml/xml_document.h"

namespace LocalNotificationProxy::LocalNotification::Toast {

// How a notification repeats: absent, a unit word, a number of units, or calendar components.
using EveryValue = std::variant<std::monostate, std::string, double, std::shared_ptr<Every>>;

class Trigger {
 public:
  // At, FirstAt, Before, After and In 0, Count and Occurrence 1, Every and Unit absent.
  Trigger() = default;

  // Every member may be used from several threads at once; reads return copies.
  // Always "calendar"; neither settable nor part of the text form.
  std::string Type() const { return "calendar"; }

  // Milliseconds since 1970-01-01 UTC; 0 means not given.
  std::int64_t At() const { return guard_.Get(at_); }
  void At(std::int64_t value) { guard_.Set(at_, value); }
  // Starting point of a repeating notification when At is 0; 0 means not given.
  std::int64_t FirstAt() const { return guard_.Get(firstAt_); }
  void FirstAt(std::int64_t value) { guard_.Set(firstAt_, value); }
  // Upper bound of the occurrences' points in time; 0 means no bound.
  std::int64_t Before() const { return guard_.Get(before_); }
  void Before(std::int64_t value) { guard_.Set(before_, value); }
  // Starting point when At and FirstAt are both 0; 0 means not given.
  std::int64_t After() const { return guard_.Get(after_); }
  void After(std::int64_t value) { guard_.Set(after_, value); }
  // Units between occurrences; 0 means not given.
  std::int32_t In() const { return guard_.Get(in_); }
  void In(std::int32_t value) { guard_.Set(in_, value); }
  // Occurrences to schedule.
  std::int32_t Count() const { return guard_.Get(count_); }
  void Count(std::int32_t value) { guard_.Set(count_, value); }
  // Which occurrence the trigger carried by one toast stands for; the setter is for the component
  // only, the host sees no setter.
  std::int32_t Occurrence() const { return guard_.Get(occurrence_); }
  void Occurrence(std::int32_t value) { guard_.Set(occurrence_, value); }
  // A null calendar record counts as absent in the text form.
  EveryValue Every() const { return guard_.Get(every_); }
  void Every(EveryValue value) { guard_.Set(every_, std::move(value)); }
  // Unit word for In and for a numeric Every; an empty text counts as absent when written.
  std::optional<std::string> Unit() const { return guard_.Get(unit_); }
  void Unit(std::optional<std::string> value) { guard_.Set(unit_, std::move(value)); }

  // The "trigger" element: "at", "firstAt", "before", "after", "in", "count", "occurrence"
  // always, "unit" when not empty, then "hshEvery" (a calendar record's element) or "strEvery"
  // (a unit word as is, a number as ToShortestDecimal writes it), and for a number "numEvery"
  // with its exact digits. Throws ArgumentError only for a text XML cannot carry (a control
  // character in Unit or a unit word).
  std::string GetXml() const;

  // A new record from such an element, whatever the root's name; a "numEvery" that is a number
  // wins and comes back as that number, else "strEvery" wins over "hshEvery" (so texts without
  // "numEvery" read a number back as text, as they always did). Throws
  // XmlLoadError for text that is empty or not well-formed XML, FormatError or OverflowError
  // (naming the attribute) when one of the seven number attributes is missing, not decimal or
  // out of range, and the every reader's error for a bad "hshEvery".
  static std::shared_ptr<Trigger> Parse(std::string_view xml);
  // As Parse, from the root element of a text already loaded.
  static std::shared_ptr<Trigger> Read(const Windows::Data::Xml::Dom::XmlElement& root);

 private:
  Detail::RecordGuard guard_;
  std::int64_t at_ = 0;
  std::int64_t firstAt_ = 0;
  std::int64_t before_ = 0;
  std::int64_t after_ = 0;
  std::int32_t in_ = 0;
  std::int32_t count_ = 1;
  std::int32_t occurrence_ = 1;
  EveryValue every_;
  std::optional<std::string> unit_;
};

}  // namespace LocalNotificationProxy::LocalNotification::Toast
