#pragma once

// One notification: its options record, read from a toast or wrapped as given, and the toast
// content parts made from it. A toast is the only store of a notification, so reading one back
// is parsing the options text it carries.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "options/options.h"
#include "platform/toast/content/toast_content.h"
#include "platform/toast/toast_notification.h"

namespace LocalNotificationProxy::LocalNotification {

class Notification {
 public:
  // Where a notification is: a selector for listings and the answer of a type lookup.
  enum class Type : std::int32_t { All = 0, Scheduled = 1, Triggered = 2, Unknown = 3 };

  // The data keys a toast's progress bar is bound to, under which progress is pushed to a shown toast.
  static constexpr std::string_view ProgressValueKey = "progress.value";
  static constexpr std::string_view ProgressStatusKey = "progress.status";
  static constexpr std::string_view ProgressDescriptionKey = "progress.description";

  // Wraps the record itself (shared, not copied).
  explicit Notification(std::shared_ptr<LocalNotification::Options> options);
  // The record Options::Parse makes of the text; throws its errors.
  explicit Notification(std::string_view xml);
  // The record carried by a waiting toast in its content root's attributes (the rest of the
  // content is not read); throws Parse's errors.
  explicit Notification(const Windows::UI::Notifications::ScheduledToastNotification& toast);
  // The record carried by a shown toast in its root element's "launch" attribute; throws
  // Parse's errors (a toast without "launch" reads as empty text, which Parse refuses).
  explicit Notification(const Windows::UI::Notifications::ToastNotification& toast);

  const std::shared_ptr<LocalNotification::Options>& Options() const noexcept { return options; }

  // "{Id}#{Occurrence}", telling the occurrences of one notification apart; throws
  // AbsentValueError when the record has no trigger.
  std::string Id() const;

  // The content parts, new objects on every call. A record that lacks a part gets none (nullopt
  // or an empty list), so every record still makes a toast.
  // The audio: the record's Sound as source, muted when Silent; none when neither is set.
  std::optional<Microsoft::Toolkit::Uwp::Notifications::ToastAudio> Sound() const;
  // The app logo with the record's Icon as source; none without Icon.
  std::optional<Microsoft::Toolkit::Uwp::Notifications::ToastGenericAppLogo> Icon() const;
  // One inline image per attachment, sources as given.
  std::vector<Microsoft::Toolkit::Uwp::Notifications::AdaptiveImage> Attachments() const;
  // One button per Button action: its Title as caption, the options text with the button's ID as
  // action as arguments (so the host learns which was pressed), foreground activation when Launch
  // is set and background otherwise. Throws as GetXml.
  std::vector<Microsoft::Toolkit::Uwp::Notifications::ToastButton> Buttons() const { return Buttons(GetXml()); }
  // As Buttons, with optionsXml, the text GetXml gives now, written once by the caller.
  std::vector<Microsoft::Toolkit::Uwp::Notifications::ToastButton> Buttons(std::string_view optionsXml) const;
  // One text box per Input action: its ID, Title, EmptyText as placeholder and DefaultValue.
  std::vector<Microsoft::Toolkit::Uwp::Notifications::ToastTextBox> Inputs() const;
  // One submit button per Input action that has a SubmitTitle, bound to that input; arguments and
  // activation as for Buttons. Throws as GetXml.
  std::vector<Microsoft::Toolkit::Uwp::Notifications::ToastButton> InputButtons() const {
    return InputButtons(GetXml());
  }
  // As InputButtons, with optionsXml as for Buttons.
  std::vector<Microsoft::Toolkit::Uwp::Notifications::ToastButton> InputButtons(std::string_view optionsXml) const;
  // The progress bar with the record's bar Title, its value, status and description bound to the
  // data keys "progress.value", "progress.status" and "progress.description"; none without a bar.
  std::optional<Microsoft::Toolkit::Uwp::Notifications::AdaptiveProgressBar> ProgressBar() const;

  // The values a shown toast's progress bar is bound to, as the bar holds them now (an absent text
  // as empty), with sequence number 0 so that they always replace what the toast shows.
  static std::shared_ptr<Windows::UI::Notifications::NotificationData> ProgressData(const Toast::ProgressBar& bar);

  // The record's text form without an action; throws AbsentValueError without trigger.
  std::string GetXml() const;
  // The text form written from the record's attributes as Options::GetAttributes gives them, the
  // same text as GetXml, for a caller that needs the attributes too; throws ArgumentError for a
  // value XML cannot carry.
  static std::string GetXml(const std::vector<std::pair<std::string, std::string>>& attributes);

 private:
  // The button arguments: the options text naming the action that was taken, as
  // Options::GetXml(actionId) writes it; throws ArgumentError for an id XML cannot carry.
  static std::string ActionArguments(std::string_view optionsXml, const std::optional<std::string>& actionId);

  std::shared_ptr<LocalNotification::Options> options;
};

}  // namespace LocalNotificationProxy::LocalNotification
