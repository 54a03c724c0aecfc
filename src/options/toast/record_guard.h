#pragma once

// The lock of one option record. Records are shared with the host, which may call them from any
// thread, so every member read and write of a record takes its lock; uncontended that is one
// atomic exchange each way.

#include <mutex>
#include <utility>

namespace LocalNotificationProxy::LocalNotification::Toast::Detail {

class RecordGuard {
 public:
  RecordGuard() = default;
  RecordGuard(const RecordGuard&) = delete;
  RecordGuard& operator=(const RecordGuard&) = delete;

  // A copy of field taken under the lock; throws what copying throws (std::bad_alloc).
  template <class T>
  T Get(const T& field) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return field;
  }

  // Puts value into field under the lock; the old value is freed after the lock is let go.
  template <class T>
  void Set(T& field, T value) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      std::swap(field, value);
    }
  }

  // Holds the lock for a read of several members at once (a text form written from one state).
  std::unique_lock<std::mutex> Lock() const { return std::unique_lock<std::mutex>(mutex_); }

 private:
  mutable std::mutex mutex_;
};

}  // namespace LocalNotificationProxy::LocalNotification::Toast::Detail
