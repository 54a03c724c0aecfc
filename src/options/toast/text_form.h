#pragma once

// Reading helpers shared by the option records' text forms; internal to the options libraries.

#include <string>
#include <string_view>
#include <utility>

#include "platform/error.h"
#include "platform/xml/xml_document.h"

namespace LocalNotificationProxy::LocalNotification::Toast::TextForm {

// The root element of the text, whatever its name; XmlLoadError (empty or malformed text) passes on.
inline Windows::Data::Xml::Dom::XmlElement LoadRoot(std::string_view xml) {
  Windows::Data::Xml::Dom::XmlDocument document;
  document.LoadXml(xml);
  auto root = document.DocumentElement();
  // LoadXml refuses a text without root; kept as a guard so no caller can see an empty handle.
  if (!root) throw Platform::XmlLoadError("no root element");
  return *root;
}

// Runs read on a nested text; a failure passes on as the same kind with `what` in front of its
// message, so a message tells which nested attribute was at fault.
template <class Read>
auto Nested(std::string_view what, Read&& read) {
  const auto prefixed = [what](const std::exception& error) {
    return std::string(what) + ": " + error.what();
  };
  try {
    return std::forward<Read>(read)();
  } catch (const Platform::XmlLoadError& error) {
    throw Platform::XmlLoadError(prefixed(error));
  } catch (const Platform::FormatError& error) {
    throw Platform::FormatError(prefixed(error));
  } catch (const Platform::OverflowError& error) {
    throw Platform::OverflowError(prefixed(error));
  }
}

}  // namespace LocalNotificationProxy::LocalNotification::Toast::TextForm
