#pragma once

// The component's access to the platform's toast schedule and history. It keeps nothing: every
// operation is a fresh walk over snapshots of the schedule and history, which are the only store
// of notifications (each toast carries its notification's number as tag and its options as text).
// Failures are never caught here: they end the operation, and effects already made stay made.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "options/options.h"
#include "platform/toast/toast_notification.h"
#include "platform/toast/toast_notification_manager.h"
#include "store/notification.h"

namespace LocalNotificationProxy::LocalNotification {

// An array handed in by the host; absent differs from empty.
template <typename T>
using OptionalArray = std::optional<std::vector<T>>;

class Manager {
 public:
  Manager() = default;

  // Whether the application may show toasts: true exactly when the notifier's setting is Enabled.
  bool Enabled() const;

  // A notifier for the calling application, obtained anew on every read.
  static Windows::UI::Notifications::ToastNotifier ToastNotifier();

  // For each record in order: walks its occurrences and adds one scheduled toast per occurrence
  // that may still fire. Throws AbsentValueError for an absent array; a failing record ends the
  // call, leaving the toasts of earlier records and occurrences scheduled.
  void Schedule(const OptionalArray<std::shared_ptr<Options>>& notifications) const;
  // Pushes "progress.value", "progress.status" and "progress.description" into the shown toast of
  // each record whose progress bar is enabled. Throws AbsentValueError for an absent array, and at
  // the first record without a progress bar or with an absent status or description (the records
  // before it were sent).
  void Update(const OptionalArray<std::shared_ptr<Options>>& notifications) const;

  // Removes one shown toast per given id (the first not yet matched in history order) and returns
  // their records. Throws AbsentValueError for an absent array, FormatError or OverflowError for
  // a visited tag that is not a 32-bit decimal, and the reader's error for unreadable options.
  std::vector<std::shared_ptr<Options>> Clear(const OptionalArray<std::int32_t>& ids) const;
  // Empties the history; the schedule stays.
  void ClearAll() const;
  // Removes every scheduled toast of the given ids, phantoms included, and returns the records of
  // the non-phantom ones this call removed (not those another caller removed or the platform
  // delivered first); ids without such a toast fall through to Clear. Throws as Clear.
  std::vector<std::shared_ptr<Options>> Cancel(const OptionalArray<std::int32_t>& ids) const;
  // Empties the schedule (every toast, phantoms and foreign ones included) and the history.
  void CancelAll() const;

  // The ids of the listed (non-phantom) toasts: the schedule, then the history. Throws FormatError
  // or OverflowError for a listed tag that is not a 32-bit decimal.
  std::vector<std::int32_t> GetIds() const;
  // As GetIds, for the schedule (Scheduled), the history (Triggered) or nothing (Unknown).
  std::vector<std::int32_t> GetIdsByType(Notification::Type type) const;
  // The listed toasts read back as notifications; throws the reader's error for unreadable options.
  std::vector<std::shared_ptr<Notification>> GetAll() const;
  std::vector<std::shared_ptr<Notification>> GetByType(Notification::Type type) const;
  // The records of GetAll / GetByType, in the same order.
  std::vector<std::shared_ptr<Options>> GetOptions() const;
  std::vector<std::shared_ptr<Options>> GetOptionsByType(Notification::Type type) const;
  // One record per given id that names a toast, in the order of ids; throws AbsentValueError for
  // an absent array.
  std::vector<std::shared_ptr<Options>> GetOptions(const OptionalArray<std::int32_t>& ids) const;

  // One notification per given id that names a toast, in the order of ids; throws
  // AbsentValueError for an absent array.
  std::vector<std::shared_ptr<Notification>> Get(const OptionalArray<std::int32_t>& ids) const;
  // The first toast whose tag is the id's decimal text, schedule first, phantoms included.
  std::shared_ptr<Notification> Get(std::int32_t id) const;
  // The first toast whose tag equals id exactly, schedule first, phantoms included; nullptr when none.
  std::shared_ptr<Notification> Get(std::string_view id) const;
  // Scheduled when a scheduled toast carries the tag, else Triggered when a shown toast does,
  // else Unknown; reads no options.
  Notification::Type GetType(std::string_view id) const;
};

}  // namespace LocalNotificationProxy::LocalNotification
