/*
 * Keeps the agent's one connection to the desktop notifier, made through the desktop module, and
 * turns its failures into states the delivery core can wait on. Connect makes the connection; when
 * no bus answers, it sets RetryAt with a wait that doubles from FirstRetry up to LongestRetry.
 * When the module reports a reason, every later Connect gives up. A failure while reading events
 * or showing a toast goes through Dropped, which releases the notifier, clears the hints and sets
 * the next attempt, so State stays Away until Connect succeeds. The loop waits on Descriptor and
 * WatchEvents, or polls when NeedsPolling, and then calls ReadEvents.
 */
#include "agent/desktop_session.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "platform/error.h"

namespace Lnp::Agent {

DesktopSession::DesktopSession(std::filesystem::path module, EventSink& log, const Platform::Clock& clock,
                               ToastHints* hints)
    : module_(std::move(module)), log_(log), clock_(clock), hints_(hints) {}

DesktopSession::~DesktopSession() = default;

// Tries componentFolder first, then the installed layout and the build layout beside the running
// executable. When none of them exists, it returns the last candidate all the same.
std::filesystem::path DesktopSession::FindModule(const std::filesystem::path& componentFolder) {
  constexpr const char* NAME = "libLnpDesktop.so";
  std::vector<std::filesystem::path> places;
  if (!componentFolder.empty()) places.push_back(componentFolder / NAME);
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  // When /proc/self/exe cannot be read, the candidates are relative to the current folder.
  const std::filesystem::path bin = error ? std::filesystem::path(".") : self.parent_path();
  places.push_back((bin / ".." / "lib" / "localnotificationproxy" / NAME).lexically_normal());
  places.push_back((bin / ".." / "lib" / NAME).lexically_normal());
  for (const auto& place : places) {
    // With an error_code, a path whose check fails counts as absent rather than throwing.
    if (std::filesystem::exists(place, error)) return place;
  }
  return places.back();
}

std::string DesktopSession::BusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // Only an absolute XDG_RUNTIME_DIR counts; /run/user/1000 gives "unix:path=/run/user/1000/bus".
  if (runtime && *runtime == '/') return "unix:path=" + (std::filesystem::path(runtime) / "bus").string();
  return "(none: neither DBUS_SESSION_BUS_ADDRESS nor XDG_RUNTIME_DIR is set)";
}

bool DesktopSession::Connect(Platform::Instant now) {
  // Cleared first so that RetryAt gives nothing while connected, after the module failed, or when
  // no bus can turn up; only the no-bus path below sets it again.
  retryAt_.reset();
  // Already connected is false, so true means a connection was made by this very call.
  if (notifier_ || moduleMissing_) return false;
  std::string why;
  try {
    notifier_ = ::Desktop::ConnectThroughModule(module_, true, why);
  } catch (const Platform::Error& error) {
    notifier_.reset();
    // Logged only until the no-bus warning has been given, so scheduled retries stay quiet.
    if (!saidNoBus_) log_.Log(Level::Warning, std::string("the session bus failed: ") + error.what());
  }
  // Checked before the notifier, so a module failure never schedules a retry.
  if (!why.empty()) {
    moduleMissing_ = true;
    log_.Log(Level::Warning, "no desktop notifications, printing only: " + why);
    return false;
  }
  if (!notifier_) {
    if (!saidNoBus_) {
      log_.Log(Level::Warning, "no session bus at " + BusAddress() +
                                   " (found through DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus): printing "
                                   "only, looking for it again in " +
                                   std::to_string(backoff_.count()) + " s and less often after");
      saidNoBus_ = true;
    }
    // Without either variable no bus can turn up later: the environment is the process's own.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Each scheduling doubles the wait, so successive waits are 1, 2, 4 … 256 s and then 300 s,
    // since min(512, 300) caps it.
    if ((address && *address) || (runtime && *runtime == '/')) {
      retryAt_ = now + backoff_;
      backoff_ = std::min(backoff_ * 2, LongestRetry);
    }
    return false;
  }
  // Success resets the warning, the drop mark and the back-off, so the next loss starts again from
  // FirstRetry.
  if (saidNoBus_) log_.Log(Level::Notice, "connected to the session bus");
  saidNoBus_ = false;
  dropped_ = false;
  backoff_ = FirstRetry;
  return true;
}

// Uses the clock because its callers have no instant. The wait is the current back-off, not
// doubled here, which is FirstRetry after a successful Connect.
void DesktopSession::Dropped(const std::string& why) {
  log_.Log(Level::Warning, "the connection to the desktop failed; toasts wait until it is back: " + why);
  notifier_.reset();
  // Every desktop id the hints tracked dies with the connection.
  if (hints_) hints_->AllGone();
  lost_ = true;
  dropped_ = true;
  retryAt_ = clock_.Now() + backoff_;
}

// The flag resets on reading, so each drop is reported once.
bool DesktopSession::Lost() { return std::exchange(lost_, false); }

int DesktopSession::Descriptor() const { return notifier_ ? notifier_->WatchDescriptor() : -1; }

bool DesktopSession::NeedsPolling() const { return notifier_ && notifier_->WatchDescriptor() < 0; }

short DesktopSession::WatchEvents() const { return notifier_ ? notifier_->WatchEvents() : 0; }

bool DesktopSession::EventsPending() const { return notifier_ && notifier_->EventsPending(); }

std::vector<::Desktop::DesktopEvent> DesktopSession::ReadEvents(int timeoutMilliseconds) {
  if (!notifier_) return {};
  try {
    std::vector<::Desktop::DesktopEvent> events = notifier_->ReadEvents(timeoutMilliseconds);
    for (const auto& event : events) {
      using Kind = ::Desktop::DesktopEvent::Kind;
      // Without hints there is nothing to update, so the loop stops.
      if (!hints_) break;
      if (event.kind == Kind::Closed) hints_->Gone(event.id);
      // A service appearing or vanishing makes the hints forget every id, while Closed forgets
      // only the one.
      if (event.kind == Kind::Appeared || event.kind == Kind::Vanished) hints_->AllGone();
    }
    return events;
  } catch (const Platform::Error& error) {
    Dropped(error.what());
    return {};
  }
}

DesktopState DesktopSession::State() const {
  // A bus lost under the agent is looked for again: toasts wait for it as for a service away.
  if (!notifier_) return dropped_ && retryAt_ ? DesktopState::Away : DesktopState::Absent;
  return notifier_->Ready() ? DesktopState::Ready : DesktopState::Away;
}

::Desktop::Capabilities DesktopSession::Capabilities() const {
  // Empty capabilities unless Ready, so nothing is asked of a notifier that is away or absent.
  return State() == DesktopState::Ready ? notifier_->ServerCapabilities() : ::Desktop::Capabilities{};
}

std::optional<std::uint32_t> DesktopSession::Show(const std::string& app, const std::string& tag,
                                                  const ::Desktop::DesktopToast& toast, const ToastView& view) {
  if (State() != DesktopState::Ready) return std::nullopt;
  std::string why;
  ::Desktop::DesktopToast desktop = toast;
  // An icon LocalIconUri rejects is left out with a notice; the toast is still sent.
  desktop.icon = ::Desktop::LocalIconUri(toast.icon, why);
  if (!why.empty()) log_.Log(Level::Notice, "toast id=" + tag + ": icon '" + toast.icon + "' left out: " + why);
  // The hints may dress the toast and choose the name it goes out under; without hints the
  // application id is the name.
  const std::string name = hints_ ? hints_->Dress(app, tag, view, notifier_->ServerCapabilities(), desktop) : app;
  std::optional<std::uint32_t> id;
  try {
    notifier_->ApplicationName(name);
    id = notifier_->Notify(desktop);
  } catch (const Platform::ArgumentError& error) {
    log_.Log(Level::Warning, "toast id=" + tag + " not shown on the desktop: " + error.what());
    // ArgumentError gives 0: this toast is refused but the connection is kept. Any other
    // Platform::Error drops the connection and leaves id empty.
    id = 0;
  } catch (const Platform::Error& error) {
    Dropped(error.what());
  }
  // Both a refusal and a drop reach the hints as 0.
  if (hints_) hints_->Shown(id.value_or(0));
  return id;
}

void DesktopSession::Close(std::uint32_t id) {
  if (State() != DesktopState::Ready) return;
  // The hints forget the id before the call, so they forget it even when closing fails.
  if (hints_) hints_->Gone(id);
  try {
    notifier_->Close(id);
  } catch (const Platform::Error& error) {
    log_.Log(Level::Info, "notification " + std::to_string(id) + " not closed: " + error.what());
  }
}

}  // namespace Lnp::Agent
