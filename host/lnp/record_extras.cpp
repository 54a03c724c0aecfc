/*
 * Derives and stores the per-record extras that sit beside scheduled toasts: whether each record's
 * times are local readings or instants, and which action buttons snooze and for how long.
 * ReadRecordExtras walks the same input the records came from, using TimeOf and SnoozeDelay.
 * KeepRecordExtras writes the result to the store after scheduling, keyed by the record id as
 * text. AddRecordTimes later reads the local tags back to mark listed records.
 */
#include "record_extras.h"
#include "json_fields.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <set>
#include <string_view>

#include "platform/clock/clock.h"
#include "platform/error.h"
#include "when.h"

namespace Lnp {

namespace {

using Lnp::Storage::RecordTime;

// Words for "time" in the input and output.
constexpr const char* LocalWord = "local";
constexpr const char* InstantWord = "instant";

// Whether a time field holds a local reading: a date-time text without "Z" or an offset (as
// ParseDateTime reads it); numbers are milliseconds since 1970, instants.
bool LocalText(const nlohmann::json& value) {
  // Numbers and other non-strings count as instants.
  if (!value.is_string()) return false;
  const std::string& text = value.get_ref<const std::string&>();
  if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) return false;
  // An offset follows the minutes at the earliest ("YYYY-MM-DDTHH:MM" is 16 characters).
  const std::size_t sign = text.find_last_of("+-");
  return sign == std::string::npos || sign < 16;
}

// Whether an interval's unit (the trigger's "unit", else its "every" word, else seconds) steps by
// the calendar (days or longer), so that its occurrences keep their time of day.
bool CalendarStep(const nlohmann::json& trigger) {
  std::string unit;
  if (const auto* field = Json::Field(trigger, Field::Unit); field != nullptr && field->is_string()) {
    unit = field->get<std::string>();
  } else if (const auto* every = Json::Field(trigger, Field::Every); every != nullptr && every->is_string()) {
    unit = every->get<std::string>();
  }
  std::string word;
  // Spaces are dropped and letters upper-cased, so " Day " matches DAY.
  for (const char c : unit) {
    if (std::isspace(static_cast<unsigned char>(c)) == 0)
      word += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  static const std::set<std::string> calendar = {"DAY", "WEEK", "MONTH", "QUARTER", "YEAR", "4", "5", "6", "7", "8"};
  return calendar.contains(word);
}

RecordTime TimeOf(const nlohmann::json& record, const JsonPath& path) {
  // An explicit "time" overrides whatever the trigger implies; any other word throws with the path
  // of that field.
  if (const auto* given = Json::Field(record, Field::Time)) {
    const std::string word = Json::Text(*given, path.Field(Field::Time));
    if (word == LocalWord) return RecordTime::Local;
    if (word == InstantWord) return RecordTime::Instant;
    throw Platform::ArgumentError(path.Field(Field::Time).Message("expected \"local\" or \"instant\""));
  }
  const auto* trigger = Json::Field(record, Field::Trigger);
  // Without a trigger object there is no wall-clock time to keep, so the record is an instant.
  if (trigger == nullptr || !trigger->is_object()) return RecordTime::Instant;
  const auto* every = Json::Field(*trigger, Field::Every);
  // A calendar rule matches the local clock, whatever its first time.
  if (every != nullptr && every->is_object()) return RecordTime::Local;
  bool local = false;
  for (const char* name : {Field::At, Field::FirstAt, Field::After}) {
    if (const auto* field = Json::Field(*trigger, name)) local = local || LocalText(*field);
  }
  if (!local) return RecordTime::Instant;
  // A local first time is kept Local only for a one-off or a calendar step:
  // {"at":"2024-03-14T08:30","every":"hour"} stays Instant, keeping its elapsed spacing across a
  // change of zone.
  return every == nullptr || CalendarStep(*trigger) ? RecordTime::Local : RecordTime::Instant;
}

// The seconds of the units `lnp remind` reads, by singular name; months and years have no fixed length.
std::int64_t UnitSeconds(std::string_view unit) {
  static const std::map<std::string_view, std::int64_t> seconds = {
      {"second", 1}, {"minute", 60}, {"hour", 3600}, {"day", 86400}, {"week", 604800}};
  const auto found = seconds.find(unit);
  // Months, years and unknown units give 0, which SnoozeDelay refuses.
  return found == seconds.end() ? 0 : found->second;
}

}  // namespace

std::chrono::seconds SnoozeDelay(const nlohmann::json& value, const JsonPath& path) {
  const auto refuse = [&] {
    return Platform::ArgumentError(
        path.Message("expected a duration such as \"10 minutes\", \"1h30m\" or a number of seconds, at least 1 "
                     "second and at most weeks"));
  };
  if (value.is_number()) {
    const double seconds = value.get<double>();
    // !(seconds >= 1) also refuses NaN; the other bounds keep the value a whole count within
    // int32.
    if (!(seconds >= 1) || seconds > std::numeric_limits<std::int32_t>::max() ||
        seconds != static_cast<std::int64_t>(seconds)) {
      throw refuse();
    }
    return std::chrono::seconds(static_cast<std::int64_t>(seconds));
  }
  if (!value.is_string()) throw refuse();
  Reminder reminder;
  try {
    // The words are read as `remind in WORDS` at the local present; any parse error becomes the
    // same refusal, so the message names the snooze path.
    reminder = ParseWhen("in " + value.get<std::string>(), Platform::LocalNow());
  } catch (const Platform::Error&) {
    throw refuse();
  }
  if (reminder.triggers.size() != 1) throw refuse();
  const nlohmann::ordered_json& trigger = reminder.triggers.front();
  const std::int64_t unit = UnitSeconds(trigger.value(Field::Unit, std::string()));
  const std::int64_t count = trigger.value(Field::In, std::int64_t{0});
  if (unit == 0 || count < 1) throw refuse();
  // If the parse yields unit "minute" and "in" 10, the delay is 10 × 60 = 600 seconds.
  return std::chrono::seconds(count * unit);
}

RecordExtras ReadRecordExtras(const nlohmann::json& document) {
  RecordExtras extras;
  const auto read = [&](const nlohmann::json& record, const JsonPath& path) {
    if (!record.is_object()) return;
    const auto* idField = Json::Field(record, Field::Id);
    if (idField == nullptr) return;
    const std::int32_t id = Json::Int32(*idField, path.Field(Field::Id));
    const RecordTime time = TimeOf(record, path);
    auto [kept, added] = extras.times.try_emplace(id, time);
    // try_emplace keeps the first time seen; a later Local replaces it, so Local wins for a
    // repeated id.
    if (!added && time == RecordTime::Local) kept->second = time;
    // Every record with an id gets a snooze entry, left empty when it has no snoozing button.
    auto& buttons = extras.snoozes[id];
    const auto* actions = Json::Field(record, Field::Actions);
    if (actions == nullptr || !actions->is_array()) return;
    for (std::size_t i = 0; i < actions->size(); ++i) {
      const nlohmann::json& action = (*actions)[i];
      const auto* snooze = action.is_object() ? Json::Field(action, Field::Snooze) : nullptr;
      if (snooze == nullptr) continue;
      const JsonPath at = path.Field(Field::Actions).Index(i);
      const auto* actionId = Json::Field(action, Field::Id);
      if (actionId == nullptr)
        throw Platform::ArgumentError(at.Field(Field::Id).Message("missing: a snooze button needs one"));
      // Two snooze buttons with the same id: the later one's delay replaces the earlier one's.
      buttons[Json::Text(*actionId, at.Field(Field::Id))] = SnoozeDelay(*snooze, at.Field(Field::Snooze));
    }
  };
  if (document.is_array()) {
    // Paths start at the record's index in an array, or at the root for a single record.
    for (std::size_t i = 0; i < document.size(); ++i) read(document[i], JsonPath().Index(i));
  } else {
    read(document, JsonPath());
  }
  return extras;
}

void KeepRecordExtras(Lnp::Storage::SqliteToastStore& store, const std::string& app, const RecordExtras& extras,
                      std::uint64_t afterKey) {
  std::map<std::string, RecordTime> times;
  // Record ids become decimal text, the same form that AddRecordTimes looks up.
  for (const auto& [id, time] : extras.times) times.emplace(std::to_string(id), time);
  // afterKey limits the toasts concerned to those just scheduled; the device zone is passed along
  // with it.
  Lnp::Storage::RecordTimes(store).Keep(app, times, afterKey, *Platform::DeviceTimeZone());
  std::map<std::string, std::map<std::string, std::chrono::seconds>> snoozes;
  for (const auto& [id, buttons] : extras.snoozes) snoozes.emplace(std::to_string(id), buttons);
  Lnp::Storage::SnoozeButtons(store).Keep(app, snoozes);
}

void AddRecordTimes(Lnp::Storage::SqliteToastStore& store, const std::string& app, nlohmann::ordered_json& records) {
  std::map<std::string, std::set<std::string>> local;
  const auto add = [&](nlohmann::ordered_json& record) {
    if (!record.is_object() || !record.contains(Field::Id)) return;
    const std::string owner = record.value(Field::App, app);
    auto found = local.find(owner);
    // LocalTags is read once per owning app and cached for the records that follow.
    if (found == local.end()) found = local.emplace(owner, Lnp::Storage::RecordTimes(store).LocalTags(owner)).first;
    // Only local records are marked; instants are left without a "time" field.
    if (found->second.contains(std::to_string(record.at(Field::Id).get<std::int32_t>())))
      record[Field::Time] = LocalWord;
  };
  if (records.is_array()) {
    for (auto& record : records) add(record);
  } else {
    add(records);
  }
}

}  // namespace Lnp
