// Reads arbitrary bytes as the stored content of a waiting toast, the way listings read it: the
// root's attributes from its start tag alone. Any failure must be one of the component's errors,
// and whenever the bytes load as a document, what the start tag gives must be what the document
// gives.

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "fuzz_failure.h"
#include "platform/error.h"
#include "platform/toast/toast_notification.h"
#include "platform/xml/xml_document.h"

namespace {

using Windows::Data::Xml::Dom::XmlDocument;
using Windows::UI::Notifications::ScheduledToastNotification;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const ScheduledToastNotification toast(input, Platform::Instant{});
  std::string launch;
  std::string root;
  try {
    launch = toast.ContentRootAttribute("launch");
    root = toast.ContentRoot("launch");
  } catch (const Platform::Error&) {
    return 0;
  } catch (const std::bad_alloc&) {
    return 0;
  }

  XmlDocument whole;
  try {
    whole.LoadXml(input);
  } catch (const Platform::Error&) {
    return 0;
  }
  const auto element = whole.DocumentElement();
  if (element->GetAttribute("launch") != launch)
    LnpFuzz::Fail("launch differs from the document's", launch, element->GetAttribute("launch"));
  XmlDocument cut;
  try {
    cut.LoadXml(root);
  } catch (const Platform::Error& error) {
    LnpFuzz::Fail("the root's start tag does not load", root, error.what());
  }
  for (const char* name : {"id", "badge", "trigger", "title", "text", "data"}) {
    if (cut.DocumentElement()->GetAttributeNode(name) != element->GetAttributeNode(name)) {
      LnpFuzz::Fail("an attribute differs from the document's", root, input);
    }
  }
  return 0;
}
