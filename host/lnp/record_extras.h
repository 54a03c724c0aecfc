#pragma once

// What lnp keeps in the store beside a record's toasts (toaststore/record_times.h), read from the
// same JSON input as the records themselves:
//
// - How the record gives its times ("time" in the output of list and get, and in the input, where
//   it overrides what the trigger says). "local": a record whose "at", "firstAt" or "after" is a
//   date-time without "Z" or an offset, repeating by days or longer units or not at all, and every
//   calendar rule ("every" as an object, which matches the local clock); its waiting toasts keep
//   their wall-clock reading when the device's zone changes. "instant": everything else: times
//   given with "Z", an offset or as milliseconds, "in", no time at all, and intervals of hours,
//   minutes or seconds, which measure elapsed time ("every 8 hours" stays 8 hours apart across a
//   change of zone).
// - Which buttons snooze: a button with "snooze": a duration in words ("10 minutes", "1h30m", one
//   unit of seconds to weeks each) or a number of seconds; clicking it on the desktop puts the
//   toast back once, that much later (lnp watch).

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "json_records.h"
#include "toaststore/record_times.h"
#include "toaststore/sqlite_toast_store.h"

namespace Lnp {

struct RecordExtras {
  // By record id: how its times are given (a record listed twice is Local when either is).
  std::map<std::int32_t, Lnp::Storage::RecordTime> times;
  // By record id: action id -> delay, for each button that snoozes.
  std::map<std::int32_t, std::map<std::string, std::chrono::seconds>> snoozes;
};

// The extras of the input's records (an options object or an array of them, already read by
// RecordReader); throws ArgumentError naming the path for a "time" that is neither "local" nor
// "instant" and a "snooze" that is no duration, or none of at least one second.
RecordExtras ReadRecordExtras(const nlohmann::json& document);

// The delay a button's "snooze" value gives; throws ArgumentError naming the path.
std::chrono::seconds SnoozeDelay(const nlohmann::json& value, const JsonPath& path);

// Keeps the extras of the records just scheduled for app, the toasts with keys after afterKey
// being theirs; throws PlatformError as the store does.
void KeepRecordExtras(Lnp::Storage::SqliteToastStore& store, const std::string& app, const RecordExtras& extras,
                      std::uint64_t afterKey);

// Adds "time": "local" to each record of the listing (an array of records or one record) whose
// record is kept as local, for its "app" or else for app; the others (instants) have no "time".
void AddRecordTimes(Lnp::Storage::SqliteToastStore& store, const std::string& app, nlohmann::ordered_json& records);

}  // namespace Lnp
