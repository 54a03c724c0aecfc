#pragma once

// A fresh toast platform and a pinned device for each test of the notification store and what
// sits on it: an empty in-memory store under the default application id, the device clock at
// 2024-03-13T10:20:30 in Europe/Berlin, and delivery following that clock, so advancing the
// device moves due toasts from the schedule to the history. All put back afterwards. The builder
// and entry-class tests use it too.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "options/options.h"
#include "platform/clock/clock.h"
#include "platform/clock/local_date_time.h"
#include "platform/error.h"
#include "platform/toast/toast_notification_manager.h"
#include "platform/xml/xml_document.h"
#include "store/notification.h"
#include "support/pinned_device.h"
#include "toaststore/in_memory_toast_store.h"
#include "toaststore/toast_platform.h"

namespace Testing {

namespace Toasts = Windows::UI::Notifications;
using LocalNotificationProxy::LocalNotification::Notification;
using LocalNotificationProxy::LocalNotification::Options;
namespace Toast = LocalNotificationProxy::LocalNotification::Toast;

// The pinned present moment, as the device reads it.
inline constexpr std::string_view PinnedNow = "2024-03-13T10:20:30";

// Milliseconds since 1970 of a local reading in the pinned zone, as a trigger's time fields hold them.
inline std::int64_t Ms(std::string_view local) {
  return Platform::ToUnixMilliseconds(Platform::DeviceTimeZone()->ToInstant(Platform::LocalDateTime::Parse(local)));
}

// The local reading of an instant in the pinned zone, for expectations.
inline std::string Local(Platform::Instant instant) { return Platform::DeviceTimeZone()->ToLocal(instant).ToString(); }

// A record with a new trigger (fires now, once), the given number and, when given, title.
inline std::shared_ptr<Options> Record(std::int32_t id, std::optional<std::string> title = std::nullopt) {
  auto record = std::make_shared<Options>();
  record->Id(id);
  record->Title(std::move(title));
  record->Trigger(std::make_shared<Toast::Trigger>());
  return record;
}

// A content document whose root element is <toast> with the given attributes, in order.
inline Windows::Data::Xml::Dom::XmlDocument ToastDocument(
    const std::vector<std::pair<std::string, std::string>>& attributes) {
  Windows::Data::Xml::Dom::XmlDocument document;
  auto root = document.CreateElement("toast");
  for (const auto& [name, value] : attributes) root.SetAttribute(name, value);
  document.AppendChild(root);
  return document;
}

inline Windows::Data::Xml::Dom::XmlDocument Document(std::string_view xml) {
  Windows::Data::Xml::Dom::XmlDocument document;
  document.LoadXml(xml);
  return document;
}

// What a call failed with, as a word ("format", "xml", "overflow", "absent value", ...), or "none";
// kinds read better in a table than exception types, and "xml" tells a text that is no XML apart.
template <typename Call>
std::string Failure(Call&& call) {
  try {
    call();
  } catch (const Platform::Error& error) {
    switch (error.Kind()) {
      case Platform::ErrorKind::Argument: return "argument";
      case Platform::ErrorKind::Format: return "format";
      case Platform::ErrorKind::XmlLoad: return "xml";
      case Platform::ErrorKind::Overflow: return "overflow";
      case Platform::ErrorKind::OutOfRange: return "out of range";
      case Platform::ErrorKind::AbsentValue: return "absent value";
      case Platform::ErrorKind::Platform: return "platform";
    }
  }
  return "none";
}

class NotificationStoreTest : public ::testing::Test {
 protected:
  NotificationStoreTest()
      : device(PinnedNow, "Europe/Berlin"),
        store(std::make_shared<Lnp::Storage::InMemoryToastStore>()),
        // Asking for the store in force makes it: the in-memory one, never the user's file.
        previousStore_((::setenv("LNP_TOAST_STORE", "memory", 1), Lnp::Storage::CurrentToastStore())),
        previousApplicationId_(Lnp::Storage::CurrentApplicationId()) {
    Lnp::Storage::CurrentToastStore(store);
    Lnp::Storage::CurrentApplicationId(Lnp::Storage::DefaultApplicationId);
    Lnp::Storage::DeliveryClock(nullptr);
  }

  ~NotificationStoreTest() override {
    Lnp::Storage::CurrentToastStore(previousStore_);
    Lnp::Storage::CurrentApplicationId(previousApplicationId_);
  }

  static Toasts::ToastNotifier Notifier() { return Toasts::ToastNotificationManager::CreateToastNotifier(); }

  // Puts a waiting toast with that content, tag and group into the schedule, due in a day.
  static void PutScheduled(Windows::Data::Xml::Dom::XmlDocument content, std::string_view tag,
                           std::string_view group = {}) {
    auto toast = std::make_shared<Toasts::ScheduledToastNotification>(
        std::move(content), Platform::DeviceClock()->Now() + std::chrono::hours(24));
    toast->Tag(tag);
    toast->Group(group);
    Notifier().AddToSchedule(toast);
  }
  // A waiting toast as the builder stores a record: its options attributes on the root element.
  static void PutScheduled(std::string_view tag, std::string_view title, std::string_view group = {}) {
    PutScheduled(ToastDocument(Record(0, std::string(title))->GetAttributes(std::nullopt)), tag, group);
  }

  // Puts a toast with that content, tag and group straight into the history.
  static void PutShown(Windows::Data::Xml::Dom::XmlDocument content, std::string_view tag,
                       std::string_view group = {}) {
    auto toast = std::make_shared<Toasts::ToastNotification>(std::move(content));
    toast->Tag(tag);
    toast->Group(group);
    Notifier().Show(toast);
  }
  // A shown toast as the builder stores a record: the options text in the root's "launch".
  static void PutShown(std::string_view tag, std::string_view title, std::string_view group = {}) {
    PutShown(ToastDocument({{"launch", Record(0, std::string(title))->GetXml()}}), tag, group);
  }

  // "tag" or "tag/group" of each toast left in the schedule, in order.
  static std::vector<std::string> ScheduledTags() { return Tags(Notifier().GetScheduledToastNotifications()); }
  // The same for the history.
  static std::vector<std::string> HistoryTags() {
    return Tags(Toasts::ToastNotificationManager::History().GetHistory());
  }

  // The title of each record, "-" for none, in order; tells the toasts a result came from apart.
  static std::vector<std::string> Titles(const std::vector<std::shared_ptr<Options>>& records) {
    std::vector<std::string> titles;
    for (const auto& record : records) titles.push_back(record->Title().value_or("-"));
    return titles;
  }

  PinnedDevice device;
  std::shared_ptr<Lnp::Storage::InMemoryToastStore> store;

 private:
  template <typename Toast>
  static std::vector<std::string> Tags(const std::vector<std::shared_ptr<Toast>>& toasts) {
    std::vector<std::string> tags;
    for (const auto& toast : toasts) {
      tags.push_back(toast->Group().empty() ? toast->Tag() : toast->Tag() + "/" + toast->Group());
    }
    return tags;
  }

  std::shared_ptr<Lnp::Storage::ToastStore> previousStore_;
  std::string previousApplicationId_;
};

}  // namespace Testing
