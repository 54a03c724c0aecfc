// Reads arbitrary bytes as lnp's JSON input, the way schedule and preview read it: the document,
// then its records. Any bytes, however deep they nest or however large their numbers, must end in
// records or in one of the component's errors; anything else (another exception, a crash, a
// stack overflow) is a fault.

#include <cstddef>
#include <cstdint>
#include <string>

#include "json_records.h"
#include "platform/error.h"
#include "rehearsal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > Lnp::MaxInputBytes) return 0;  // lnp refuses longer input before it parses
  const std::string input(reinterpret_cast<const char*>(data), size);
  for (const Lnp::RecordUse use : {Lnp::RecordUse::Schedule, Lnp::RecordUse::Update}) {
    try {
      const nlohmann::json document = Lnp::ParseJson(input);
      (void)Lnp::RecordReader<Lnp::CoreRecords>(Lnp::CoreRecords(), use).Read(document);
    } catch (const Platform::Error&) {
    }
  }
  return 0;
}
