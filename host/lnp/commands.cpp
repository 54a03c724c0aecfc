#include "commands.h"

#include <iostream>
#include <optional>
#include <string_view>
#include <variant>

#include "cli.h"
#include "json_records.h"
#include "projection/component.h"
#include "projection/local_notification_proxy.h"
#include "projection/records.h"

namespace Lnp {

namespace {

namespace Proxy = Projection::LocalNotificationProxy;
namespace Notification = Projection::LocalNotificationProxy::LocalNotification;
namespace Toast = Projection::LocalNotificationProxy::LocalNotification::Toast;
using Json = nlohmann::ordered_json;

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

// A text read through the boundary cannot tell absent from empty; both are left out.
void PutText(Json& object, std::string_view name, const std::string& text) {
  if (!text.empty()) object[std::string(name)] = text;
}

void PutTime(Json& object, std::string_view name, std::int64_t milliseconds) {
  // 0 means "not given" in every time field.
  if (milliseconds != 0) object[std::string(name)] = milliseconds;
}

void PutComponent(Json& object, std::string_view name, const std::optional<std::int32_t>& value) {
  if (value) object[std::string(name)] = *value;
}

Json EveryJson(const Toast::Every& every) {
  Json object = Json::object();
  PutComponent(object, "minute", every.Minute());
  PutComponent(object, "hour", every.Hour());
  PutComponent(object, "day", every.Day());
  PutComponent(object, "weekday", every.Weekday());
  PutComponent(object, "week", every.Week());
  PutComponent(object, "weekdayOrdinal", every.WeekdayOrdinal());
  PutComponent(object, "weekOfMonth", every.WeekOfMonth());
  PutComponent(object, "month", every.Month());
  PutComponent(object, "quarter", every.Quarter());
  PutComponent(object, "year", every.Year());
  return object;
}

Json TriggerJson(const Toast::Trigger& trigger) {
  Json object = Json::object();
  PutTime(object, "at", trigger.At());
  PutTime(object, "firstAt", trigger.FirstAt());
  PutTime(object, "before", trigger.Before());
  PutTime(object, "after", trigger.After());
  if (const std::int32_t in = trigger.In(); in != 0) object["in"] = in;
  object["count"] = trigger.Count();
  object["occurrence"] = trigger.Occurrence();
  PutText(object, "unit", trigger.Unit());
  const Toast::EveryValue every = trigger.Every();
  if (const auto* word = std::get_if<std::string>(&every)) object["every"] = *word;
  if (const auto* number = std::get_if<double>(&every)) object["every"] = *number;
  if (const auto* record = std::get_if<Toast::Every>(&every)) object["every"] = EveryJson(*record);
  return object;
}

Json ActionJson(const Toast::IAction& action) {
  const Toast::Input input = Toast::Input::TryFrom(action);
  Json object = {{"type", input ? "input" : "button"}};
  PutText(object, "id", action.ID());
  PutText(object, "title", action.Title());
  object["launch"] = action.Launch();
  if (input) {
    PutText(object, "submitTitle", input.SubmitTitle());
    PutText(object, "emptyText", input.EmptyText());
    PutText(object, "defaultValue", input.DefaultValue());
  }
  return object;
}

Json ProgressBarJson(const Toast::ProgressBar& bar) {
  Json object = {{"enabled", bar.Enabled()}};
  PutText(object, "title", bar.Title());
  object["value"] = bar.Value();
  PutText(object, "status", bar.Status());
  PutText(object, "description", bar.Description());
  return object;
}

// A record in the shape of the input, fields in the input's order.
Json RecordJson(const Notification::Options& record) {
  if (!record) return nullptr;
  Json object = {{"id", record.Id()}};
  PutText(object, "title", record.Title());
  PutText(object, "text", record.Text());
  object["badge"] = record.Badge();
  PutText(object, "sound", record.Sound());
  PutText(object, "icon", record.Icon());
  object["silent"] = record.Silent();
  PutText(object, "data", record.Data());
  if (const auto attachments = record.Attachments()) object["attachments"] = *attachments;
  if (const auto actions = record.Actions()) {
    Json list = Json::array();
    for (const Toast::IAction& action : *actions) list.push_back(ActionJson(action));
    object["actions"] = std::move(list);
  }
  if (const Toast::ProgressBar bar = record.ProgressBar()) object["progressBar"] = ProgressBarJson(bar);
  if (const Toast::Trigger trigger = record.Trigger()) object["trigger"] = TriggerJson(trigger);
  return object;
}

Json RecordsJson(const std::vector<Notification::Options>& records) {
  Json list = Json::array();
  for (const Notification::Options& record : records) list.push_back(RecordJson(record));
  return list;
}

// Loads the component, makes an entry object and runs body with both; a failure anywhere is
// reported as the failure of doing.
template <class Body>
int WithProxy(std::string_view doing, const std::filesystem::path& component, Body&& body) {
  try {
    const Projection::Component loaded(component);
    const Proxy::LocalNotificationProxy proxy(loaded);
    body(loaded, proxy);
    return ExitSuccess;
  } catch (const std::exception& error) {
    return ReportFailure(doing, error);
  }
}

// The one optional FILE|- argument; "-" when there is none.
std::optional<std::string> InputArgument(std::string_view command, const Arguments& args) {
  if (args.size() > 1) {
    UsageError(std::string(command) + ": one input file at most, not " + std::to_string(args.size()));
    return std::nullopt;
  }
  if (!args.empty() && args[0].size() > 1 && args[0].front() == '-') {
    UsageError(std::string(command) + ": unknown option '" + args[0] + "'");
    return std::nullopt;
  }
  return args.empty() ? std::string("-") : args[0];
}

int WithRecords(
    std::string_view command, const std::filesystem::path& component, const Arguments& args, RecordUse use,
    void (Proxy::LocalNotificationProxy::*operation)(const std::optional<std::vector<Notification::Options>>&) const) {
  const auto file = InputArgument(command, args);
  if (!file) return ExitUsage;
  try {
    const nlohmann::json document = ParseJson(ReadInput(*file));
    const Projection::Component loaded(component);
    const ProjectionRecords model{loaded};
    const std::vector<Notification::Options> records = RecordReader<ProjectionRecords>(model, use).Read(document);
    const Proxy::LocalNotificationProxy proxy(loaded);
    (proxy.*operation)(records);
    return ExitSuccess;
  } catch (const std::exception& error) {
    return ReportFailure(command, error);
  }
}

enum class Listing { All, Scheduled, Triggered };

// --scheduled or --triggered, at most one; the other arguments are left in rest.
std::optional<Listing> ListingArguments(std::string_view command, const Arguments& args, Arguments& rest) {
  Listing listing = Listing::All;
  for (const std::string& arg : args) {
    const Listing chosen = arg == "--scheduled"   ? Listing::Scheduled
                           : arg == "--triggered" ? Listing::Triggered
                                                  : Listing::All;
    if (chosen == Listing::All && arg.size() > 1 && arg.front() == '-' && !ParseId(arg)) {
      UsageError(std::string(command) + ": unknown option '" + arg + "'");
      return std::nullopt;
    }
    if (chosen == Listing::All) {
      rest.push_back(arg);
      continue;
    }
    if (listing != Listing::All && listing != chosen) {
      UsageError(std::string(command) + ": --scheduled and --triggered exclude each other");
      return std::nullopt;
    }
    listing = chosen;
  }
  return listing;
}

// Exactly one id.
std::optional<std::int32_t> OneId(std::string_view command, const Arguments& args) {
  if (args.size() != 1) {
    UsageError(std::string(command) + ": expects one notification id");
    return std::nullopt;
  }
  const auto ids = ParseIds(command, args);
  if (!ids) return std::nullopt;
  return ids->front();
}

bool NoArguments(std::string_view command, const Arguments& args) {
  if (args.empty()) return true;
  UsageError(std::string(command) + ": takes no arguments, not '" + args.front() + "'");
  return false;
}

}  // namespace

int Schedule(const std::filesystem::path& component, const Arguments& args) {
  return WithRecords("schedule", component, args, RecordUse::Schedule, &Proxy::LocalNotificationProxy::Schedule);
}

int Update(const std::filesystem::path& component, const Arguments& args) {
  return WithRecords("update", component, args, RecordUse::Update, &Proxy::LocalNotificationProxy::Update);
}

int Ids(const std::filesystem::path& component, const Arguments& args) {
  Arguments rest;
  const auto listing = ListingArguments("ids", args, rest);
  if (!listing) return ExitUsage;
  if (!NoArguments("ids", rest)) return ExitUsage;
  return WithProxy("ids", component, [&](const Projection::Component&, const Proxy::LocalNotificationProxy& proxy) {
    const std::vector<std::int32_t> ids = *listing == Listing::Scheduled   ? proxy.ScheduledIds()
                                          : *listing == Listing::Triggered ? proxy.TriggeredIds()
                                                                           : proxy.Ids();
    PrintJson(ids);
  });
}

int List(const std::filesystem::path& component, const Arguments& args) {
  Arguments rest;
  const auto listing = ListingArguments("list", args, rest);
  if (!listing) return ExitUsage;
  if (*listing != Listing::All && !rest.empty())
    return UsageError("list: ids and --scheduled or --triggered exclude each other");
  const auto ids = ParseIds("list", rest);
  if (!ids) return ExitUsage;
  return WithProxy("list", component, [&](const Projection::Component&, const Proxy::LocalNotificationProxy& proxy) {
    const std::vector<Notification::Options> records = *listing == Listing::Scheduled   ? proxy.ScheduledNotifications()
                                                       : *listing == Listing::Triggered ? proxy.TriggeredNotifications()
                                                       : ids->empty() ? proxy.Notifications(std::nullopt)
                                                                      : proxy.Notifications(*ids);
    PrintJson(RecordsJson(records));
  });
}

int Get(const std::filesystem::path& component, const Arguments& args) {
  const auto id = OneId("get", args);
  if (!id) return ExitUsage;
  return WithProxy("get", component, [&](const Projection::Component&, const Proxy::LocalNotificationProxy& proxy) {
    PrintJson(RecordJson(proxy.notification(*id)));
  });
}

int Type(const std::filesystem::path& component, const Arguments& args) {
  const auto id = OneId("type", args);
  if (!id) return ExitUsage;
  return WithProxy("type", component, [&](const Projection::Component&, const Proxy::LocalNotificationProxy& proxy) {
    PrintJson(proxy.Type(*id));
  });
}

int Cancel(const std::filesystem::path& component, const Arguments& args) {
  if (args.empty()) return UsageError("cancel: expects at least one notification id (cancel-all cancels every one)");
  const auto ids = ParseIds("cancel", args);
  if (!ids) return ExitUsage;
  return WithProxy("cancel", component, [&](const Projection::Component&, const Proxy::LocalNotificationProxy& proxy) {
    PrintJson(RecordsJson(proxy.Cancel(*ids)));
  });
}

int Clear(const std::filesystem::path& component, const Arguments& args) {
  if (args.empty()) return UsageError("clear: expects at least one notification id (clear-all clears every one)");
  const auto ids = ParseIds("clear", args);
  if (!ids) return ExitUsage;
  return WithProxy("clear", component, [&](const Projection::Component&, const Proxy::LocalNotificationProxy& proxy) {
    PrintJson(RecordsJson(proxy.Clear(*ids)));
  });
}

int CancelAll(const std::filesystem::path& component, const Arguments& args) {
  if (!NoArguments("cancel-all", args)) return ExitUsage;
  return WithProxy("cancel-all", component,
                   [](const Projection::Component&, const Proxy::LocalNotificationProxy& proxy) { proxy.CancelAll(); });
}

int ClearAll(const std::filesystem::path& component, const Arguments& args) {
  if (!NoArguments("clear-all", args)) return ExitUsage;
  return WithProxy("clear-all", component,
                   [](const Projection::Component&, const Proxy::LocalNotificationProxy& proxy) { proxy.ClearAll(); });
}

int Permission(const std::filesystem::path& component, const Arguments& args) {
  if (!NoArguments("permission", args)) return ExitUsage;
  return WithProxy("permission", component,
                   [](const Projection::Component&, const Proxy::LocalNotificationProxy& proxy) {
                     PrintJson(proxy.HasPermission());
                   });
}

}  // namespace Lnp
