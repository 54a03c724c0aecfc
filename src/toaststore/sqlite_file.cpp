// The toast store's file: where it is by default, making it and its folders for the owner only,
// and the system's errors as the store's failure codes.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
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

namespace {

// SQLite's lock bytes on Unix: a reader holds a read lock on the shared range, a connection about to
// fold the write-ahead log into the file and remove it (the last one to close) a write lock.
constexpr off_t SharedLockFirst = 0x40000000 + 2;
constexpr off_t SharedLockSize = 510;

// A read lock of SQLite's shared range on a descriptor of its own (an open file description lock,
// kept whatever SQLite's connections open and close), taken within the busy timeout; throws
// StoreBusyCode while a writer holds the file for itself that long.
Platform::UniqueDescriptor HoldShared(const fs::path& file, std::chrono::milliseconds busyTimeout) {
  Platform::UniqueDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!descriptor) {
    FailSystem(errno, "cannot open the toast store " + file.string());
  }
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = SharedLockFirst;
  lock.l_len = SharedLockSize;
  const auto deadline = std::chrono::steady_clock::now() + busyTimeout;
  while (::fcntl(descriptor.Get(), F_OFD_SETLK, &lock) != 0) {
    if ((errno != EAGAIN && errno != EACCES && errno != EINTR) || std::chrono::steady_clock::now() >= deadline) {
      if (errno == EAGAIN || errno == EACCES) {
        throw Platform::PlatformError(StoreBusyCode, "the toast store " + file.string() + " stays locked by a writer");
      }
      FailSystem(errno, "cannot lock the toast store " + file.string());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return descriptor;
}

// The size of the file, or nothing when it is missing.
std::optional<off_t> SizeOf(const std::string& file) {
  struct stat info;
  if (::stat(file.c_str(), &info) != 0) {
    return std::nullopt;
  }
  return info.st_size;
}

}  // namespace

ReachedFile ReachFile(const fs::path& file, SqliteToastStore::OpenMode mode, std::chrono::milliseconds busyTimeout) {
  ReachedFile reached;
  struct stat info;
  if (mode == SqliteToastStore::OpenMode::CreateIfMissing) {
    if (file.has_parent_path()) {
      MakeFolders(file.parent_path());
    }
    MakeFile(file);
    CheckStoreFile(file);
    if (::stat(file.c_str(), &info) != 0) {
      FailSystem(errno, "cannot reach the toast store " + file.string());
    }
    reached.device = info.st_dev;
    reached.inode = info.st_ino;
    return reached;
  }
  if (::stat(file.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      throw Platform::PlatformError(StoreNotFoundCode, "no toast store at " + file.string());
    }
    FailSystem(errno, "cannot reach the toast store " + file.string());
  }
  CheckStoreFile(file);
  reached.device = info.st_dev;
  reached.inode = info.st_ino;
  // Reading never writes the file. SQLite reads a file in the write-ahead log through the log and
  // its index, making them beside the file when missing; they get the file's mode and, made by
  // root, its owner. Made by another user they would be that user's, and in a shared folder the
  // owner could then neither write them nor remove them, so only the owner (or root) lets SQLite
  // make them, where the folder allows.
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  // They would also get the mode of a file the owner keeps read-only, and lock the owner out once
  // it writes again, so the file must be writable too.
  const bool owner = info.st_uid == ::geteuid() || ::geteuid() == 0;
  reached.access = SqliteConnection::Access::ReadOnly;
  if (owner && ::access(folder.c_str(), W_OK) == 0 && ::access(file.c_str(), W_OK) == 0) {
    return reached;
  }
  // Otherwise the log files are used only as found. The shared lock keeps the owner's last
  // connection from folding the log into the file and removing the files while this one reads.
  reached.guard = HoldShared(file, busyTimeout);
  const std::optional<off_t> log = SizeOf(file.string() + "-wal");
  const std::optional<off_t> index = SizeOf(file.string() + "-shm");
  if (log && index) {
    return reached;
  }
  if (!log || *log == 0) {
    // No log, or an empty one: the file holds every commit, so it is read alone.
    reached.access = SqliteConnection::Access::FileOnly;
    return reached;
  }
  throw Platform::PlatformError(StoreAccessDeniedCode,
                                "the toast store " + file.string() +
                                    " has a write-ahead log without its index, which only its owner may make: "
                                    "open it once as its owner");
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
