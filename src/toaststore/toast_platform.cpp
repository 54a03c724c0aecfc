/*
 * Keeps the toast platform's process-wide settings (store, application id, delivery clock) in one
 * Configuration that is built on first use and guarded by a single mutex. Each getter and setter
 * takes that mutex only for the read or swap it needs. The store and the application id come from
 * the environment lazily: a store that fails to open leaves the slot empty, so the next
 * CurrentToastStore call tries again, and an id from LNP_APP_ID is only checked by the first
 * CurrentApplicationId. ToastOperation holds the store in force at its construction and ends its
 * unit exactly once, either by Commit or by its destructor.
 */
#include "toaststore/toast_platform.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#include "platform/error.h"
#include "toaststore/in_memory_toast_store.h"
#include "toaststore/sqlite_toast_store.h"

namespace Lnp::Storage {

namespace {

// The store LNP_TOAST_STORE names, opened as LNP_TOAST_STORE_MODE says; throws PlatformError
// when the file cannot be opened as a store.
std::shared_ptr<ToastStore> StoreFromEnvironment() {
  // Only "memory" yields no path; every other setting, unset included, names a SQLite file.
  const std::optional<std::filesystem::path> path = StorePathFromEnvironment();
  if (!path) {
    return std::make_shared<InMemoryToastStore>();
  }
  const char* modeSetting = std::getenv("LNP_TOAST_STORE_MODE");
  // Only the exact text "existing" selects ExistingOnly; unset, empty or any other spelling
  // creates the file when missing.
  const auto mode = modeSetting && std::string_view(modeSetting) == "existing"
                        ? SqliteToastStore::OpenMode::ExistingOnly
                        : SqliteToastStore::OpenMode::CreateIfMissing;
  // A constructor failure propagates out of CurrentToastStore unchanged.
  return std::make_shared<SqliteToastStore>(*path, mode);
}

std::string ApplicationIdFromEnvironment() {
  const char* id = std::getenv("LNP_APP_ID");
  // An empty LNP_APP_ID counts as unset; the text is not validated here but by the first
  // CurrentApplicationId.
  return id && *id ? std::string(id) : std::string(DefaultApplicationId);
}

struct Configuration {
  std::mutex mutex;
  // Made from the environment on first use unless set before; stays empty while that fails.
  std::shared_ptr<ToastStore> store;
  // Read once, when Config() first runs; later changes to LNP_APP_ID are not seen.
  std::string applicationId = ApplicationIdFromEnvironment();
  // Stays false until the id passes CheckApplicationId, so a bad environment id throws at every
  // CurrentApplicationId until a valid one is set.
  bool applicationIdChecked = false;
  std::shared_ptr<const Platform::Clock> clock;
};

// Built on first use, so the configuration never depends on the order of static initialisation.
Configuration& Config() {
  static Configuration config;
  return config;
}

}  // namespace

std::optional<std::filesystem::path> StorePathFromEnvironment() {
  const char* setting = std::getenv("LNP_TOAST_STORE");
  // Unset is handled exactly like empty.
  const std::string_view name = setting ? setting : "";
  if (name == "memory") {
    return std::nullopt;
  }
  if (name.empty() || name == "default") {
    return SqliteToastStore::DefaultPath();
  }
  return std::filesystem::path(std::string(name));
}

std::shared_ptr<ToastStore> CurrentToastStore() {
  Configuration& config = Config();
  std::lock_guard lock(config.mutex);
  // When StoreFromEnvironment throws, store stays null and unwinding releases the lock, so the
  // next call retries.
  if (!config.store) {
    config.store = StoreFromEnvironment();
  }
  return config.store;
}

void CurrentToastStore(std::shared_ptr<ToastStore> store) {
  if (!store) {
    // Refused before taking the lock, so the store in force is untouched.
    throw Platform::ArgumentError("the toast store must not be null");
  }
  Configuration& config = Config();
  std::lock_guard lock(config.mutex);
  config.store = std::move(store);
}

std::shared_ptr<ToastStore> ExchangeToastStore(std::shared_ptr<ToastStore> store) noexcept {
  Configuration& config = Config();
  std::lock_guard lock(config.mutex);
  // After the swap, store holds the previous value (possibly null); passing null makes the next
  // CurrentToastStore build the environment's store again.
  config.store.swap(store);
  return store;
}

// store_ is fixed here, so replacing the current store later does not redirect this unit; if
// BeginOperation throws, no destructor runs and no EndOperation follows.
ToastOperation::ToastOperation() : store_(CurrentToastStore()) { store_->BeginOperation(); }

ToastOperation::~ToastOperation() {
  if (!ended_) {
    store_->EndOperation(false);
  }
}

void ToastOperation::Commit() {
  // Set before EndOperation so that a throwing Commit does not lead the destructor to end the unit
  // a second time.
  ended_ = true;
  store_->EndOperation(true);
}

void CheckApplicationId(std::string_view id) {
  const auto refuse = [&](const std::string& why) {
    // The id quoted only when short and printable, so that the message stays one readable line.
    const bool printable = id.size() <= 64 && std::all_of(id.begin(), id.end(), [](char c) {
                             return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
                           });
    throw Platform::ArgumentError(
        (printable ? "the application id \"" + std::string(id) + "\" " : "the application id ") +
        "is not valid: " + why +
        " (ASCII letters, digits, '_' and '-' in segments separated by '.', "
        "no segment empty or starting with a digit, at most " +
        std::to_string(MaxApplicationIdBytes) + " bytes)");
  };
  if (id.empty()) refuse("it is empty");
  if (id.size() > MaxApplicationIdBytes) refuse("it has " + std::to_string(id.size()) + " bytes");
  std::size_t segmentStart = 0;
  // at runs up to id.size() so the end of the text closes the last segment like a dot: "a." fails
  // at at == 2 with an empty segment, ".a" at at == 0.
  for (std::size_t at = 0; at <= id.size(); ++at) {
    if (at == id.size() || id[at] == '.') {
      if (at == segmentStart) refuse("it has an empty segment");
      segmentStart = at + 1;
      continue;
    }
    const char c = id[at];
    const bool digit = c >= '0' && c <= '9';
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    // Any non-ASCII byte, such as part of UTF-8, fails here and is reported by decimal value and
    // position.
    if (!digit && !letter && c != '_' && c != '-') {
      const auto byte = static_cast<unsigned char>(c);
      refuse(byte >= 0x20 && byte < 0x7F ? std::string("it holds '") + c + "'"
                                         : "it holds the byte " + std::to_string(byte) + " at " + std::to_string(at));
    }
    // Digits are refused only at a segment start: "app.2go" fails, "app.go2" passes.
    if (digit && at == segmentStart) refuse("a segment starts with a digit");
  }
}

std::string CurrentApplicationId() {
  Configuration& config = Config();
  std::lock_guard lock(config.mutex);
  // The environment's id is checked where it is used, so that its failure reaches that caller.
  if (!config.applicationIdChecked) {
    CheckApplicationId(config.applicationId);
    config.applicationIdChecked = true;
  }
  return config.applicationId;
}

void CurrentApplicationId(std::string_view id) {
  // Checked before locking, so a refused id leaves the one in force.
  CheckApplicationId(id);
  Configuration& config = Config();
  std::lock_guard lock(config.mutex);
  config.applicationId = std::string(id);
  config.applicationIdChecked = true;
}

std::shared_ptr<const Platform::Clock> DeliveryClock() {
  Configuration& config = Config();
  {
    std::lock_guard lock(config.mutex);
    if (config.clock) {
      return config.clock;
    }
  }
  // Fetched outside the lock and on every call, so a device clock replaced later is followed.
  return Platform::DeviceClock();
}

void DeliveryClock(std::shared_ptr<const Platform::Clock> clock) {
  Configuration& config = Config();
  std::lock_guard lock(config.mutex);
  config.clock = std::move(clock);
}

std::shared_ptr<const Platform::Clock> ExchangeDeliveryClock(std::shared_ptr<const Platform::Clock> clock) noexcept {
  Configuration& config = Config();
  std::lock_guard lock(config.mutex);
  config.clock.swap(clock);
  return clock;
}

}  // namespace Lnp::Storage
