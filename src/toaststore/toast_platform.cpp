#include "toaststore/toast_platform.h"

#include <cstdlib>
#include <mutex>
#include <utility>

#include "platform/error.h"
#include "toaststore/in_memory_toast_store.h"
#include "toaststore/sqlite_toast_store.h"

namespace Lnp::Storage {

namespace {

// The store LNP_TOAST_STORE names, opened as LNP_TOAST_STORE_MODE says; throws PlatformError
// when the file cannot be opened as a store.
std::shared_ptr<ToastStore> StoreFromEnvironment() {
  const std::optional<std::filesystem::path> path = StorePathFromEnvironment();
  if (!path) {
    return std::make_shared<InMemoryToastStore>();
  }
  const char* modeSetting = std::getenv("LNP_TOAST_STORE_MODE");
  const auto mode = modeSetting && std::string_view(modeSetting) == "existing"
                        ? SqliteToastStore::OpenMode::ExistingOnly
                        : SqliteToastStore::OpenMode::CreateIfMissing;
  return std::make_shared<SqliteToastStore>(*path, mode);
}

std::string ApplicationIdFromEnvironment() {
  const char* id = std::getenv("LNP_APP_ID");
  return id && *id ? std::string(id) : std::string(DefaultApplicationId);
}

struct Configuration {
  std::mutex mutex;
  // Made from the environment on first use unless set before; stays empty while that fails.
  std::shared_ptr<ToastStore> store;
  std::string applicationId = ApplicationIdFromEnvironment();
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
  if (!config.store) {
    config.store = StoreFromEnvironment();
  }
  return config.store;
}

void CurrentToastStore(std::shared_ptr<ToastStore> store) {
  if (!store) {
    throw Platform::ArgumentError("the toast store must not be null");
  }
  Configuration& config = Config();
  std::lock_guard lock(config.mutex);
  config.store = std::move(store);
}

std::shared_ptr<ToastStore> ExchangeToastStore(std::shared_ptr<ToastStore> store) noexcept {
  Configuration& config = Config();
  std::lock_guard lock(config.mutex);
  config.store.swap(store);
  return store;
}

ToastOperation::ToastOperation() : store_(CurrentToastStore()) { store_->BeginOperation(); }

ToastOperation::~ToastOperation() {
  if (!ended_) {
    store_->EndOperation(false);
  }
}

void ToastOperation::Commit() {
  ended_ = true;
  store_->EndOperation(true);
}

std::string CurrentApplicationId() {
  Configuration& config = Config();
  std::lock_guard lock(config.mutex);
  return config.applicationId;
}

void CurrentApplicationId(std::string_view id) {
  if (id.empty()) {
    throw Platform::ArgumentError("the application id must not be empty");
  }
  Configuration& config = Config();
  std::lock_guard lock(config.mutex);
  config.applicationId = std::string(id);
}

std::shared_ptr<const Platform::Clock> DeliveryClock() {
  Configuration& config = Config();
  {
    std::lock_guard lock(config.mutex);
    if (config.clock) {
      return config.clock;
    }
  }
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
