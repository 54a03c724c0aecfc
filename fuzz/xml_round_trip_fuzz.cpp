// Loads arbitrary bytes as XML; whatever loads must write out as text that loads again and writes
// out identically, and a clone must write out the same text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_failure.h"
#include "platform/error.h"
#include "platform/xml/xml_document.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using Windows::Data::Xml::Dom::XmlDocument;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  XmlDocument document;
  try {
    document.LoadXml(input);
  } catch (const Platform::XmlLoadError&) {
    if (!document.GetXml().empty()) LnpFuzz::Fail("a failed load changed the document", document.GetXml(), "");
    return 0;
  }
  const std::string written = document.GetXml();
  XmlDocument reread;
  try {
    reread.LoadXml(written);
  } catch (const Platform::XmlLoadError& error) {
    LnpFuzz::Fail("written text does not load again", written, error.what());
  }
  if (reread.GetXml() != written) LnpFuzz::Fail("writing is not stable", written, reread.GetXml());
  if (document.Clone().GetXml() != written)
    LnpFuzz::Fail("a clone writes different text", written, document.Clone().GetXml());
  return 0;
}
