#include "options/options.h"

#include "options/decimal.h"
#include "options/toast/text_form.h"
#include "platform/error.h"
#include "platform/xml/xml_document.h"

namespace LocalNotificationProxy::LocalNotification {

namespace {

std::string Join(const std::vector<std::string>& pieces) {
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) joined += ',';
    joined += pieces[i];
  }
  return joined;
}

// Every "," separates, so an empty text is one empty piece and empty pieces are kept.
std::vector<std::string> Split(std::string_view text) {
  std::vector<std::string> pieces;
  while (true) {
    const auto comma = text.find(',');
    pieces.emplace_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return pieces;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace

std::string Options::GetXml() const { return GetXml(std::nullopt); }

std::string Options::GetXml(const std::optional<std::string>& action) const {
  Windows::Data::Xml::Dom::XmlDocument document;
  auto element = document.CreateElement("options");
  for (const auto& [name, value] : GetAttributes(action)) element.SetAttribute(name, value);
  return element.GetXml();
}

std::vector<std::pair<std::string, std::string>> Options::GetAttributes(const std::optional<std::string>& action) const {
  if (!trigger_) throw Platform::AbsentValueError("options: no trigger to write");
  std::vector<std::pair<std::string, std::string>> attributes;
  attributes.emplace_back("id", ToDecimal(id_));
  attributes.emplace_back("badge", ToDecimal(badge_));
  attributes.emplace_back("trigger", trigger_->GetXml());
  if (title_) attributes.emplace_back("title", *title_);
  if (text_) attributes.emplace_back("text", *text_);
  if (sound_) attributes.emplace_back("sound", *sound_);
  if (icon_) attributes.emplace_back("image", *icon_);
  if (data_) attributes.emplace_back("data", *data_);
  if (attachments_) attributes.emplace_back("attachments", Join(*attachments_));
  if (silent_) attributes.emplace_back("silent", "1");
  if (action) attributes.emplace_back("action", *action);
  return attributes;
}

std::shared_ptr<Options> Options::Parse(std::string_view identifier) {
  const auto root = Toast::TextForm::LoadRoot(identifier);
  auto options = std::make_shared<Options>();
  options->id_ = ParseInt32(root.GetAttribute("id"), "options \"id\"");
  options->badge_ = ParseInt32(root.GetAttribute("badge"), "options \"badge\"");
  const auto trigger = root.GetAttribute("trigger");
  options->trigger_ =
      Toast::TextForm::Nested("options \"trigger\"", [&] { return Toast::Trigger::Parse(trigger); });
  if (auto value = root.GetAttributeNode("text")) options->text_ = std::move(*value);
  if (auto value = root.GetAttributeNode("title")) options->title_ = std::move(*value);
  if (auto value = root.GetAttributeNode("sound")) options->sound_ = std::move(*value);
  if (auto value = root.GetAttributeNode("image")) options->icon_ = std::move(*value);
  if (auto value = root.GetAttributeNode("data")) options->data_ = std::move(*value);
  if (auto value = root.GetAttributeNode("attachments")) options->attachments_ = Split(*value);
  if (root.GetAttributeNode("silent")) options->silent_ = true;
  if (auto value = root.GetAttributeNode("action")) options->action_ = std::move(*value);
  return options;
}

}  // namespace LocalNotificationProxy::LocalNotification
