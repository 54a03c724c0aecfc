// Loads arbitrary bytes as XML; whatever loads must write out as text that loads again and writes
// out identically, and a clone must write out the same text. A load of the bytes given away (parsed
// in place) must refuse or read exactly as the load of a copy.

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
  XmlDocument inPlace;
  std::string inPlaceVerdict;
  try {
    inPlace.LoadXmlInPlace(std::string(input));
    inPlaceVerdict = inPlace.GetXml();
  } catch (const Platform::XmlLoadError& error) {
    inPlaceVerdict = std::string("refused: ") + error.what();
  }
  XmlDocument document;
  try {
    document.LoadXml(input);
  } catch (const Platform::XmlLoadError& error) {
    if (!document.GetXml().empty()) LnpFuzz::Fail("a failed load changed the document", document.GetXml(), "");
    if (inPlaceVerdict != std::string("refused: ") + error.what())
      LnpFuzz::Fail("a load in place differs from a load", inPlaceVerdict, error.what());
    return 0;
  }
  const std::string written = document.GetXml();
  if (inPlaceVerdict != written) LnpFuzz::Fail("a load in place differs from a load", inPlaceVerdict, written);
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
