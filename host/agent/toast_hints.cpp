/*
 * Turns a toast's view into desktop notification hints and manages image files cached for inline
 * data: images. Dress releases any files left pending by an earlier Dress, adds the desktop-entry,
 * sound, image, progress, urgency, resident and category hints, and picks the icon and display
 * name from the app's look. Image and WriteInline resolve each image source to a local path,
 * writing decoded data: images into a private cache folder under a hash of their bytes. Each
 * written file carries a use count in uses_. Dress leaves it in pending_, Shown hands it to the
 * notification's id in shown_, and Gone, AllGone or a later Dress releases it, unlinking the file
 * when its count reaches zero.
 */
#include "agent/toast_hints.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

#include "desktop/notifier.h"
#include "platform/text/file_uri.h"

namespace Lnp::Agent {
namespace {

// Sent as the urgency hint for the scenarios that must stay on screen.
constexpr std::uint8_t CRITICAL_URGENCY = 2;

std::string Lower(std::string_view text) {
  std::string lower(text);
  // Casts through unsigned char because tolower of a negative char is undefined.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  // Only the head of text is lowered, so prefix must already be lower-case.
  return text.size() >= prefix.size() && Lower(text.substr(0, prefix.size())) == prefix;
}

// A name as the sound theme spells its sounds: lower-case letters, digits and dashes.
bool IsThemeName(std::string_view name) {
  // The first character must be a letter or digit, so a leading dash is refused, and any
  // upper-case letter fails the whole name.
  return !name.empty() && std::isalnum(static_cast<unsigned char>(name.front())) &&
         std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// The text shortened for a log line: an inline image is no reading matter.
std::string Brief(const std::string& source) { return source.size() <= 60 ? source : source.substr(0, 48) + "..."; }

// Whether the bytes start as a PNG, JPEG, GIF, WebP, BMP or SVG picture does.
bool LooksLikeImage(std::string_view head) {
  const auto starts = [&](std::string_view magic) { return head.starts_with(magic); };
  if (starts("\x89PNG\r\n\x1a\n") || starts("\xff\xd8\xff") || starts("GIF87a") || starts("GIF89a") || starts("BM")) {
    return true;
  }
  // WebP is a RIFF container whose form type sits at bytes 8 to 11, so 12 bytes are needed.
  if (starts("RIFF") && head.size() >= 12 && head.substr(8, 4) == "WEBP") return true;
  // SVG is text, so the listed leading bytes are skipped before looking for an svg tag or an XML
  // declaration.
  const std::size_t text = head.find_first_not_of(" \t\r\n\xef\xbb\xbf");
  return text != std::string_view::npos &&
         (head.substr(text).starts_with("<svg") || head.substr(text).starts_with("<?xml"));
}

bool FileLooksLikeImage(const std::string& path) {
  // Only the first 64 bytes are read, and every signature checked fits in them.
  std::array<char, 64> head{};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  // A file that cannot be opened counts as no image.
  if (fd < 0) return false;
  const ssize_t got = ::read(fd, head.data(), head.size());
  ::close(fd);
  // A read error or an empty file gives false.
  return got > 0 && LooksLikeImage(std::string_view(head.data(), static_cast<std::size_t>(got)));
}

// The bytes of standard base64 text (whitespace skipped, padding optional); nothing when it is
// not base64 or decodes to more than limit bytes.
std::optional<std::string> DecodeBase64(std::string_view text, std::size_t limit) {
  std::string bytes;
  std::uint32_t bits = 0;
  int count = 0;
  bool padded = false;
  for (const char c : text) {
    // Each data character maps to its 6-bit value. Whitespace is skipped, and '=' only records
    // that padding has begun.
    int value = -1;
    if (c >= 'A' && c <= 'Z') value = c - 'A';
    if (c >= 'a' && c <= 'z') value = c - 'a' + 26;
    if (c >= '0' && c <= '9') value = c - '0' + 52;
    if (c == '+') value = 62;
    if (c == '/') value = 63;
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
    if (c == '=') {
      padded = true;
      continue;
    }
    // Any other character, or a data character after an '=', rejects the whole text.
    if (value < 0 || padded) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    // Four characters make 24 bits, emitted as three bytes, high byte first.
    if (++count == 4) {
      bytes += static_cast<char>((bits >> 16) & 0xFF);
      bytes += static_cast<char>((bits >> 8) & 0xFF);
      bytes += static_cast<char>(bits & 0xFF);
      bits = 0;
      count = 0;
    }
    // Checked per character, so an oversized input stops early instead of decoding in full.
    if (bytes.size() > limit) return std::nullopt;
  }
  // A single leftover character holds only 6 bits, less than one byte.
  if (count == 1) return std::nullopt;
  // Two leftovers hold 12 bits: the top 8 form one byte and 4 bits are dropped. For example,
  // values 16 and 16 give bits 1040, and shifting right by 4 gives 65.
  if (count == 2) bytes += static_cast<char>((bits >> 4) & 0xFF);
  // Three leftovers hold 18 bits, which make two bytes with 2 bits dropped.
  if (count == 3) {
    bytes += static_cast<char>((bits >> 10) & 0xFF);
    bytes += static_cast<char>((bits >> 2) & 0xFF);
  }
  // Checked again because the tail bytes were added after the loop's last check.
  if (bytes.size() > limit) return std::nullopt;
  return bytes;
}

std::string Hex64(std::string_view bytes) {
  // A 64-bit xor-then-multiply hash over each byte, printed as 16 zero-padded hex digits. It names
  // the cache folder by store path and each image file by content.
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  char text[17];
  // The buffer of 17 holds 16 digits plus the terminator.
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// Whether path is a folder of this user's own that only this user may enter (made so when it is
// missing); never follows a symbolic link in its last part.
bool PrivateFolder(const std::filesystem::path& path, bool create) {
  // Errors from creating the parents are ignored, and the lstat below alone decides.
  std::error_code ignored;
  if (create) {
    std::filesystem::create_directories(path.parent_path(), ignored);
    ::mkdir(path.c_str(), 0700);
  }
  struct stat info {};
  // lstat rather than stat, so a symbolic link at path is refused. The folder must also be owned
  // by the effective user.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return false;
  // Group and other permission bits are cleared rather than refused, and only a failed chmod
  // refuses the folder.
  return (info.st_mode & 077) == 0 || ::chmod(path.c_str(), 0700) == 0;
}

}  // namespace

std::optional<std::string> SoundThemeName(const std::string& sound) {
  // Lowered once, so every match below is case-insensitive.
  std::string name = Lower(sound);
  // The ms-winsoundevent: prefix is optional, and 17 is its length.
  if (name.starts_with("ms-winsoundevent:")) name.erase(0, 17);
  if (!name.starts_with("notification.")) return std::nullopt;
  // Strips the 13 characters of "notification.", which must be present.
  name.erase(0, 13);
  static const std::map<std::string, std::string, std::less<>> NAMES = {
      {"default", "dialog-information"}, {"im", "message-new-instant"},       {"sms", "message-new-instant"},
      {"mail", "message-new-email"},     {"reminder", "alarm-clock-elapsed"},
  };
  // For example, "ms-winsoundevent:Notification.Mail" becomes "mail" and gives
  // "message-new-email".
  if (const auto found = NAMES.find(name); found != NAMES.end()) return found->second;
  // The looping sounds come numbered: "Looping.Alarm", "Looping.Alarm2" ... "Looping.Alarm10".
  const auto numbered = [&](std::string_view stem) {
    // The digits after the stem are optional: "looping.alarm" and "looping.alarm10" both match,
    // while "looping.alarmx" does not.
    if (!name.starts_with(stem)) return false;
    const std::string_view rest = std::string_view(name).substr(stem.size());
    return std::all_of(rest.begin(), rest.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
  };
  if (numbered("looping.alarm")) return "alarm-clock-elapsed";
  if (numbered("looping.call")) return "phone-incoming-call";
  return std::nullopt;
}

ToastHints::ToastHints(std::filesystem::path cacheFolder, AppLookReader look, bool onActivate, EventSink& log)
    : folder_(std::move(cacheFolder)), look_(std::move(look)), onActivate_(onActivate), log_(log) {
  // One agent serves a store: what is in its folder now belongs to no notification of this one.
  if (!PrivateFolder(folder_, false)) return;
  std::error_code error;
  // Only regular files are removed and subfolders stay. If the folder cannot be read, the
  // error_code form yields no entries.
  for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
    std::error_code ignored;
    if (entry.is_regular_file(ignored)) std::filesystem::remove(entry.path(), ignored);
  }
}

std::filesystem::path ToastHints::CacheFolder(const std::filesystem::path& storePath) {
  // A hash of the store's absolute path keeps each store's images apart within one shared cache.
  const std::string name = "images-" + Hex64(std::filesystem::absolute(storePath).string());
  // Only an absolute value is used, so an empty or relative setting falls through.
  if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/') {
    return std::filesystem::path(cache) / "localnotificationproxy" / name;
  }
  if (const char* home = std::getenv("HOME"); home && *home == '/') {
    return std::filesystem::path(home) / ".cache" / "localnotificationproxy" / name;
  }
  // With neither variable usable, the images sit beside the store file.
  return storePath.parent_path() / (storePath.filename().string() + ".images");
}

std::string ToastHints::Dress(const std::string& app, const std::string& tag, const ToastView& view,
                              const ::Desktop::Capabilities& can, ::Desktop::DesktopToast& toast) {
  using ::Desktop::Hint;
  // Files pending from a Dress that no Shown followed are released first, so each Dress starts
  // with an empty pending list.
  Release(std::exchange(pending_, {}));
  // Without a look reader, the default look for the app is used.
  const AppLook look = look_ ? look_(app) : DefaultAppLook(app);
  const auto note = [&](const std::string& what, const std::string& why) {
    log_.Log(Level::Notice, "toast id=" + tag + ": " + what + " left out: " + why);
  };
  std::vector<Hint>& hints = toast.hints;
  hints.push_back({"desktop-entry", app});

  // Silent suppresses sound even when a sound is also given.
  if (view.silent) {
    hints.push_back({"suppress-sound", true});
  } else if (view.sound && !view.sound->empty()) {
    const std::string& sound = *view.sound;
    std::string why;
    if (sound.front() == '/' || StartsWithNoCase(sound, "file://")) {
      const std::string path = Desktop::LocalFilePath(sound, why);
      if (path.empty()) {
        note("sound '" + sound + "'", why);
      } else {
        hints.push_back({"sound-file", path});
      }
    } else if (const auto themed = SoundThemeName(sound)) {
      // Platform sound names map through SoundThemeName. A name already spelt in theme form passes
      // unchanged.
      hints.push_back({"sound-name", *themed});
    } else if (IsThemeName(sound)) {
      hints.push_back({"sound-name", sound});
    } else {
      note("sound '" + sound + "'", "no sound of the desktop's sound theme stands for it");
    }
  }

  bool first = true;
  for (const std::string& source : view.images) {
    if (source.empty()) continue;
    // Only a server that draws images in the body shows more than one.
    if (!first && !(can.bodyImages && can.bodyMarkup)) break;
    std::string why;
    const std::optional<std::string> path = Image(source, why);
    if (!path) {
      note("image '" + Brief(source) + "'", why);
      continue;
    }
    if (first) {
      hints.push_back({"image-path", *path});
      first = false;
    } else {
      toast.bodyImages.push_back("file://" + Platform::Text::FileUriPath(*path));
    }
  }

  // Progress is clamped to 0..100, so 150 is sent as 100.
  if (view.progressValue)
    hints.push_back({"value", static_cast<std::int32_t>(std::clamp(*view.progressValue, 0, 100))});

  // The scenarios that keep a toast on the platform's screen until the user acts.
  if (view.scenario == "alarm" || view.scenario == "incomingCall" || view.scenario == "urgent") {
    // Alarm, incoming call and urgent scenarios are marked critical, and alarm, incoming call and
    // reminder are marked resident.
    hints.push_back({"urgency", CRITICAL_URGENCY});
  }
  if (view.scenario == "alarm" || view.scenario == "incomingCall" || view.scenario == "reminder") {
    hints.push_back({"resident", true});
  }
  if (view.scenario == "incomingCall") hints.push_back({"category", std::string("call.incoming")});

  // An icon already set on the toast is kept over the look's icon.
  if (toast.icon.empty()) toast.icon = look.icon;
  // When neither the app is activatable nor onActivate_ is set, the default action is removed from
  // the toast's actions.
  if (!look.activatable && !onActivate_) {
    std::erase_if(toast.actions,
                  [](const auto& action) { return action.first == ::Desktop::Notifier::DefaultActionKey; });
  }
  // The look's name is preferred, and the app id is used when it is empty.
  return look.name.empty() ? app : look.name;
}

void ToastHints::Shown(std::uint32_t id) {
  // Takes this toast's pending files. An id of 0 means no notification took them, so they are
  // released at once.
  std::vector<std::string> files = std::exchange(pending_, {});
  if (id == 0) {
    Release(files);
    return;
  }
  // Counted for the new notification before the replaced one lets go: a file both use stays.
  for (const std::string& file : files) ++uses_[file];
  const auto replaced = shown_.find(id);
  // The replaced notification's files are copied out before shown_ is overwritten.
  std::vector<std::string> before = replaced == shown_.end() ? std::vector<std::string>{} : replaced->second;
  if (files.empty()) {
    shown_.erase(id);
  } else {
    shown_[id] = files;
  }
  // For example, a file held by id 5 at count 1 and reused by this Dress has count 2. The ++ above
  // makes it 3, releasing before makes it 2, and releasing files leaves 1, so the file stays.
  Release(before);
  // The pending count of each file, taken at Image, is handed over to the notification.
  Release(files);
}

// Unknown ids are ignored, so Gone may be called for any closed notification.
void ToastHints::Gone(std::uint32_t id) {
  const auto found = shown_.find(id);
  if (found == shown_.end()) return;
  // Moved out before the erase, which would invalidate found.
  const std::vector<std::string> files = std::move(found->second);
  shown_.erase(found);
  Release(files);
}

void ToastHints::AllGone() {
  // Ids are copied first because Gone erases from shown_, which would break a loop over it.
  std::vector<std::uint32_t> ids;
  for (const auto& [id, files] : shown_) ids.push_back(id);
  for (const std::uint32_t id : ids) Gone(id);
}

// Files without a count are skipped. A file is unlinked only when its last holder lets go.
void ToastHints::Release(const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    const auto found = uses_.find(file);
    if (found == uses_.end()) continue;
    if (--found->second == 0) {
      uses_.erase(found);
      ::unlink(file.c_str());
    }
  }
}

std::optional<std::string> ToastHints::Image(const std::string& source, std::string& why) {
  // Remote sources are refused before any other check.
  if (StartsWithNoCase(source, "http://") || StartsWithNoCase(source, "https://")) {
    why = "a remote image is never fetched";
    return std::nullopt;
  }
  if (StartsWithNoCase(source, "data:")) return WriteInline(source, why);
  // Other sources go through LocalFilePath, which sets why when it returns empty.
  const std::string path = Desktop::LocalFilePath(source, why);
  if (path.empty()) return std::nullopt;
  // The file must also start like a supported picture, not merely exist.
  if (!FileLooksLikeImage(path)) {
    why = "the file is no PNG, JPEG, GIF, WebP, BMP or SVG picture";
    return std::nullopt;
  }
  return path;
}

std::optional<std::string> ToastHints::WriteInline(const std::string& source, std::string& why) {
  static const std::map<std::string, std::string, std::less<>> TYPES = {
      {"image/png", ".png"}, {"image/jpeg", ".jpg"}, {"image/gif", ".gif"}, {"image/svg+xml", ".svg"}};
  const std::size_t comma = source.find(',');
  // The header is the text between "data:" and the comma, lowered: "data:image/PNG;base64,..."
  // gives "image/png;base64".
  const std::string header = Lower(source.substr(5, comma == std::string::npos ? 0 : comma - 5));
  const std::size_t semicolon = header.find(';');
  const auto type = TYPES.find(header.substr(0, semicolon));
  // Only "type;base64" exactly is taken, so any extra parameter, such as a charset before base64,
  // is refused.
  if (comma == std::string::npos || type == TYPES.end() || semicolon == std::string::npos ||
      header.substr(semicolon) != ";base64") {
    why = "only base64 PNG, JPEG, GIF and SVG data: images are taken";
    return std::nullopt;
  }
  // Decoding stops once the bytes pass MaxImageBytes.
  const std::optional<std::string> bytes = DecodeBase64(std::string_view(source).substr(comma + 1), MaxImageBytes);
  if (!bytes) {
    why = "not base64, or larger than " + std::to_string(MaxImageBytes / 1024) + " KiB";
    return std::nullopt;
  }
  // The folder is created when it is first needed.
  if (!PrivateFolder(folder_, true)) {
    why = "no private folder at " + folder_.string() + " for it";
    return std::nullopt;
  }
  // Named by the hash of its bytes, so identical images share one file.
  const std::string file = (folder_ / (Hex64(*bytes) + type->second)).string();
  // A file already counted is reused: only its count grows, and it joins pending_.
  if (const auto used = uses_.find(file); used != uses_.end()) {
    ++used->second;
    pending_.push_back(file);
    return file;
  }
  ::unlink(file.c_str());
  // O_EXCL with O_NOFOLLOW refuses to write through anything that reappeared at the name after the
  // unlink above.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool written = fd >= 0;
  for (std::size_t done = 0; written && done < bytes->size();) {
    const ssize_t put = ::write(fd, bytes->data() + done, bytes->size() - done);
    // An interrupted write is retried without counting as failure.
    if (put < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure, so the loop cannot spin.
    written = put > 0;
    if (written) done += static_cast<std::size_t>(put);
  }
  // A failed close also counts as a failed write.
  if (fd >= 0 && ::close(fd) != 0) written = false;
  if (!written) {
    why = "it could not be written to " + file + ": " + std::strerror(errno);
    ::unlink(file.c_str());
    return std::nullopt;
  }
  // The count of 1 stands for the pending hold, which Shown hands over to the notification.
  uses_[file] = 1;
  pending_.push_back(file);
  return file;
}

}  // namespace Lnp::Agent
