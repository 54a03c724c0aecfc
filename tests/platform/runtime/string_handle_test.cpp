/*
 * Tests the string-handle, BSTR and task-memory functions. HSTRING rules covered: the null handle
 * stands for empty text, creation copies exactly the given length and adds a terminator, and
 * duplicates share one reference-counted buffer, including under concurrent use. BSTR cases cover
 * embedded NULs, zero-filled allocation, null input and lengths whose byte count cannot be stored.
 * The Sentinel preset shows which calls overwrite their out parameter.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/result_text.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/utf.h"

namespace {

using Platform::Runtime::Utf16ToUtf8;
using Testing::ResultText;

// A handle value no call would produce, to show that out parameters are overwritten on failure.
HSTRING Sentinel() { return reinterpret_cast<HSTRING>(static_cast<std::uintptr_t>(0x1)); }

// Converts exactly length units, so embedded NULs survive. This also works for the null handle,
// because its raw buffer is a non-null empty text.
std::string TextOf(HSTRING handle) {
  std::uint32_t length = 0;
  const char16_t* characters = WindowsGetStringRawBuffer(handle, &length);
  return Utf16ToUtf8({characters, length});
}

TEST(WindowsCreateString, HandleRules) {
  const char16_t embedded[] = u"a\0b";
  // nullHandle states whether success must yield the null handle. Empty text gives null even when
  // a non-null buffer is passed. When withOut is false, the out argument is nullptr.
  const struct {
    const char* name;
    const char16_t* source;
    std::uint32_t length;
    bool withOut;
    const char* result;
    bool nullHandle;
    std::string text;
  } cases[] = {
      {"null source, length 0: the empty text", nullptr, 0, true, "S_OK", true, ""},
      {"null source with a length", nullptr, 3, true, "E_POINTER", true, ""},
      {"empty text from a buffer", u"abc", 0, true, "S_OK", true, ""},
      {"plain text", u"abc", 3, true, "S_OK", false, "abc"},
      {"length shorter than the buffer", u"abcdef", 2, true, "S_OK", false, "ab"},
      {"embedded NUL kept", embedded, 3, true, "S_OK", false, std::string("a\0b", 3)},
      {"null out", u"abc", 3, false, "E_INVALIDARG", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HSTRING handle = Sentinel();
    EXPECT_EQ(ResultText(WindowsCreateString(c.source, c.length, c.withOut ? &handle : nullptr)), c.result);
    // With no out pointer the handle is still the sentinel, so it must be neither read nor
    // deleted.
    if (!c.withOut) continue;
    EXPECT_EQ(handle == nullptr, c.nullHandle);
    EXPECT_EQ(TextOf(handle), c.text);
    WindowsDeleteString(handle);
  }
}

TEST(WindowsCreateString, CopiesTheSourceAndTerminatesIt) {
  // The source is changed after creation and its fourth unit is 'd'. Reading "abc" with a
  // terminator at index 3 therefore proves the handle holds its own terminated copy.
  char16_t source[] = u"abcdef";
  HSTRING handle = nullptr;
  ASSERT_EQ(ResultText(WindowsCreateString(source, 3, &handle)), "S_OK");
  source[0] = u'X';
  std::uint32_t length = 0;
  const char16_t* raw = WindowsGetStringRawBuffer(handle, &length);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(raw[3], u'\0');
  EXPECT_EQ(TextOf(handle), "abc");
  WindowsDeleteString(handle);
}

TEST(WindowsGetStringRawBuffer, NullHandleReadsAsEmptyText) {
  std::uint32_t length = 99;
  const char16_t* raw = WindowsGetStringRawBuffer(nullptr, &length);
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw[0], u'\0');
  EXPECT_EQ(length, 0u);
  EXPECT_NE(WindowsGetStringRawBuffer(nullptr, nullptr), nullptr);
  EXPECT_EQ(WindowsGetStringLen(nullptr), 0u);
  EXPECT_EQ(WindowsIsStringEmpty(nullptr), 1);
  EXPECT_EQ(ResultText(WindowsDeleteString(nullptr)), "S_OK");
}

TEST(WindowsDuplicateString, SharesTheTextUntilTheLastDelete) {
  HSTRING original = nullptr;
  ASSERT_EQ(ResultText(WindowsCreateString(u"shared", 6, &original)), "S_OK");
  HSTRING copy = nullptr;
  ASSERT_EQ(ResultText(WindowsDuplicateString(original, &copy)), "S_OK");
  // Duplicating gives back the same handle value, so the text is shared and kept alive by a count,
  // not copied.
  EXPECT_EQ(copy, original);
  EXPECT_EQ(WindowsIsStringEmpty(copy), 0);
  WindowsDeleteString(original);
  // Still alive through the copy's reference; the sanitizer build catches a premature free.
  EXPECT_EQ(TextOf(copy), "shared");
  WindowsDeleteString(copy);

  // Duplicating the null handle succeeds and yields null. Only a null destination is an error.
  HSTRING none = Sentinel();
  EXPECT_EQ(ResultText(WindowsDuplicateString(nullptr, &none)), "S_OK");
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(ResultText(WindowsDuplicateString(nullptr, nullptr)), "E_INVALIDARG");
}

TEST(WindowsDuplicateString, CountsReferencesAcrossThreads) {
  HSTRING original = nullptr;
  ASSERT_EQ(ResultText(WindowsCreateString(u"busy", 4, &original)), "S_OK");
  std::vector<std::thread> threads;
  // Eight threads each run 20000 duplicate and delete pairs on one handle. If the count were
  // updated without synchronization, the text could be freed while original still holds its
  // reference.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([original] {
      for (int i = 0; i < 20000; ++i) {
        HSTRING copy = nullptr;
        WindowsDuplicateString(original, &copy);
        WindowsDeleteString(copy);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(TextOf(original), "busy");
  WindowsDeleteString(original);
}

TEST(SysAllocStringLen, KeepsLengthAndEmbeddedNul) {
  BSTR text = SysAllocStringLen(u"a\0b", 3);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 3u);
  EXPECT_EQ(Utf16ToUtf8({text, SysStringLen(text)}), std::string("a\0b", 3));
  EXPECT_EQ(text[3], u'\0');
  SysFreeString(text);

  // A null source with a length allocates that many zeroed units.
  BSTR zeroed = SysAllocStringLen(nullptr, 4);
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(Utf16ToUtf8({zeroed, SysStringLen(zeroed)}), std::string(4, '\0'));
  SysFreeString(zeroed);
}

TEST(SysAllocStringLen, RefusesALengthWhoseByteCountOverflowsThePrefix) {
  // 0xFFFFFFFF and 0x80000000 units need at least 0x100000000 bytes at two bytes per unit, which
  // does not fit the 32-bit length prefix. Both allocations must return null.
  EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
}

TEST(SysAllocString, CopiesToTheTerminatorAndAcceptsNull) {
  BSTR text = SysAllocString(u"Grüße");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(Utf16ToUtf8({text, SysStringLen(text)}), "Grüße");
  SysFreeString(text);

  BSTR empty = SysAllocString(u"");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  SysFreeString(empty);

  // Null input gives a null BSTR, and both SysStringLen and SysFreeString accept null.
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  SysFreeString(nullptr);
}

TEST(CoTaskMemAlloc, ZeroBytesStillGiveAFreeableBlock) {
  // A zero-byte request still returns a non-null block that must be freed. Freeing null is
  // accepted.
  void* block = CoTaskMemAlloc(0);
  EXPECT_NE(block, nullptr);
  CoTaskMemFree(block);
  CoTaskMemFree(nullptr);
}

}  // namespace
