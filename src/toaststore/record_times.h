#pragma once

// What the store keeps about a record beyond its toasts, for the hosts: whether its times were
// given as local wall-clock readings, which then follow the device's time zone when it changes,
// and which of its buttons snooze it and for how long. Records are named by application and tag
// (the record's id in decimal). Made over a SqliteToastStore, these share its connection, mutex and
// open operation; their tables are added to the file on the first write, so a store that has none
// answers every read as for records given as instants with no snooze buttons.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/clock/clock.h"

namespace Lnp::Storage {

class SqliteSession;
class SqliteToastStore;

// How a record's times were given.
enum class RecordTime {
  // Points in time (UTC, an offset, milliseconds since 1970): they stay put when the zone changes.
  Instant,
  // Local readings (a date-time without an offset, a calendar rule): a 9:00 stays at 9:00 local.
  Local,
};

class RecordTimes {
 public:
  explicit RecordTimes(const SqliteToastStore& store);
  ~RecordTimes();
  RecordTimes(const RecordTimes&) = delete;
  RecordTimes& operator=(const RecordTimes&) = delete;

  // Records how the application's records with these tags give their times, replacing what was
  // kept for them, and, for the local ones, the wall-clock reading in zone of each of their
  // waiting toasts with a key greater than afterKey (the toasts just scheduled), in one
  // transaction. Throws PlatformError as the store does, keeping nothing.
  void Keep(std::string_view app, const std::map<std::string, RecordTime>& tags, std::uint64_t afterKey,
            const Platform::TimeZone& zone);
  // The tags of the application's records kept as Local; empty on a store without the tables.
  std::set<std::string> LocalTags(std::string_view app);
  // Plans again every waiting toast of a Local record that is not yet due at now and has a kept
  // reading, in one transaction: a toast whose instant is no longer one that its reading names in
  // zone moves to the instant the reading names there, chosen as the component chooses (a skipped
  // reading at the offset before the change, a repeated one the first time round unless that has
  // passed at now). Forgets the readings of toasts that wait no more. Returns how many toasts
  // moved; a toast may fall due at once. Throws PlatformError as the store does, moving nothing.
  std::size_t Replan(const Platform::TimeZone& zone, Platform::Instant now);

 private:
  std::shared_ptr<SqliteSession> session_;
};

// The buttons that snooze a record: pressing one schedules the shown toast once more, the delay
// later. Keyed by application, tag and the button's action id.
class SnoozeButtons {
 public:
  explicit SnoozeButtons(const SqliteToastStore& store);
  ~SnoozeButtons();
  SnoozeButtons(const SnoozeButtons&) = delete;
  SnoozeButtons& operator=(const SnoozeButtons&) = delete;

  // Replaces the snooze buttons of the application's records with these tags by the ones given
  // (action id -> delay; a tag with none given keeps none). Throws PlatformError as the store does.
  void Keep(std::string_view app, const std::map<std::string, std::map<std::string, std::chrono::seconds>>& tags);
  // The delay of the record's button; nothing when it does not snooze.
  std::optional<std::chrono::seconds> Delay(std::string_view app, std::string_view tag, std::string_view action);
  // Every snooze button of the record: action id -> delay.
  std::map<std::string, std::chrono::seconds> OfRecord(std::string_view app, std::string_view tag);

 private:
  std::shared_ptr<SqliteSession> session_;
};

}  // namespace Lnp::Storage
