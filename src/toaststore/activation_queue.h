#pragma once

// The activations kept in the SQLite toast store: a click on a shown toast or one of its buttons,
// with the values of its inputs, as the delivery agent saw it, kept per application until taken
// (at most KeptPerApplication untaken ones, none older than KeptFor: retention.h).
// Made over a SqliteToastStore, the queue shares its connection, its mutex and its open
// operation; made on a file, it opens a session of its own as SqliteToastStore(file) does.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "toaststore/retention.h"
#include "toaststore/store_failure_codes.h"

namespace Lnp::Storage {

class SqliteSession;
class SqliteToastStore;

// One activation of a shown toast: its body clicked, or a button pressed (with the inputs' values).
struct ActivationRecord {
  std::uint64_t key = 0;                      // assigned by the store, never reused within one store
  std::string app;                            // the application whose toast it was
  std::string tag;                            // the toast's tag
  std::string arguments;                      // the toast's options text (its launch text)
  std::string action;                         // the pressed button's action id; empty for the toast body
  std::map<std::string, std::string> inputs;  // input id -> text entered
  std::int64_t ticks = 0;                     // when, in 100-ns ticks since 1970-01-01T00:00:00Z

  friend bool operator==(const ActivationRecord&, const ActivationRecord&) = default;
};

class ActivationQueue {
 public:
  // The activations of the file store works on, over store's session.
  explicit ActivationQueue(const SqliteToastStore& store);
  // The activations of file, on a session of its own; throws PlatformError as SqliteToastStore(file).
  explicit ActivationQueue(const std::filesystem::path& file);
  ~ActivationQueue();
  ActivationQueue(const ActivationQueue&) = delete;
  ActivationQueue& operator=(const ActivationQueue&) = delete;

  // Keeps the activation for the application (record.app and record.key are ignored) and returns
  // the key it was given; drops the application's untaken activations beyond the newest
  // KeptPerApplication and those older than KeptFor before record.ticks, counted in *dropped when
  // given. Throws PlatformError, keeping and dropping nothing.
  std::uint64_t AddActivation(std::string_view app, ActivationRecord record, std::size_t* dropped = nullptr);
  // The application's activations, oldest first. Throws PlatformError when SQLite fails.
  std::vector<ActivationRecord> Activations(std::string_view app);
  // Returns the application's activations, oldest first, and removes them in one transaction:
  // each activation is returned by exactly one call, in whichever process. Throws PlatformError,
  // removing nothing.
  std::vector<ActivationRecord> TakeActivations(std::string_view app);
  // Removes the one activation (its handler took it); false when it is gone already (taken
  // elsewhere, or dropped). Throws PlatformError, removing nothing.
  bool TakeActivation(std::string_view app, std::uint64_t key);

 private:
  std::shared_ptr<SqliteSession> session_;
};

}  // namespace Lnp::Storage
