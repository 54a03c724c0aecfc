#pragma once

// The names of the fields of lnp's JSON, one table for the reader of its input (json_records.h)
// and every writer of its output (commands, preview, activations, watch), so that what lnp prints
// reads back as its input. Plain character pointers: usable as nlohmann keys and as string views.

namespace Lnp::Field {

// Options records (schedule's and update's input, list's and get's output).
inline constexpr const char* Id = "id";
inline constexpr const char* Title = "title";
inline constexpr const char* Text = "text";
inline constexpr const char* Badge = "badge";
inline constexpr const char* Sound = "sound";
inline constexpr const char* Icon = "icon";
inline constexpr const char* Silent = "silent";
inline constexpr const char* Data = "data";
inline constexpr const char* Attachments = "attachments";
inline constexpr const char* Actions = "actions";
inline constexpr const char* ProgressBar = "progressBar";
inline constexpr const char* Trigger = "trigger";
inline constexpr const char* DeliveryTime = "deliveryTime";

// A record's trigger.
inline constexpr const char* At = "at";
inline constexpr const char* FirstAt = "firstAt";
inline constexpr const char* Before = "before";
inline constexpr const char* After = "after";
inline constexpr const char* In = "in";
inline constexpr const char* Count = "count";
inline constexpr const char* Unit = "unit";
inline constexpr const char* Every = "every";
inline constexpr const char* Occurrence = "occurrence";

// A trigger's calendar components (trigger.every as an object).
inline constexpr const char* Minute = "minute";
inline constexpr const char* Hour = "hour";
inline constexpr const char* Day = "day";
inline constexpr const char* Weekday = "weekday";
inline constexpr const char* Week = "week";
inline constexpr const char* WeekdayOrdinal = "weekdayOrdinal";
inline constexpr const char* WeekOfMonth = "weekOfMonth";
inline constexpr const char* Month = "month";
inline constexpr const char* Quarter = "quarter";
inline constexpr const char* Year = "year";

// A record's progress bar.
inline constexpr const char* Enabled = "enabled";
inline constexpr const char* Value = "value";
inline constexpr const char* Status = "status";
inline constexpr const char* Description = "description";

// A record's actions (title and id as above).
inline constexpr const char* Type = "type";
inline constexpr const char* Launch = "launch";
inline constexpr const char* SubmitTitle = "submitTitle";
inline constexpr const char* EmptyText = "emptyText";
inline constexpr const char* DefaultValue = "defaultValue";
// A button's snooze delay (record_extras.h).
inline constexpr const char* Snooze = "snooze";

// Results: schedule's summary, preview's lines, activations and watch's events.
inline constexpr const char* Toasts = "toasts";
inline constexpr const char* FirstDeliveryTime = "firstDeliveryTime";
inline constexpr const char* LastDeliveryTime = "lastDeliveryTime";
inline constexpr const char* Tag = "tag";
inline constexpr const char* App = "app";
inline constexpr const char* Action = "action";
inline constexpr const char* Inputs = "inputs";
inline constexpr const char* Options = "options";
inline constexpr const char* Time = "time";
inline constexpr const char* Event = "event";
inline constexpr const char* Progress = "progress";
inline constexpr const char* Late = "late";

}  // namespace Lnp::Field
