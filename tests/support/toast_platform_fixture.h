#pragma once

// A fresh toast platform for each test: an empty store (in memory, or of the kind the test is run
// with), the default application id and a manual delivery clock standing at 2024-03-01T09:00:00Z,
// all put back afterwards.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/clock/local_date_time.h"
#include "platform/toast/toast_notification_manager.h"
#include "platform/xml/xml_document.h"
#include "support/store_testing.h"
#include "support/utc.h"
#include "toaststore/in_memory_toast_store.h"
#include "toaststore/toast_platform.h"

namespace Testing {

namespace Toasts = Windows::UI::Notifications;

inline Windows::Data::Xml::Dom::XmlDocument Xml(std::string_view text) {
  Windows::Data::Xml::Dom::XmlDocument document;
  document.LoadXml(text);
  return document;
}

// A waiting toast with content <toast><text>{tag}</text></toast>, due at the UTC reading.
inline std::shared_ptr<Toasts::ScheduledToastNotification> Waiting(std::string_view tag, std::string_view at,
                                                                   std::string_view group = {}) {
  auto toast = std::make_shared<Toasts::ScheduledToastNotification>(
      Xml("<toast><text>" + std::string(tag) + "</text></toast>"), Utc(at));
  toast->Tag(tag);
  toast->Group(group);
  return toast;
}

// A shown toast with content <toast><text>{tag}</text></toast>.
inline std::shared_ptr<Toasts::ToastNotification> Shown(std::string_view tag, std::string_view group = {}) {
  auto toast = std::make_shared<Toasts::ToastNotification>(Xml("<toast><text>" + std::string(tag) + "</text></toast>"));
  toast->Tag(tag);
  toast->Group(group);
  return toast;
}

// "tag" for a toast without group, "tag/group" otherwise; one per toast, in list order.
template <typename Toast>
std::vector<std::string> Tags(const std::vector<std::shared_ptr<Toast>>& toasts) {
  std::vector<std::string> tags;
  for (const auto& toast : toasts) {
    tags.push_back(toast->Group().empty() ? toast->Tag() : toast->Tag() + "/" + toast->Group());
  }
  return tags;
}

// A record as a store is handed one: content <toast><text>{tag}</text></toast>, due at the UTC
// reading, the tag set and nothing else.
inline Lnp::Storage::ToastRecord Record(std::string tag, std::string_view dueUtc) {
  Lnp::Storage::ToastRecord record;
  record.content = "<toast><text>" + tag + "</text></toast>";
  record.deliveryTicks = Utc(dueUtc).time_since_epoch().count();
  record.tag = std::move(tag);
  return record;
}

// The tag of each record, in list order; unlike the toasts' tags above, without the group.
inline std::vector<std::string> Tags(const std::vector<Lnp::Storage::ToastRecord>& records) {
  std::vector<std::string> tags;
  for (const auto& record : records) {
    tags.push_back(record.tag);
  }
  return tags;
}

template <typename TestBase>
class ToastPlatformFixture : public TestBase {
 protected:
  explicit ToastPlatformFixture(StoreKind kind)
      : makeStore_(kind),
        store(makeStore_()),
        clock(std::make_shared<Platform::ManualClock>(Utc("2024-03-01T09:00"))),
        // Asking for the store in force makes it: the in-memory one, never the user's file.
        previousStore_((::setenv("LNP_TOAST_STORE", "memory", 1), Lnp::Storage::CurrentToastStore())),
        previousApplicationId_(Lnp::Storage::CurrentApplicationId()) {
    Lnp::Storage::CurrentToastStore(store);
    Lnp::Storage::DeliveryClock(clock);
  }

  ~ToastPlatformFixture() override {
    Lnp::Storage::CurrentToastStore(previousStore_);
    Lnp::Storage::CurrentApplicationId(previousApplicationId_);
    Lnp::Storage::DeliveryClock(nullptr);
  }

  void AdvanceTo(std::string_view utc) { clock->Set(Utc(utc)); }

  std::vector<std::string> ScheduledTags() {
    return Tags(Toasts::ToastNotificationManager::CreateToastNotifier().GetScheduledToastNotifications());
  }
  std::vector<std::string> HistoryTags() { return Tags(Toasts::ToastNotificationManager::History().GetHistory()); }

  // Another empty store of the kind the test runs with.
  std::shared_ptr<Lnp::Storage::ToastStore> NewStore() { return makeStore_(); }

 private:
  StoreMaker makeStore_;

 protected:
  std::shared_ptr<Lnp::Storage::ToastStore> store;
  std::shared_ptr<Platform::ManualClock> clock;

 private:
  std::shared_ptr<Lnp::Storage::ToastStore> previousStore_;
  std::string previousApplicationId_;
};

// The platform over an in-memory store.
class ToastPlatformTest : public ToastPlatformFixture<::testing::Test> {
 protected:
  ToastPlatformTest() : ToastPlatformFixture(StoreKind::InMemory) {}
};

// The platform over a store of the kind given as the test's parameter, for behaviour every store
// must share; instantiate with StoreKinds().
class ToastPlatformStoreTest : public ToastPlatformFixture<::testing::TestWithParam<StoreKind>> {
 protected:
  ToastPlatformStoreTest() : ToastPlatformFixture(GetParam()) {}
};

inline auto StoreKinds() { return ::testing::Values(StoreKind::InMemory, StoreKind::Sqlite); }

}  // namespace Testing
