#pragma once

// The actions of a toast: buttons and text inputs, mixed in one list of IAction references whose
// runtime kind tells them apart. They have no text form: a record read back from a toast has none.

#include <optional>
#include <string>
#include <utility>

#include "options/toast/record_guard.h"

namespace LocalNotificationProxy::LocalNotification::Toast {

class IAction {
 public:
  virtual ~IAction() = default;

  // Every member may be used from several threads at once; reads return copies.
  std::optional<std::string> ID() const { return guard_.Get(id_); }
  void ID(std::optional<std::string> value) { guard_.Set(id_, std::move(value)); }
  // Caption shown on the toast.
  std::optional<std::string> Title() const { return guard_.Get(title_); }
  void Title(std::optional<std::string> value) { guard_.Set(title_, std::move(value)); }
  // True unless set otherwise; what it does on the toast is up to the toast wrapper.
  bool Launch() const { return guard_.Get(launch_); }
  void Launch(bool value) { guard_.Set(launch_, value); }

 protected:
  // ID and Title absent, Launch true; only the two kinds of action are made.
  IAction() = default;

  // The lock of the whole record, also for the members of the kind.
  Detail::RecordGuard guard_;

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
  std::optional<std::string> SubmitTitle() const { return guard_.Get(submitTitle_); }
  void SubmitTitle(std::optional<std::string> value) { guard_.Set(submitTitle_, std::move(value)); }
  // Shown while the input is empty.
  std::optional<std::string> EmptyText() const { return guard_.Get(emptyText_); }
  void EmptyText(std::optional<std::string> value) { guard_.Set(emptyText_, std::move(value)); }
  // Initial content of the input.
  std::optional<std::string> DefaultValue() const { return guard_.Get(defaultValue_); }
  void DefaultValue(std::optional<std::string> value) { guard_.Set(defaultValue_, std::move(value)); }

 private:
  std::optional<std::string> submitTitle_;
  std::optional<std::string> emptyText_;
  std::optional<std::string> defaultValue_;
};

}  // namespace LocalNotificationProxy::LocalNotification::Toast
