#pragma once

// The actions of a toast: buttons and text inputs, mixed in one list of IAction references whose
// runtime kind tells them apart. They have no text form: a record read back from a toast has none.

#include <optional>
#include <string>
#include <utility>

namespace LocalNotificationProxy::LocalNotification::Toast {

class IAction {
 public:
  virtual ~IAction() = default;

  const std::optional<std::string>& ID() const { return id_; }
  void ID(std::optional<std::string> value) { id_ = std::move(value); }
  // Caption shown on the toast.
  const std::optional<std::string>& Title() const { return title_; }
  void Title(std::optional<std::string> value) { title_ = std::move(value); }
  // True unless set otherwise; what it does on the toast is up to the toast wrapper.
  bool Launch() const { return launch_; }
  void Launch(bool value) { launch_ = value; }

 protected:
  // ID and Title absent, Launch true; only the two kinds of action are made.
  IAction() = default;
  IAction(const IAction&) = default;
  IAction& operator=(const IAction&) = default;

 private:
  std::optional<std::string> id_;
  std::optional<std::string> title_;
  bool launch_ = true;
};

// A button; nothing beyond the shared action properties.
class Button final : public IAction {
 public:
  Button() = default;
};

// A text input.
class Input final : public IAction {
 public:
  // All texts absent, Launch true.
  Input() = default;

  // Caption of the control that submits the input.
  const std::optional<std::string>& SubmitTitle() const { return submitTitle_; }
  void SubmitTitle(std::optional<std::string> value) { submitTitle_ = std::move(value); }
  // Shown while the input is empty.
  const std::optional<std::string>& EmptyText() const { return emptyText_; }
  void EmptyText(std::optional<std::string> value) { emptyText_ = std::move(value); }
  // Initial content of the input.
  const std::optional<std::string>& DefaultValue() const { return defaultValue_; }
  void DefaultValue(std::optional<std::string> value) { defaultValue_ = std::move(value); }

 private:
  std::optional<std::string> submitTitle_;
  std::optional<std::string> emptyText_;
  std::optional<std::string> defaultValue_;
};

}  // namespace LocalNotificationProxy::LocalNotification::Toast
