// The session on a toast store file: opening it, the lock of its connection and the operations
// that hold that lock, and the write lock of the file, across several calls.

#include <new>
#include <utility>

#include "platform/error.h"
#include "toaststore/sqlite_private.h"

namespace Lnp::Storage {

namespace {

std::chrono::milliseconds BusyTimeout() { return std::chrono::milliseconds(SqliteToastStore::BusyTimeoutMilliseconds); }

SqliteConnection::Access AccessOf(bool readOnly) {
  return readOnly ? SqliteConnection::Access::ReadOnly : SqliteConnection::Access::ReadWrite;
}

}  // namespace

SqliteSession::SqliteSession(std::filesystem::path file, SqliteToastStore::OpenMode mode) : path_(std::move(file)) {
  if (path_.empty()) {
    throw Platform::ArgumentError("the toast store needs a file name");
  }
  readOnly_ = ReachFile(path_, mode);
  connection_ = std::make_unique<SqliteConnection>(path_, BusyTimeout(), AccessOf(readOnly_));
  contentColumn_ = PrepareLayout(*connection_, path_, readOnly_, writerKey_);
}

SqliteSession::~SqliteSession() {
  // An operation left open is undone as the connection closes, and the mark with it; a mark whose
  // transaction was undone is not there.
  if (writerKey_ && !operation_ && !connection_->WriteCheckPending()) {
    LeaveWriters(*connection_, *writerKey_);
  }
}

std::unique_lock<std::mutex> SqliteSession::Lock() {
  if (InOperation()) {
    return {};
  }
  return std::unique_lock(mutex_);
}

SqliteConnection& SqliteSession::Reader() {
  if (!reader_) {
    reader_ = std::make_unique<SqliteConnection>(path_, BusyTimeout(), AccessOf(readOnly_));
  }
  return *reader_;
}

void SqliteSession::BeginOperation() {
  if (InOperation()) {
    ++operationDepth_;
    return;
  }
  std::unique_lock lock(mutex_);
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
