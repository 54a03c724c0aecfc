#include "agent/toast_view.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <variant>

#include <pugixml.hpp>

#include "platform/error.h"
#include "platform/toast/content/toast_reader.h"

namespace Lnp::Agent {

namespace Content = Microsoft::Toolkit::Uwp::Notifications;
using Lnp::Storage::ToastRecord;

namespace {

// A progress attribute with a "{key}" binding resolved from the toast's data (a key without a value
// reads as empty, as the platform shows an unbound field); literal text as it stands.
std::string Resolve(const std::optional<Content::BindableString>& text, const ToastRecord& toast) {
  if (!text) return {};
  const auto key = text->BindingName();
  if (!key) return text->XmlText();
  if (!toast.data) return {};
  const auto found = toast.data->values.find(*key);
  return found == toast.data->values.end() ? std::string() : found->second;
}

// A progress value as a person reads it: a fraction from 0 to 1 as a whole percentage, any other
// text (such as "indeterminate") as it stands.
std::string Percentage(const std::string& value) {
  double fraction = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), fraction);
  if (error != std::errc() || end != value.data() + value.size() || !(fraction >= 0 && fraction <= 1)) {
    return value;
  }
  return std::to_string(static_cast<int>(std::lround(fraction * 100))) + "%";
}

// The fraction value names as a whole percentage; nothing when it is no fraction from 0 to 1.
std::optional<int> WholePercent(const std::string& value) {
  double fraction = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), fraction);
  if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
      !(fraction >= 0 && fraction <= 1)) {
    return std::nullopt;
  }
  return static_cast<int>(std::lround(fraction * 100));
}

// The bar's value as a whole percentage, bound data resolved; nothing when it has none.
std::optional<int> ProgressValue(const Content::AdaptiveProgressBar& bar, const ToastRecord& toast) {
  if (!bar.Value()) return std::nullopt;
  if (const auto key = bar.Value()->BindingName()) {
    return WholePercent(Resolve(Content::ReadBindableString("{" + *key + "}"), toast));
  }
  return WholePercent(bar.Value()->XmlText());
}

// The bar as one line of text: [title ": "] status " " (the description, else the percentage).
std::string ProgressLine(const Content::AdaptiveProgressBar& bar, const ToastRecord& toast) {
  const std::string title = Resolve(bar.Title(), toast);
  const std::string status = Resolve(bar.Status(), toast);
  std::string amount = Resolve(bar.ValueStringOverride(), toast);
  if (amount.empty() && bar.Value()) {
    if (const auto key = bar.Value()->BindingName()) {
      amount = Percentage(Resolve(Content::ReadBindableString("{" + *key + "}"), toast));
    } else {
      amount = Percentage(bar.Value()->XmlText());
    }
  }
  std::string line = status;
  if (!amount.empty()) line += (line.empty() ? "" : " ") + amount;
  if (!title.empty()) line = title + (line.empty() ? "" : ": " + line);
  return line;
}

// The action id an options text (a button's arguments) names; the text itself when it is no
// options text, so a foreign toast's button still comes back as something.
}  // namespace

ToastView ReadToast(const ToastRecord& toast, const ::Desktop::Capabilities& capabilities,
                    const ActionIdReader& actionId) {
  const auto ActionId = [&](const std::string& arguments) { return actionId ? actionId(arguments) : arguments; };
  ToastView view;
  Content::ToastContent content;
  try {
    content = Content::ReadToastContent(toast.content);
  } catch (const Platform::Error& error) {
    view.problem = error.what();
    return view;
  }
  const Content::ToastBindingGeneric& binding = content.Visual().BindingGeneric();
  if (binding.Title()) view.title = binding.Title()->Text();
  if (binding.Body()) view.text = binding.Body()->Text();
  if (binding.AppLogoOverride()) view.icon = binding.AppLogoOverride()->Source();
  for (const auto& child : binding.Children()) {
    if (const auto* bar = std::get_if<Content::AdaptiveProgressBar>(&child); bar && !view.progress) {
      view.progress = ProgressLine(*bar, toast);
      view.progressValue = ProgressValue(*bar, toast);
    }
    if (const auto* image = std::get_if<Content::AdaptiveImage>(&child)) view.images.push_back(image->Source());
  }
  if (const auto& audio = content.Audio()) {
    view.sound = audio->Src();
    view.silent = audio->Silent();
  }
  for (const auto& [name, value] : content.RootAttributes()) {
    if (name == "scenario") view.scenario = value;
  }
  view.launch = content.Launch().value_or("");
  // A scheduled toast's root carries its options; one shown at once holds them in its launch text.
  std::optional<std::string> badge;
  for (const auto& [name, value] : content.RootAttributes()) {
    if (name == "badge") {
      badge = value;
    } else if (name == "activationType") {
      view.opensApp = value != "background" && value != "protocol";
    }
  }
  if (!badge && view.launch.starts_with("<")) {
    pugi::xml_document options;
    if (options.load_buffer(view.launch.data(), view.launch.size())) {
      if (const pugi::xml_attribute attribute = options.document_element().attribute("badge"))
        badge = attribute.value();
    }
  }
  if (badge) {
    std::int64_t count = 0;
    const auto [end, error] = std::from_chars(badge->data(), badge->data() + badge->size(), count);
    if (error == std::errc() && end == badge->data() + badge->size()) view.badge = count;
  }
  const auto& actions = content.Actions();
  if (capabilities.actions) {
    view.actions.emplace_back(::Desktop::Notifier::DefaultActionKey, "Open");
  }
  // The first input becomes the server's reply field where it has one; the others, and every
  // input elsewhere, a button that says the answer needs the app.
  std::optional<std::string> replyInput;
  if (capabilities.inlineReply && !actions.Inputs().empty()) {
    const Content::ToastTextBox& box = actions.Inputs().front();
    replyInput = box.Id();
    view.replyPlaceholder = box.PlaceholderContent().value_or(box.Title().value_or(""));
  }
  for (const Content::ToastTextBox& box : actions.Inputs()) {
    const Content::ToastButton* submit = nullptr;
    for (const auto& button : actions.Buttons()) {
      if (button.TextBoxId() == box.Id()) submit = &button;
    }
    const std::string action = submit ? ActionId(submit->Arguments()) : box.Id();
    const std::string caption = submit ? submit->Content() : box.Title().value_or(box.Id());
    if (replyInput == box.Id()) {
      view.actions.emplace_back(::Desktop::Notifier::ReplyActionKey, caption.empty() ? "Reply" : caption);
      view.keys[::Desktop::Notifier::ReplyActionKey] = {
          action, box.Id(), !submit || submit->ActivationType() == Content::ToastActivationType::Foreground};
    } else {
      const std::string key = "input:" + box.Id();
      view.actions.emplace_back(key, caption + " (answer in the app)");
      view.keys[key] = {action, box.Id()};
    }
  }
  for (const Content::ToastButton& button : actions.Buttons()) {
    if (button.TextBoxId()) continue;
    std::string key = ActionId(button.Arguments());
    if (key.empty()) key = button.Content();
    view.keys[key] = {key, std::nullopt, button.ActivationType() == Content::ToastActivationType::Foreground};
    view.actions.emplace_back(key, button.Content());
  }
  return view;
}

// The local clock reading of the instant to the second; a placeholder outside years 1 to 9999.
std::string LocalTime(Platform::Instant instant) {
  try {
    const Platform::LocalDateTime local = Platform::DeviceTimeZone()->ToLocal(instant);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", local.Year(), local.Month(), local.Day(),
                  local.Hour(), local.Minute(), local.Second());
    return text;
  } catch (const Platform::Error&) {
    return "----------T--:--:--";
  }
}

std::string DesktopBody(const ToastView& view, const std::optional<std::string>& lateSince,
                        const std::optional<Missed>& missed) {
  std::string body = view.text;
  if (view.progress) body = body.empty() ? *view.progress : body + "\n" + *view.progress;
  if (missed) {
    body += (body.empty() ? "" : "\n") + ("(" + MissedNote(*missed) + ")");
  } else if (lateSince) {
    body += (body.empty() ? "" : "\n") + ("(late: due " + *lateSince + ")");
  }
  return body;
}

std::string MissedNote(const Missed& missed) {
  return "missed " + std::to_string(missed.count) + " times since " + LocalTime(missed.since);
}

}  // namespace Lnp::Agent
