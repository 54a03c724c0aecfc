/*
 * Turns one options record into the content parts of a toast: audio, app logo, inline images,
 * buttons, text boxes and a progress bar. Every part is built fresh from the shared record on each
 * call. Button arguments carry the record's text form with the action id spliced in, so a caller
 * can write GetXml once and pass it to both Buttons and InputButtons. The progress bar holds only
 * data bindings, and ProgressData fills in values under the same keys. The constructors either
 * wrap a given record or parse one from text or from a toast's carried options.
 */
#include "store/notification.h"

#include "options/decimal.h"
#include "platform/error.h"
#include "platform/required.h"
#include "platform/xml/xml_writer.h"

namespace LocalNotificationProxy::LocalNotification {

namespace Content = Microsoft::Toolkit::Uwp::Notifications;

namespace {

Content::ToastActivationType ActivationFor(const Toast::IAction& action) {
  // Launch set brings the app to the foreground when the button is pressed; otherwise the press is
  // handled in the background.
  return action.Launch() ? Content::ToastActivationType::Foreground : Content::ToastActivationType::Background;
}

}  // namespace

Notification::Notification(std::shared_ptr<LocalNotification::Options> options) : options(std::move(options)) {
  // Checked once here, since every other member dereferences options without a null check.
  Platform::Required(this->options, "Notification: the options record");
}

Notification::Notification(std::string_view xml) : options(LocalNotification::Options::Parse(xml)) {}

// Only the root's start tag is read: the options are its attributes ("launch" repeats them as text).
Notification::Notification(const Windows::UI::Notifications::ScheduledToastNotification& toast)
    : options(LocalNotification::Options::ParseInPlace(toast.ContentRoot("launch"))) {}

Notification::Notification(const Windows::UI::Notifications::ToastNotification& toast)
    : options(LocalNotification::Options::ParseInPlace(toast.ContentRootAttribute("launch"))) {}

std::string Notification::Id() const {
  const auto& trigger = options->Trigger();
  if (!trigger) throw Platform::AbsentValueError("Notification.Id: the record has no trigger");
  // For example, a record with Id 7 whose trigger is on occurrence 2 gives "7#2".
  return ToDecimal(options->Id()) + "#" + ToDecimal(trigger->Occurrence());
}

std::optional<Content::ToastAudio> Notification::Sound() const {
  // Audio is made when either field is set, so a Silent record without Sound still gets a muted
  // element with no source.
  if (!options->Sound() && !options->Silent()) return std::nullopt;
  Content::ToastAudio audio;
  audio.Src(options->Sound());
  audio.Silent(options->Silent());
  return audio;
}

std::optional<Content::ToastGenericAppLogo> Notification::Icon() const {
  auto icon = options->Icon();
  if (!icon) return std::nullopt;
  return Content::ToastGenericAppLogo(std::move(*icon));
}

std::vector<Content::AdaptiveImage> Notification::Attachments() const {
  std::vector<Content::AdaptiveImage> images;
  if (const auto attachments = options->Attachments()) {
    for (const auto& source : *attachments) images.emplace_back(source);
  }
  return images;
}

std::vector<Content::ToastButton> Notification::Buttons(std::string_view optionsXml) const {
  std::vector<Content::ToastButton> buttons;
  const auto actions = options->Actions();
  if (!actions) return buttons;
  for (const auto& action : *actions) {
    // Input actions are skipped here; Inputs turns them into text boxes, and InputButtons turns
    // those with a SubmitTitle into buttons.
    if (!std::dynamic_pointer_cast<Toast::Button>(action)) continue;
    // An action without a Title gets an empty caption rather than being dropped.
    Content::ToastButton button(action->Title().value_or(""), ActionArguments(optionsXml, action->ID()));
    button.ActivationType(ActivationFor(*action));
    buttons.push_back(std::move(button));
  }
  return buttons;
}

std::vector<Content::ToastTextBox> Notification::Inputs() const {
  std::vector<Content::ToastTextBox> boxes;
  const auto actions = options->Actions();
  if (!actions) return boxes;
  for (const auto& action : *actions) {
    const auto input = std::dynamic_pointer_cast<Toast::Input>(action);
    if (!input) continue;
    Content::ToastTextBox box(input->ID().value_or(""));
    box.Title(input->Title());
    box.PlaceholderContent(input->EmptyText());
    box.DefaultInput(input->DefaultValue());
    boxes.push_back(std::move(box));
  }
  return boxes;
}

std::vector<Content::ToastButton> Notification::InputButtons(std::string_view optionsXml) const {
  std::vector<Content::ToastButton> buttons;
  const auto actions = options->Actions();
  if (!actions) return buttons;
  for (const auto& action : *actions) {
    const auto input = std::dynamic_pointer_cast<Toast::Input>(action);
    // A non-input action and an input without SubmitTitle both give nullopt, so one check skips
    // both.
    const auto submitTitle = input ? input->SubmitTitle() : std::nullopt;
    if (!submitTitle) continue;
    Content::ToastButton button(*submitTitle, ActionArguments(optionsXml, input->ID()));
    button.ActivationType(ActivationFor(*input));
    // The same ID that Inputs gives the text box, which ties this button to that box.
    button.TextBoxId(input->ID().value_or(""));
    buttons.push_back(std::move(button));
  }
  return buttons;
}

std::optional<Content::AdaptiveProgressBar> Notification::ProgressBar() const {
  const auto& bar = options->ProgressBar();
  if (!bar) return std::nullopt;
  Content::AdaptiveProgressBar progress;
  if (bar->Title()) progress.Title(Content::BindableString(*bar->Title()));
  // These three are bindings by key, not values: the toast takes its values from the data
  // ProgressData sends under the same keys.
  progress.Value(Content::BindableProgressBarValue::Binding(std::string(ProgressValueKey)));
  progress.Status(Content::BindableString::Binding(std::string(ProgressStatusKey)));
  progress.ValueStringOverride(Content::BindableString::Binding(std::string(ProgressDescriptionKey)));
  return progress;
}

std::shared_ptr<Windows::UI::Notifications::NotificationData> Notification::ProgressData(
    const Toast::ProgressBar& bar) {
  auto data = std::make_shared<Windows::UI::Notifications::NotificationData>();
  data->SequenceNumber(0);
  // The value as the host's own number text, with "." whatever the locale.
  data->Values()[std::string(ProgressValueKey)] = ToShortestDecimal(bar.Value());
  data->Values()[std::string(ProgressStatusKey)] = bar.Status().value_or("");
  data->Values()[std::string(ProgressDescriptionKey)] = bar.Description().value_or("");
  return data;
}

std::string Notification::GetXml() const { return options->GetXml(); }

std::string Notification::GetXml(const std::vector<std::pair<std::string, std::string>>& attributes) {
  Lnp::Xml::ElementWriter writer("options");
  for (const auto& [name, value] : attributes) writer.Attribute(name, value);
  return std::move(writer).Finish();
}

std::string Notification::ActionArguments(std::string_view optionsXml, const std::optional<std::string>& actionId) {
  // Without an action id, the arguments are the options text unchanged.
  if (!actionId) return std::string(optionsXml);
  // The action is the text form's last attribute, so it goes just before the closing "/>"; the
  // writer gives it as ` action="..."` between "<a" and "/>".
  Lnp::Xml::ElementWriter writer("a");
  writer.Attribute("action", *actionId);
  const std::string action = std::move(writer).Finish();
  // Expects optionsXml to end in "/>". For example, `<options id="7"/>` with action "ok": the
  // writer gives `<a action="ok"/>`, and skipping its first 2 and last 2 characters leaves `
  // action="ok"`. The result is `<options id="7" action="ok"/>`.
  std::string arguments(optionsXml.substr(0, optionsXml.size() - 2));
  arguments.append(action, 2, action.size() - 4);
  arguments += "/>";
  return arguments;
}

}  // namespace LocalNotificationProxy::LocalNotification
