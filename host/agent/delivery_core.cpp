/*
 * Runs one delivery pass over the ledger and handles what the desktop reports back. Deliver runs
 * DeliverApplication for each application it serves. DeliverApplication folds late bursts into one
 * toast, hands each pending toast to DeliverToast, pushes changed progress, closes the
 * notifications the ledger lists, and republishes the badge. A toast that cannot reach a
 * notification service stays in waiting_ until a later pass. shown_ and tokens_ map desktop
 * notification ids to toasts and activation tokens. Handle uses them to turn a click into a
 * recorded activation, which may snooze the toast or open the application. DesktopLost and a
 * service appearing or vanishing clear that id-based state.
 */
#include "agent/delivery_core.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "platform/error.h"

namespace Lnp::Agent {
namespace {

// The notifications remembered for clicks, beyond any history quota in use; older ones are looked
// up in the ledger.
constexpr std::size_t REMEMBERED_NOTIFICATIONS = 4096;

// The stored tick count, read back as an instant on the platform clock.
Platform::Instant DueOf(const ToastRecord& toast) { return Platform::Instant{Platform::Ticks{toast.deliveryTicks}}; }

}  // namespace

DeliveryCore::DeliveryCore(Ledger& ledger, Presenter& presenter, EventSink& sink, const Platform::Clock& clock,
                           CoreOptions options)
    : ledger_(ledger),
      presenter_(presenter),
      sink_(sink),
      clock_(clock),
      options_(std::move(options)),
      lateBefore_(clock.Now() - std::chrono::seconds(LateAfterSeconds)),
      lastPass_(clock.Now()) {}

std::vector<std::string> DeliveryCore::Applications() {
  if (options_.app) return {*options_.app};
  return ledger_.Applications();
}

bool DeliveryCore::Deliver() {
  const Platform::Instant now = clock_.Now();
  lastPass_ = now;
  bool empty = true;
  // The call comes before "&& empty", so every application is delivered even after one reported a
  // non-empty schedule. Written the other way round, the && would skip the rest.
  for (const std::string& app : Applications()) empty = DeliverApplication(app, now) && empty;
  // Warns only when the waiting count grew since the last pass: 2 then 3 warns, while 3 then 3, or
  // 3 then 2, does not. The remembered count follows the current one both ways.
  if (waiting_.size() > waitingReported_) {
    sink_.Log(Level::Warning, std::to_string(waiting_.size()) +
                                  (waiting_.size() == 1 ? " toast waits" : " toasts wait") +
                                  " for the desktop: no notification service answers on the session bus");
  }
  waitingReported_ = waiting_.size();
  return empty;
}

std::optional<Platform::Instant> DeliveryCore::NextDue() {
  return ledger_.NextDue(options_.app ? std::optional<std::string_view>(*options_.app) : std::nullopt);
}

bool DeliveryCore::DeliverApplication(const std::string& app, Platform::Instant now) {
  const NotificationSetting setting = ledger_.Setting(app);
  const bool enabled = setting == NotificationSetting::Enabled;
  // Without reportEmpty the ledger read is skipped and the schedule is taken as empty.
  const bool scheduleEmpty = options_.reportEmpty ? ledger_.ScheduleEmpty(app, now) : true;
  const std::vector<PendingToast> pending = ledger_.PendingShown(app, now);

  // Overdue occurrences of one notification, not reported yet: only the latest of each is shown.
  std::map<std::pair<std::string, std::string>, std::vector<std::size_t>> bursts;
  if (enabled && options_.missed == MissedPolicy::Latest) {
    for (std::size_t i = 0; i < pending.size(); ++i) {
      const ToastRecord& toast = pending[i].toast;
      // Skips untagged toasts, toasts that are on time, and toasts already waiting, since those
      // keep the note from their first report.
      if (toast.tag.empty() || !Late(DueOf(toast), now) || waiting_.contains({app, toast.key})) continue;
      bursts[{toast.tag, toast.group}].push_back(i);
    }
  }
  std::vector<std::optional<Missed>> missed(pending.size());
  std::vector<bool> folded(pending.size(), false);
  for (const auto& [id, members] : bursts) {
    if (members.size() < 2) continue;
    std::size_t latest = members.front();
    Platform::Instant since = DueOf(pending[latest].toast);
    for (const std::size_t i : members) {
      since = std::min(since, DueOf(pending[i].toast));
      // The >= makes the later index win among equal due times. Members 1, 3, 4 due 10:00, 10:05,
      // 10:05 give latest 4, since 10:00, missed[4] {3, 10:00}, and fold 1 and 3.
      if (DueOf(pending[i].toast) >= DueOf(pending[latest].toast)) latest = i;
    }
    missed[latest] = Missed{members.size(), since};
    for (const std::size_t i : members) folded[i] = i != latest;
  }

  std::set<ToastKey> stillPending;
  for (std::size_t i = 0; i < pending.size(); ++i) {
    const ToastRecord& toast = pending[i].toast;
    stillPending.insert({app, toast.key});
    if (!enabled) {
      sink_.Log(Level::Notice, "toast id=" + toast.tag + " not shown: toasts are " +
                                   (options_.settingWord ? options_.settingWord(setting) : std::string("off")) +
                                   " for " + app);
      // Acknowledged with desktop id 0 so that it leaves the pending list without being shown.
      ledger_.Acknowledge(app, toast.key, 0);
      continue;
    }
    if (folded[i]) {
      // Kept in the history as shown; the latest occurrence speaks for it.
      ledger_.Acknowledge(app, toast.key, 0);
      continue;
    }
    DeliverToast(app, pending[i], now, missed[i]);
  }
  // A toast another agent acknowledged meanwhile waits here no longer.
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    // Removes this application's waiting toasts that are no longer pending. The entries of other
    // applications stay.
    it = it->first.first == app && !stillPending.contains(it->first) ? waiting_.erase(it) : std::next(it);
  }

  for (const UpdatedToast& updated : ledger_.PendingUpdated(app)) {
    const ToastRecord& toast = updated.toast;
    const ToastView view = ReadToast(toast, presenter_.Capabilities(), options_.actionId);
    // Data bound to nothing on the toast changes nothing that is shown.
    if (!enabled || !view.progress) {
      ledger_.AcknowledgeUpdate(app, toast.key, updated.update, 0);
      continue;
    }
    // Progress goes to the sink even when no notification service is Ready.
    sink_.Progress(app, toast.tag, *view.progress, now);
    std::uint32_t id = 0;
    // Replaces the notification already shown as updated.desktopId. A failed Show acknowledges the
    // update with id 0.
    if (presenter_.State() == DesktopState::Ready) {
      ::Desktop::DesktopToast desktop{view.title,        DesktopBody(view, std::nullopt, std::nullopt),
                                      view.icon,         view.actions,
                                      updated.desktopId, view.replyPlaceholder};
      // When every application is served, an empty summary becomes the application's name so that
      // notifications can be told apart.
      if (!options_.app && desktop.summary.empty()) desktop.summary = app;
      id = presenter_.Show(app, toast.tag, desktop, view).value_or(0);
      if (id != 0) Remember(id, {app, toast.tag, view});
    }
    ledger_.AcknowledgeUpdate(app, toast.key, updated.update, id);
  }
  // Closes the notifications the ledger marks for closing, forgetting them locally even when the
  // desktop is not Ready.
  for (const std::uint32_t id : ledger_.TakeClosing(app)) {
    shown_.erase(id);
    if (presenter_.State() == DesktopState::Ready) presenter_.Close(id);
  }
  // No badge is published while there is no desktop at all.
  if (options_.launcher && presenter_.State() != DesktopState::Absent) PublishBadge(app, now);
  return scheduleEmpty;
}

void DeliveryCore::DeliverToast(const std::string& app, const PendingToast& pending, Platform::Instant now,
                                const std::optional<Missed>& missed) {
  const ToastRecord& toast = pending.toast;
  const ToastKey key{app, toast.key};
  const auto waiting = waiting_.find(key);
  const bool reported = waiting != waiting_.end();
  // A toast already waiting keeps the note from when it was first reported, not this pass's burst
  // note.
  const std::optional<Missed> note = reported ? waiting->second : missed;
  const ToastView view = ReadToast(toast, presenter_.Capabilities(), options_.actionId);
  const Platform::Instant due = DueOf(toast);
  // The sink and the unreadable-content warning fire only on the first attempt; later attempts
  // find the toast in waiting_.
  if (!reported) {
    if (!view.problem.empty()) {
      sink_.Log(Level::Warning,
                "toast id=" + toast.tag + " has unreadable content, shown without texts: " + view.problem);
    }
    sink_.Shown({app, toast.tag, &view, due, Late(due, now), note});
  }
  switch (presenter_.State()) {
    case DesktopState::Absent:
      // Printing only: the line is all there is to show.
      ledger_.Acknowledge(app, toast.key, 0);
      waiting_.erase(key);
      return;
    case DesktopState::Away: waiting_[key] = note; return;
    case DesktopState::Ready: break;
  }
  // An agent that died between sending and acknowledging may have left a notification of an id
  // no one learned: the one sent now cannot replace it.
  if (pending.maybeOnDesktop) {
    sink_.Log(Level::Warning,
              "toast id=" + toast.tag + " may show twice on the desktop: an agent ended while sending it");
  }
  // Marks the toast as being sent before Show, so an agent that ends before Acknowledge leaves
  // pending.maybeOnDesktop set for the next one.
  ledger_.Sending(app, toast.key);
  const bool late = Late(due, now);
  ::Desktop::DesktopToast desktop{
      view.title, DesktopBody(view, late ? std::optional(LocalTime(due)) : std::nullopt, note),
      view.icon,  view.actions,
      0,          view.replyPlaceholder};
  if (!options_.app && desktop.summary.empty()) desktop.summary = app;
  // No id means retry later. An id of 0 is acknowledged but not remembered for clicks.
  const std::optional<std::uint32_t> id = presenter_.Show(app, toast.tag, desktop, view);
  if (!id) {
    // The service or the bus failed: the toast waits for the next one (or is acknowledged once
    // there is no bus at all).
    waiting_[key] = note;
    return;
  }
  ledger_.Acknowledge(app, toast.key, *id);
  waiting_.erase(key);
  if (*id != 0) Remember(*id, {app, toast.tag, view});
}

bool DeliveryCore::Late(Platform::Instant due, Platform::Instant now) const {
  // With the agent started at 11:00, a toast due 12:00:00 and shown at 12:00:07 is late because
  // 12:00:00 < 12:00:02. Shown at 12:00:04, it is on time.
  return due < lateBefore_ || due < now - std::chrono::seconds(LateAfterSeconds);
}

void DeliveryCore::Remember(std::uint32_t id, ShownNotification notification) {
  shown_[id] = std::move(notification);
  // The map is ordered by id, so the smallest id goes once the count passes 4096. Find still
  // reaches it through the ledger.
  if (shown_.size() > REMEMBERED_NOTIFICATIONS) shown_.erase(shown_.begin());
}

void DeliveryCore::DesktopLost() {
  shown_.clear();
  tokens_.clear();
  // Badges went with the connection: the next one is told them again.
  badges_.clear();
}

void DeliveryCore::PublishBadge(const std::string& app, Platform::Instant now) {
  const std::optional<ToastRecord> latest = ledger_.LatestShown(app, now);
  // The badge of the latest shown toast, read without presenter capabilities. It is 0 when no
  // toast was shown.
  const std::int64_t badge = latest ? ReadToast(*latest, {}, options_.actionId).badge : 0;
  const auto told = badges_.find(app);
  // An application with no entry counts as 0, so a first badge of 0 tells the launcher nothing.
  if ((told == badges_.end() ? 0 : told->second) == badge) return;
  options_.launcher->Badge(app, badge);
  // A zero badge is erased so that the map only holds applications with a badge shown.
  if (badge == 0) {
    badges_.erase(app);
  } else {
    badges_[app] = badge;
  }
}

void DeliveryCore::Resumed() { lateBefore_ = clock_.Now() - std::chrono::seconds(LateAfterSeconds); }

bool DeliveryCore::Handle(const ::Desktop::DesktopEvent& event) {
  using Kind = ::Desktop::DesktopEvent::Kind;
  switch (event.kind) {
    case Kind::Appeared:
    case Kind::Vanished:
      // The ids of a service that went mean nothing to the one that came.
      sink_.Log(Level::Info, event.kind == Kind::Appeared ? "the desktop notification service is there"
                                                          : "the desktop notification service went away");
      // nullopt forgets every desktop id of the application in the ledger.
      for (const std::string& app : Applications()) ledger_.ForgetDesktopId(app, std::nullopt);
      shown_.clear();
      // Only an appearing service asks for a pass, which sends the toasts that were waiting.
      return event.kind == Kind::Appeared;
    case Kind::Closed:
      // A closed id found in shown_ is forgotten only for its own application. Otherwise every
      // served application is asked.
      if (const auto found = Find(event.id)) {
        ledger_.ForgetDesktopId(found->app, event.id);
      } else {
        // One whose toast left the history is kept in the ledger only: forgotten there, if ours.
        for (const std::string& app : Applications()) ledger_.ForgetDesktopId(app, event.id);
      }
      shown_.erase(event.id);
      return false;
    case Kind::Action:
    case Kind::Reply: Activated(event); return false;
    case Kind::ActivationToken:
      // Said just before the action it is for; a few kept, in case several come first.
      tokens_[event.id] = event.text;
      // Past 16 tokens the one with the smallest id is dropped.
      if (tokens_.size() > 16) tokens_.erase(tokens_.begin());
      return false;
  }
  return false;
}

std::optional<DeliveryCore::ShownNotification> DeliveryCore::Find(std::uint32_t id) {
  // Memory is checked first, then the ledger of each served application. The first application
  // holding the id wins.
  if (const auto found = shown_.find(id); found != shown_.end()) return found->second;
  for (const std::string& app : Applications()) {
    if (const auto toast = ledger_.ShownWithDesktopId(app, id)) {
      return ShownNotification{app, toast->tag, ReadToast(*toast, presenter_.Capabilities(), options_.actionId)};
    }
  }
  return std::nullopt;
}

void DeliveryCore::Activated(const ::Desktop::DesktopEvent& event) {
  const auto shown = Find(event.id);
  if (!shown) return;  // another program's notification
  ActivationRecord record;
  record.app = shown->app;
  record.tag = shown->tag;
  record.arguments = shown->view.launch;
  // The activation is stamped with the current clock ticks.
  record.ticks = clock_.Now().time_since_epoch().count();
  const bool reply = event.kind == ::Desktop::DesktopEvent::Kind::Reply;
  // A reply is looked up under the reply button's key, and the event text is the reply itself.
  const std::string key = reply ? ::Desktop::Notifier::ReplyActionKey : event.text;
  bool opensApp = shown->view.opensApp;
  // The default key uses the toast's own launch arguments and opensApp; a button key swaps in that
  // button's action and opensApp.
  if (key != ::Desktop::Notifier::DefaultActionKey) {
    const auto found = shown->view.keys.find(key);
    // A key the toast never offered is dropped without recording anything.
    if (found == shown->view.keys.end()) return;
    // The reply field's own button is pressed before the text comes; only the text counts.
    if (!reply && key == ::Desktop::Notifier::ReplyActionKey) return;
    record.action = found->second.action;
    opensApp = found->second.opensApp;
    // The reply text is stored under the input id bound to the reply button, when there is one.
    if (reply && found->second.input) record.inputs[*found->second.input] = event.text;
  }
  std::size_t dropped = 0;
  try {
    record.key = ledger_.AddActivation(record.app, record, &dropped);
  } catch (const Platform::Error& error) {
    sink_.Log(Level::Error, std::string("an activation was not recorded: ") + error.what());
    return;
  }
  // AddActivation reports through dropped how many older untaken activations it discarded to stay
  // within the storage limits.
  if (dropped > 0) {
    sink_.Log(Level::Warning, std::to_string(dropped) + " untaken activation(s) of " + record.app +
                                  " dropped, the oldest: an application keeps at most " +
                                  std::to_string(Lnp::Storage::KeptPerApplication) + ", none older than " +
                                  std::to_string(Lnp::Storage::KeptFor.count()) + " days");
  }
  sink_.Activated(record);
  // A snooze button puts the toast back later and leaves the application closed.
  const bool snoozed = options_.snoozer != nullptr && !reply && !record.action.empty() && Snooze(record, event.id);
  const auto token = tokens_.find(event.id);
  const std::string activationToken = token == tokens_.end() ? std::string() : token->second;
  // The token is used up whether or not the application is opened.
  if (token != tokens_.end()) tokens_.erase(token);
  if (options_.launcher && opensApp && !snoozed) options_.launcher->Open(record, activationToken);
}

bool DeliveryCore::Snooze(const ActivationRecord& record, std::uint32_t id) {
  try {
    const std::optional<std::chrono::seconds> delay = options_.snoozer->Delay(record.app, record.tag, record.action);
    // No delay means the button does not snooze, and the click goes on to open the application.
    if (!delay) return false;
    const std::optional<ToastRecord> shown = ledger_.ShownWithDesktopId(record.app, id);
    if (!shown) {
      sink_.Log(Level::Warning, "toast id=" + record.tag + " not snoozed: it has left the history");
      return false;
    }
    const Platform::Instant now = clock_.Now();
    const Platform::Instant due = now + *delay;
    // The copy shown is scheduled again at now plus the delay, through the snoozer.
    options_.snoozer->Schedule(record.app, SnoozedToast(*shown, due), now);
    sink_.Log(Level::Info, "toast id=" + record.tag + " snoozed until " + LocalTime(due));
    return true;
  } catch (const Platform::Error& error) {
    sink_.Log(Level::Error, "toast id=" + record.tag + " not snoozed: " + error.what());
    return false;
  }
}

}  // namespace Lnp::Agent
