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

}  // namespace Testing
