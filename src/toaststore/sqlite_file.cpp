// The toast store's file: where it is by default, making it and its folders for the owner only,
// and the system's errors as the store's failure codes.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

#include "platform/error.h"
#include "platform/unique_handle.h"
#include "toaststore/sqlite_private.h"

namespace Lnp::Storage {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void FailSystem(int error, const std::string& doing) {
  std::int32_t code = StoreOpenFailedCode;
  if (error == EACCES || error == EPERM || error == EROFS) {
    code = StoreAccessDeniedCode;
  } else if (error == ENOSPC || error == EDQUOT) {
    code = StoreDiskFullCode;
  }
  throw Platform::PlatformError(code, doing + ": " + std::generic_category().message(error));
}

// Creates the missing folders, outermost first, for the owner only since they hold the user's
// notifications; folders that exist keep their mode.
void MakeFolders(const fs::path& folder) {
  std::vector<fs::path> missing;
  for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
    struct stat info;
    if (::stat(at.c_str(), &info) == 0) {
      break;
    }
    if (errno != ENOENT) {
      FailSystem(errno, "cannot reach the folder " + at.string());
    }
    missing.push_back(at);
    if (at == at.parent_path()) {
      break;
    }
  }
  for (auto folderToMake = missing.rbegin(); folderToMake != missing.rend(); ++folderToMake) {
    if (::mkdir(folderToMake->c_str(), 0700) != 0 && errno != EEXIST) {
      FailSystem(errno, "cannot create the folder " + folderToMake->string());
    }
  }
}

// Creates the file empty and for the owner only when it is missing; SQLite gives its journal and
// log files the mode of the file.
void MakeFile(const fs::path& file) {
  const Platform::UniqueDescriptor descriptor(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!descriptor && errno != EEXIST) {
    FailSystem(errno, "cannot create the toast store " + file.string());
  }
}

// Refuses what is no store file: anything but a regular file (a device, a folder), and a symbolic
// link unless the caller owns both the link and its target, as the kernel's protected_symlinks
// rule does in sticky folders, so a link another user planted never redirects the user's writes.
void CheckStoreFile(const fs::path& file) {
  struct stat link;
  if (::lstat(file.c_str(), &link) != 0) {
    return;  // missing: the caller says so in its own terms
  }
  struct stat target;
  if (::stat(file.c_str(), &target) != 0) {
    FailSystem(errno, "cannot reach the toast store " + file.string());
  }
  if (S_ISLNK(link.st_mode) && (link.st_uid != ::geteuid() || target.st_uid != ::geteuid())) {
    throw Platform::PlatformError(StoreAccessDeniedCode, "the toast store " + file.string() +
                                                             " is a symbolic link that another user owns or that "
                                                             "leads to another user's file; refused");
  }
  if (!S_ISREG(target.st_mode)) {
    throw Platform::PlatformError(StoreOpenFailedCode,
                                  "the toast store " + file.string() + " is not a regular file; refused");
  }
}

}  // namespace

bool ReachFile(const fs::path& file, SqliteToastStore::OpenMode mode) {
  if (mode == SqliteToastStore::OpenMode::CreateIfMissing) {
    if (file.has_parent_path()) {
      MakeFolders(file.parent_path());
    }
    MakeFile(file);
    CheckStoreFile(file);
    return false;
  }
  struct stat info;
  if (::stat(file.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      throw Platform::PlatformError(StoreNotFoundCode, "no toast store at " + file.string());
    }
    FailSystem(errno, "cannot reach the toast store " + file.string());
  }
  CheckStoreFile(file);
  // SQLite writes the log and its index beside the file, so the folder must be writable too.
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  return ::access(file.c_str(), W_OK) != 0 || ::access(folder.c_str(), W_OK) != 0;
}

fs::path SqliteToastStore::DefaultPath() {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  fs::path base;
  // A relative XDG_DATA_HOME is invalid and to be ignored, as the base directory rules say.
  if (dataHome && *dataHome && fs::path(dataHome).is_absolute()) {
    base = dataHome;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home || !fs::path(home).is_absolute()) {
      throw Platform::PlatformError(StorePathUnsetCode,
                                    "neither XDG_DATA_HOME nor HOME is set to an absolute folder, so the toast "
                                    "store has no default place");
    }
    base = fs::path(home) / ".local" / "share";
  }
  return base / "localnotification" / "toasts.db";
}

}  // namespace Lnp::Storage
