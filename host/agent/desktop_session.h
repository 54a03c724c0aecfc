#pragma once

// The desktop session: finds the desktop module (libLnpDesktop.so, beside the component), connects
// to the session bus through it, and reconnects with back-off when there is no bus or it went
// away. A Presenter for the delivery core.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/ports.h"
#include "agent/toast_hints.h"

namespace Lnp::Agent {

class DesktopSession final : public Presenter {
 public:
  // The first wait before looking for a bus again, and the longest one it doubles up to.
  static constexpr std::chrono::seconds FirstRetry{1};
  static constexpr std::chrono::seconds LongestRetry{300};

  // module: the desktop module's path; log: where the session's warnings go; hints: what adds a
  // toast's sound, images and the like to it (none: texts, icon and buttons only).
  DesktopSession(std::filesystem::path module, EventSink& log, const Platform::Clock& clock,
                 ToastHints* hints = nullptr);
  ~DesktopSession() override;

  // Connects when not connected; true when a connection was made now. Without a bus, says so
  // once (and how the bus is found) and sets the next attempt, unless neither
  // DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR names one; a missing module is said once and
  // never tried again (printing only).
  bool Connect(Platform::Instant now);
  // When to call Connect again; nothing while connected or when it is of no use.
  std::optional<Platform::Instant> RetryAt() const { return retryAt_; }
  // The bus's descriptor to wait on; -1 when there is none (not connected, or the notifier gives
  // none: then NeedsPolling).
  int Descriptor() const;
  // Connected, but the notifier gives no descriptor to wait on.
  bool NeedsPolling() const;
  // The poll flags to wait for on Descriptor; 0 when not connected.
  short WatchEvents() const;
  // Whether the connection holds events read already, which no descriptor announces.
  bool EventsPending() const;
  // What the desktop said so far, waiting up to timeout; a failing bus drops the connection
  // (Lost() then says so once) and gives nothing.
  std::vector<::Desktop::DesktopEvent> ReadEvents(int timeoutMilliseconds);
  // Whether the connection was dropped since the last call.
  bool Lost();

  DesktopState State() const override;
  ::Desktop::Capabilities Capabilities() const override;
  std::optional<std::uint32_t> Show(const std::string& app, const std::string& tag,
                                    const ::Desktop::DesktopToast& toast, const ToastView& view) override;
  void Close(std::uint32_t id) override;

  // The module beside the component found from lnp's own place, else in the installed or the
  // build tree's layout.
  static std::filesystem::path FindModule(const std::filesystem::path& componentFolder);
  // Where the bus is looked for, as the warning says it.
  static std::string BusAddress();
  // The connection, for the calls beside notifications; null while there is none.
  ::Desktop::Notifier* Connection() const { return notifier_.get(); }

 private:
  void Dropped(const std::string& why);

  std::filesystem::path module_;
  EventSink& log_;
  const Platform::Clock& clock_;
  ToastHints* hints_;
  std::unique_ptr<::Desktop::Notifier> notifier_;
  bool moduleMissing_ = false;
  bool saidNoBus_ = false;
  bool lost_ = false;
  bool dropped_ = false;  // the bus was lost under the agent, and not found again since
  std::chrono::seconds backoff_ = FirstRetry;
  std::optional<Platform::Instant> retryAt_;
};

}  // namespace Lnp::Agent
