#pragma once

// Options records from lnp's JSON input: one options object or an array of them, in the
// component's own vocabulary (camelCase names of the record properties). The conversion is written
// once, as a template over the record types (the projection's wrappers, through the component's
// boundary), and a Model supplies only how to make each kind of record. The field names are
// json_fields.h's, which every writer of lnp's output uses as well.
//
// The reader checks the shape of the input only: the fields each record takes and the type of
// each value. What the values mean (units, counts, calendar values, points in time) is left to
// the component itself, which lnp runs the records through before it schedules anything
// (rehearsal.h), so lnp has no rules of its own that could differ from the component's. Every
// error names where it is, as a path such as "[1].trigger.every.hour": ArgumentError for an
// unknown field, a value of the wrong type or a missing field the command needs; OverflowError
// for a number that does not fit its field (beyond 32 bits, or beyond a double's range);
// FormatError for a date-time text that is not ISO 8601.
//
// Calendar sets, a convenience of lnp alone: a list of values for "minute", "hour", "day",
// "month" or "weekday" in trigger.every stands for one record per combination of the listed
// values, all with the record's id, in the order of the lists (month varying slowest, then day,
// weekday, hour, minute).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "json_fields.h"
#include "platform/clock/clock.h"
#include "platform/error.h"

namespace Lnp {

// Where a value sits in the input: "" for the whole input, then ".name" and "[index]" steps.
class JsonPath {
 public:
  // A name longer than 40 bytes is shortened, so that a path stays readable.
  JsonPath Field(std::string_view name) const;
  JsonPath Index(std::size_t index) const;
  // "[1].trigger", or "input" for the whole input.
  std::string Text() const;
  // "<path>: <problem>".
  std::string Message(std::string_view problem) const;

 private:
  std::string text_;
};

// The point in time of an ISO 8601 date-time "YYYY-MM-DDTHH:MM[:SS[.fffffff]]", read in the
// device's (the process's) time zone, or with "Z" or a "+hh:mm"/"+hh:mm:ss" offset ("-" west of
// UTC) at that offset. Throws FormatError for any other text, OutOfRangeError for a reading that
// names no date.
Platform::Instant ParseDateTime(std::string_view text);
// The instant as the device's (the process's) time zone reads it, with that reading's offset from
// UTC: "2024-10-27T02:30:00+01:00" (fractions of a second only when there are any, cut to
// milliseconds; the offset's seconds only when it has any, "+06:42:04"), which ParseDateTime reads
// back as the same millisecond. Throws OutOfRangeError beyond years 1 to 9999.
std::string DateTimeText(Platform::Instant instant);

// The most input lnp reads: 16 MiB, far more than the schedule's 4,096 toasts of any sensible
// size need.
inline constexpr std::size_t MaxInputBytes = std::size_t{16} << 20;
// Arrays and objects nested deeper than this are refused; a record needs five levels.
inline constexpr std::size_t MaxJsonDepth = 64;
// The most records one input may stand for once calendar sets are expanded: the schedule's quota.
inline constexpr std::size_t MaxExpandedRecords = 4096;

// The JSON text of FILE, or of standard input for "-"; throws PlatformError
// (ERROR_FILE_NOT_FOUND, E_ACCESSDENIED, E_FAIL) naming the file when it cannot be read, and
// OutOfRangeError, having read no more than MaxInputBytes + 1 bytes, when it is longer.
std::string ReadInput(const std::string& file);
// The document in text, in stack and time bounded by the text's size: throws FormatError with the
// parser's account of where it stopped, FormatError naming the path where arrays and objects nest
// deeper than MaxJsonDepth, and OverflowError naming the path of a number beyond a double's range.
nlohmann::json ParseJson(const std::string& text);

// The field readers the conversion is built from. Each throws as described above, its message
// starting with the path; a field given as null counts as not given.
namespace Json {

// The field, or nullptr when the object lacks it or it is null.
const nlohmann::json* Field(const nlohmann::json& object, std::string_view name);
// Throws unless value is an object whose fields are all among the allowed names.
void ExpectObject(const nlohmann::json& value, const JsonPath& path, std::initializer_list<std::string_view> allowed);
// A whole number (a double with no fraction too); OverflowError beyond 32 bits.
std::int32_t Int32(const nlohmann::json& value, const JsonPath& path);
// Milliseconds since 1970 as a number (OverflowError beyond 64 bits), or an ISO 8601 date-time text.
std::int64_t Time(const nlohmann::json& value, const JsonPath& path);
bool Bool(const nlohmann::json& value, const JsonPath& path);
double Number(const nlohmann::json& value, const JsonPath& path);
std::string Text(const nlohmann::json& value, const JsonPath& path);
std::vector<std::string> Texts(const nlohmann::json& value, const JsonPath& path);
// Runs check; an error it throws is thrown again, of the same kind, with "<path>: " in front.
void AtPath(const JsonPath& path, const std::function<void()>& check);
// The calendar objects a trigger.every object stands for: itself when it lists no set, else one
// per combination of its sets' values (see the top). Throws ArgumentError for an empty set or
// a set in another field, Int32's errors for its values, OutOfRangeError for more than
// MaxExpandedRecords combinations.
std::vector<nlohmann::json> CalendarCombinations(const nlohmann::json& every, const JsonPath& path);

}  // namespace Json

// What a command needs of each record beyond well-formed fields.
enum class RecordUse {
  // Every record has a trigger, and its options text can be written (so no record fails half-way).
  Schedule,
  // Every record has a progress bar.
  Update,
};

// The record behind a reference: the C++ classes are held by shared_ptr, the projection's
// wrappers are handles used directly.
template <class T>
T& Deref(const std::shared_ptr<T>& record) {
  return *record;
}
template <class T>
const T& Deref(const T& record) {
  return record;
}

// A record read from the input and where it came from; the records of a calendar set share one path.
template <class Options>
struct PlacedRecord {
  Options options;
  JsonPath path;
};

// Model provides the reference types Options, Trigger, Every, ProgressBar, Button, Input and
// Action (an element of Options.Actions), and MakeOptions() ... MakeInput() giving new records.
template <class Model>
class RecordReader {
 public:
  using Record = PlacedRecord<typename Model::Options>;

  RecordReader(const Model& model, RecordUse use) : model_(model), use_(use) {}

  // The records of the input, in order, calendar sets expanded; throws as described at the top,
  // having made no call other than creating and filling records.
  std::vector<Record> Read(const nlohmann::json& document) const {
    std::vector<Record> records;
    if (document.is_array()) {
      for (std::size_t i = 0; i < document.size(); ++i) ReadRecords(document[i], JsonPath().Index(i), records);
    } else if (document.is_object()) {
      ReadRecords(document, JsonPath(), records);
    } else {
      throw Platform::ArgumentError(JsonPath().Message("expected an options object or an array of them"));
    }
    return records;
  }

 private:
  // The record at path, once per combination of its calendar sets.
  void ReadRecords(const nlohmann::json& value, const JsonPath& path, std::vector<Record>& records) const {
    const nlohmann::json* trigger = value.is_object() ? Json::Field(value, Field::Trigger) : nullptr;
    const nlohmann::json* every =
        trigger != nullptr && trigger->is_object() ? Json::Field(*trigger, Field::Every) : nullptr;
    if (every == nullptr || !every->is_object()) {
      Append(records, ReadOptions(value, path, nullptr), path);
      return;
    }
    const std::vector<nlohmann::json> combinations =
        Json::CalendarCombinations(*every, path.Field(Field::Trigger).Field(Field::Every));
    for (const nlohmann::json& combination : combinations)
      Append(records, ReadOptions(value, path, &combination), path);
  }

  static void Append(std::vector<Record>& records, typename Model::Options options, const JsonPath& path) {
    if (records.size() == MaxExpandedRecords) {
      throw Platform::OutOfRangeError(
          path.Message("the input stands for more than " + std::to_string(MaxExpandedRecords) + " records"));
    }
    records.push_back(Record{std::move(options), path});
  }

  // every, when given, stands in for the trigger's "every" field.
  typename Model::Options ReadOptions(const nlohmann::json& value, const JsonPath& path,
                                      const nlohmann::json* every) const {
    // "deliveryTime" is what a listing with times shows; accepted so that the listing can be fed
    // back, and ignored because the trigger says when. "time" and a button's "snooze" are lnp's
    // own, read beside the records (record_extras.h).
    Json::ExpectObject(
        value, path,
        {Field::Id, Field::Title, Field::Text, Field::Badge, Field::Sound, Field::Icon, Field::Silent, Field::Data,
         Field::Attachments, Field::Actions, Field::ProgressBar, Field::Trigger, Field::DeliveryTime, Field::Time});
    auto options = model_.MakeOptions();
    auto&& record = Deref(options);
    if (const auto* field = Json::Field(value, Field::Id)) {
      record.Id(Json::Int32(*field, path.Field(Field::Id)));
    } else if (use_ == RecordUse::Schedule) {
      // Left out, it would be id 0 without a word.
      throw Platform::ArgumentError(path.Field(Field::Id).Message("missing"));
    }
    if (const auto* field = Json::Field(value, Field::Title))
      record.Title(Json::Text(*field, path.Field(Field::Title)));
    if (const auto* field = Json::Field(value, Field::Text)) record.Text(Json::Text(*field, path.Field(Field::Text)));
    if (const auto* field = Json::Field(value, Field::Badge))
      record.Badge(Json::Int32(*field, path.Field(Field::Badge)));
    if (const auto* field = Json::Field(value, Field::Sound))
      record.Sound(Json::Text(*field, path.Field(Field::Sound)));
    if (const auto* field = Json::Field(value, Field::Icon)) record.Icon(Json::Text(*field, path.Field(Field::Icon)));
    if (const auto* field = Json::Field(value, Field::Silent))
      record.Silent(Json::Bool(*field, path.Field(Field::Silent)));
    if (const auto* field = Json::Field(value, Field::Data)) record.Data(Json::Text(*field, path.Field(Field::Data)));
    if (const auto* field = Json::Field(value, Field::DeliveryTime))
      Json::Time(*field, path.Field(Field::DeliveryTime));
    if (const auto* field = Json::Field(value, Field::Attachments)) {
      record.Attachments(Json::Texts(*field, path.Field(Field::Attachments)));
    }
    if (const auto* field = Json::Field(value, Field::Actions))
      record.Actions(ReadActions(*field, path.Field(Field::Actions)));
    if (const auto* field = Json::Field(value, Field::ProgressBar)) {
      record.ProgressBar(ReadProgressBar(*field, path.Field(Field::ProgressBar)));
    } else if (use_ == RecordUse::Update) {
      throw Platform::ArgumentError(
          path.Field(Field::ProgressBar).Message("missing: an update pushes the progress bar"));
    }
    if (const auto* field = Json::Field(value, Field::Trigger)) {
      record.Trigger(ReadTrigger(*field, path.Field(Field::Trigger), every));
    } else if (use_ == RecordUse::Schedule) {
      throw Platform::ArgumentError(
          path.Field(Field::Trigger).Message("missing: every record needs one ({} fires at once)"));
    }
    if (use_ == RecordUse::Schedule) Json::AtPath(path, [&] { (void)record.GetXml(); });
    return options;
  }

  typename Model::Trigger ReadTrigger(const nlohmann::json& value, const JsonPath& path,
                                      const nlohmann::json* every) const {
    // "occurrence" is what a listing shows; it is accepted so that a listing can be fed back,
    // and ignored because only the component numbers occurrences.
    Json::ExpectObject(value, path,
                       {Field::At, Field::FirstAt, Field::Before, Field::After, Field::In, Field::Count, Field::Unit,
                        Field::Every, Field::Occurrence});
    auto trigger = model_.MakeTrigger();
    auto&& record = Deref(trigger);
    if (const auto* field = Json::Field(value, Field::At))
      SetTime(*field, path.Field(Field::At), [&](auto time) { record.At(time); });
    if (const auto* field = Json::Field(value, Field::FirstAt))
      SetTime(*field, path.Field(Field::FirstAt), [&](auto time) { record.FirstAt(time); });
    if (const auto* field = Json::Field(value, Field::Before))
      SetTime(*field, path.Field(Field::Before), [&](auto time) { record.Before(time); });
    if (const auto* field = Json::Field(value, Field::After))
      SetTime(*field, path.Field(Field::After), [&](auto time) { record.After(time); });
    if (const auto* field = Json::Field(value, Field::In)) record.In(Json::Int32(*field, path.Field(Field::In)));
    if (const auto* field = Json::Field(value, Field::Count))
      record.Count(Json::Int32(*field, path.Field(Field::Count)));
    if (const auto* field = Json::Field(value, Field::Occurrence)) Json::Int32(*field, path.Field(Field::Occurrence));
    if (const auto* field = Json::Field(value, Field::Unit)) record.Unit(Json::Text(*field, path.Field(Field::Unit)));
    if (every == nullptr) every = Json::Field(value, Field::Every);
    if (every != nullptr) {
      const JsonPath at = path.Field(Field::Every);
      if (every->is_string()) {
        record.Every(every->get<std::string>());
      } else if (every->is_number()) {
        record.Every(Json::Number(*every, at));
      } else if (every->is_object()) {
        record.Every(ReadEvery(*every, at));
      } else {
        throw Platform::ArgumentError(
            at.Message("expected a unit word, a number of units or an object of calendar components"));
      }
    }
    return trigger;
  }

  // The record's setter may refuse a point in time; its error gets the field's path.
  template <class Setter>
  static void SetTime(const nlohmann::json& value, const JsonPath& path, Setter&& set) {
    const std::int64_t time = Json::Time(value, path);
    Json::AtPath(path, [&] { set(time); });
  }

  typename Model::Every ReadEvery(const nlohmann::json& value, const JsonPath& path) const {
    Json::ExpectObject(value, path,
                       {Field::Minute, Field::Hour, Field::Day, Field::Weekday, Field::Week, Field::WeekdayOrdinal,
                        Field::WeekOfMonth, Field::Month, Field::Quarter, Field::Year});
    auto every = model_.MakeEvery();
    auto&& record = Deref(every);
    if (const auto* field = Json::Field(value, Field::Minute))
      record.Minute(Json::Int32(*field, path.Field(Field::Minute)));
    if (const auto* field = Json::Field(value, Field::Hour)) record.Hour(Json::Int32(*field, path.Field(Field::Hour)));
    if (const auto* field = Json::Field(value, Field::Day)) record.Day(Json::Int32(*field, path.Field(Field::Day)));
    if (const auto* field = Json::Field(value, Field::Weekday))
      record.Weekday(Json::Int32(*field, path.Field(Field::Weekday)));
    if (const auto* field = Json::Field(value, Field::Week)) record.Week(Json::Int32(*field, path.Field(Field::Week)));
    if (const auto* field = Json::Field(value, Field::WeekdayOrdinal)) {
      record.WeekdayOrdinal(Json::Int32(*field, path.Field(Field::WeekdayOrdinal)));
    }
    if (const auto* field = Json::Field(value, Field::WeekOfMonth)) {
      record.WeekOfMonth(Json::Int32(*field, path.Field(Field::WeekOfMonth)));
    }
    if (const auto* field = Json::Field(value, Field::Month))
      record.Month(Json::Int32(*field, path.Field(Field::Month)));
    if (const auto* field = Json::Field(value, Field::Quarter))
      record.Quarter(Json::Int32(*field, path.Field(Field::Quarter)));
    if (const auto* field = Json::Field(value, Field::Year)) record.Year(Json::Int32(*field, path.Field(Field::Year)));
    return every;
  }

  typename Model::ProgressBar ReadProgressBar(const nlohmann::json& value, const JsonPath& path) const {
    Json::ExpectObject(value, path, {Field::Enabled, Field::Title, Field::Value, Field::Status, Field::Description});
    auto bar = model_.MakeProgressBar();
    auto&& record = Deref(bar);
    if (const auto* field = Json::Field(value, Field::Enabled))
      record.Enabled(Json::Bool(*field, path.Field(Field::Enabled)));
    if (const auto* field = Json::Field(value, Field::Title))
      record.Title(Json::Text(*field, path.Field(Field::Title)));
    if (const auto* field = Json::Field(value, Field::Value))
      record.Value(Json::Number(*field, path.Field(Field::Value)));
    if (const auto* field = Json::Field(value, Field::Status))
      record.Status(Json::Text(*field, path.Field(Field::Status)));
    if (const auto* field = Json::Field(value, Field::Description)) {
      record.Description(Json::Text(*field, path.Field(Field::Description)));
    }
    return bar;
  }

  std::vector<typename Model::Action> ReadActions(const nlohmann::json& value, const JsonPath& path) const {
    if (!value.is_array()) throw Platform::ArgumentError(path.Message("expected an array of actions"));
    std::vector<typename Model::Action> actions;
    actions.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
      const JsonPath at = path.Index(i);
      const nlohmann::json& action = value[i];
      const auto* type = action.is_object() ? Json::Field(action, Field::Type) : nullptr;
      const std::string kind = type != nullptr ? Json::Text(*type, at.Field(Field::Type)) : std::string();
      if (kind == "button") {
        Json::ExpectObject(action, at, {Field::Type, Field::Id, Field::Title, Field::Launch, Field::Snooze});
        auto button = model_.MakeButton();
        ReadActionFields(Deref(button), action, at);
        actions.push_back(button);
      } else if (kind == "input") {
        Json::ExpectObject(action, at,
                           {Field::Type, Field::Id, Field::Title, Field::Launch, Field::SubmitTitle, Field::EmptyText,
                            Field::DefaultValue});
        auto input = model_.MakeInput();
        auto&& record = Deref(input);
        ReadActionFields(record, action, at);
        if (const auto* field = Json::Field(action, Field::SubmitTitle)) {
          record.SubmitTitle(Json::Text(*field, at.Field(Field::SubmitTitle)));
        }
        if (const auto* field = Json::Field(action, Field::EmptyText))
          record.EmptyText(Json::Text(*field, at.Field(Field::EmptyText)));
        if (const auto* field = Json::Field(action, Field::DefaultValue)) {
          record.DefaultValue(Json::Text(*field, at.Field(Field::DefaultValue)));
        }
        actions.push_back(input);
      } else if (!action.is_object()) {
        throw Platform::ArgumentError(at.Message("expected an action object"));
      } else {
        throw Platform::ArgumentError(at.Field(Field::Type).Message("expected \"button\" or \"input\""));
      }
    }
    return actions;
  }

  template <class Action>
  static void ReadActionFields(Action&& record, const nlohmann::json& value, const JsonPath& path) {
    if (const auto* field = Json::Field(value, Field::Id)) record.ID(Json::Text(*field, path.Field(Field::Id)));
    if (const auto* field = Json::Field(value, Field::Title))
      record.Title(Json::Text(*field, path.Field(Field::Title)));
    if (const auto* field = Json::Field(value, Field::Launch))
      record.Launch(Json::Bool(*field, path.Field(Field::Launch)));
  }

  const Model& model_;
  RecordUse use_;
};

}  // namespace Lnp
