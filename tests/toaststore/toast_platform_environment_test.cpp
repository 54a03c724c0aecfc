#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "platform/error.h"
#include "platform/toast/toast_notification_manager.h"
#include "support/store_testing.h"
#include "support/toast_platform_fixture.h"
#include "toaststore/in_memory_toast_store.h"
#include "toaststore/sqlite_toast_store.h"
#include "toaststore/toast_platform.h"

// The platform's defaults come from the environment on first use, so each case runs in a new
// process (a death test in the "threadsafe" style starts the program afresh) that has not yet
// used the platform.

namespace {

namespace fs = std::filesystem;
using namespace Windows::UI::Notifications;
using namespace Lnp::Storage;

enum class Expected { InMemory, SqliteAtPath, SqliteAtDefaultPath, OpenFailure, NoStore };

struct EnvironmentCase {
  const char* name;
  const char* store;  // LNP_TOAST_STORE; nullptr unsets it, "{folder}" stands for a new folder
  const char* appId;  // LNP_APP_ID; nullptr unsets it
  Expected expected;
  const char* expectedAppId;
  const char* mode = nullptr;  // LNP_TOAST_STORE_MODE; nullptr unsets it
};

void SetOrUnset(const char* name, const char* value) {
  if (value) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

// Sets the environment, uses the platform for the first time and checks what it made; returns
// what went wrong, empty when nothing did.
std::string CheckFirstUse(const EnvironmentCase& c) {
  Testing::TempFolder folder;
  std::string store = c.store ? c.store : "";
  if (const auto at = store.find("{folder}"); at != std::string::npos) {
    store.replace(at, 8, folder.Path().string());
  }
  SetOrUnset("LNP_TOAST_STORE", c.store ? store.c_str() : nullptr);
  SetOrUnset("LNP_APP_ID", c.appId);
  SetOrUnset("LNP_TOAST_STORE_MODE", c.mode);
  ::setenv("XDG_DATA_HOME", (folder.Path() / "data").c_str(), 1);

  if (c.expected == Expected::OpenFailure || c.expected == Expected::NoStore) {
    try {
      ToastNotificationManager::History();
      return "the platform made a store";
    } catch (const Platform::PlatformError& error) {
      if (error.Code() != (c.expected == Expected::NoStore ? StoreNotFoundCode : StoreOpenFailedCode)) {
        return std::string("unexpected failure: ") + error.what();
      }
    }
    if (c.expected == Expected::NoStore && fs::exists(folder.Path() / "data")) {
      return "folders were made";
    }
    // The failure is not kept: a store set afterwards is used.
    const auto replacement = std::make_shared<InMemoryToastStore>();
    CurrentToastStore(replacement);
    return CurrentToastStore() == replacement ? "" : "the store set afterwards is not in force";
  }

  if (CurrentApplicationId() != c.expectedAppId) {
    return "application id " + CurrentApplicationId();
  }
  const auto current = CurrentToastStore();
  if (c.expected == Expected::InMemory) {
    return dynamic_cast<InMemoryToastStore*>(current.get()) ? "" : "not an in-memory store";
  }
  const auto* sqlite = dynamic_cast<SqliteToastStore*>(current.get());
  if (!sqlite) {
    return "not an SQLite store";
  }
  const fs::path file = c.expected == Expected::SqliteAtPath
                            ? fs::path(store)
                            : folder.Path() / "data" / "localnotification" / "toasts.db";
  if (sqlite->Path() != file) {
    return "store in " + sqlite->Path().string();
  }
  // What the platform shows lands in that file, for that application.
  ToastNotificationManager::CreateToastNotifier().Show(Testing::Shown("5"));
  const auto shown = SqliteToastStore(file).History(c.expectedAppId, Platform::DeviceClock()->Now());
  return shown.size() == 1 && shown[0].tag == "5" ? "" : "the shown toast is not in the file";
}

TEST(ToastPlatformEnvironment, FirstUseMakesTheStoreAndApplicationIdTheEnvironmentNames) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string defaultId(DefaultApplicationId);
  const EnvironmentCase cases[] = {
      {"nothing set", nullptr, nullptr, Expected::SqliteAtDefaultPath, defaultId.c_str()},
      {"both empty", "", "", Expected::SqliteAtDefaultPath, defaultId.c_str()},
      {"an application id", nullptr, "Env.App", Expected::SqliteAtDefaultPath, "Env.App"},
      {"the default file", "default", nullptr, Expected::SqliteAtDefaultPath, defaultId.c_str()},
      {"memory", "memory", "Env.App", Expected::InMemory, "Env.App"},
      {"an existing store that is missing", nullptr, nullptr, Expected::NoStore, "", "existing"},
      {"a file of its own", "{folder}/new/toasts.db", "Env.App", Expected::SqliteAtPath, "Env.App"},
      {"a file that cannot be made", "/dev/null/toasts.db", nullptr, Expected::OpenFailure, ""},
  };
  for (const EnvironmentCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          const std::string problem = CheckFirstUse(c);
          std::cerr << problem;
          std::exit(problem.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
}

}  // namespace
