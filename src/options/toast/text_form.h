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

// As LoadRoot, for a text the caller gives away, parsed in place where the document model can.
inline Windows::Data::Xml::Dom::XmlElement LoadRootInPlace(std::string xml) {
  Windows::Data::Xml::Dom::XmlDocument document;
  document.LoadXmlInPlace(std::move(xml));
  auto root = document.DocumentElement();
  if (!root) throw Platform::XmlLoadError("no root element");
  return *root;
}

// Runs read on a nested text; any failure passes on as the very same error with `what` in front
// of its message, so a message tells which nested attribute was at fault.
template <class Read>
auto Nested(std::string_view what, Read&& read) {
  try {
    return std::forward<Read>(read)();
  } catch (Platform::Error& error) {
    error.Prepend(std::string(what) + ": ");
    throw;
  }
}

}  // namespace LocalNotificationProxy::LocalNotification::Toast::TextForm
