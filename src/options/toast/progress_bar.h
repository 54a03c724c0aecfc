#pragma once

// The progress bar of a toast. It has no text form: a record read back from a toast has none.

#include <optional>
#include <string>
#include <utility>

#include "options/toast/record_guard.h"

namespace LocalNotificationProxy::LocalNotification::Toast {

class ProgressBar {
 public:
  // Disabled, value 0, and the three texts empty rather than absent, so a bar sends "" not nothing.
  ProgressBar() = default;

  // Progress values are pushed to a shown toast only while this is true.
  // Every member may be used from several threads at once; reads return copies.
  bool Enabled() const { return guard_.Get(enabled_); }
  void Enabled(bool value) { guard_.Set(enabled_, value); }
  std::optional<std::string> Title() const { return guard_.Get(title_); }
  void Title(std::optional<std::string> value) { guard_.Set(title_, std::move(value)); }
  // Goes to a shown toast as decimal text when progress is pushed.
  double Value() const { return guard_.Get(value_); }
  void Value(double value) { guard_.Set(value_, value); }
  std::optional<std::string> Status() const { return guard_.Get(status_); }
  void Status(std::optional<std::string> value) { guard_.Set(status_, std::move(value)); }
  std::optional<std::string> Description() const { return guard_.Get(description_); }
  void Description(std::optional<std::string> value) { guard_.Set(description_, std::move(value)); }

 private:
  Detail::RecordGuard guard_;
  bool enabled_ = false;
  std::optional<std::string> title_ = std::string();
  double value_ = 0;
  std::optional<std::string> status_ = std::string();
  std::optional<std::string> description_ = std::string();
};

}  // namespace LocalNotificationProxy::LocalNotification::Toast
