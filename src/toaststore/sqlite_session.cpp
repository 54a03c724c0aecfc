// The session on a toast store file: opening it, the lock of its connection and the operations
// that hold that lock, and the write lock of the file, across several calls.

#include <sys/stat.h>

#include <cerrno>
#include <new>
#include <system_error>
#include <utility>

#include "platform/error.h"
#include "toaststore/sqlite_private.h"
#include "toaststore/store_failure_codes.h"

namespace Lnp::Storage {

namespace {

std::chrono::milliseconds BusyTimeout() { return std::chrono::milliseconds(SqliteToastStore::BusyTimeoutMilliseconds); }

}  // namespace

SqliteSession::SqliteSession(std::filesystem::path file, SqliteToastStore::OpenMode mode)
    : path_(std::move(file)), mode_(mode), readOnly_(mode == SqliteToastStore::OpenMode::ExistingOnly) {
  if (path_.empty()) {
    throw Platform::ArgumentError("the toast store needs a file name");
  }
  absolutePath_ = std::filesystem::absolute(path_);
  Open();
}

void SqliteSession::Open() {
  // The file left behind is closed first, without folding its log into it: the log files beside
  // it carry the path's name, which now belongs to the file put there, whose own log they may be.
  {
    std::lock_guard reading(readerMutex_);
    if (reader_) {
      sqlite3_db_config(reader_->Handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    reader_.reset();
  }
  if (connection_) {
    sqlite3_db_config(connection_->Handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  }
  connection_.reset();
  guard_.Reset();
  // The old file's writer mark stays in it (its log is no longer reachable to remove it): whoever
  // opens that file next checks it whole once.
  writerKey_.reset();
  // No file is open until this one is: every call tries again.
  device_ = 0;
  inode_ = 0;
  ReachedFile reached = ReachFile(path_, mode_, BusyTimeout());
  auto connection = std::make_unique<SqliteConnection>(path_, BusyTimeout(), reached.access);
  bool contentColumn = false;
  try {
    contentColumn = PrepareLayout(*connection, path_, readOnly_, writerKey_);
  } catch (const Platform::PlatformError& error) {
    // An empty file, which a writer is making a store in (or died making), reads as an empty store.
    if (!readOnly_ || error.Code() != StoreNotFoundCode) {
      throw;
    }
    reached.access = SqliteConnection::Access::Empty;
    connection = OpenEmpty();
    contentColumn = true;
  }
  {
    std::lock_guard reading(readerMutex_);
    access_ = reached.access;
  }
  connection_ = std::move(connection);
  contentColumn_ = contentColumn;
  device_ = reached.device;
  inode_ = reached.inode;
  guard_ = std::move(reached.guard);
}

bool SqliteSession::Unmoved() const noexcept {
  struct stat info;
  return ::stat(absolutePath_.c_str(), &info) == 0 && info.st_dev == device_.load(std::memory_order_relaxed) &&
         info.st_ino == inode_.load(std::memory_order_relaxed);
}

void SqliteSession::Follow() {
  struct stat info;
  if (::stat(absolutePath_.c_str(), &info) != 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      throw Platform::PlatformError(StoreNotFoundCode, "the toast store " + path_.string() +
                                                           " was deleted or moved away; nothing was read or written");
    }
    throw Platform::PlatformError(StoreOpenFailedCode, "cannot reach the toast store " + path_.string() + ": " +
                                                           std::generic_category().message(error));
  }
  if (info.st_dev == device_.load(std::memory_order_relaxed) && info.st_ino == inode_.load(std::memory_order_relaxed)) {
    return;
  }
  Open();
}

SqliteSession::~SqliteSession() {
  // An operation left open is undone as the connection closes, and the mark with it; a mark whose
  // transaction was undone is not there.
  if (connection_ && writerKey_ && !operation_ && !connection_->WriteCheckPending()) {
    LeaveWriters(*connection_, *writerKey_);
  }
}

std::unique_lock<std::mutex> SqliteSession::Lock() {
  if (InOperation()) {
    return {};
  }
  std::unique_lock lock(mutex_);
  Follow();
  return lock;
}

SqliteConnection& SqliteSession::Reader() {
  if (!reader_) {
    reader_ = access_ == SqliteConnection::Access::Empty
                  ? OpenEmpty()
                  : std::make_unique<SqliteConnection>(path_, BusyTimeout(), access_);
  }
  return *reader_;
}

std::unique_ptr<SqliteConnection> SqliteSession::OpenEmpty() const {
  auto connection = std::make_unique<SqliteConnection>(path_, BusyTimeout(), SqliteConnection::Access::Empty);
  // An in-memory store made only to be read: its writer mark goes nowhere.
  std::optional<std::int64_t> noMark;
  PrepareLayout(*connection, path_, false, noMark);
  connection->Execute("PRAGMA query_only = ON", "cannot make the empty store read-only");
  return connection;
}

void SqliteSession::BeginOperation() {
  if (InOperation()) {
    ++operationDepth_;
    return;
  }
  std::unique_lock lock(mutex_);
  Follow();
  operation_ = std::make_unique<Transaction>(*connection_, Transaction::Kind::Write);
  failuresBeforeOperation_ = connection_->Failures();
  operationDepth_ = 1;
  operationThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  lock.release();
}

void SqliteSession::EndOperation(bool report) {
  if (!InOperation() || --operationDepth_ > 0) {
    return;
  }
  // Whatever happens below, the session is free again once the transaction has ended.
  std::unique_lock lock(mutex_, std::adopt_lock);
  struct Release {
    SqliteSession& session;
    ~Release() {
      session.scheduleCounts_.clear();
      session.operationThread_.store(std::thread::id(), std::memory_order_relaxed);
    }
  } release{*this};
  const std::unique_ptr<Transaction> transaction = std::move(operation_);
  // A failure of the file or the disk undoes the whole operation (when the transaction goes).
  if (connection_->Failures() != failuresBeforeOperation_) {
    return;
  }
  if (report) {
    transaction->Commit();
    return;
  }
  try {
    transaction->Commit();
  } catch (const Platform::Error&) {
    // Another error is on its way; this one left nothing behind.
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace Lnp::Storage
