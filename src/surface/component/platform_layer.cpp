// The platform layer's C calls (lnp_platform.h): rehearsals against an in-memory store.

#include "surface/component/lnp_platform.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/error.h"
#include "platform/failure_codes.h"
#include "platform/runtime/runtime.h"
#include "surface/component/crossing.h"
#include "toaststore/in_memory_toast_store.h"
#include "toaststore/toast_platform.h"

namespace LocalNotificationProxy::Boundary {

namespace {

using Lnp::Storage::ToastRecord;

// An in-memory store that notes the toasts added to its schedule since the last Take, so that a
// rehearsal learns what a record added without copying the whole schedule (every toast's content)
// back out after each record.
class RehearsalStore final : public Lnp::Storage::ToastStore {
 public:
  explicit RehearsalStore(bool keepContents) : keepContents_(keepContents) {}

  std::vector<ToastRecord> Scheduled(std::string_view app, Platform::Instant now) override {
    return store_.Scheduled(app, now);
  }
  std::vector<ToastRecord> History(std::string_view app, Platform::Instant now) override {
    return store_.History(app, now);
  }
  std::uint64_t AddScheduled(std::string_view app, ToastRecord record, Platform::Instant now) override {
    ToastRecord noted;
    noted.deliveryTicks = record.deliveryTicks;
    noted.tag = record.tag;
    noted.group = record.group;
    Drop(record);
    if (keepContents_) noted.content = record.content;
    noted.key = store_.AddScheduled(app, std::move(record), now);
    scheduled_.push_back(std::move(noted));
    return scheduled_.back().key;
  }
  std::uint64_t AddShown(std::string_view app, ToastRecord record, Platform::Instant now) override {
    Drop(record);
    return store_.AddShown(app, std::move(record), now);
  }
  bool RemoveScheduled(std::string_view app, std::uint64_t key, Platform::Instant now) override {
    const bool removed = store_.RemoveScheduled(app, key, now);
    if (removed) std::erase_if(scheduled_, [&](const ToastRecord& toast) { return toast.key == key; });
    return removed;
  }
  std::size_t RemoveShown(std::string_view app, std::string_view tag, std::string_view group,
                          Platform::Instant now) override {
    return store_.RemoveShown(app, tag, group, now);
  }
  void ClearHistory(std::string_view app, Platform::Instant now) override { store_.ClearHistory(app, now); }
  std::size_t UpdateShown(std::string_view app, std::string_view tag, std::string_view group,
                          const Lnp::Storage::NotificationDataRecord& data, Platform::Instant now) override {
    return store_.UpdateShown(app, tag, group, data, now);
  }
  std::vector<ToastRecord> DeliverDue(std::string_view app, Platform::Instant now) override {
    return store_.DeliverDue(app, now);
  }
  Lnp::Storage::NotificationSetting Setting(std::string_view app) override { return store_.Setting(app); }
  void Setting(std::string_view app, Lnp::Storage::NotificationSetting value) override { store_.Setting(app, value); }
  Lnp::Storage::ToastLimits Limits() override { return store_.Limits(); }
  void Limits(Lnp::Storage::ToastLimits value) override { store_.Limits(value); }
  void BeginOperation() override { store_.BeginOperation(); }
  void EndOperation(bool report) override { store_.EndOperation(report); }

  // The toasts added since the last call that are still in the store at now, waiting or shown,
  // in the order added. Toasts due at now are delivered first; while the clock stands at now, a
  // toast due later cannot have left the schedule but through RemoveScheduled, so only the
  // history, which the quota keeps short, is read back.
  std::vector<ToastRecord> Take(std::string_view app, Platform::Instant now) {
    store_.DeliverDue(app, now);
    std::vector<ToastRecord> added;
    for (ToastRecord& toast : store_.History(app, now)) {
      if (toast.key > lastKey_) added.push_back(std::move(toast));
    }
    const std::size_t shown = added.size();
    for (ToastRecord& toast : scheduled_) {
      const bool listed = std::any_of(added.begin(), added.begin() + static_cast<std::ptrdiff_t>(shown),
                                      [&](const ToastRecord& other) { return other.key == toast.key; });
      if (toast.deliveryTicks > now.time_since_epoch().count() && !listed) added.push_back(std::move(toast));
    }
    scheduled_.clear();
    std::sort(added.begin(), added.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    for (const ToastRecord& toast : added) lastKey_ = std::max(lastKey_, toast.key);
    return added;
  }

 private:
  // Lets go of the content when it is not kept, after checking it as the store would.
  void Drop(ToastRecord& record) {
    if (keepContents_) return;
    Lnp::Storage::CheckContentSize(record, store_.Limits());
    std::string().swap(record.content);
  }

  bool keepContents_;
  Lnp::Storage::InMemoryToastStore store_;
  std::vector<ToastRecord> scheduled_;  // added since the last Take and not removed since
  std::uint64_t lastKey_ = 0;           // the greatest key a Take has seen
};

// The rehearsal under way and what it replaced.
struct Rehearsal {
  std::shared_ptr<RehearsalStore> store;
  Platform::Instant now;
  std::string app;
  std::shared_ptr<Lnp::Storage::ToastStore> replacedStore;
  std::shared_ptr<const Platform::Clock> replacedDeviceClock;
  std::shared_ptr<const Platform::Clock> replacedDeliveryClock;
};

std::mutex rehearsalMutex;
std::optional<Rehearsal> rehearsal;

// The rehearsal under way; throws PlatformError E_ILLEGAL_METHOD_CALL when there is none.
Rehearsal& Current() {
  if (!rehearsal) throw Platform::PlatformError(Platform::Failure::E_ILLEGAL_METHOD_CALL, "no rehearsal is under way");
  return *rehearsal;
}

// The toasts as one CoTaskMemAlloc'd block, the structs first and their texts after them; null
// for none. Throws OverflowError for more toasts than a count holds, std::bad_alloc without memory.
LnpRehearsedToast* HandOut(const std::vector<ToastRecord>& toasts) {
  if (toasts.empty()) return nullptr;
  if (toasts.size() > UINT32_MAX) throw Platform::OverflowError("too many toasts to hand out");
  std::size_t size = toasts.size() * sizeof(LnpRehearsedToast);
  for (const ToastRecord& toast : toasts) size += toast.tag.size() + toast.group.size() + toast.content.size() + 3;
  auto* block = static_cast<LnpRehearsedToast*>(CoTaskMemAlloc(size));
  if (block == nullptr) throw std::bad_alloc();
  char* text = reinterpret_cast<char*>(block + toasts.size());
  const auto put = [&text](const std::string& value) {
    const char* start = text;
    std::memcpy(text, value.data(), value.size());
    text += value.size();
    *text++ = '\0';
    return start;
  };
  for (std::size_t i = 0; i < toasts.size(); ++i) {
    const ToastRecord& toast = toasts[i];
    block[i].key = toast.key;
    block[i].deliveryTicks = toast.deliveryTicks;
    block[i].tag = put(toast.tag);
    block[i].group = put(toast.group);
    block[i].content = put(toast.content);
  }
  return block;
}

// Clears the results, then hands out what list returns for the rehearsal under way.
template <class List>
HRESULT ListToasts(std::uint32_t* count, LnpRehearsedToast** toasts, List&& list) noexcept {
  if (count != nullptr) *count = 0;
  if (toasts != nullptr) *toasts = nullptr;
  return Produce([&] {
    if (count == nullptr || toasts == nullptr) throw Platform::PlatformError(E_POINTER, "no place for the toasts");
    std::vector<ToastRecord> listed;
    {
      const std::lock_guard lock(rehearsalMutex);
      Rehearsal& current = Current();
      listed = list(current);
    }
    *toasts = HandOut(listed);
    *count = static_cast<std::uint32_t>(listed.size());
  });
}

}  // namespace

}  // namespace LocalNotificationProxy::Boundary

using namespace LocalNotificationProxy::Boundary;

extern "C" __attribute__((visibility("default"))) int32_t LnpBeginRehearsal(int64_t nowTicks, uint32_t flags) noexcept {
  return Produce([&] {
    if ((flags & ~static_cast<uint32_t>(LNP_REHEARSAL_DROP_CONTENTS)) != 0)
      throw Platform::ArgumentError("unknown rehearsal flags " + std::to_string(flags));
    const std::lock_guard lock(rehearsalMutex);
    if (rehearsal)
      throw Platform::PlatformError(Platform::Failure::E_ILLEGAL_METHOD_CALL, "a rehearsal is under way already");
    const Platform::Instant now{Platform::Ticks{nowTicks}};
    Rehearsal begun{std::make_shared<RehearsalStore>((flags & LNP_REHEARSAL_DROP_CONTENTS) == 0),
                    now,
                    Lnp::Storage::CurrentApplicationId(),
                    nullptr,
                    Platform::DeviceClock(),
                    nullptr};
    auto clock = std::make_shared<Platform::ManualClock>(now);
    // Nothing below fails.
    rehearsal = std::move(begun);
    Platform::DeviceClock(std::move(clock));
    rehearsal->replacedDeliveryClock = Lnp::Storage::ExchangeDeliveryClock(nullptr);
    rehearsal->replacedStore = Lnp::Storage::ExchangeToastStore(rehearsal->store);
  });
}

extern "C" __attribute__((visibility("default"))) int32_t LnpTakeRehearsedToasts(uint32_t* count,
                                                                                 LnpRehearsedToast** toasts) noexcept {
  return ListToasts(count, toasts, [](Rehearsal& current) { return current.store->Take(current.app, current.now); });
}

extern "C" __attribute__((visibility("default"))) int32_t LnpRehearsedSchedule(uint32_t* count,
                                                                               LnpRehearsedToast** toasts) noexcept {
  return ListToasts(count, toasts,
                    [](Rehearsal& current) { return current.store->Scheduled(current.app, current.now); });
}

extern "C" __attribute__((visibility("default"))) int32_t LnpEndRehearsal(void) noexcept {
  std::optional<Rehearsal> ended;
  {
    const std::lock_guard lock(rehearsalMutex);
    if (!rehearsal) return S_FALSE;
    ended = std::exchange(rehearsal, std::nullopt);
    Lnp::Storage::ExchangeToastStore(std::move(ended->replacedStore));
    Lnp::Storage::ExchangeDeliveryClock(std::move(ended->replacedDeliveryClock));
    try {
      Platform::DeviceClock(std::move(ended->replacedDeviceClock));
    } catch (...) {
      // A clock that was in force is never null, so putting it back allocates nothing.
    }
  }
  return S_OK;
}
