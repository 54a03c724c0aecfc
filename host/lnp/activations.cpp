/*
 * Implements `lnp activations`: it reads, or with --take removes, the activations queued in the
 * toast store for one application or all of them, and prints each one. ActivationJson builds each
 * record's object, using a loaded component, when there is one, to parse the stored options.
 * Activations prints those objects one per line, or as table rows built from the same object.
 * AddActivations registers the command, and its two lambdas share the flags through shared
 * pointers. A read-only run with no store yet succeeds with empty output, creating nothing.
 */
#include "activations.h"
#include "json_fields.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "cli.h"
#include "commands.h"
#include "json_records.h"
#include "platform/clock/local_date_time.h"
#include "platform/error.h"
#include "projection/records.h"
#include "status.h"
#include "table.h"
#include "toaststore/toast_platform.h"

namespace Lnp {

namespace {

using OrderedJson = nlohmann::ordered_json;
namespace Notification = Projection::LocalNotificationProxy::LocalNotification;

int Activations(const std::filesystem::path& component, bool take, bool allApps, bool table) {
  try {
    if (!take) {
      ReadOnlyRun();
      // A first run has no activations yet, and reading makes no store.
      if (DefaultStoreMissing()) {
        // With no store, the table still prints its header row. JSON output prints nothing.
        if (table) PrintTable({"TIME", "ID", "ACTION", "INPUTS", "APP"}, {});
        return ExitSuccess;
      }
    }
    const std::shared_ptr<Lnp::Storage::SqliteToastStore> store = OpenToastStore();
    Lnp::Storage::ActivationQueue queue(*store);
    std::unique_ptr<Projection::Component> loaded;
    // A component that cannot be found or loaded is not fatal. The reason goes to standard error,
    // and loaded stays null, so every record gets null options and an id taken only from its tag.
    try {
      if (component.empty()) throw std::runtime_error("no component library found");
      loaded = std::make_unique<Projection::Component>(component);
    } catch (const std::exception& error) {
      std::cerr << "lnp activations: the options are left out: " << error.what() << "\n";
    }
    const std::vector<std::string> apps =
        allApps ? store->Applications() : std::vector<std::string>{Lnp::Storage::CurrentApplicationId()};
    std::vector<std::vector<std::string>> rows;
    for (const std::string& app : apps) {
      // TakeActivations removes what it returns, while Activations leaves the queue as it is.
      for (const auto& record : take ? queue.TakeActivations(app) : queue.Activations(app)) {
        if (table) {
          const OrderedJson line = ActivationJson(record, loaded.get());
          std::string inputs;
          for (const auto& [name, value] : record.inputs) inputs += (inputs.empty() ? "" : ", ") + name + "=" + value;
          // The ID column shows the notification id, or the raw tag when no id could be found. A
          // tag "3" shows 3. A tag "abc" with no component shows abc. An empty action shows
          // "(click)", and inputs are joined as "a=1, b=2".
          rows.push_back({ReadableTime(Platform::Instant{Platform::Ticks{record.ticks}}, true),
                          line[Field::Id].is_null() ? record.tag : line[Field::Id].dump(),
                          record.action.empty() ? "(click)" : record.action, inputs, record.app});
          continue;
        }
        // Indent -1 dumps the object on one line. The replace handler substitutes invalid UTF-8
        // instead of throwing, so a damaged record still prints.
        std::cout << ActivationJson(record, loaded.get()).dump(-1, ' ', false, OrderedJson::error_handler_t::replace)
                  << "\n";
      }
    }
    if (table) PrintTable({"TIME", "ID", "ACTION", "INPUTS", "APP"}, rows);
    std::cout << std::flush;
    return ExitSuccess;
  } catch (const std::exception& error) {
    return ReportFailure("activations", error);
  }
}

}  // namespace

// The whole tag must parse as a 32-bit integer. "12" gives 12 and "-5" gives -5, while "", "12a"
// and "99999999999" give null.
OrderedJson TagId(const std::string& tag) {
  std::int32_t id = 0;
  const auto [end, error] = std::from_chars(tag.data(), tag.data() + tag.size(), id);
  if (error != std::errc() || end != tag.data() + tag.size()) return nullptr;
  return id;
}

std::string TimeWithOffset(Platform::Instant instant) {
  try {
    return DateTimeText(instant);
  } catch (const Platform::Error&) {
    // Used when DateTimeText throws a Platform::Error, so the line is still printed with a time
    // field.
    return "----------T--:--:--";
  }
}

// The id starts as the tag's number. When a component is given and the options parse, the parsed
// id replaces it, and occurrence and options are filled in. When parsing throws, id keeps the
// tag's value and the other two stay null.
OrderedJson ActivationJson(const Lnp::Storage::ActivationRecord& record, const Projection::Component* component) {
  OrderedJson id = TagId(record.tag);
  OrderedJson occurrence = nullptr;
  OrderedJson options = nullptr;
  if (component) {
    try {
      const Notification::Options parsed = Notification::Options::Parse(*component, record.arguments);
      id = parsed.Id();
      if (const auto trigger = parsed.Trigger()) occurrence = trigger.Occurrence();
      options = OptionsJson(parsed);
    } catch (const std::exception&) {
      // A damaged options text still tells which toast was clicked, by its tag.
    }
  }
  OrderedJson inputs = OrderedJson::object();
  // When an input name repeats, the later value overwrites the earlier one.
  for (const auto& [name, value] : record.inputs) inputs[name] = value;
  // ordered_json keeps the fields in the order written here: app, id, occurrence, action, inputs,
  // options, time.
  return OrderedJson{{Field::App, record.app},
                     {Field::Id, std::move(id)},
                     {Field::Occurrence, std::move(occurrence)},
                     {Field::Action, record.action},
                     {Field::Inputs, std::move(inputs)},
                     {Field::Options, std::move(options)},
                     {Field::Time, TimeWithOffset(Platform::Instant{Platform::Ticks{record.ticks}})}};
}

void AddActivations(CommandLine& lnp) {
  // The flags live in shared pointers because CLI11 binds add_flag to *take and *allApps. Both
  // lambdas then read the same bools after parsing, for as long as either lambda exists.
  auto take = std::make_shared<bool>(false);
  auto allApps = std::make_shared<bool>(false);
  const auto declare = [&lnp, take, allApps](CLI::App& activations) {
    lnp.OutputFlags(activations);
    activations.add_flag("--take", *take, "remove what was printed");
    activations.add_flag("--all-apps", *allApps, "of every application in the store, not only LNP_APP_ID's");
  };
  lnp.Add("activations", "activations [--take] [--all-apps]",
          "the clicks on shown toasts that lnp watch recorded (a table at a\nterminal, else one JSON object per line)",
          declare, [&lnp, take, allApps] {
            std::filesystem::path component;
            try {
              // When no component library can be found, the path stays empty. Activations then
              // says so on standard error and prints the records without options.
              component = ComponentLibrary(lnp.Global());
            } catch (const std::exception&) {
              // Printed without their records, as said on standard error.
            }
            return Activations(component, *take, *allApps, TableWanted(lnp.Global()));
          });
}

}  // namespace Lnp
