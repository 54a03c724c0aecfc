#pragma once

// The toast content model: a small object model of the platform's toast XML schema (the
// "ToastGeneric" template) that writes itself out as an XML document. Parts are plain values owned
// by the content object that holds them.
//
// ToastContent::GetXml writes, in exactly this order, each element and attribute only when its value
// is present (visual and binding are always written):
//
//   <toast launch="Launch" [root attributes, in the order added]>
//     <visual>
//       <binding template="ToastGeneric">
//         <text>Title</text>
//         <text>Body</text>
//         <image placement="appLogoOverride" src="Source"/>
//         [Children in insertion order, each one of]
//           <image src="Source" alt="AlternateText"/>
//           <progress title="Title" value="Value" valueStringOverride="ValueStringOverride" status="Status"/>
//       </binding>
//     </visual>
//     <audio src="Src" silent="true"/>
//     <actions>                              (only when there is an input or a button)
//       <input id="Id" type="text" title="Title" placeHolderContent="PlaceholderContent"
//       defaultInput="DefaultInput"/>... <action content="Content" arguments="Arguments"
//       activationType="foreground|background|protocol"
//               hint-inputId="TextBoxId"/>...
//     </actions>
//   </toast>
//
// Texts XML cannot carry are refused with Platform::ArgumentError when the document is written.

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/xml/xml_document.h"

namespace Microsoft::Toolkit::Uwp::Notifications {

// A text written as it stands, or bound to a data key of the shown toast and written as "{key}", so
// that data sent to the toast later replaces it.
class BindableString {
 public:
  // A literal text.
  BindableString(std::string text) : text_(std::move(text)) {}
  BindableString(const char* text) : text_(text) {}
  // A binding to key; throws ArgumentError for an empty key or one holding a brace, which "{key}" cannot carry.
  static BindableString Binding(std::string key);

  // The key of a binding; nothing for a literal text.
  std::optional<std::string> BindingName() const;
  // The attribute text: the literal as it stands, or "{key}".
  std::string XmlText() const;

 private:
  BindableString() = default;
  std::string text_;
  bool binding_ = false;
};

// The value of a progress bar: a fraction from 0 to 1, or bound to a data key of the shown toast.
class BindableProgressBarValue {
 public:
  // A fixed fraction; throws OutOfRangeError for a value outside 0 to 1 or not a number.
  BindableProgressBarValue(double value);
  // A binding to key; throws ArgumentError for an empty key or one holding a brace.
  static BindableProgressBarValue Binding(std::string key);

  // The fixed fraction; nothing for a binding.
  std::optional<double> Value() const;
  // The key of a binding; nothing for a fixed fraction.
  std::optional<std::string> BindingName() const;
  // The attribute text: the shortest plain decimal that reads back as the same double, with "."
  // whatever the locale ("0.5", "1", "0.00001"), or "{key}".
  std::string XmlText() const;

 private:
  double value_ = 0;
  std::optional<std::string> binding_;
};

// A line of text of the toast.
class AdaptiveText {
 public:
  AdaptiveText() = default;
  explicit AdaptiveText(std::string text) : text_(std::move(text)) {}

  const std::string& Text() const { return text_; }
  void Text(std::string value) { text_ = std::move(value); }

 private:
  std::string text_;
};

// An image shown inside the toast.
class AdaptiveImage {
 public:
  AdaptiveImage() = default;
  explicit AdaptiveImage(std::string source) : source_(std::move(source)) {}

  // The image's address (a URI or file path), written as it stands.
  const std::string& Source() const { return source_; }
  void Source(std::string value) { source_ = std::move(value); }
  // Text read out in place of the image; not written when absent.
  const std::optional<std::string>& AlternateText() const { return alternateText_; }
  void AlternateText(std::optional<std::string> value) { alternateText_ = std::move(value); }

 private:
  std::string source_;
  std::optional<std::string> alternateText_;
};

// The image that replaces the application's logo on the toast.
class ToastGenericAppLogo {
 public:
  ToastGenericAppLogo() = default;
  explicit ToastGenericAppLogo(std::string source) : source_(std::move(source)) {}

  const std::string& Source() const { return source_; }
  void Source(std::string value) { source_ = std::move(value); }

 private:
  std::string source_;
};

// A progress bar; every field is left out of the XML while absent.
class AdaptiveProgressBar {
 public:
  const std::optional<BindableString>& Title() const { return title_; }
  void Title(std::optional<BindableString> value) { title_ = std::move(value); }
  const std::optional<BindableProgressBarValue>& Value() const { return value_; }
  void Value(std::optional<BindableProgressBarValue> value) { value_ = std::move(value); }
  // Text shown instead of the percentage.
  const std::optional<BindableString>& ValueStringOverride() const { return valueStringOverride_; }
  void ValueStringOverride(std::optional<BindableString> value) { valueStringOverride_ = std::move(value); }
  const std::optional<BindableString>& Status() const { return status_; }
  void Status(std::optional<BindableString> value) { status_ = std::move(value); }

 private:
  std::optional<BindableString> title_;
  std::optional<BindableProgressBarValue> value_;
  std::optional<BindableString> valueStringOverride_;
  std::optional<BindableString> status_;
};

// The sound of the toast. An audio part with neither source nor silence asks for the default sound.
class ToastAudio {
 public:
  // The sound's address; not written when absent.
  const std::optional<std::string>& Src() const { return src_; }
  void Src(std::optional<std::string> value) { src_ = std::move(value); }
  // Whether the toast makes no sound; written only when true.
  bool Silent() const { return silent_; }
  void Silent(bool value) { silent_ = value; }

 private:
  std::optional<std::string> src_;
  bool silent_ = false;
};

// How the platform hands a button's arguments back: to the application in front, to a background
// task, or to the protocol handler named by the arguments.
enum class ToastActivationType { Foreground, Background, Protocol };

// A button of the toast.
class ToastButton {
 public:
  ToastButton(std::string content, std::string arguments)
      : content_(std::move(content)), arguments_(std::move(arguments)) {}

  // The caption.
  const std::string& Content() const { return content_; }
  void Content(std::string value) { content_ = std::move(value); }
  // The text handed back when the button is pressed.
  const std::string& Arguments() const { return arguments_; }
  void Arguments(std::string value) { arguments_ = std::move(value); }
  // Foreground unless set.
  ToastActivationType ActivationType() const { return activationType_; }
  void ActivationType(ToastActivationType value) { activationType_ = value; }
  // The Id of the text box whose input the button submits, placing the button next to it.
  const std::optional<std::string>& TextBoxId() const { return textBoxId_; }
  void TextBoxId(std::optional<std::string> value) { textBoxId_ = std::move(value); }

 private:
  std::string content_;
  std::string arguments_;
  ToastActivationType activationType_ = ToastActivationType::Foreground;
  std::optional<std::string> textBoxId_;
};

// A text input of the toast.
class ToastTextBox {
 public:
  explicit ToastTextBox(std::string id) : id_(std::move(id)) {}

  // The key under which the input's text is handed back.
  const std::string& Id() const { return id_; }
  void Id(std::string value) { id_ = std::move(value); }
  const std::optional<std::string>& Title() const { return title_; }
  void Title(std::optional<std::string> value) { title_ = std::move(value); }
  // Text shown while the input is empty.
  const std::optional<std::string>& PlaceholderContent() const { return placeholderContent_; }
  void PlaceholderContent(std::optional<std::string> value) { placeholderContent_ = std::move(value); }
  // The input's initial text.
  const std::optional<std::string>& DefaultInput() const { return defaultInput_; }
  void DefaultInput(std::optional<std::string> value) { defaultInput_ = std::move(value); }

 private:
  std::string id_;
  std::optional<std::string> title_;
  std::optional<std::string> placeholderContent_;
  std::optional<std::string> defaultInput_;
};

// The inputs and buttons of the toast; inputs are written before buttons, each list in its order.
class ToastActionsCustom {
 public:
  std::vector<ToastTextBox>& Inputs() { return inputs_; }
  const std::vector<ToastTextBox>& Inputs() const { return inputs_; }
  std::vector<ToastButton>& Buttons() { return buttons_; }
  const std::vector<ToastButton>& Buttons() const { return buttons_; }

 private:
  std::vector<ToastTextBox> inputs_;
  std::vector<ToastButton> buttons_;
};

// A part that the binding shows below its texts, in the order added.
using ToastBindingGenericChild = std::variant<AdaptiveImage, AdaptiveProgressBar>;

// The content of the "ToastGeneric" template: title, body, logo and the images and progress bars.
class ToastBindingGeneric {
 public:
  // The first line, shown in bold; not written when absent.
  const std::optional<AdaptiveText>& Title() const { return title_; }
  void Title(std::optional<AdaptiveText> value) { title_ = std::move(value); }
  // The line below the title; not written when absent.
  const std::optional<AdaptiveText>& Body() const { return body_; }
  void Body(std::optional<AdaptiveText> value) { body_ = std::move(value); }
  const std::optional<ToastGenericAppLogo>& AppLogoOverride() const { return appLogoOverride_; }
  void AppLogoOverride(std::optional<ToastGenericAppLogo> value) { appLogoOverride_ = std::move(value); }
  std::vector<ToastBindingGenericChild>& Children() { return children_; }
  const std::vector<ToastBindingGenericChild>& Children() const { return children_; }

 private:
  std::optional<AdaptiveText> title_;
  std::optional<AdaptiveText> body_;
  std::optional<ToastGenericAppLogo> appLogoOverride_;
  std::vector<ToastBindingGenericChild> children_;
};

// The visual part of the toast.
class ToastVisual {
 public:
  ToastBindingGeneric& BindingGeneric() { return bindingGeneric_; }
  const ToastBindingGeneric& BindingGeneric() const { return bindingGeneric_; }
  void BindingGeneric(ToastBindingGeneric value) { bindingGeneric_ = std::move(value); }

 private:
  ToastBindingGeneric bindingGeneric_;
};

// A whole toast: visual part, actions, audio, launch text and further attributes of the root element.
class ToastContent {
 public:
  ToastVisual& Visual() { return visual_; }
  const ToastVisual& Visual() const { return visual_; }
  void Visual(ToastVisual value) { visual_ = std::move(value); }
  ToastActionsCustom& Actions() { return actions_; }
  const ToastActionsCustom& Actions() const { return actions_; }
  void Actions(ToastActionsCustom value) { actions_ = std::move(value); }
  // The toast's sound; no audio element while absent.
  const std::optional<ToastAudio>& Audio() const { return audio_; }
  void Audio(std::optional<ToastAudio> value) { audio_ = std::move(value); }
  // The text handed back when the toast itself is clicked, written as the root's first attribute.
  const std::optional<std::string>& Launch() const { return launch_; }
  void Launch(std::optional<std::string> value) { launch_ = std::move(value); }

  // Adds an attribute to the root element, written after "launch" in the order added.
  void AddRootAttribute(std::string name, std::string value) {
    rootAttributes_.emplace_back(std::move(name), std::move(value));
  }
  const std::vector<std::pair<std::string, std::string>>& RootAttributes() const { return rootAttributes_; }

  // The toast as XML text in the shape given at the top of this file, exactly as a document of it
  // would write itself. Throws ArgumentError for a root attribute that is not an XML name or that
  // repeats "launch" or an earlier root attribute, and for any text XML cannot carry.
  std::string GetContent() const;
  // A new document holding the toast; throws as GetContent.
  Windows::Data::Xml::Dom::XmlDocument GetXml() const;

 private:
  ToastVisual visual_;
  ToastActionsCustom actions_;
  std::optional<ToastAudio> audio_;
  std::optional<std::string> launch_;
  std::vector<std::pair<std::string, std::string>> rootAttributes_;
};

}  // namespace Microsoft::Toolkit::Uwp::Notifications
