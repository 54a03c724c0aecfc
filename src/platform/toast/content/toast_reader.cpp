/*
 * Parses toast XML with pugixml into a fresh ToastContent, the model whose GetXml wrote it.
 * ReadToastContent checks the text and its root, then fills the content in a fixed order: the root
 * attributes, the binding through ReadBinding, the audio, and the actions through ReadActions.
 * Each helper writes straight into the part of the content it is handed. Texts that hold a "{key}"
 * binding become bindings through BindingKey. Attributes that are absent stay empty optionals, so
 * they are not written back out.
 */
#include "platform/toast/content/toast_reader.h"

#include <charconv>
#include <optional>
#include <pugixml.hpp>
#include <string>

#include "platform/error.h"

namespace Microsoft::Toolkit::Uwp::Notifications {
namespace {

// The key of a "{key}" binding text the model accepts; nothing for any other text.
std::optional<std::string> BindingKey(std::string_view text) {
  // Needing at least three bytes keeps the key non-empty, so "{}" stays a literal. "{x}" yields
  // the key "x".
  if (text.size() < 3 || text.front() != '{' || text.back() != '}') return std::nullopt;
  const std::string_view key = text.substr(1, text.size() - 2);
  // Inner braces are refused because Binding would throw on them. "{{x}}" has the key "{x}", so it
  // reads as a literal.
  if (key.find_first_of("{}") != std::string_view::npos) return std::nullopt;
  return std::string(key);
}

std::optional<std::string> OptionalAttribute(const pugi::xml_node& node, const char* name) {
  const pugi::xml_attribute attribute = node.attribute(name);
  if (!attribute) return std::nullopt;
  return std::string(attribute.value());
}

std::optional<BindableString> OptionalBindable(const pugi::xml_node& node, const char* name) {
  const pugi::xml_attribute attribute = node.attribute(name);
  if (!attribute) return std::nullopt;
  return ReadBindableString(attribute.value());
}

std::optional<BindableProgressBarValue> ProgressValue(const pugi::xml_node& node) {
  const pugi::xml_attribute attribute = node.attribute("value");
  if (!attribute) return std::nullopt;
  const std::string_view text = attribute.value();
  if (auto key = BindingKey(text)) return BindableProgressBarValue::Binding(std::move(*key));
  double value = 0;
  // from_chars takes no leading '+' or white space, and it must use up the whole text. "0.5%"
  // fails the end check, "1.5" fails the range check, and "nan" parses but fails the negated
  // comparison. Each of these gives no value.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !(value >= 0.0 && value <= 1.0)) {
    return std::nullopt;
  }
  return BindableProgressBarValue(value);
}

ToastActivationType ActivationType(std::string_view word) {
  if (word == "background") return ToastActivationType::Background;
  if (word == "protocol") return ToastActivationType::Protocol;
  // A missing attribute reads as "", so it lands here and becomes Foreground.
  return ToastActivationType::Foreground;
}

void ReadBinding(const pugi::xml_node& binding, ToastBindingGeneric& generic) {
  std::optional<std::string> body;
  // Children are visited in document order, so images and progress bars keep their order. An
  // absent binding is a null node with no children, which leaves the generic part empty.
  for (const pugi::xml_node child : binding.children()) {
    const std::string_view name = child.name();
    if (name == "text") {
      if (!generic.Title()) {
        generic.Title(AdaptiveText(child.text().as_string()));
      } else {
        // The title, body and later texts A, B, C give title "A" and body "B\nC". The body is set
        // only after the loop.
        body = body ? *body + "\n" + child.text().as_string() : std::string(child.text().as_string());
      }
    } else if (name == "image") {
      const std::string source = child.attribute("src").as_string();
      if (std::string_view(child.attribute("placement").as_string()) == "appLogoOverride") {
        // Only the first logo image is kept. The continue stops any later logo image from becoming
        // an ordinary child image.
        if (!generic.AppLogoOverride()) generic.AppLogoOverride(ToastGenericAppLogo(source));
        continue;
      }
      AdaptiveImage image(source);
      image.AlternateText(OptionalAttribute(child, "alt"));
      generic.Children().emplace_back(std::move(image));
    } else if (name == "progress") {
      AdaptiveProgressBar bar;
      bar.Title(OptionalBindable(child, "title"));
      bar.Value(ProgressValue(child));
      bar.ValueStringOverride(OptionalBindable(child, "valueStringOverride"));
      bar.Status(OptionalBindable(child, "status"));
      generic.Children().emplace_back(std::move(bar));
    }
  }
  if (body) generic.Body(AdaptiveText(std::move(*body)));
}

void ReadActions(const pugi::xml_node& actions, ToastActionsCustom& custom) {
  // All inputs are read before all actions. Any interleaving of the two is lost, matching the
  // writer, which puts inputs first.
  for (const pugi::xml_node input : actions.children("input")) {
    // A missing id reads as "".
    ToastTextBox box(input.attribute("id").as_string());
    box.Title(OptionalAttribute(input, "title"));
    box.PlaceholderContent(OptionalAttribute(input, "placeHolderContent"));
    box.DefaultInput(OptionalAttribute(input, "defaultInput"));
    custom.Inputs().push_back(std::move(box));
  }
  for (const pugi::xml_node action : actions.children("action")) {
    ToastButton button(action.attribute("content").as_string(), action.attribute("arguments").as_string());
    button.ActivationType(ActivationType(action.attribute("activationType").as_string()));
    button.TextBoxId(OptionalAttribute(action, "hint-inputId"));
    custom.Buttons().push_back(std::move(button));
  }
}

}  // namespace

BindableString ReadBindableString(std::string_view text) {
  if (auto key = BindingKey(text)) return BindableString::Binding(std::move(*key));
  return BindableString(std::string(text));
}

ToastContent ReadToastContent(std::string_view xml) {
  pugi::xml_document document;
  const pugi::xml_parse_result parsed =
      document.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
  // The pugixml offset is the byte at which parsing stopped.
  if (!parsed) {
    throw Platform::XmlLoadError("toast content at offset " + std::to_string(parsed.offset) + ": " +
                                 parsed.description());
  }
  const pugi::xml_node root = document.document_element();
  if (std::string_view(root.name()) != "toast") {
    throw Platform::FormatError("toast content: the root element is <" + std::string(root.name()) + ">, not <toast>");
  }
  ToastContent content;
  // Only "launch" is pulled out of the root attributes. Every other attribute is kept in document
  // order as a root attribute.
  for (const pugi::xml_attribute attribute : root.attributes()) {
    if (std::string_view(attribute.name()) == "launch") {
      content.Launch(std::string(attribute.value()));
    } else {
      content.AddRootAttribute(attribute.name(), attribute.value());
    }
  }
  const pugi::xml_node visual = root.child("visual");
  // The ToastGeneric binding is preferred; when there is none, the first binding of any template
  // is used.
  pugi::xml_node binding = visual.find_child_by_attribute("binding", "template", "ToastGeneric");
  if (!binding) binding = visual.child("binding");
  ReadBinding(binding, content.Visual().BindingGeneric());
  if (const pugi::xml_node audio = root.child("audio")) {
    ToastAudio sound;
    sound.Src(OptionalAttribute(audio, "src"));
    // Only the exact text "true" sets Silent. "True" and "1" read as false.
    sound.Silent(std::string_view(audio.attribute("silent").as_string()) == "true");
    content.Audio(std::move(sound));
  }
  ReadActions(root.child("actions"), content.Actions());
  return content;
}

ToastContent ReadToastContent(const Windows::Data::Xml::Dom::XmlDocument& document) {
  if (!document.DocumentElement()) throw Platform::FormatError("toast content: the document is empty");
  // The emptiness check runs first. The document is then written out and parsed again through the
  // text overload.
  return ReadToastContent(document.GetXml());
}

}  // namespace Microsoft::Toolkit::Uwp::Notifications
