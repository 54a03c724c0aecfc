#include "watch.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "cli.h"
#include "desktop/desktop_notifier.h"
#include "platform/clock/clock.h"
#include "platform/error.h"
#include "platform/toast/sqlite_toast_store.h"
#include "platform/toast/toast_platform.h"
#include "status.h"

namespace Lnp {

namespace Notifications = Windows::UI::Notifications;
using namespace std::chrono_literals;

namespace {

constexpr const char* USAGE = "usage: lnp watch [--once] [--until-empty] [--interval MS]\n";
constexpr int DEFAULT_INTERVAL_MS = 200;
// An hour: a longer pause would no longer be watching.
constexpr int MAX_INTERVAL_MS = 3'600'000;
// A desktop that went away is asked for again at most this often, so a missing service costs nothing.
constexpr auto RECONNECT_PAUSE = 10s;
// The notifications remembered for in-place progress updates; far beyond any history quota in use,
// and the oldest toasts leave the history (and so get no updates) first.
constexpr std::size_t REMEMBERED_NOTIFICATIONS = 4096;

struct WatchOptions {
  bool once = false;
  bool untilEmpty = false;
  int intervalMs = DEFAULT_INTERVAL_MS;
};

// Writes "lnp watch: <message>" and the usage line to standard error and returns ExitUsage.
int BadArguments(const std::string& message) {
  std::cerr << "lnp watch: " << message << "\n" << USAGE;
  return ExitUsage;
}

// The interval MS text names, or nothing for anything but a whole number from 1 to an hour.
std::optional<int> IntervalMilliseconds(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 1 || value > MAX_INTERVAL_MS) {
    return std::nullopt;
  }
  return value;
}

// What the platform shows of a toast, read from its content.
struct ToastView {
  std::string title;
  std::string text;
  std::string icon;
  std::vector<std::pair<std::string, std::string>> actions;
  // The progress line, when the toast has a progress bar.
  std::optional<std::string> progress;
};

// A progress attribute with a "{key}" binding resolved from the toast's data (a key without a value
// reads as empty, as the platform shows an unbound field); literal text as it stands.
std::string Resolve(const pugi::xml_node& progress, const char* attribute, const Lnp::Storage::ToastRecord& toast) {
  const std::string value = progress.attribute(attribute).as_string();
  if (value.size() < 2 || value.front() != '{' || value.back() != '}') return value;
  const std::string key = value.substr(1, value.size() - 2);
  if (!toast.data) return {};
  const auto found = toast.data->values.find(key);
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

// The bar as one line of text: [title ": "] status " " (the description, else the percentage).
std::string ProgressLine(const pugi::xml_node& progress, const Lnp::Storage::ToastRecord& toast) {
  const std::string title = Resolve(progress, "title", toast);
  const std::string status = Resolve(progress, "status", toast);
  std::string amount = Resolve(progress, "valueStringOverride", toast);
  if (amount.empty()) amount = Percentage(Resolve(progress, "value", toast));
  std::string line = status;
  if (!amount.empty()) line += (line.empty() ? "" : " ") + amount;
  if (!title.empty()) line = title + (line.empty() ? "" : ": " + line);
  return line;
}

// The key the desktop hands back for a button: the action id its arguments (an options text with
// an "action" attribute) name, else the arguments themselves, else the caption.
std::string ActionKey(const std::string& arguments, const std::string& caption) {
  pugi::xml_document document;
  if (document.load_buffer(arguments.data(), arguments.size(), pugi::parse_default, pugi::encoding_utf8)) {
    if (const auto action = document.document_element().attribute("action")) return action.as_string();
  }
  return arguments.empty() ? caption : arguments;
}

// An absolute file path as the file:// URI the notification service takes, other sources (icon
// names, URIs) as they stand.
std::string IconSource(const std::string& source) {
  if (source.empty() || source.front() != '/') return source;
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char c : source) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                       std::string_view("/-._~").find(c) != std::string_view::npos;
    if (plain) {
      uri += c;
    } else {
      uri += '%';
      uri += HEX[byte >> 4];
      uri += HEX[byte & 0x0F];
    }
  }
  return uri;
}

// Reads the toast as the platform's generic template shows it; content that does not parse shows
// as a toast without texts, since it was delivered all the same.
ToastView ReadToast(const Lnp::Storage::ToastRecord& toast) {
  ToastView view;
  pugi::xml_document document;
  if (!document.load_buffer(toast.content.data(), toast.content.size(), pugi::parse_default, pugi::encoding_utf8)) {
    return view;
  }
  const pugi::xml_node root = document.document_element();
  pugi::xml_node binding = root.child("visual").find_child_by_attribute("binding", "template", "ToastGeneric");
  if (!binding) binding = root.child("visual").child("binding");
  bool first = true;
  for (const pugi::xml_node text : binding.children("text")) {
    if (first) {
      view.title = text.text().as_string();
      first = false;
    } else {
      view.text += (view.text.empty() ? "" : "\n") + std::string(text.text().as_string());
    }
  }
  view.icon = binding.find_child_by_attribute("image", "placement", "appLogoOverride").attribute("src").as_string();
  if (const pugi::xml_node progress = binding.child("progress")) view.progress = ProgressLine(progress, toast);
  for (const pugi::xml_node action : root.child("actions").children("action")) {
    const std::string caption = action.attribute("content").as_string();
    view.actions.emplace_back(ActionKey(action.attribute("arguments").as_string(), caption), caption);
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

// A text as a JSON string, invalid UTF-8 replaced, so every line stays one readable line.
std::string Quoted(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The toast's text with its progress line below, as a plain-text notification body.
std::string DesktopBody(const ToastView& view) {
  if (!view.progress) return view.text;
  return view.text.empty() ? *view.progress : view.text + "\n" + *view.progress;
}

// The desktop's notification service, when there is one: shows toasts and replaces them in place.
class DesktopChannel {
 public:
  explicit DesktopChannel(std::string applicationId) : applicationId_(std::move(applicationId)) { Connect(); }

  // Shows the toast (in place of the notification it had, if any) and remembers the notification
  // for the toast's key. A failing service is reported on standard error and dropped, the toast
  // stays unshown on the desktop; the service is asked for again on a later toast.
  void Show(std::uint64_t key, const ToastView& view) {
    if (!notifier_ && std::chrono::steady_clock::now() - lastAttempt_ >= RECONNECT_PAUSE) Connect();
    if (!notifier_) return;
    ::Desktop::DesktopToast toast{view.title, DesktopBody(view), IconSource(view.icon), view.actions, 0};
    if (const auto known = ids_.find(key); known != ids_.end()) toast.replacesId = known->second;
    try {
      ids_[key] = notifier_->Notify(toast);
      if (ids_.size() > REMEMBERED_NOTIFICATIONS) ids_.erase(ids_.begin());
    } catch (const Platform::ArgumentError& error) {
      std::cerr << "lnp watch: toast not shown on the desktop: " << error.what() << "\n";
    } catch (const Platform::Error& error) {
      std::cerr << "lnp watch: the desktop notification service failed, printing only: " << error.what() << "\n";
      notifier_.reset();
    }
  }

 private:
  void Connect() {
    lastAttempt_ = std::chrono::steady_clock::now();
    notifier_ = ::Desktop::DesktopNotifier::Connect();
    if (notifier_) notifier_->ApplicationName(applicationId_);
  }

  std::string applicationId_;
  std::unique_ptr<::Desktop::DesktopNotifier> notifier_;
  std::chrono::steady_clock::time_point lastAttempt_;
  // The desktop's notification id of each shown toast, by store key (which grows with every toast).
  std::map<std::uint64_t, std::uint32_t> ids_;
};

// SIGINT and SIGTERM, held back for the watcher's life and taken only while it waits, so that a
// poll under way always finishes and the watcher ends cleanly. A signal its parent told it to
// ignore stays ignored.
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&set_);
    for (const int signal : {SIGINT, SIGTERM}) {
      struct sigaction current {};
      if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) sigaddset(&set_, signal);
    }
    pthread_sigmask(SIG_BLOCK, &set_, &previous_);
  }
  // Takes a signal that came too late to be waited for, so that restoring the mask cannot kill the
  // process after it finished cleanly.
  ~StopSignals() {
    const timespec none{};
    while (sigtimedwait(&set_, nullptr, &none) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Waits for the given time; true as soon as a stop signal arrives.
  bool Wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::max(std::chrono::nanoseconds::zero(), deadline - std::chrono::steady_clock::now());
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
      const timespec wait{static_cast<std::time_t>(seconds.count()), static_cast<long>((left - seconds).count())};
      if (sigtimedwait(&set_, nullptr, &wait) > 0) return true;
      if (errno != EINTR || left == std::chrono::nanoseconds::zero()) return false;
    }
  }

 private:
  sigset_t set_;
  sigset_t previous_;
};

// Shows what the store delivered since the last poll and the progress that changed. Returns whether
// the schedule was empty before the delivered toasts were taken, so that nothing delivered up to
// then is left unshown when --until-empty ends.
bool Poll(Lnp::Storage::SqliteToastStore& store, const std::string& app, bool untilEmpty, DesktopChannel& desktop) {
  const Platform::Instant now = Lnp::Storage::DeliveryClock()->Now();
  const Notifications::NotificationSetting setting = store.Setting(app);
  const bool enabled = setting == Notifications::NotificationSetting::Enabled;
  const bool scheduleEmpty = untilEmpty && store.Scheduled(app, now).empty();
  const auto shown = store.TakeUnannounced(app, now);
  const auto updated = store.TakeUpdated(app);

  for (const auto& toast : shown) {
    if (!enabled) {
      std::cerr << "lnp watch: toast id=" << toast.tag << " not shown: toasts are " << SettingWord(setting) << " for "
                << app << "\n";
      continue;
    }
    const ToastView view = ReadToast(toast);
    std::cout << LocalTime(Platform::Instant{Platform::Ticks{toast.deliveryTicks}}) << "  id=" << toast.tag << "  "
              << Quoted(view.title) << "  " << Quoted(view.text);
    if (view.progress) std::cout << "  " << Quoted(*view.progress);
    std::cout << "\n" << std::flush;
    desktop.Show(toast.key, view);
  }
  for (const auto& toast : updated) {
    const ToastView view = ReadToast(toast);
    // Data bound to nothing on the toast changes nothing that is shown.
    if (!enabled || !view.progress) continue;
    std::cout << LocalTime(now) << "  id=" << toast.tag << "  progress  " << Quoted(*view.progress) << "\n"
              << std::flush;
    desktop.Show(toast.key, view);
  }
  return scheduleEmpty;
}

}  // namespace

int Watch(const std::vector<std::string>& args) {
  WatchOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    std::optional<std::string_view> interval;
    if (arg == "--once") {
      options.once = true;
    } else if (arg == "--until-empty") {
      options.untilEmpty = true;
    } else if (arg == "--interval") {
      if (i + 1 == args.size()) return BadArguments("--interval needs a number of milliseconds");
      interval = args[++i];
    } else if (arg.starts_with("--interval=")) {
      interval = arg.substr(std::string_view("--interval=").size());
    } else {
      return BadArguments("unknown argument '" + std::string(arg) + "'");
    }
    if (interval) {
      const auto ms = IntervalMilliseconds(*interval);
      if (!ms)
        return BadArguments("--interval takes milliseconds from 1 to 3600000, not '" + std::string(*interval) + "'");
      options.intervalMs = *ms;
    }
  }

  std::shared_ptr<Lnp::Storage::SqliteToastStore> store;
  try {
    store = OpenToastStore();
  } catch (const Platform::Error& error) {
    std::cerr << FailureMessage("watch", error) << "\n";
    return 1;
  }
  const std::string app = Lnp::Storage::CurrentApplicationId();
  StopSignals signals;
  DesktopChannel desktop(app);
  for (;;) {
    try {
      const bool scheduleEmpty = Poll(*store, app, options.untilEmpty, desktop);
      if (options.once || scheduleEmpty) return 0;
    } catch (const Platform::PlatformError& error) {
      // Another process holding the store for long is no reason to stop watching it.
      if (error.Code() != Lnp::Storage::StoreBusyCode) {
        std::cerr << FailureMessage("watch", error) << "\n";
        return 1;
      }
      std::cerr << "lnp watch: " << error.what() << "; trying again\n";
    } catch (const Platform::Error& error) {
      std::cerr << FailureMessage("watch", error) << "\n";
      return 1;
    }
    if (signals.Wait(std::chrono::milliseconds(options.intervalMs))) return 0;
  }
}

}  // namespace Lnp
