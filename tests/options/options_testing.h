#pragma once

// Helpers for the option record tests: the kind of a failure as text, and readable descriptions
// of records so whole-record comparisons fail with a readable difference.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <variant>
#include <vector>

#include "options/decimal.h"
#include "options/options.h"
#include "options/toast/trigger.h"
#include "platform/error.h"

namespace OptionsTesting {

namespace LN = LocalNotificationProxy::LocalNotification;

struct Failure {
  std::string kind;  // "none" when the call succeeded
  std::string message;
};

// Runs call and names the error kind it raised, so tables can state the expected kind as text.
inline Failure FailureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const Platform::XmlLoadError& error) {
    return {"XmlLoadError", error.what()};
  } catch (const Platform::FormatError& error) {
    return {"FormatError", error.what()};
  } catch (const Platform::OverflowError& error) {
    return {"OverflowError", error.what()};
  } catch (const Platform::AbsentValueError& error) {
    return {"AbsentValueError", error.what()};
  } catch (const Platform::ArgumentError& error) {
    return {"ArgumentError", error.what()};
  } catch (const Platform::OutOfRangeError& error) {
    return {"OutOfRangeError", error.what()};
  } catch (const Platform::PlatformError& error) {
    return {"PlatformError", error.what()};
  }
  return {"none", ""};
}

inline std::string Describe(const std::optional<std::string>& text) { return text ? "\"" + *text + "\"" : "absent"; }

inline std::string Describe(const std::optional<std::int32_t>& number) {
  return number ? LN::ToDecimal(*number) : "absent";
}

// Every component, Quarter included, so a lost or invented component shows.
inline std::string Describe(const LN::Toast::Every& every) {
  return "{minute " + Describe(every.Minute()) + ", hour " + Describe(every.Hour()) + ", day " + Describe(every.Day()) +
         ", weekday " + Describe(every.Weekday()) + ", week " + Describe(every.Week()) + ", weekdayOrdinal " +
         Describe(every.WeekdayOrdinal()) + ", weekOfMonth " + Describe(every.WeekOfMonth()) + ", month " +
         Describe(every.Month()) + ", quarter " + Describe(every.Quarter()) + ", year " + Describe(every.Year()) + "}";
}

// The kind held and its value: "absent", "text \"day\"", "number 2.5", "record {...}".
inline std::string Describe(const LN::Toast::EveryValue& value) {
  if (std::holds_alternative<std::monostate>(value)) return "absent";
  if (const auto* text = std::get_if<std::string>(&value)) return "text \"" + *text + "\"";
  if (const auto* number = std::get_if<double>(&value)) {
    return "number " + LN::ToShortestDecimal(*number);
  }
  const auto& record = std::get<std::shared_ptr<LN::Toast::Every>>(value);
  return record ? "record " + Describe(*record) : "null record";
}

inline std::string Describe(const LN::Toast::Trigger& trigger) {
  return "{type \"" + trigger.Type() + "\", at " + LN::ToDecimal(trigger.At()) + ", firstAt " +
         LN::ToDecimal(trigger.FirstAt()) + ", before " + LN::ToDecimal(trigger.Before()) + ", after " +
         LN::ToDecimal(trigger.After()) + ", in " + LN::ToDecimal(trigger.In()) + ", count " +
         LN::ToDecimal(trigger.Count()) + ", occurrence " + LN::ToDecimal(trigger.Occurrence()) + ", every " +
         Describe(trigger.Every()) + ", unit " + Describe(trigger.Unit()) + "}";
}

// One field a line, so a failing comparison points at the field.
inline std::string Describe(const LN::Options& options) {
  std::string attachments = "absent";
  if (const auto pieces = options.Attachments()) {
    attachments = "[";
    for (const auto& piece : *pieces) attachments += "\"" + piece + "\" ";
    attachments += "]";
  }
  std::string actions = "absent";
  if (const auto list = options.Actions()) {
    actions = "[";
    for (const auto& action : *list) {
      actions += dynamic_cast<const LN::Toast::Input*>(action.get()) ? "Input " : "Button ";
    }
    actions += "]";
  }
  return "action " + Describe(options.Action()) + "\nid " + LN::ToDecimal(options.Id()) + "\ntitle " +
         Describe(options.Title()) + "\ntext " + Describe(options.Text()) + "\nbadge " +
         LN::ToDecimal(options.Badge()) + "\nsound " + Describe(options.Sound()) + "\nicon " +
         Describe(options.Icon()) + "\nsilent " + (options.Silent() ? "true" : "false") + "\ntrigger " +
         (options.Trigger() ? Describe(*options.Trigger()) : "absent") + "\ndata " + Describe(options.Data()) +
         "\nattachments " + attachments + "\nactions " + actions + "\nprogressBar " +
         (options.ProgressBar() ? "present" : "absent") + "\n";
}

}  // namespace OptionsTesting
