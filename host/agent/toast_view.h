#pragma once

// What the platform shows of a toast, read from its content as the platform's generic template
// shows it, and what the keys of its desktop notification stand for. Pure: reads no file, no clock.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "desktop/notifier.h"
#include "platform/clock/clock.h"
#include "toaststore/toast_store.h"

namespace Lnp::Agent {

// What a desktop key stands for: a button (its action id), an input that needs the app, or the
// reply field of an input.
struct DesktopAction {
  std::string action;
  std::optional<std::string> input;
  // Whether pressing it brings the application up: a foreground button (or an input answered in
  // the app); a background or protocol button only records the activation.
  bool opensApp = true;
};

struct ToastView {
  std::string title;
  std::string text;
  std::string icon;  // the logo image's source as the content names it
  std::optional<std::string> progress;
  // The bar's value as a whole percentage, 0 to 100; nothing without a bar or when its value is no
  // fraction (such as "indeterminate").
  std::optional<int> progressValue;
  // The audio's source as the content names it; nothing for the default sound.
  std::optional<std::string> sound;
  bool silent = false;
  // The sources of the images inside the toast, in order.
  std::vector<std::string> images;
  // The toast's scenario ("reminder", "alarm", "incomingCall", "urgent"); empty for the default.
  std::string scenario;
  std::string launch;
  std::vector<std::pair<std::string, std::string>> actions;  // key, label
  std::map<std::string, DesktopAction> keys;
  std::optional<std::string> replyPlaceholder;
  // Why the content could not be read (the toast then shows without texts); empty when it could.
  std::string problem;
  // The badge the toast's options set (its root's "badge"); 0 when none.
  std::int64_t badge = 0;
  // Whether a click on the toast itself brings the application up (its root's activationType is
  // foreground or absent).
  bool opensApp = true;
};

// The action id a button's arguments (an options text) name; the arguments themselves when they
// name none, so a foreign toast's button still comes back as something.
using ActionIdReader = std::function<std::string(const std::string& arguments)>;

// Reads the toast, its buttons' keys through actionId (none: the arguments as they are); content
// that does not parse gives a view without texts and the reason in problem, since the toast was
// delivered all the same.
ToastView ReadToast(const Lnp::Storage::ToastRecord& toast, const ::Desktop::Capabilities& capabilities,
                    const ActionIdReader& actionId);

// The local clock reading of the instant to the second, "YYYY-MM-DDTHH:MM:SS"; a placeholder
// outside years 1 to 9999.
std::string LocalTime(Platform::Instant instant);

// How many occurrences of one notification fell due unseen, and the first of them.
struct Missed {
  std::size_t count = 0;
  Platform::Instant since;
};

// The desktop body: the text, the progress line below it, and a note when the toast is late
// (lateSince: when it fell due) or stands for missed occurrences.
std::string DesktopBody(const ToastView& view, const std::optional<std::string>& lateSince,
                        const std::optional<Missed>& missed);

// "missed N times since YYYY-MM-DDTHH:MM:SS" (local time).
std::string MissedNote(const Missed& missed);

}  // namespace Lnp::Agent
