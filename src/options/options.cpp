#include "options/options.h"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <type_traits>

#include "options/decimal.h"
#include "options/toast/text_form.h"
#include "platform/error.h"
#include "platform/xml/xml_document.h"
#include "platform/xml/xml_writer.h"

namespace LocalNotificationProxy::LocalNotification {

namespace {

std::string Join(const std::vector<std::string>& pieces) {
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) joined += ',';
    joined += pieces[i];
  }
  return joined;
}

// Every "," separates, so an empty text is one empty piece and empty pieces are kept.
std::vector<std::string> Split(std::string_view text) {
  std::vector<std::string> pieces;
  pieces.reserve(1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), ',')));
  while (true) {
    const auto comma = text.find(',');
    pieces.emplace_back(text.substr(0, comma));
    if (comma == std::string_view::npos) return pieces;
    text.remove_prefix(comma + 1);
  }
}

// The joined list alone cannot tell an attachment holding "," (every data: URI) from two, nor an
// empty list from one empty attachment; for those lists "attachmentParts" says how many
// ","-separated parts each attachment spans, so that readers which know it rebuild the list exactly
// while older ones still read "attachments" as they always did.
bool NeedsParts(const std::vector<std::string>& pieces) {
  if (pieces.empty()) return true;
  for (const auto& piece : pieces) {
    if (piece.find(',') != std::string::npos) return true;
  }
  return false;
}

std::string PartCounts(const std::vector<std::string>& pieces) {
  std::string counts;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) counts += ',';
    counts += ToDecimal(1 + static_cast<std::int64_t>(std::count(pieces[i].begin(), pieces[i].end(), ',')));
  }
  return counts;
}

// The attachments the counts describe, built from the split parts; nothing when the counts are not
// decimals from 1 up or do not add up to the parts (a damaged text), so that the parts stand as
// they always did: an optional attribute never makes reading fail.
std::optional<std::vector<std::string>> Regroup(const std::vector<std::string>& parts, std::string_view counts) {
  std::vector<std::string> pieces;
  std::size_t next = 0;
  if (!counts.empty()) {
    for (const auto& count : Split(counts)) {
      std::size_t span = 0;
      const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), span);
      if (error != std::errc() || end != count.data() + count.size() || span < 1 || span > parts.size() - next) {
        return std::nullopt;
      }
      std::string piece = parts[next++];
      for (std::size_t i = 1; i < span; ++i) (piece += ',') += parts[next++];
      pieces.push_back(std::move(piece));
    }
  }
  const bool emptyList = counts.empty() && parts.size() == 1 && parts[0].empty();
  if (next != parts.size() && !emptyList) return std::nullopt;
  return pieces;
}

}  // namespace

std::string Options::GetXml() const { return GetXml(std::nullopt); }

std::string Options::GetXml(const std::optional<std::string>& action) const {
  Lnp::Xml::ElementWriter element("options");
  WriteAttributes(action, [&element](std::string_view name, const auto& value) { element.Attribute(name, value); });
  return std::move(element).Finish();
}

std::vector<std::pair<std::string, std::string>> Options::GetAttributes(
    const std::optional<std::string>& action) const {
  std::vector<std::pair<std::string, std::string>> attributes;
  WriteAttributes(action, [&attributes](std::string_view name, const auto& value) {
    if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::int64_t>) {
      attributes.emplace_back(name, ToDecimal(value));
    } else {
      attributes.emplace_back(name, value);
    }
  });
  return attributes;
}

template <class Write>
void Options::WriteAttributes(const std::optional<std::string>& action, Write&& write) const {
  const auto lock = guard_.Lock();
  if (!trigger_) throw Platform::AbsentValueError("options: no trigger to write");
  write("id", std::int64_t{id_});
  write("badge", std::int64_t{badge_});
  write("trigger", trigger_->GetXml());
  if (title_) write("title", *title_);
  if (text_) write("text", *text_);
  if (sound_) write("sound", *sound_);
  if (icon_) write("image", *icon_);
  if (data_) write("data", *data_);
  if (attachments_) {
    write("attachments", Join(*attachments_));
    if (NeedsParts(*attachments_)) write("attachmentParts", PartCounts(*attachments_));
  }
  if (silent_) write("silent", std::string_view("1"));
  if (action) write("action", *action);
}

std::shared_ptr<Options> Options::Parse(std::string_view identifier) {
  return Read(Toast::TextForm::LoadRoot(identifier));
}

std::shared_ptr<Options> Options::ParseInPlace(std::string identifier) {
  return Read(Toast::TextForm::LoadRootInPlace(std::move(identifier)));
}

std::shared_ptr<Options> Options::Read(const Windows::Data::Xml::Dom::XmlElement& root) {
  // One walk over the attributes; names outside the text form are ignored.
  std::optional<std::string_view> id, badge, attachments, parts;
  auto options = std::make_shared<Options>();
  bool silent = false;
  root.VisitAttributes([&](std::string_view name, std::string_view value) {
    if (name == "id") {
      id = value;
    } else if (name == "badge") {
      badge = value;
    } else if (name == "title") {
      options->title_ = std::string(value);
    } else if (name == "text") {
      options->text_ = std::string(value);
    } else if (name == "sound") {
      options->sound_ = std::string(value);
    } else if (name == "image") {
      options->icon_ = std::string(value);
    } else if (name == "data") {
      options->data_ = std::string(value);
    } else if (name == "attachments") {
      attachments = value;
    } else if (name == "attachmentParts") {
      parts = value;
    } else if (name == "silent") {
      silent = true;
    } else if (name == "action") {
      options->action_ = std::string(value);
    }
  });
  options->id_ = ParseInt32(id.value_or(std::string_view()), "options \"id\"");
  options->badge_ = ParseInt32(badge.value_or(std::string_view()), "options \"badge\"");
  options->trigger_ = Toast::TextForm::Nested("options \"trigger\"",
                                              [&] { return Toast::Trigger::Read(root.LoadAttribute("trigger")); });
  if (attachments) {
    options->attachments_ = Split(*attachments);
    if (parts) {
      if (auto pieces = Regroup(*options->attachments_, *parts)) options->attachments_ = std::move(pieces);
    }
  }
  options->silent_ = silent;
  return options;
}

}  // namespace LocalNotificationProxy::LocalNotification
