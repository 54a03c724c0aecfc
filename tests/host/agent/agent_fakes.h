/*
 * An in-memory ledger, a scriptable desktop and a text-recording sink that stand in for the
 * delivery core's ports. FakeLedger keeps one vector of entries. Every read that is handed an
 * instant first turns the entries that are due into shown ones, so time moves only through those
 * calls. Tests fill the ledger with Schedule, Add and Edit, then inspect it through At,
 * Unacknowledged and activations. FakeDesktop numbers the notifications it shows from its own
 * count. Acknowledge stores that number as the desktop id, and TakeClosing and ShownWithDesktopId
 * match on it. RecordingSink turns each event into one line so that tests can compare plain
 * strings.
 */
#pragma once

// Fakes of the delivery core's seams: a ledger kept in memory that behaves as the store's
// bookkeeping does, a desktop whose state a test sets and that can fail, and a sink that keeps
// every report as a line of text.

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "agent/ports.h"
#include "support/utc.h"

namespace Testing {

using namespace Lnp::Agent;

class FakeLedger final : public Ledger {
 public:
  // A desktopId of 0 means the entry has no notification: ForgetDesktopId resets it to 0, and
  // ShownWithDesktopId never matches 0. Once set, removed is never cleared.
  struct Entry {
    std::string app;
    ToastRecord toast;
    bool waiting = true;
    bool acknowledged = false;
    bool sending = false;
    std::uint32_t desktopId = 0;
    bool removed = false;  // out of the history
  };

  // Schedules a toast of the application with that tag, due at the UTC time.
  std::uint64_t Schedule(const std::string& app, const std::string& tag, std::string_view dueUtc,
                         const std::string& title = "") {
    // Keys come from lastKey_, so in a fresh ledger the first call returns 1 and the next returns
    // 2. The text shown is the title, or the tag when the title is empty.
    Entry entry;
    entry.app = app;
    entry.toast.key = ++lastKey_;
    entry.toast.tag = tag;
    entry.toast.content = "<toast><visual><binding template=\"ToastGeneric\"><text>" + (title.empty() ? tag : title) +
                          "</text></binding></visual></toast>";
    entry.toast.deliveryTicks = Utc(dueUtc).time_since_epoch().count();
    entries_.push_back(entry);
    return entry.toast.key;
  }
  // Adds a waiting toast as it is (its key given here), as the store's AddScheduled does.
  std::uint64_t Add(const std::string& app, ToastRecord toast) {
    Entry entry;
    entry.app = app;
    entry.toast = std::move(toast);
    // Any key already in the given toast is overwritten, so Schedule and Add share one sequence of
    // keys.
    entry.toast.key = ++lastKey_;
    entries_.push_back(entry);
    return entry.toast.key;
  }
  // The key must be one this ledger handed out, because the result of find_if is dereferenced
  // without a check.
  const Entry& At(std::uint64_t key) const {
    return *std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.toast.key == key; });
  }
  // Entries that are still waiting count here too, since only Acknowledge sets acknowledged.
  std::size_t Unacknowledged() const {
    return std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.acknowledged; });
  }
  void Disable(const std::string& app) { settings_[app] = NotificationSetting::DisabledForApplication; }
  // Ids queue per application, and TakeClosing hands each one out once.
  void Removed(const std::string& app, std::uint32_t desktopId) { closing_[app].push_back(desktopId); }

  // Appended by AddActivation, whose keys follow the position here: 1, 2, 3 and so on.
  std::vector<ActivationRecord> activations;
  // How many old activations each AddActivation says it dropped.
  std::size_t dropOnAdd = 0;
  // Counts PendingShown calls, so a test can tell how often the core read the pending list.
  int pendingReads = 0;

  std::vector<std::string> Applications() override {
    std::set<std::string> apps;
    for (const Entry& e : entries_) apps.insert(e.app);
    return {apps.begin(), apps.end()};
  }
  NotificationSetting Setting(std::string_view app) override {
    const auto found = settings_.find(std::string(app));
    return found == settings_.end() ? NotificationSetting::Enabled : found->second;
  }
  bool ScheduleEmpty(std::string_view app, Platform::Instant now) override {
    // Delivering first means that asking whether the schedule is empty also shows the entries that
    // are due.
    Deliver(app, now);
    return std::none_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.app == app && e.waiting; });
  }
  // This does not deliver, so a past-due entry that nothing has read yet still counts. Without an
  // app it takes the earliest entry across all applications.
  std::optional<Platform::Instant> NextDue(std::optional<std::string_view> app) override {
    std::optional<Platform::Instant> next;
    for (const Entry& e : entries_) {
      if (!e.waiting || (app && e.app != *app)) continue;
      const Platform::Instant due{Platform::Ticks{e.toast.deliveryTicks}};
      if (!next || due < *next) next = due;
    }
    return next;
  }
  std::vector<PendingToast> PendingShown(std::string_view app, Platform::Instant now) override {
    ++pendingReads;
    Deliver(app, now);
    std::vector<const Entry*> due;
    for (const Entry& e : entries_) {
      if (e.app == app && !e.waiting && !e.acknowledged) due.push_back(&e);
    }
    // The stable sort keeps entries with equal due times in the order they were scheduled.
    std::stable_sort(due.begin(), due.end(),
                     [](const Entry* a, const Entry* b) { return a->toast.deliveryTicks < b->toast.deliveryTicks; });
    std::vector<PendingToast> pending;
    for (const Entry* e : due) pending.push_back({e->toast, false, e->sending});
    return pending;
  }
  void Sending(std::string_view, std::uint64_t key) override { Find(key).sending = true; }
  // Clears sending, so an acknowledged toast is never reported as still being sent.
  void Acknowledge(std::string_view, std::uint64_t key, std::uint32_t desktopId) override {
    Entry& entry = Find(key);
    entry.acknowledged = true;
    entry.sending = false;
    entry.desktopId = desktopId;
  }
  std::vector<UpdatedToast> PendingUpdated(std::string_view) override { return {}; }
  void AcknowledgeUpdate(std::string_view, std::uint64_t, std::int64_t, std::uint32_t) override {}
  // Exchanging with an empty list means a second call for the same app returns nothing.
  std::vector<std::uint32_t> TakeClosing(std::string_view app) override {
    return std::exchange(closing_[std::string(app)], {});
  }
  // Without an id, every desktop id of the app is forgotten.
  void ForgetDesktopId(std::string_view app, std::optional<std::uint32_t> desktopId) override {
    for (Entry& e : entries_) {
      if (e.app == app && (!desktopId || e.desktopId == *desktopId)) e.desktopId = 0;
    }
  }
  std::optional<ToastRecord> ShownWithDesktopId(std::string_view app, std::uint32_t desktopId) override {
    for (const Entry& e : entries_) {
      if (e.app == app && e.desktopId == desktopId && desktopId != 0) return e.toast;
    }
    return std::nullopt;
  }
  // Any incoming key is replaced by the position-based one. dropped may be null, and otherwise it
  // receives dropOnAdd.
  std::uint64_t AddActivation(std::string_view app, ActivationRecord record, std::size_t* dropped) override {
    record.app = app;
    record.key = activations.size() + 1;
    activations.push_back(record);
    if (dropped) *dropped = dropOnAdd;
    return record.key;
  }
  std::optional<ToastRecord> LatestShown(std::string_view app, Platform::Instant now) override {
    Deliver(app, now);
    const Entry* latest = nullptr;
    for (const Entry& e : entries_) {
      if (e.app == app && !e.waiting && !e.removed &&
          (!latest || e.toast.deliveryTicks >= latest->toast.deliveryTicks)) {
        latest = &e;
      }
    }
    return latest ? std::optional<ToastRecord>(latest->toast) : std::nullopt;
  }
  // Takes the application's shown toasts out of its history, as a clear does.
  void ClearHistory(const std::string& app) {
    // Only shown entries are marked, so waiting ones can still become the latest once they come
    // due.
    for (Entry& e : entries_) e.removed = e.removed || (e.app == app && !e.waiting);
  }
  Entry& Edit(std::uint64_t key) { return Find(key); }

 private:
  void Deliver(std::string_view app, Platform::Instant now) {
    for (Entry& e : entries_) {
      // Delivery is inclusive: a toast due at 09:10 is shown by a read at 09:10.
      if (e.app == app && e.waiting && Platform::Instant{Platform::Ticks{e.toast.deliveryTicks}} <= now) {
        e.waiting = false;
      }
    }
  }
  Entry& Find(std::uint64_t key) {
    return *std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.toast.key == key; });
  }

  std::vector<Entry> entries_;
  std::uint64_t lastKey_ = 0;
  // Keyed by application; an application missing here reads as Enabled.
  std::map<std::string, NotificationSetting, std::less<>> settings_;
  std::map<std::string, std::vector<std::uint32_t>> closing_;
};

class FakeDesktop final : public Presenter {
 public:
  DesktopState state = DesktopState::Ready;
  // The next Show fails as a bus does, leaving the desktop in this state.
  std::optional<DesktopState> failNext;
  std::vector<std::string> notified;  // "app: summary | body"
  std::vector<std::uint32_t> closed;

  DesktopState State() const override { return state; }
  ::Desktop::Capabilities Capabilities() const override {
    // Any state but Ready yields default capabilities.
    return state == DesktopState::Ready ? ::Desktop::Capabilities{true, false, true} : ::Desktop::Capabilities{};
  }
  std::optional<std::uint32_t> Show(const std::string& app, const std::string&, const ::Desktop::DesktopToast& toast,
                                    const ToastView&) override {
    // A desktop that is not Ready refuses without using up failNext.
    if (state != DesktopState::Ready) return std::nullopt;
    if (failNext) {
      // The failure fires once, changes the state and records nothing, so it uses no id.
      state = *std::exchange(failNext, std::nullopt);
      return std::nullopt;
    }
    notified.push_back(app + ": " + toast.summary + " | " + toast.body);
    // Ids count successful shows: the first is 1 and the second is 2.
    return static_cast<std::uint32_t>(notified.size());
  }
  void Close(std::uint32_t id) override { closed.push_back(id); }
};

class RecordingSink final : public EventSink {
 public:
  std::vector<std::string> lines;
  std::vector<std::string> logs;

  void Shown(const ShownEvent& event) override {
    // The line reads as "app tag title due <iso>", then " late" and " missed <count> since <iso>"
    // when those apply.
    std::string line = event.app + " " + event.tag + " " + event.view->title + " due " + Iso(event.due);
    if (event.late) line += " late";
    if (event.missed) line += " missed " + std::to_string(event.missed->count) + " since " + Iso(event.missed->since);
    lines.push_back(line);
  }
  void Progress(const std::string& app, const std::string& tag, const std::string& progress,
                Platform::Instant) override {
    lines.push_back(app + " " + tag + " progress " + progress);
  }
  void Activated(const ActivationRecord& record) override {
    lines.push_back(record.app + " " + record.tag + " activated '" + record.action + "'");
  }
  void Log(Level level, const std::string& message) override {
    // The level is written as its integer value, ahead of the message.
    logs.push_back(std::to_string(static_cast<int>(level)) + " " + message);
  }
};

}  // namespace Testing
