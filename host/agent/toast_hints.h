#pragma once

// What the desktop is told about a toast beyond its texts: its sound, its images, its progress
// value, how urgent it is, which application sends it and whether a click on it does anything, as
// hints a notification server reads. Images given inline (data: URIs) are written to private files
// first, kept while their notification shows.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "agent/ports.h"
#include "agent/toast_view.h"
#include "desktop/notifier.h"

namespace Lnp::Agent {

// The name of the desktop's sound theme closest to a sound name of the toast's platform
// ("ms-winsoundevent:Notification.Reminder", "Notification.Looping.Call3", case ignored); nothing
// when none fits.
std::optional<std::string> SoundThemeName(const std::string& sound);

class ToastHints {
 public:
  // The most an inline image may hold once decoded; a larger one is left out.
  static constexpr std::size_t MaxImageBytes = 1024 * 1024;

  // cacheFolder: where inline images are written (made, 0700, when first needed); whatever an
  // earlier agent left in it is removed now. look: the applications' looks (none: DefaultAppLook).
  // onActivate: clicks are handed to a command, so a click on any toast does something.
  ToastHints(std::filesystem::path cacheFolder, AppLookReader look, bool onActivate, EventSink& log);

  // The folder for the inline images of the store at storePath: under $XDG_CACHE_HOME (else
  // ~/.cache) when either is set, else beside the store.
  static std::filesystem::path CacheFolder(const std::filesystem::path& storePath);

  // Adds to toast what the view holds for a server that can do what can says: the hints, the
  // further images for the body, the application's icon when the toast has none, and the click on
  // the toast itself only where it can do something. What cannot go (a missing sound file, a remote
  // or unreadable image) is left out with a note on the log. Returns the name to send the toast
  // under. The files written belong to the next Shown.
  std::string Dress(const std::string& app, const std::string& tag, const ToastView& view,
                    const ::Desktop::Capabilities& can, ::Desktop::DesktopToast& toast);
  // The last dressed toast is notification id (0: it was not shown, its files go); the files of
  // the one it replaced go unless it still uses them.
  void Shown(std::uint32_t id);
  // Notification id left the desktop: its files go.
  void Gone(std::uint32_t id);
  // Every notification left the desktop (the service went): every file goes.
  void AllGone();

 private:
  // The local image the source names as a path, an inline one written first; nothing, with why.
  std::optional<std::string> Image(const std::string& source, std::string& why);
  std::optional<std::string> WriteInline(const std::string& source, std::string& why);
  void Release(const std::vector<std::string>& files);

  std::filesystem::path folder_;
  AppLookReader look_;
  bool onActivate_;
  EventSink& log_;
  std::vector<std::string> pending_;
  std::map<std::uint32_t, std::vector<std::string>> shown_;
  std::map<std::string, std::size_t> uses_;
};

}  // namespace Lnp::Agent
