/*
 * Builds the markup of a toast as text: GetContent drives MarkupWriter through the root
 * attributes, the visual binding, the audio and the actions in that order, and GetXml loads that
 * text into an XmlDocument. MarkupWriter shares three pieces of state across calls: the output
 * string, a stack of open element names and whether the current start tag still awaits its '>'.
 * Calls must nest, so each Open is followed by its attributes, then its content, then one matching
 * Close. Bindable values write either their literal text or their key wrapped in braces.
 */
#include "platform/toast/content/toast_content.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

#include "platform/error.h"
#include "platform/xml/xml_text.h"

namespace Microsoft::Toolkit::Uwp::Notifications {
namespace {

using Windows::Data::Xml::Dom::XmlDocument;
namespace Detail = Windows::Data::Xml::Dom::Detail;

// XmlText writes the key between braces, so an empty key or one holding a brace is refused; a key
// "a}" would otherwise be written as "{a}}".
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
  // With no precision given, to_chars writes the shortest form that reads back as the same double;
  // for example, 0.25 in fixed format gives "0.25".
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format);
  return std::string(buffer.data(), result.ptr);
}

std::string_view ActivationTypeWord(ToastActivationType type) {
  switch (type) {
    case ToastActivationType::Foreground: return "foreground";
    case ToastActivationType::Background: return "background";
    case ToastActivationType::Protocol: return "protocol";
  }
  // A value outside the three named enumerators, such as one cast from an integer, falls out of
  // the switch and is refused here.
  throw Platform::ArgumentError("unknown toast activation type " + std::to_string(static_cast<int>(type)));
}

// Writes the toast's markup straight into a string, in the form the document model writes it: an
// element without children closes itself, every text is checked and escaped as the model does.
class MarkupWriter {
 public:
  // Starts an element; its attributes follow.
  void Open(std::string_view name) {
    // Opening a child first ends the parent's start tag with '>'. open_ keeps only a view of name,
    // so the name must live until Close; every caller here passes a literal.
    CloseStartTag();
    out_ += '<';
    out_ += name;
    open_.push_back(name);
    startTagOpen_ = true;
  }

  // Adds an attribute to the element just opened; throws ArgumentError for a value XML cannot carry.
  void Attribute(std::string_view name, std::string_view value) {
    // Writes straight after the text already in out_, so it must follow Open before any Text or
    // child Open; otherwise the attribute would land in element content.
    out_ += ' ';
    out_ += name;
    out_ += "=\"";
    // The escaping call only reports failure, so Refuse scans the value again to name the problem.
    if (!Detail::AppendEscapedAttributeIfWritable(out_, value)) Refuse(value, name);
    out_ += '"';
  }
  // Adds the attribute only when the value is present.
  void OptionalAttribute(std::string_view name, const std::optional<std::string>& value) {
    if (value) Attribute(name, std::string_view(*value));
  }
  void OptionalAttribute(std::string_view name, const std::optional<BindableString>& value) {
    if (value) Attribute(name, std::string_view(value->XmlText()));
  }

  // Element content; no text node for empty text, as the model keeps none.
  void Text(std::string_view text) {
    // Leaving the start tag open lets an element with empty text close itself: Open("text"),
    // Text(""), Close() gives <text/>.
    if (text.empty()) return;
    CloseStartTag();
    if (!Detail::AppendEscapedTextIfWritable(out_, text)) Refuse(text, "text");
  }

  // Ends the innermost open element.
  void Close() {
    // Open("audio"), Attribute("silent", "true"), Close() gives <audio silent="true"/>; after text
    // or a child, the end tag is built from the top of open_.
    if (startTagOpen_) {
      out_ += "/>";
      startTagOpen_ = false;
    } else {
      out_ += "</";
      out_ += open_.back();
      out_ += '>';
    }
    open_.pop_back();
  }

  std::string Take() && { return std::move(out_); }

 private:
  void CloseStartTag() {
    if (startTagOpen_) out_ += '>';
    startTagOpen_ = false;
  }

  // Throws for text that the writer found XML cannot carry, naming the reason.
  [[noreturn]] static void Refuse(std::string_view text, std::string_view what) {
    // When FindUnwritable finds nothing, the message falls back to "unknown" at offset 0.
    const auto problem = Detail::FindUnwritable(text).value_or(Detail::TextProblem{0, "unknown"});
    throw Platform::ArgumentError("ToastContent: the " + std::string(what) + " cannot be carried by XML: " +
                                  problem.what + " at byte offset " + std::to_string(problem.offset));
  }

  std::string out_;
  std::vector<std::string_view> open_;
  bool startTagOpen_ = false;
};

void WriteChild(MarkupWriter& out, const AdaptiveImage& image) {
  out.Open("image");
  out.Attribute("src", image.Source());
  out.OptionalAttribute("alt", image.AlternateText());
  out.Close();
}

void WriteChild(MarkupWriter& out, const AdaptiveProgressBar& bar) {
  out.Open("progress");
  out.OptionalAttribute("title", bar.Title());
  // XmlText gives either the number in fixed notation or the key in braces.
  if (bar.Value()) out.Attribute("value", bar.Value()->XmlText());
  out.OptionalAttribute("valueStringOverride", bar.ValueStringOverride());
  out.OptionalAttribute("status", bar.Status());
  out.Close();
}

void WriteVisual(MarkupWriter& out, const ToastVisual& visual) {
  out.Open("visual");
  out.Open("binding");
  out.Attribute("template", "ToastGeneric");
  const ToastBindingGeneric& generic = visual.BindingGeneric();
  // Title is written before Body, and an absent one gets no element at all.
  for (const auto* text : {&generic.Title(), &generic.Body()}) {
    if (!*text) continue;
    out.Open("text");
    out.Text((*text)->Text());
    out.Close();
  }
  if (const auto& logo = generic.AppLogoOverride()) {
    out.Open("image");
    out.Attribute("placement", "appLogoOverride");
    out.Attribute("src", logo->Source());
    out.Close();
  }
  for (const ToastBindingGenericChild& child : generic.Children()) {
    // std::visit calls the WriteChild overload for the alternative the child holds.
    std::visit([&](const auto& part) { WriteChild(out, part); }, child);
  }
  // The first Close ends binding and the second ends visual, matching the two Opens.
  out.Close();
  out.Close();
}

void WriteAudio(MarkupWriter& out, const ToastAudio& audio) {
  out.Open("audio");
  out.OptionalAttribute("src", audio.Src());
  if (audio.Silent()) out.Attribute("silent", "true");
  out.Close();
}

void WriteActions(MarkupWriter& out, const ToastActionsCustom& actions) {
  // With neither inputs nor buttons, no actions element is written at all.
  if (actions.Inputs().empty() && actions.Buttons().empty()) return;
  out.Open("actions");
  for (const ToastTextBox& box : actions.Inputs()) {
    out.Open("input");
    out.Attribute("id", box.Id());
    out.Attribute("type", "text");
    out.OptionalAttribute("title", box.Title());
    out.OptionalAttribute("placeHolderContent", box.PlaceholderContent());
    out.OptionalAttribute("defaultInput", box.DefaultInput());
    out.Close();
  }
  for (const ToastButton& button : actions.Buttons()) {
    out.Open("action");
    out.Attribute("content", button.Content());
    out.Attribute("arguments", button.Arguments());
    // ActivationTypeWord throws for an unnamed type, which stops the whole GetContent.
    out.Attribute("activationType", ActivationTypeWord(button.ActivationType()));
    out.OptionalAttribute("hint-inputId", button.TextBoxId());
    out.Close();
  }
  out.Close();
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

// The key "title" gives "{title}"; the literal "Hi" gives "Hi".
std::string BindableString::XmlText() const { return binding_ ? "{" + text_ + "}" : text_; }

BindableProgressBarValue::BindableProgressBarValue(double value) {
  // The condition is negated so that NaN, which fails both comparisons, is refused as well.
  if (!(value >= 0.0 && value <= 1.0)) {
    throw Platform::OutOfRangeError("a progress value must lie between 0 and 1, not " +
                                    ShortestText(value, std::chars_format::general));
  }
  // -0 compares equal to 0 but would be written "-0".
  value_ = value == 0.0 ? 0.0 : value;
}

BindableProgressBarValue BindableProgressBarValue::Binding(std::string key) {
  RequireBindingKey(key);
  // The stored 0 is never read while binding_ is set: Value returns nothing and XmlText writes the
  // key.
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
  // Fixed notation never uses an exponent, so 0.00001 is written "0.00001" rather than "1e-05".
  return ShortestText(value_, std::chars_format::fixed);
}

std::string ToastContent::GetContent() const {
  MarkupWriter out;
  out.Open("toast");
  out.OptionalAttribute("launch", launch_);
  // Each name must be an XML name. It may not be "launch" when launch_ is set, and it may not
  // repeat any earlier entry.
  for (std::size_t i = 0; i < rootAttributes_.size(); ++i) {
    const std::string& name = rootAttributes_[i].first;
    if (!Detail::IsXmlName(name)) {
      throw Platform::ArgumentError("ToastContent: " + Detail::QuoteForMessage(name) + " is not an XML name");
    }
    const auto earlier = rootAttributes_.begin() + static_cast<std::ptrdiff_t>(i);
    // Each entry i is compared only with entries 0..i-1; given two "scenario" entries, the second
    // one throws.
    if ((launch_ && name == "launch") ||
        std::any_of(rootAttributes_.begin(), earlier, [&](const auto& attribute) { return attribute.first == name; })) {
      throw Platform::ArgumentError("ToastContent: the root attribute '" + name + "' is given twice");
    }
    out.Attribute(name, rootAttributes_[i].second);
  }
  WriteVisual(out, visual_);
  if (audio_) WriteAudio(out, *audio_);
  WriteActions(out, actions_);
  out.Close();
  // Take is rvalue-qualified, so the finished markup is moved out instead of copied.
  return std::move(out).Take();
}

Windows::Data::Xml::Dom::XmlDocument ToastContent::GetXml() const {
  XmlDocument document;
  // Markup that GetContent could write but LoadXml cannot parse surfaces as the loader's error.
  document.LoadXml(GetContent());
  return document;
}

}  // namespace Microsoft::Toolkit::Uwp::Notifications
