#pragma once

// A rehearsal of scheduling: records scheduled by the component's own C++ classes against a
// throw-away in-memory store, with the device clock standing at one moment. `schedule` rehearses
// its whole input before it touches the user's store, so the component alone decides what a
// record means (lnp has no rules of its own for units, counts or calendar values), and `preview`
// prints what a rehearsal scheduled.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "json_records.h"
#include "options/options.h"
#include "platform/clock/clock.h"
#include "toaststore/in_memory_toast_store.h"

namespace Lnp {

namespace Records = ::LocalNotificationProxy::LocalNotification;

// The component's C++ classes, for the JSON conversion.
struct CoreRecords {
  using Options = std::shared_ptr<Records::Options>;
  using Trigger = std::shared_ptr<Records::Toast::Trigger>;
  using Every = std::shared_ptr<Records::Toast::Every>;
  using ProgressBar = std::shared_ptr<Records::Toast::ProgressBar>;
  using Button = std::shared_ptr<Records::Toast::Button>;
  using Input = std::shared_ptr<Records::Toast::Input>;
  using Action = std::shared_ptr<Records::Toast::IAction>;

  Options MakeOptions() const { return std::make_shared<Records::Options>(); }
  Trigger MakeTrigger() const { return std::make_shared<Records::Toast::Trigger>(); }
  Every MakeEvery() const { return std::make_shared<Records::Toast::Every>(); }
  ProgressBar MakeProgressBar() const { return std::make_shared<Records::Toast::ProgressBar>(); }
  Button MakeButton() const { return std::make_shared<Records::Toast::Button>(); }
  Input MakeInput() const { return std::make_shared<Records::Toast::Input>(); }
};

using CoreRecord = RecordReader<CoreRecords>::Record;

// What scheduling one record added.
struct RecordOutcome {
  std::int32_t id = 0;
  JsonPath path;
  // When the record's toasts are due, in the order added (the component's bookkeeping toasts,
  // which no listing shows, left out).
  std::vector<Platform::Instant> deliveryTimes;
};

// The rehearsal's in-memory store, which notes the toasts each record adds (rehearsal.cpp).
class AddWatchingStore;

// Whether a rehearsal's store keeps the toasts' contents, for a caller that reads the toasts back
// (preview); scheduling itself never reads a toast back, and a caller that looks only at keys,
// tags and times (schedule) spares the memory of every content.
enum class RehearsedContents { Kept, Dropped };

class Rehearsal {
 public:
  // Points this process's toast platform at a new in-memory store, the device clock (and so
  // delivery) standing still at now, so nothing falls due while the schedule is looked at. A
  // toast whose content is dropped is still refused, as the store refuses it, when too large.
  explicit Rehearsal(Platform::Instant now, RehearsedContents contents = RehearsedContents::Kept);

  // Schedules the record as the component does and returns what it added. Throws the
  // component's failure with "<path>.trigger: " in front; toasts added before it stay.
  RecordOutcome Schedule(const CoreRecord& record);
  // Every toast the records scheduled so far added, bookkeeping toasts included, by tag: the
  // most that scheduling them for real adds.
  const std::map<std::string, std::size_t>& AddedByTag() const { return addedByTag_; }

 private:
  std::shared_ptr<AddWatchingStore> store_;
  Platform::Instant now_;
  std::string app_;
  std::map<std::string, std::size_t> addedByTag_;
};

// Rehearses the records in order; throws the first failure as Rehearsal::Schedule does.
std::vector<RecordOutcome> Rehearse(const std::vector<CoreRecord>& records, Platform::Instant now);

// Toasts in a group are the component's bookkeeping; listings leave them out.
inline bool IsBookkeeping(const Storage::ToastRecord& toast) { return !toast.group.empty(); }

}  // namespace Lnp
