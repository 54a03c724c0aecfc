#include "options/toast/trigger.h"

#include <charconv>
#include <system_error>

#include "options/decimal.h"
#include "options/toast/text_form.h"
#include "platform/xml/xml_document.h"
#include "platform/xml/xml_writer.h"

namespace LocalNotificationProxy::LocalNotification::Toast {

namespace {

// Unit words pass unchanged; numbers take the host's own notation so the text reads as it was set.
struct EveryText {
  std::string operator()(const std::string& word) const { return word; }
  std::string operator()(double number) const { return ToShortestDecimal(number); }
  std::string operator()(const auto&) const { return {}; }
};

// A number exactly as the double holds it ("-0", "inf" and "nan" included), for "numEvery".
std::string ExactDecimal(double number) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
  return std::string(buffer, result.ptr);
}

// The number of a "numEvery" text; nothing for any other text, which leaves the older attributes
// to decide, so that an optional attribute never makes reading fail.
std::optional<double> ReadExactDecimal(std::string_view text) {
  double number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return number;
}

}  // namespace

std::string Trigger::GetXml() const {
  Lnp::Xml::ElementWriter element("trigger");
  const auto lock = guard_.Lock();
  element.Attribute("at", at_)
      .Attribute("firstAt", firstAt_)
      .Attribute("before", before_)
      .Attribute("after", after_)
      .Attribute("in", std::int64_t{in_})
      .Attribute("count", std::int64_t{count_})
      .Attribute("occurrence", std::int64_t{occurrence_});
  if (unit_ && !unit_->empty()) element.Attribute("unit", *unit_);
  if (const auto* calendar = std::get_if<std::shared_ptr<Toast::Every>>(&every_)) {
    // A null record is no record: written like an absent Every rather than invented as an empty one.
    if (*calendar) element.Attribute("hshEvery", (*calendar)->GetXml());
  } else if (!std::holds_alternative<std::monostate>(every_)) {
    element.Attribute("strEvery", std::visit(EveryText{}, every_));
    // "strEvery" alone reads back as a unit word; the number in an attribute of its own comes back
    // as the number it was, while older readers still find "strEvery" where they always did.
    if (const auto* number = std::get_if<double>(&every_)) element.Attribute("numEvery", ExactDecimal(*number));
  }
  return std::move(element).Finish();
}

std::shared_ptr<Trigger> Trigger::Parse(std::string_view xml) { return Read(TextForm::LoadRoot(xml)); }

std::shared_ptr<Trigger> Trigger::Read(const Windows::Data::Xml::Dom::XmlElement& root) {
  // One walk over the attributes; names outside the text form are ignored.
  std::string_view at, firstAt, before, after, in, count, occurrence;
  std::optional<std::string_view> unit, exact, word, calendar;
  root.VisitAttributes([&](std::string_view name, std::string_view value) {
    if (name == "at") {
      at = value;
    } else if (name == "firstAt") {
      firstAt = value;
    } else if (name == "before") {
      before = value;
    } else if (name == "after") {
      after = value;
    } else if (name == "in") {
      in = value;
    } else if (name == "count") {
      count = value;
    } else if (name == "occurrence") {
      occurrence = value;
    } else if (name == "unit") {
      unit = value;
    } else if (name == "numEvery") {
      exact = value;
    } else if (name == "strEvery") {
      word = value;
    } else if (name == "hshEvery") {
      calendar = value;
    }
  });
  auto trigger = std::make_shared<Trigger>();
  trigger->at_ = ParseInt64(at, "trigger \"at\"");
  trigger->firstAt_ = ParseInt64(firstAt, "trigger \"firstAt\"");
  trigger->before_ = ParseInt64(before, "trigger \"before\"");
  trigger->after_ = ParseInt64(after, "trigger \"after\"");
  trigger->in_ = ParseInt32(in, "trigger \"in\"");
  trigger->count_ = ParseInt32(count, "trigger \"count\"");
  trigger->occurrence_ = ParseInt32(occurrence, "trigger \"occurrence\"");
  if (unit) trigger->unit_ = std::string(*unit);
  const auto numeric = exact ? ReadExactDecimal(*exact) : std::nullopt;
  if (numeric) {
    trigger->every_ = *numeric;
  } else if (word) {
    trigger->every_ = std::string(*word);
  } else if (calendar) {
    trigger->every_ =
        TextForm::Nested("trigger \"hshEvery\"", [&] { return Every::Read(root.LoadAttribute("hshEvery")); });
  }
  return trigger;
}

}  // namespace LocalNotificationProxy::LocalNotification::Toast
