#pragma once

// The progress bar of a toast. It has no text form: a record read back from a toast has none.

#include <optional>
#include <string>
#include <utility>

namespace LocalNotificationProxy::LocalNotification::Toast {

class ProgressBar {
 public:
  // Disabled, value 0, and the three texts empty rather than absent, so a bar sends "" not nothing.
  ProgressBar() = default;

  // Progress values are pushed to a shown toast only while this is true.
  bool Enabled() const { return enabled_; }
  void Enabled(bool value) { enabled_ = value; }
  const std::optional<std::string>& Title() const { return title_; }
  void Title(std::optional<std::string> value) { title_ = std::move(value); }
  // Goes to a shown toast as decimal text when progress is pushed.
  double Value() const { return value_; }
  void Value(double value) { value_ = value; }
  const std::optional<std::string>& Status() const { return status_; }
  void Status(std::optional<std::string> value) { status_ = std::move(value); }
  const std::optional<std::string>& Description() const { return description_; }
  void Description(std::optional<std::string> value) { description_ = std::move(value); }

 private:
  bool enabled_ = false;
  std::optional<std::string> title_ = std::string();
  double value_ = 0;
  std::optional<std::string> status_ = std::string();
  std::optional<std::string> description_ = std::string();
};

}  // namespace LocalNotificationProxy::LocalNotification::Toast
