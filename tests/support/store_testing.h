#pragma once

// Fresh toast stores of either kind for the tests that must hold for both, and the temporary
// folders the SQLite files live in.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <system_error>

#include "toaststore/delivery_ledger.h"
#include "toaststore/in_memory_toast_store.h"
#include "toaststore/sqlite_toast_store.h"
#include "toaststore/toast_store.h"

namespace Testing {

// A new empty folder under the system's temporary folder, removed with its content at the end.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lnp-toast-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path File(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The whole content of a file, for checks that it was left as it was.
inline std::string FileBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

enum class StoreKind { InMemory, Sqlite };

inline std::string StoreKindName(StoreKind kind) { return kind == StoreKind::InMemory ? "InMemory" : "Sqlite"; }
inline void PrintTo(StoreKind kind, std::ostream* out) { *out << StoreKindName(kind); }
// For INSTANTIATE_TEST_SUITE_P: names the instances after their store.
inline std::string StoreKindTestName(const ::testing::TestParamInfo<StoreKind>& info) {
  return StoreKindName(info.param);
}

// Makes empty stores of one kind; SQLite stores each get a new file in a folder of their own,
// removed with the maker.
class StoreMaker {
 public:
  explicit StoreMaker(StoreKind kind) : kind_(kind) {}

  std::shared_ptr<Lnp::Storage::ToastStore> operator()() {
    if (kind_ == StoreKind::InMemory) {
      return std::make_shared<Lnp::Storage::InMemoryToastStore>();
    }
    return std::make_shared<Lnp::Storage::SqliteToastStore>(folder_.File("toasts-" + std::to_string(++made_) + ".db"));
  }

 private:
  StoreKind kind_;
  TempFolder folder_;
  int made_ = 0;
};

// What a delivery agent that shows everything does: takes the application's pending toasts
// (delivering first) and acknowledges each; returns them, oldest first.
inline std::vector<Lnp::Storage::ToastRecord> ShowPending(Lnp::Storage::DeliveryLedger& ledger, std::string_view app,
                                                          Platform::Instant now) {
  std::vector<Lnp::Storage::ToastRecord> shown;
  for (Lnp::Storage::PendingToast& pending : ledger.PendingShown(app, now)) {
    ledger.Acknowledge(app, pending.toast.key, 0);
    shown.push_back(std::move(pending.toast));
  }
  return shown;
}

// The same for changed data: takes the application's updated toasts and acknowledges each change.
inline std::vector<Lnp::Storage::ToastRecord> ShowUpdates(Lnp::Storage::DeliveryLedger& ledger, std::string_view app) {
  std::vector<Lnp::Storage::ToastRecord> shown;
  for (Lnp::Storage::UpdatedToast& updated : ledger.PendingUpdated(app)) {
    ledger.AcknowledgeUpdate(app, updated.toast.key, updated.update, 0);
    shown.push_back(std::move(updated.toast));
  }
  return shown;
}

}  // namespace Testing
