/*
 * Checks the text-to-GUID parser, the derived interface identifiers of IReference boxes, and the
 * mapping of Win32 codes to HRESULTs, all against fixed expectations. Each table case runs under
 * SCOPED_TRACE, so a failure names its input.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/error.h"
#include "platform/runtime/abi.h"

namespace {

using Platform::Runtime::ParseGuid;
using Platform::Runtime::ToString;
using Windows::Foundation::IReference;

TEST(ParseGuid, ReadsTheRegistryFormInEitherCase) {
  // Each pair gives an input and the lowercase, brace-free text that ToString must produce. This
  // shows that braces and uppercase digits are accepted and normalized away.
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"af86e2e0-b12d-4c6a-9c5a-d7aa65101e90", "af86e2e0-b12d-4c6a-9c5a-d7aa65101e90"},
      {"{AF86E2E0-B12D-4C6A-9C5A-D7AA65101E90}", "af86e2e0-b12d-4c6a-9c5a-d7aa65101e90"},
      {"00000000-0000-0000-c000-000000000046", "00000000-0000-0000-c000-000000000046"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ToString(ParseGuid(c.text)), c.expected);
  }
  // Using ParseGuid in a constexpr initializer proves it can be evaluated at compile time. The
  // static_asserts trace the field layout: the first eight digits become Data1 0x94ea2b94, and the
  // c0 opening the fourth group becomes Data4[0].
  constexpr GUID agile = ParseGuid("94ea2b94-e9cc-49e0-c0ff-ee64ca8f5b90");
  static_assert(agile.Data1 == 0x94ea2b94u && agile.Data2 == 0xe9cc && agile.Data3 == 0x49e0);
  static_assert(agile.Data4[0] == 0xc0 && agile.Data4[7] == 0x90);
}

TEST(ParseGuid, RefusesOtherTexts) {
  // Each text breaks exactly one rule of the form, and every one must raise FormatError rather
  // than yield a partial GUID.
  const char* const cases[] = {
      "",
      "af86e2e0-b12d-4c6a-9c5a-d7aa65101e9",    // a digit short
      "af86e2e0-b12d-4c6a-9c5a-d7aa65101e900",  // a digit long
      "af86e2e0b12d-4c6a-9c5a-d7aa65101e90-",   // dash misplaced
      "af86e2e0-b12d-4c6a-9c5a-d7aa65101g90",   // not hex
      "{af86e2e0-b12d-4c6a-9c5a-d7aa65101e90",  // one brace
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ParseGuid(text), Platform::FormatError);
  }
}

// The derivation must reproduce the identifiers the platform publishes, or boxes would answer
// no host that asks for IReference<T>.
TEST(InterfaceId, ReferenceIdentifiersMatchThePlatform) {
  EXPECT_EQ(ToString(IidOf<IReference<std::int32_t>>), "548cefbd-bc8a-5fa0-8df2-957440fc8bf4");
  EXPECT_EQ(ToString(IidOf<IReference<double>>), "2f2d6c29-5473-5f3e-92e7-96572bb990e2");
  EXPECT_EQ(ToString(IidOf<IReference<HSTRING>>), "fd416dfb-2a07-52eb-aae3-dfce14116c05");
  EXPECT_EQ(ToString(IidOf<IReference<bool>>), "3c00fd60-2950-5939-a21a-2d12c5a01b8a");
}

TEST(HresultFromWin32, MapsIntoTheWin32Facility) {
  EXPECT_EQ(HRESULT_FROM_WIN32(1816), ERROR_NOTIFICATION_QUOTA);
  EXPECT_EQ(HRESULT_FROM_WIN32(87), E_INVALIDARG);
  // Code 0 must map to S_OK itself, not to a failure value in the facility.
  EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
}

}  // namespace
