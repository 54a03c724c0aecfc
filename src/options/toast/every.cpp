#include "options/toast/every.h"

#include "options/decimal.h"
#include "options/toast/text_form.h"
#include "platform/xml/xml_document.h"
#include "platform/xml/xml_writer.h"

namespace LocalNotificationProxy::LocalNotification::Toast {

struct Every::Attribute {
  const char* name;
  std::optional<std::int32_t> Every::*component;
};

// The text form's order; Quarter has no attribute.
const Every::Attribute Every::ATTRIBUTES[9] = {
    {"minute", &Every::minute_},
    {"hour", &Every::hour_},
    {"day", &Every::day_},
    {"weekday", &Every::weekday_},
    {"week", &Every::week_},
    {"weekdayOrdinal", &Every::weekdayOrdinal_},
    {"weekOfMonth", &Every::weekOfMonth_},
    {"month", &Every::month_},
    {"year", &Every::year_},
};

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
  for (const auto& attribute : ATTRIBUTES) {
    if (const auto value = root.GetAttributeView(attribute.name)) {
      (*every).*attribute.component =
          ParseInt32(*value, std::string("every \"") + attribute.name + "\"");
    }
  }
  return every;
}

}  // namespace LocalNotificationProxy::LocalNotification::Toast
