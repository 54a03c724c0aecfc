#pragma once

// One notification as the host describes it, and its text form: an element named "options" that
// every scheduled toast carries, so the toast platform is the only store of notifications.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "options/toast/action.h"
#include "options/toast/progress_bar.h"
#include "options/toast/trigger.h"
#include "platform/xml/xml_document.h"

namespace LocalNotificationProxy::LocalNotification {

class Options {
 public:
  // Action "click", numbers 0, Silent false, every text, list and reference absent (no Trigger).
  Options() = default;

  // Every member may be used from several threads at once; reads return copies (of the list, not
  // of the shared records in it).
  // The action a text form reported; "click" unless Parse read another. The host has no setter.
  std::optional<std::string> Action() const { return guard_.Get(action_); }
  void Action(std::optional<std::string> value) { guard_.Set(action_, std::move(value)); }
  // The notification's number; with the trigger's Occurrence it identifies a toast.
  std::int32_t Id() const { return guard_.Get(id_); }
  void Id(std::int32_t value) { guard_.Set(id_, value); }
  std::optional<std::string> Title() const { return guard_.Get(title_); }
  void Title(std::optional<std::string> value) { guard_.Set(title_, std::move(value)); }
  std::optional<std::string> Text() const { return guard_.Get(text_); }
  void Text(std::optional<std::string> value) { guard_.Set(text_, std::move(value)); }
  std::int32_t Badge() const { return guard_.Get(badge_); }
  void Badge(std::int32_t value) { guard_.Set(badge_, value); }
  std::optional<std::string> Sound() const { return guard_.Get(sound_); }
  void Sound(std::optional<std::string> value) { guard_.Set(sound_, std::move(value)); }
  // Written as "image" in the text form.
  std::optional<std::string> Icon() const { return guard_.Get(icon_); }
  void Icon(std::optional<std::string> value) { guard_.Set(icon_, std::move(value)); }
  bool Silent() const { return guard_.Get(silent_); }
  void Silent(bool value) { guard_.Set(silent_, value); }
  // Shared with the host, never copied; GetXml needs one.
  std::shared_ptr<Toast::Trigger> Trigger() const { return guard_.Get(trigger_); }
  void Trigger(std::shared_ptr<Toast::Trigger> value) { guard_.Set(trigger_, std::move(value)); }
  // Free application data, handed back to the host as it was given.
  std::optional<std::string> Data() const { return guard_.Get(data_); }
  void Data(std::optional<std::string> value) { guard_.Set(data_, std::move(value)); }
  // Carried joined with ","; a list that holds "," or is empty also carries how many parts each
  // element spans, so it comes back as it was.
  std::optional<std::vector<std::string>> Attachments() const { return guard_.Get(attachments_); }
  void Attachments(std::optional<std::vector<std::string>> value) { guard_.Set(attachments_, std::move(value)); }
  // Buttons and inputs in the host's order; not part of the text form.
  std::optional<std::vector<std::shared_ptr<Toast::IAction>>> Actions() const { return guard_.Get(actions_); }
  void Actions(std::optional<std::vector<std::shared_ptr<Toast::IAction>>> value) {
    guard_.Set(actions_, std::move(value));
  }
  // Not part of the text form.
  std::shared_ptr<Toast::ProgressBar> ProgressBar() const { return guard_.Get(progressBar_); }
  void ProgressBar(std::shared_ptr<Toast::ProgressBar> value) { guard_.Set(progressBar_, std::move(value)); }

  // The text form without "action"; throws AbsentValueError without Trigger, ArgumentError for a
  // text XML cannot carry (a control character, invalid UTF-8).
  std::string GetXml() const;

  // The "options" element: "id", "badge", "trigger" always, then "title", "text", "sound",
  // "image", "data", "attachments" when present ("attachmentParts" after it when the list is empty
  // or an element holds ","), "silent" ("1") when set, and "action" when one is given; throws as
  // GetXml().
  std::string GetXml(const std::optional<std::string>& action) const;

  // The attributes of the text form as (name, value) pairs in their order, values unescaped; a
  // scheduled toast carries them on its root element. Throws AbsentValueError without Trigger.
  std::vector<std::pair<std::string, std::string>> GetAttributes(const std::optional<std::string>& action) const;

  // A new record from such an element, whatever the root's name; other attributes are ignored,
  // "silent" means true whatever its value, "attachmentParts" regroups "attachments" only when it
  // matches them, and Actions and ProgressBar stay absent. Throws
  // XmlLoadError for text that is empty or not well-formed XML (also inside "trigger"),
  // FormatError or OverflowError naming the attribute for a missing or bad "id", "badge" or
  // trigger number.
  static std::shared_ptr<Options> Parse(std::string_view identifier);
  // As Parse, for a text the caller gives away: parsed where it lies when that is possible.
  static std::shared_ptr<Options> ParseInPlace(std::string identifier);
  // As Parse, from an element already loaded (a stored toast's root carries the same attributes).
  static std::shared_ptr<Options> Read(const Windows::Data::Xml::Dom::XmlElement& root);

 private:
  // Hands each attribute of the text form to write(name, value) in order, all read under one
  // hold of the lock; value is a text or an std::int64_t. Throws AbsentValueError without Trigger.
  template <class Write>
  void WriteAttributes(const std::optional<std::string>& action, Write&& write) const;

  Toast::Detail::RecordGuard guard_;
  std::optional<std::string> action_ = std::string("click");
  std::int32_t id_ = 0;
  std::optional<std::string> title_;
  std::optional<std::string> text_;
  std::int32_t badge_ = 0;
  std::optional<std::string> sound_;
  std::optional<std::string> icon_;
  bool silent_ = false;
  std::shared_ptr<Toast::Trigger> trigger_;
  std::optional<std::string> data_;
  std::optional<std::vector<std::string>> attachments_;
  std::optional<std::vector<std::shared_ptr<Toast::IAction>>> actions_;
  std::shared_ptr<Toast::ProgressBar> progressBar_;
};

}  // namespace LocalNotificationProxy::LocalNotification
