/*
 * Writes and reads the "every" element through one table that pairs each attribute name with a
 * pointer to the component it carries, so the copy, GetXml and Read all walk the components in the
 * same order. Quarter is not in the table, so the copy takes it separately and the text form never
 * carries it. Reading collects the raw texts in one walk, then parses them.
 */
#include "options/toast/every.h"

#include "options/decimal.h"
#include "options/toast/text_form.h"
#include "platform/xml/xml_document.h"
#include "platform/xml/xml_writer.h"

namespace LocalNotificationProxy::LocalNotification::Toast {

struct Every::Attribute {
  const char* name;
  std::optional<std::int32_t> Every::*component;
  const char* what;  // the attribute as an error message names it
};

// The text form's order; Quarter has no attribute.
const Every::Attribute Every::ATTRIBUTES[9] = {
    {"minute", &Every::minute_, "every \"minute\""},
    {"hour", &Every::hour_, "every \"hour\""},
    {"day", &Every::day_, "every \"day\""},
    {"weekday", &Every::weekday_, "every \"weekday\""},
    {"week", &Every::week_, "every \"week\""},
    {"weekdayOrdinal", &Every::weekdayOrdinal_, "every \"weekdayOrdinal\""},
    {"weekOfMonth", &Every::weekOfMonth_, "every \"weekOfMonth\""},
    {"month", &Every::month_, "every \"month\""},
    {"year", &Every::year_, "every \"year\""},
};

// The new record gets its own default lock; other's lock is held so that every component comes
// from one state.
Every::Every(const Every& other) {
  const auto lock = other.guard_.Lock();
  for (const auto& attribute : ATTRIBUTES) this->*attribute.component = other.*attribute.component;
  quarter_ = other.quarter_;
}

std::string Every::GetXml() const {
  Lnp::Xml::ElementWriter element("every");
  const auto lock = guard_.Lock();
  for (const auto& attribute : ATTRIBUTES) {
    if (const auto& value = this->*attribute.component) element.Attribute(attribute.name, std::int64_t{*value});
  }
  return std::move(element).Finish();
}

std::shared_ptr<Every> Every::Parse(std::string_view xml) { return Read(TextForm::LoadRoot(xml)); }

std::shared_ptr<Every> Every::Read(const Windows::Data::Xml::Dom::XmlElement& root) {
  auto every = std::make_shared<Every>();
  std::optional<std::string_view> values[std::size(ATTRIBUTES)];
  root.VisitAttributes([&](std::string_view name, std::string_view value) {
    for (std::size_t i = 0; i < std::size(ATTRIBUTES); ++i) {
      if (name == ATTRIBUTES[i].name) values[i] = value;
    }
  });
  // Parsing runs in table order after the walk, so when "minute" and "hour" are both bad the error
  // names "minute", whatever their order in the text.
  for (std::size_t i = 0; i < std::size(ATTRIBUTES); ++i) {
    const auto& attribute = ATTRIBUTES[i];
    if (const auto& value = values[i]) {
      (*every).*attribute.component = ParseInt32(*value, attribute.what);
    }
  }
  return every;
}

}  // namespace LocalNotificationProxy::LocalNotification::Toast
