// Reads arbitrary bytes as the options text of a toast. Any failure must be one of the component's
// errors, and whatever reads must write out as text that reads back as the same record: written
// again, it gives the same text.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_failure.h"
#include "options/options.h"
#include "platform/error.h"

namespace {

using LocalNotificationProxy::LocalNotification::Options;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::shared_ptr<Options> options;
  std::string written;
  try {
    options = Options::Parse(input);
    written = options->GetXml(options->Action());
  } catch (const Platform::Error&) {
    return 0;
  }
  std::string again;
  try {
    again = Options::Parse(written)->GetXml(options->Action());
  } catch (const Platform::Error& error) {
    LnpFuzz::Fail("written options text does not read back", written, error.what());
  }
  if (again != written) LnpFuzz::Fail("options text changed on its round trip", written, again);
  return 0;
}
