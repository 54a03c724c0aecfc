#include "watch.h"
#include "json_fields.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "activations.h"
#include "cli.h"
#include "desktop/notifier.h"
#include "json_records.h"
#include "platform/clock/clock.h"
#include "platform/error.h"
#include "platform/toast/content/toast_reader.h"
#include "platform/unique_handle.h"
#include "projection/component.h"
#include "projection/component_location.h"
#include "projection/records.h"
#include "status.h"
#include "toaststore/activation_queue.h"
#include "toaststore/delivery_ledger.h"
#include "toaststore/sqlite_toast_store.h"
#include "toaststore/toast_platform.h"

namespace Lnp {

namespace Notifications = Windows::UI::Notifications;
namespace Content = Microsoft::Toolkit::Uwp::Notifications;
using Lnp::Storage::ActivationRecord;
using Lnp::Storage::SqliteToastStore;
using Lnp::Storage::ToastRecord;
using OrderedJson = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

constexpr int DEFAULT_INTERVAL_MS = 200;
// An hour: a longer pause would no longer be watching.
constexpr int MAX_INTERVAL_MS = 3'600'000;
// A session bus that went away is asked for again at most this often, so a missing one costs nothing.
constexpr auto RECONNECT_PAUSE = 10s;
// The longest wait for desktop events before looking for a stop signal again.
constexpr int EVENT_SLICE_MS = 50;
// The notifications remembered for clicks, beyond any history quota in use; older ones are looked
// up in the store.
constexpr std::size_t REMEMBERED_NOTIFICATIONS = 4096;

struct WatchOptions {
  bool once = false;
  bool untilEmpty = false;
  bool json = false;
  bool allApps = false;
  int intervalMs = DEFAULT_INTERVAL_MS;
  std::vector<std::string> onActivate;
};

// The words of a command line, split at white space; no quoting, no shell.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream stream(text);
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

// Log lines as the journal reads them when standard error is the journal, else with a level word.
enum class Level { Error = 3, Warning = 4, Notice = 5, Info = 6 };

// Whether standard error is the journal: systemd names the journal's stream in JOURNAL_STREAM as
// "device:inode", and only a standard error that is still that stream counts (a child whose
// error output went elsewhere inherits the variable all the same).
bool ToJournal() {
  static const bool journal = [] {
    const char* stream = std::getenv("JOURNAL_STREAM");
    unsigned long long device = 0;
    unsigned long long inode = 0;
    char end = 0;
    if (stream == nullptr || std::sscanf(stream, "%llu:%llu%c", &device, &inode, &end) != 2) return false;
    struct stat info {};
    return ::fstat(STDERR_FILENO, &info) == 0 && info.st_dev == device && info.st_ino == inode;
  }();
  return journal;
}

void Log(Level level, const std::string& message) {
  if (ToJournal()) {
    std::cerr << '<' << static_cast<int>(level) << ">lnp watch: " << message << "\n" << std::flush;
    return;
  }
  static constexpr const char* WORDS[] = {"", "", "", "error", "warning", "notice", "info"};
  std::cerr << "lnp watch: " << WORDS[static_cast<int>(level)] << ": " << message << "\n" << std::flush;
}

// The failure that ends the watcher, in lnp's one form ("lnp: watch failed: ..."), as an error
// line of the journal when standard error is the journal.
void Fatal(const std::exception& error) {
  std::cerr << (ToJournal() ? "<3>" : "") << FailureMessage("watch", error) << "\n" << std::flush;
}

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

// What a desktop key stands for: a button (its action id), an input that needs the app, or the
// reply field of an input.
struct DesktopAction {
  std::string action;
  std::optional<std::string> input;
};

// What the platform shows of a toast, read from its content, and what its desktop notification's
// keys stand for.
struct ToastView {
  std::string title;
  std::string text;
  std::string icon;
  std::optional<std::string> progress;
  std::string launch;
  std::vector<std::pair<std::string, std::string>> actions;  // key, label
  std::map<std::string, DesktopAction> keys;
  std::optional<std::string> replyPlaceholder;
};

// The component loaded on first use, or nullptr when there is none.
using ComponentSource = std::function<const Projection::Component*()>;

// The action id an options text (a button's arguments) names, read by the component
// (Options.Parse); the text itself when it is no options text or no component is loaded, so a
// foreign toast's button still comes back as something.
std::string ActionId(const std::string& arguments, const ComponentSource& loaded) {
  const Projection::Component* component = loaded();
  if (component == nullptr) return arguments;
  try {
    const std::string action =
        Projection::LocalNotificationProxy::LocalNotification::Options::Parse(*component, arguments).Action();
    if (!action.empty()) return action;
  } catch (const Platform::Error&) {
  }
  return arguments;
}

// Reads the toast as the platform's generic template shows it; content that does not parse shows
// as a toast without texts, since it was delivered all the same.
ToastView ReadToast(const ToastRecord& toast, const ::Desktop::Capabilities& capabilities,
                    const ComponentSource& component) {
  ToastView view;
  Content::ToastContent content;
  try {
    content = Content::ReadToastContent(toast.content);
  } catch (const Platform::Error& error) {
    Log(Level::Warning, "toast id=" + toast.tag + " has unreadable content, shown without texts: " + error.what());
    return view;
  }
  const Content::ToastBindingGeneric& binding = content.Visual().BindingGeneric();
  if (binding.Title()) view.title = binding.Title()->Text();
  if (binding.Body()) view.text = binding.Body()->Text();
  if (binding.AppLogoOverride()) view.icon = binding.AppLogoOverride()->Source();
  for (const auto& child : binding.Children()) {
    if (const auto* bar = std::get_if<Content::AdaptiveProgressBar>(&child); bar && !view.progress) {
      view.progress = ProgressLine(*bar, toast);
    }
  }
  view.launch = content.Launch().value_or("");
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
    const std::string action = submit ? ActionId(submit->Arguments(), component) : box.Id();
    const std::string caption = submit ? submit->Content() : box.Title().value_or(box.Id());
    if (replyInput == box.Id()) {
      view.actions.emplace_back(::Desktop::Notifier::ReplyActionKey, caption.empty() ? "Reply" : caption);
      view.keys[::Desktop::Notifier::ReplyActionKey] = {action, box.Id()};
    } else {
      const std::string key = "input:" + box.Id();
      view.actions.emplace_back(key, caption + " (answer in the app)");
      view.keys[key] = {action, box.Id()};
    }
  }
  for (const Content::ToastButton& button : actions.Buttons()) {
    if (button.TextBoxId()) continue;
    std::string key = ActionId(button.Arguments(), component);
    if (key.empty()) key = button.Content();
    view.keys[key] = {key, std::nullopt};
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

// A document as one line, invalid UTF-8 replaced, so every line stays one readable line.
std::string Line(const OrderedJson& document) {
  return document.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}
std::string Quoted(const std::string& text) { return Line(OrderedJson(text)); }

// The toast's text with its progress line below, and when late, when it fell due.
std::string DesktopBody(const ToastView& view, std::optional<std::string> lateSince) {
  std::string body = view.text;
  if (view.progress) body = body.empty() ? *view.progress : body + "\n" + *view.progress;
  if (lateSince) body += (body.empty() ? "" : "\n") + ("(late: due " + *lateSince + ")");
  return body;
}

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

  // The signal mask from before, for children to start with.
  const sigset_t& Previous() const { return previous_; }

 private:
  sigset_t set_;
  sigset_t previous_;
};

// A notification this watcher showed, for turning its clicks into activations.
struct ShownNotification {
  std::string app;
  std::string tag;
  ToastView view;
};

class Watcher {
 public:
  Watcher(const std::filesystem::path& component, WatchOptions options, std::shared_ptr<SqliteToastStore> store)
      : componentPath_(component),
        options_(std::move(options)),
        store_(std::move(store)),
        ledger_(*store_),
        activations_(*store_),
        started_(Lnp::Storage::DeliveryClock()->Now()) {
    Connect();
  }
  ~Watcher() { ReapChildren(true); }
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // Shows what the store delivered since the last poll, the progress that changed, and closes what
  // left the store. Returns whether every schedule was empty before the delivered toasts were
  // taken, so that nothing delivered up to then is left unshown when --until-empty ends.
  bool Poll() {
    // What the desktop said since (a service that came or went) decides how toasts are shown now.
    Drain();
    const Platform::Instant now = Lnp::Storage::DeliveryClock()->Now();
    bool empty = true;
    for (const std::string& app : Applications()) empty = PollApplication(app, now) && empty;
    ReapChildren(false);
    return empty;
  }

  // Waits for the interval, handling what the desktop says meanwhile; true when a stop signal came.
  bool Wait(StopSignals& signals, std::chrono::milliseconds interval) {
    const auto deadline = std::chrono::steady_clock::now() + interval;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (!notifier_) {
        if (std::chrono::steady_clock::now() - lastAttempt_ >= RECONNECT_PAUSE) Connect();
        if (!notifier_) return signals.Wait(std::max(0ms, left));
      }
      if (signals.Wait(0ms)) return true;
      if (left <= 0ms) return false;
      ReapChildren(false);
      HandleEvents(std::min<int>(EVENT_SLICE_MS, static_cast<int>(left.count())));
    }
  }

  // Handles what the desktop said so far, without waiting.
  void Drain() {
    if (notifier_) HandleEvents(0);
  }

 private:
  std::vector<std::string> Applications() {
    if (options_.allApps) return store_->Applications();
    return {Lnp::Storage::CurrentApplicationId()};
  }

  bool PollApplication(const std::string& app, Platform::Instant now) {
    const Notifications::NotificationSetting setting = store_->Setting(app);
    const bool enabled = setting == Notifications::NotificationSetting::Enabled;
    const bool scheduleEmpty = options_.untilEmpty ? store_->Scheduled(app, now).empty() : true;
    for (const auto& pending : ledger_.PendingShown(app, now)) {
      const ToastRecord& toast = pending.toast;
      if (!enabled) {
        Log(Level::Notice, "toast id=" + toast.tag + " not shown: toasts are " + SettingWord(setting) + " for " + app);
        ledger_.Acknowledge(app, toast.key, 0);
        continue;
      }
      const ToastView view = ReadToast(toast, Capabilities(), [this] { return LoadedComponent(); });
      const Platform::Instant due{Platform::Ticks{toast.deliveryTicks}};
      const bool late = due < started_ - std::chrono::seconds(LateAfterSeconds);
      if (options_.json) {
        OrderedJson event = {{Field::Event, "shown"}, {Field::App, app},          {Field::Id, TagId(toast.tag)},
                             {Field::Tag, toast.tag}, {Field::Title, view.title}, {Field::Text, view.text}};
        event[Field::Progress] = view.progress ? OrderedJson(*view.progress) : OrderedJson(nullptr);
        event[Field::DeliveryTime] = TimeWithOffset(due);
        event[Field::Late] = late;
        std::cout << Line(event) << "\n";
      } else {
        std::cout << LocalTime(due) << "  id=" << toast.tag << "  " << Quoted(view.title) << "  " << Quoted(view.text);
        if (view.progress) std::cout << "  " << Quoted(*view.progress);
        if (late) std::cout << "  (late)";
        std::cout << "\n";
      }
      std::cout << std::flush;
      if (notifier_ && notifier_->Ready()) {
        // An agent that died between sending and acknowledging may have left a notification of
        // an id no one learned: the one sent now cannot replace it.
        if (pending.maybeOnDesktop) {
          Log(Level::Warning,
              "toast id=" + toast.tag + " may show twice on the desktop: an agent ended while sending it");
        }
        ledger_.Sending(app, toast.key);
      }
      const std::uint32_t id = Show(app, toast, view, 0, late ? std::optional(LocalTime(due)) : std::nullopt);
      ledger_.Acknowledge(app, toast.key, id);
    }
    for (const auto& updated : ledger_.PendingUpdated(app)) {
      const ToastRecord& toast = updated.toast;
      const ToastView view = ReadToast(toast, Capabilities(), [this] { return LoadedComponent(); });
      // Data bound to nothing on the toast changes nothing that is shown.
      if (!enabled || !view.progress) {
        ledger_.AcknowledgeUpdate(app, toast.key, updated.update, 0);
        continue;
      }
      if (options_.json) {
        std::cout << Line({{Field::Event, "progress"},
                           {Field::App, app},
                           {Field::Id, TagId(toast.tag)},
                           {Field::Tag, toast.tag},
                           {Field::Progress, *view.progress},
                           {Field::Time, TimeWithOffset(now)}})
                  << "\n";
      } else {
        std::cout << LocalTime(now) << "  id=" << toast.tag << "  progress  " << Quoted(*view.progress) << "\n";
      }
      std::cout << std::flush;
      const std::uint32_t id = Show(app, toast, view, updated.desktopId, std::nullopt);
      ledger_.AcknowledgeUpdate(app, toast.key, updated.update, id);
    }
    for (const std::uint32_t id : ledger_.TakeClosing(app)) Close(id);
    return scheduleEmpty;
  }

  ::Desktop::Capabilities Capabilities() const {
    return notifier_ && notifier_->Ready() ? notifier_->ServerCapabilities() : ::Desktop::Capabilities{};
  }

  // The desktop module is installed and built beside the component: in the folder of the
  // component found from lnp's own place, else in the installed or the build tree's layout.
  static std::filesystem::path DesktopModule() {
    constexpr const char* NAME = "libLnpDesktop.so";
    std::vector<std::filesystem::path> places;
    if (const auto found = Projection::FindComponent().found; found.has_parent_path()) {
      places.push_back(found.parent_path() / NAME);
    }
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path bin = error ? std::filesystem::path(".") : self.parent_path();
    places.push_back((bin / ".." / "lib" / "localnotificationproxy" / NAME).lexically_normal());
    places.push_back((bin / ".." / "lib" / NAME).lexically_normal());
    for (const auto& place : places) {
      if (std::filesystem::exists(place, error)) return place;
    }
    return places.back();
  }

  void Connect() {
    lastAttempt_ = std::chrono::steady_clock::now();
    if (moduleMissing_) return;
    std::string why;
    notifier_ = ::Desktop::ConnectThroughModule(DesktopModule(), true, why);
    if (!why.empty()) {
      moduleMissing_ = true;
      Log(Level::Warning, "no desktop notifications, printing only: " + why);
    }
    if (notifier_) notifier_->ApplicationName(Lnp::Storage::CurrentApplicationId());
  }

  // A failing bus or service is logged and dropped: the toast stays printed only.
  void Dropped(const Platform::Error& error) {
    Log(Level::Warning, std::string("the desktop notification service failed, printing only: ") + error.what());
    notifier_.reset();
    shown_.clear();
  }

  // Shows the toast on the desktop (replacing replacesId) and returns the desktop's id; 0 when it
  // was not shown there.
  std::uint32_t Show(const std::string& app, const ToastRecord& toast, const ToastView& view, std::uint32_t replacesId,
                     std::optional<std::string> lateSince) {
    if (!notifier_ || !notifier_->Ready()) return 0;
    std::string why;
    const std::string icon = ::Desktop::LocalIconUri(view.icon, why);
    if (!why.empty()) Log(Level::Notice, "toast id=" + toast.tag + ": icon '" + view.icon + "' left out: " + why);
    ::Desktop::DesktopToast desktop{
        view.title, DesktopBody(view, std::move(lateSince)), icon, view.actions, replacesId, view.replyPlaceholder};
    if (options_.allApps) desktop.summary = desktop.summary.empty() ? app : desktop.summary;
    try {
      notifier_->ApplicationName(app);
      const std::uint32_t id = notifier_->Notify(desktop);
      shown_[id] = ShownNotification{app, toast.tag, view};
      if (shown_.size() > REMEMBERED_NOTIFICATIONS) shown_.erase(shown_.begin());
      return id;
    } catch (const Platform::ArgumentError& error) {
      Log(Level::Warning, "toast id=" + toast.tag + " not shown on the desktop: " + error.what());
    } catch (const Platform::Error& error) {
      Dropped(error);
    }
    return 0;
  }

  void Close(std::uint32_t id) {
    shown_.erase(id);
    if (!notifier_ || !notifier_->Ready()) return;
    try {
      notifier_->Close(id);
    } catch (const Platform::Error& error) {
      Log(Level::Info, "notification " + std::to_string(id) + " not closed: " + error.what());
    }
  }

  void HandleEvents(int timeoutMs) {
    std::vector<::Desktop::DesktopEvent> events;
    try {
      events = notifier_->ReadEvents(timeoutMs);
    } catch (const Platform::Error& error) {
      Dropped(error);
      return;
    }
    using Kind = ::Desktop::DesktopEvent::Kind;
    for (const auto& event : events) {
      switch (event.kind) {
        case Kind::Appeared:
        case Kind::Vanished:
          // The ids of a service that went mean nothing to the one that came.
          Log(Level::Info, event.kind == Kind::Appeared ? "the desktop notification service is there"
                                                        : "the desktop notification service went away");
          for (const std::string& app : Applications()) ledger_.ForgetDesktopId(app, std::nullopt);
          shown_.clear();
          break;
        case Kind::Closed:
          if (const auto found = Find(event.id)) ledger_.ForgetDesktopId(found->app, event.id);
          shown_.erase(event.id);
          break;
        case Kind::Action:
        case Kind::Reply: Activated(event); break;
      }
    }
  }

  // The notification of that desktop id: shown by this run, else by an earlier one (in the store).
  std::optional<ShownNotification> Find(std::uint32_t id) {
    if (const auto found = shown_.find(id); found != shown_.end()) return found->second;
    for (const std::string& app : Applications()) {
      if (const auto toast = ledger_.ShownWithDesktopId(app, id)) {
        return ShownNotification{app, toast->tag,
                                 ReadToast(*toast, Capabilities(), [this] { return LoadedComponent(); })};
      }
    }
    return std::nullopt;
  }

  void Activated(const ::Desktop::DesktopEvent& event) {
    const auto shown = Find(event.id);
    if (!shown) return;  // another program's notification
    ActivationRecord record;
    record.app = shown->app;
    record.tag = shown->tag;
    record.arguments = shown->view.launch;
    record.ticks = Lnp::Storage::DeliveryClock()->Now().time_since_epoch().count();
    const bool reply = event.kind == ::Desktop::DesktopEvent::Kind::Reply;
    const std::string key = reply ? ::Desktop::Notifier::ReplyActionKey : event.text;
    if (key != ::Desktop::Notifier::DefaultActionKey) {
      const auto found = shown->view.keys.find(key);
      if (found == shown->view.keys.end()) return;
      // The reply field's own button is pressed before the text comes; only the text counts.
      if (!reply && key == ::Desktop::Notifier::ReplyActionKey) return;
      record.action = found->second.action;
      if (reply && found->second.input) record.inputs[*found->second.input] = event.text;
    }
    try {
      record.key = activations_.AddActivation(record.app, record);
    } catch (const Platform::Error& error) {
      Log(Level::Error, std::string("an activation was not recorded: ") + error.what());
      return;
    }
    OrderedJson activation = ActivationJson(record, Component());
    if (options_.json) {
      OrderedJson event = {{Field::Event, "activated"}};
      for (auto& [name, value] : activation.items()) event[name] = value;
      std::cout << Line(event) << "\n" << std::flush;
    } else {
      std::cout << Line(activation) << "\n" << std::flush;
    }
    if (!options_.onActivate.empty()) Run(Line(activation) + "\n");
  }

  // The component, loaded on first use; nullptr when none was found or it could not be loaded
  // (tried once, the reason kept for Component's warning).
  const Projection::Component* LoadedComponent() {
    if (!component_ && !componentTried_ && !componentPath_.empty()) {
      componentTried_ = true;
      try {
        component_ = std::make_unique<Projection::Component>(componentPath_);
      } catch (const std::exception& error) {
        componentFailure_ = error.what();
      }
    }
    return component_.get();
  }

  // As LoadedComponent, for the options of activations: without one, warns once that they are
  // printed without.
  const Projection::Component* Component() {
    const Projection::Component* loaded = LoadedComponent();
    if (!loaded && !componentWarned_) {
      componentWarned_ = true;
      Log(Level::Warning, "activations are printed without their options: " +
                              (componentPath_.empty() ? std::string("no component library found") : componentFailure_));
    }
    return loaded;
  }

  // Hands the text to --on-activate: one command at a time, in the order of the activations.
  void Run(std::string input) {
    waiting_.push_back(std::move(input));
    if (running_ <= 0) StartNext();
  }

  // Starts --on-activate with the next text on its standard input (a memory file, so a command
  // that does not read cannot hold the watcher up); reaped by ReapChildren.
  void StartNext() {
    while (!waiting_.empty() && running_ <= 0) {
      const std::string input = std::move(waiting_.front());
      waiting_.pop_front();
      Platform::UniqueDescriptor owned(::memfd_create("lnp-activation", MFD_CLOEXEC));
      const int memory = owned.Get();
      if (!owned || ::write(memory, input.data(), input.size()) != static_cast<ssize_t>(input.size()) ||
          ::lseek(memory, 0, SEEK_SET) != 0) {
        Log(Level::Error, "--on-activate not run: cannot hold its input: " + std::generic_category().message(errno));
        continue;
      }
      std::vector<char*> argv;
      for (std::string& word : options_.onActivate) argv.push_back(word.data());
      argv.push_back(nullptr);
      std::cout << std::flush;
      const pid_t child = ::fork();
      if (child == 0) {
        sigset_t none;
        sigemptyset(&none);
        pthread_sigmask(SIG_SETMASK, &none, nullptr);
        ::dup2(memory, STDIN_FILENO);
        // The watcher's output holds only its own lines; what the command says goes to the log.
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        ::execvp(argv[0], argv.data());
        const std::string message = "lnp watch: error: --on-activate: cannot run '" + options_.onActivate[0] +
                                    "': " + std::generic_category().message(errno) + "\n";
        [[maybe_unused]] const auto written = ::write(STDERR_FILENO, message.data(), message.size());
        ::_exit(127);
      }
      owned.Reset();
      if (child < 0) {
        Log(Level::Error, "--on-activate not run: " + std::generic_category().message(errno));
        continue;
      }
      running_ = child;
    }
  }

  // Reaps the command that ended and starts the next; with wait, waits for every command still to
  // run (as the watcher ends, so that each activation is handed over).
  void ReapChildren(bool wait) {
    while (running_ > 0) {
      int status = 0;
      const pid_t done = ::waitpid(running_, &status, wait ? 0 : WNOHANG);
      if (done == 0) return;
      if (done == running_ && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
        Log(Level::Warning, "--on-activate ended with status " +
                                std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)));
      }
      if (done < 0 && errno == EINTR) continue;
      running_ = -1;
      StartNext();
    }
  }

  std::filesystem::path componentPath_;
  WatchOptions options_;
  std::shared_ptr<SqliteToastStore> store_;
  Lnp::Storage::DeliveryLedger ledger_;
  Lnp::Storage::ActivationQueue activations_;
  Platform::Instant started_;
  std::unique_ptr<::Desktop::Notifier> notifier_;
  bool moduleMissing_ = false;
  std::chrono::steady_clock::time_point lastAttempt_;
  std::map<std::uint32_t, ShownNotification> shown_;
  std::unique_ptr<Projection::Component> component_;
  bool componentTried_ = false;
  bool componentWarned_ = false;
  std::string componentFailure_;
  std::deque<std::string> waiting_;
  pid_t running_ = -1;
};

}  // namespace

namespace {

int Watch(const std::filesystem::path& component, const WatchOptions& options) {
  std::shared_ptr<SqliteToastStore> store;
  try {
    store = OpenToastStore();
  } catch (const Platform::Error& error) {
    Fatal(error);
    return 1;
  }
  StopSignals signals;
  Watcher watcher(component, options, store);
  const bool once = options.once;
  for (;;) {
    try {
      const bool scheduleEmpty = watcher.Poll();
      if (once || (options.untilEmpty && scheduleEmpty)) {
        watcher.Drain();
        return 0;
      }
    } catch (const Platform::PlatformError& error) {
      // Another process holding the store for long is no reason to stop watching it.
      if (error.Code() != Lnp::Storage::StoreBusyCode) {
        Fatal(error);
        return 1;
      }
      Log(Level::Warning, std::string(error.what()) + "; trying again");
    } catch (const Platform::Error& error) {
      Fatal(error);
      return 1;
    }
    if (watcher.Wait(signals, std::chrono::milliseconds(options.intervalMs))) return 0;
  }
}

}  // namespace

void AddWatch(CommandLine& lnp) {
  auto options = std::make_shared<WatchOptions>();
  auto onActivate = std::make_shared<std::string>();
  const auto declare = [options, onActivate](CLI::App& watch) {
    watch.add_flag("--once", options->once, "one poll, then exit");
    watch.add_flag("--until-empty", options->untilEmpty, "exit at the first poll that finds the schedule empty");
    watch.add_option("--interval", options->intervalMs, "milliseconds between polls, 1 to 3600000 (default 200)")
        ->check(CLI::Validator(
            [](const std::string& text) {
              int value = 0;
              const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
              const bool fits =
                  error == std::errc() && end == text.data() + text.size() && value >= 1 && value <= MAX_INTERVAL_MS;
              return fits ? std::string() : "takes milliseconds from 1 to 3600000, not '" + text + "'";
            },
            ""))
        ->type_name("MS");
    watch.add_flag("--json", options->json, "one JSON object per event");
    watch.add_flag("--all-apps", options->allApps, "serve every application in the store, not only LNP_APP_ID's");
    watch
        .add_option("--on-activate", *onActivate,
                    "run CMD (split into words, no shell) with each activation as JSON on its standard input")
        ->check(CLI::Validator(
            [](const std::string& text) {
              return Words(text).empty() ? std::string("needs a command") : std::string();
            },
            ""))
        ->type_name("CMD");
  };
  lnp.Add("watch", "watch [--once] [--until-empty] [--interval MS] [--json] [--all-apps] [--on-activate CMD]",
          "show the toasts as they fall due", declare, [&lnp, options, onActivate] {
            options->onActivate = Words(*onActivate);
            std::filesystem::path component;
            try {
              component = ComponentLibrary(lnp.Global());
            } catch (const std::exception&) {
              // Activations are then printed without their records; the watcher says so when one comes.
            }
            return Watch(component, *options);
          });
}

}  // namespace Lnp
