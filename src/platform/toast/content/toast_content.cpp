#include "platform/toast/content/toast_content.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

#include "platform/error.h"

namespace Microsoft::Toolkit::Uwp::Notifications {
namespace {

using Windows::Data::Xml::Dom::XmlDocument;
using Windows::Data::Xml::Dom::XmlElement;

void RequireBindingKey(const std::string& key) {
  if (key.empty() || key.find_first_of("{}") != std::string::npos) {
    throw Platform::ArgumentError("a binding key must be non-empty and hold no brace: '" + key + "'");
  }
}

// The shortest text in format that reads back as value; locale plays no part.
std::string ShortestText(double value, std::chars_format format) {
  // Enough for any double in fixed notation ("0.", 323 zeros and 17 digits for the smallest
  // subnormal; 309 digits for the largest value).
  std::array<char, 400> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format);
  return std::string(buffer.data(), result.ptr);
}

std::string_view ActivationTypeWord(ToastActivationType type) {
  switch (type) {
    case ToastActivationType::Foreground: return "foreground";
    case ToastActivationType::Background: return "background";
    case ToastActivationType::Protocol: return "protocol";
  }
  throw Platform::ArgumentError("unknown toast activation type " + std::to_string(static_cast<int>(type)));
}

XmlElement AppendElement(XmlDocument& document, XmlElement& parent, std::string_view name) {
  return parent.AppendChild(document.CreateElement(name));
}

void SetIfPresent(XmlElement& element, std::string_view name, const std::optional<std::string>& value) {
  if (value) element.SetAttribute(name, *value);
}

void SetIfPresent(XmlElement& element, std::string_view name, const std::optional<BindableString>& value) {
  if (value) element.SetAttribute(name, value->XmlText());
}

void WriteChild(XmlDocument& document, XmlElement& binding, const AdaptiveImage& image) {
  XmlElement element = AppendElement(document, binding, "image");
  element.SetAttribute("src", image.Source());
  SetIfPresent(element, "alt", image.AlternateText());
}

void WriteChild(XmlDocument& document, XmlElement& binding, const AdaptiveProgressBar& bar) {
  XmlElement element = AppendElement(document, binding, "progress");
  SetIfPresent(element, "title", bar.Title());
  if (bar.Value()) element.SetAttribute("value", bar.Value()->XmlText());
  SetIfPresent(element, "valueStringOverride", bar.ValueStringOverride());
  SetIfPresent(element, "status", bar.Status());
}

void WriteVisual(XmlDocument& document, XmlElement& toast, const ToastVisual& visual) {
  XmlElement visualElement = AppendElement(document, toast, "visual");
  XmlElement binding = AppendElement(document, visualElement, "binding");
  binding.SetAttribute("template", "ToastGeneric");
  const ToastBindingGeneric& generic = visual.BindingGeneric();
  for (const auto* text : {&generic.Title(), &generic.Body()}) {
    if (*text) AppendElement(document, binding, "text").InnerText((*text)->Text());
  }
  if (const auto& logo = generic.AppLogoOverride()) {
    XmlElement element = AppendElement(document, binding, "image");
    element.SetAttribute("placement", "appLogoOverride");
    element.SetAttribute("src", logo->Source());
  }
  for (const ToastBindingGenericChild& child : generic.Children()) {
    std::visit([&](const auto& part) { WriteChild(document, binding, part); }, child);
  }
}

void WriteAudio(XmlDocument& document, XmlElement& toast, const ToastAudio& audio) {
  XmlElement element = AppendElement(document, toast, "audio");
  SetIfPresent(element, "src", audio.Src());
  if (audio.Silent()) element.SetAttribute("silent", "true");
}

void WriteActions(XmlDocument& document, XmlElement& toast, const ToastActionsCustom& actions) {
  if (actions.Inputs().empty() && actions.Buttons().empty()) return;
  XmlElement element = AppendElement(document, toast, "actions");
  for (const ToastTextBox& box : actions.Inputs()) {
    XmlElement input = AppendElement(document, element, "input");
    input.SetAttribute("id", box.Id());
    input.SetAttribute("type", "text");
    SetIfPresent(input, "title", box.Title());
    SetIfPresent(input, "placeHolderContent", box.PlaceholderContent());
    SetIfPresent(input, "defaultInput", box.DefaultInput());
  }
  for (const ToastButton& button : actions.Buttons()) {
    XmlElement action = AppendElement(document, element, "action");
    action.SetAttribute("content", button.Content());
    action.SetAttribute("arguments", button.Arguments());
    action.SetAttribute("activationType", ActivationTypeWord(button.ActivationType()));
    SetIfPresent(action, "hint-inputId", button.TextBoxId());
  }
}

}  // namespace

BindableString BindableString::Binding(std::string key) {
  RequireBindingKey(key);
  BindableString binding;
  binding.text_ = std::move(key);
  binding.binding_ = true;
  return binding;
}

std::optional<std::string> BindableString::BindingName() const {
  if (!binding_) return std::nullopt;
  return text_;
}

std::string BindableString::XmlText() const { return binding_ ? "{" + text_ + "}" : text_; }

BindableProgressBarValue::BindableProgressBarValue(double value) {
  if (!(value >= 0.0 && value <= 1.0)) {
    throw Platform::OutOfRangeError("a progress value must lie between 0 and 1, not " +
                                    ShortestText(value, std::chars_format::general));
  }
  // -0 compares equal to 0 but would be written "-0".
  value_ = value == 0.0 ? 0.0 : value;
}

BindableProgressBarValue BindableProgressBarValue::Binding(std::string key) {
  RequireBindingKey(key);
  BindableProgressBarValue binding(0.0);
  binding.binding_ = std::move(key);
  return binding;
}

std::optional<double> BindableProgressBarValue::Value() const {
  if (binding_) return std::nullopt;
  return value_;
}

std::optional<std::string> BindableProgressBarValue::BindingName() const { return binding_; }

std::string BindableProgressBarValue::XmlText() const {
  if (binding_) return "{" + *binding_ + "}";
  return ShortestText(value_, std::chars_format::fixed);
}

Windows::Data::Xml::Dom::XmlDocument ToastContent::GetXml() const {
  XmlDocument document;
  XmlElement toast = document.CreateElement("toast");
  if (launch_) toast.SetAttribute("launch", *launch_);
  for (const auto& [name, value] : rootAttributes_) {
    if (toast.GetAttributeNode(name)) {
      throw Platform::ArgumentError("ToastContent: the root attribute '" + name + "' is given twice");
    }
    toast.SetAttribute(name, value);
  }
  WriteVisual(document, toast, visual_);
  if (audio_) WriteAudio(document, toast, *audio_);
  WriteActions(document, toast, actions_);
  document.AppendChild(toast);
  return document;
}

}  // namespace Microsoft::Toolkit::Uwp::Notifications
