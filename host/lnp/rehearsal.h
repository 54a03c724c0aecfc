#pragma once

// A rehearsal of scheduling: records scheduled by the loaded component, through its boundary,
// while its platform layer holds a throw-away in-memory store and the device clock stands at one
// moment (projection/rehearsal.h). `schedule` rehearses its whole input before it touches the
// user's store, so the component alone decides what a record means (lnp has no rules of its own
// for units, counts or calendar values), and `preview` prints what a rehearsal scheduled.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "json_records.h"
#include "platform/clock/clock.h"
#include "projection/component.h"
#include "projection/local_notification_proxy.h"
#include "projection/records.h"
#include "projection/rehearsal.h"

namespace Lnp {

namespace Notification = Projection::LocalNotificationProxy::LocalNotification;
namespace Toast = Projection::LocalNotificationProxy::LocalNotification::Toast;

// The projection's records, made through the loaded component, for the JSON conversion.
struct ProjectionRecords {
  using Options = Notification::Options;
  using Trigger = Toast::Trigger;
  using Every = Toast::Every;
  using ProgressBar = Toast::ProgressBar;
  using Button = Toast::Button;
  using Input = Toast::Input;
  using Action = Toast::IAction;

  Projection::Component component;

  Options MakeOptions() const { return Options(component); }
  Trigger MakeTrigger() const { return Trigger(component); }
  Every MakeEvery() const { return Every(component); }
  ProgressBar MakeProgressBar() const { return ProgressBar(component); }
  Button MakeButton() const { return Button(component); }
  Input MakeInput() const { return Input(component); }
};

using ProjectionRecord = RecordReader<ProjectionRecords>::Record;

// What scheduling one record added.
struct RecordOutcome {
  std::int32_t id = 0;
  JsonPath path;
  // When the record's toasts are due, in the order added (phantom toasts, which no listing shows,
  // left out).
  std::vector<Platform::Instant> deliveryTimes;
};

// Whether a rehearsal's store keeps the toasts' contents, for a caller that reads the toasts back
// (preview); scheduling itself never reads a toast back, and a caller that looks only at keys,
// tags and times (schedule) spares the memory of every content.
enum class RehearsedContents { Kept, Dropped };

class Rehearsal {
 public:
  // Begins the component's rehearsal at now, so nothing falls due while the schedule is looked
  // at; a toast whose content is dropped is still refused, as the store refuses it, when too
  // large. Throws ComponentError when the component cannot begin one. The component's real store
  // and clocks are back in force once this is destroyed.
  Rehearsal(const Projection::Component& component, Platform::Instant now,
            RehearsedContents contents = RehearsedContents::Kept);

  // Schedules the record through the component and returns what it added. Throws the
  // component's failure with "<path>.trigger: " in front; toasts added before it stay.
  RecordOutcome Schedule(const ProjectionRecord& record);
  // Every toast the records scheduled so far added, phantoms included, by tag: the most that
  // scheduling them for real adds.
  const std::map<std::string, std::size_t>& AddedByTag() const { return addedByTag_; }
  // The rehearsal's waiting toasts in the order added; throws ComponentError.
  std::vector<Projection::RehearsedToast> Scheduled() const { return platform_.Scheduled(); }

 private:
  Projection::Component component_;
  Projection::PlatformRehearsal platform_;
  std::map<std::string, std::size_t> addedByTag_;
};

}  // namespace Lnp
