/*
 * Exercises the per-thread restricted error record. It covers how RoOriginateErrorW and
 * RoOriginateError create the record, how GetRestrictedErrorInfo hands it over and leaves the slot
 * empty, and how SetRestrictedErrorInfo and RoClearError replace it. DetailsOf reads every field
 * of a record into plain strings, so cases compare text. The fixture clears the calling thread's
 * record around each test so that no record carries over.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>

#include "platform/runtime/implements.h"
#include "platform/runtime/result_text.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/utf.h"

namespace {

using namespace Platform::Runtime;
using Testing::ResultText;

struct Details {
  std::string result;
  std::string code;
  std::string description;
  std::string restrictedDescription;
  bool capabilitySidIsNull = false;
};

// Takes ownership of the BSTR, converts it to UTF-8 and frees it; a null BSTR becomes an empty
// string.
std::string Take(BSTR text) {
  std::string utf8 = Utf16ToUtf8({text == nullptr ? u"" : text, SysStringLen(text)});
  SysFreeString(text);
  return utf8;
}

// Reads all outputs of GetErrorDetails and keeps the call's own result apart from the recorded
// code. It frees all three returned strings, so the caller holds nothing afterwards.
Details DetailsOf(IRestrictedErrorInfo& info) {
  BSTR description = nullptr;
  BSTR restricted = nullptr;
  BSTR sid = nullptr;
  HRESULT code = S_OK;
  Details details;
  details.result = ResultText(info.GetErrorDetails(&description, &code, &restricted, &sid));
  details.code = ResultText(code);
  details.description = Take(description);
  details.restrictedDescription = Take(restricted);
  details.capabilitySidIsNull = sid == nullptr;
  SysFreeString(sid);
  return details;
}

// The calling thread's record, taken over; null when there is none.
Ref<IRestrictedErrorInfo> TakeRecord() {
  Ref<IRestrictedErrorInfo> info;
  GetRestrictedErrorInfo(info.put());
  return info;
}

// Clearing in both SetUp and TearDown stops a record left by one test on this thread from being
// seen by the next.
class ErrorInfo : public testing::Test {
 protected:
  void SetUp() override { RoClearError(); }
  void TearDown() override { RoClearError(); }
};

TEST_F(ErrorInfo, RecordIsHandedOverOnce) {
  // With cchMax 0 the message is read up to its NUL, and the call returns 1 because it recorded an
  // error.
  EXPECT_EQ(RoOriginateErrorW(E_INVALIDARG, 0, u"no such unit: fortnight"), 1);
  IRestrictedErrorInfo* raw = nullptr;
  ASSERT_EQ(ResultText(GetRestrictedErrorInfo(&raw)), "S_OK");
  Ref<IRestrictedErrorInfo> info;
  info.Attach(raw);
  ASSERT_TRUE(info);
  const Details details = DetailsOf(*info);
  EXPECT_EQ(details.result, "S_OK");
  EXPECT_EQ(details.code, "E_INVALIDARG");
  EXPECT_EQ(details.restrictedDescription, "no such unit: fortnight");
  EXPECT_EQ(details.description, "no such unit: fortnight");
  EXPECT_TRUE(details.capabilitySidIsNull);

  // The nonnull sentinel shows that the second call writes null itself and answers S_FALSE once
  // the record has already been handed over.
  IRestrictedErrorInfo* again = reinterpret_cast<IRestrictedErrorInfo*>(static_cast<std::uintptr_t>(0x10));
  EXPECT_EQ(ResultText(GetRestrictedErrorInfo(&again)), "S_FALSE");
  EXPECT_EQ(again, nullptr);
  EXPECT_EQ(ResultText(GetRestrictedErrorInfo(nullptr)), "E_POINTER");
}

TEST_F(ErrorInfo, MessageIsCutAt512CharactersOrTheFirstNul) {
  const std::u16string long600(600, u'x');
  // The 600-character text checks the 512 limit both with cchMax 0 and with a cchMax above the
  // limit. A null message returns 0 yet still records the generic text.
  const struct {
    const char* name;
    HRESULT code;
    std::uint32_t cchMax;
    const char16_t* message;
    BOOL returned;
    std::string recorded;  // empty: nothing recorded
  } cases[] = {
      {"read to the NUL", E_FAIL, 0, u"abc", 1, "abc"},
      {"cchMax shorter than the text", E_FAIL, 3, u"abcdef", 1, "abc"},
      {"NUL inside cchMax ends the text", E_FAIL, 5, u"ab\0cd", 1, "ab"},
      {"long text, cchMax 0", E_FAIL, 0, long600.c_str(), 1, std::string(512, 'x')},
      {"long text, cchMax above the limit", E_FAIL, 600, long600.c_str(), 1, std::string(512, 'x')},
      {"empty text records nothing", E_FAIL, 0, u"", 0, ""},
      {"success code records nothing", S_OK, 0, u"fine", 0, ""},
      {"success code S_FALSE records nothing", S_FALSE, 0, u"fine", 0, ""},
      {"null message records the generic text", E_FAIL, 0, nullptr, 0, "Unspecified error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared for each case, because the cases that record nothing would otherwise read the
    // previous case's record.
    RoClearError();
    EXPECT_EQ(RoOriginateErrorW(c.code, c.cchMax, c.message), c.returned);
    const Ref<IRestrictedErrorInfo> info = TakeRecord();
    EXPECT_EQ(info ? DetailsOf(*info).restrictedDescription : "", c.recorded);
  }
}

TEST_F(ErrorInfo, NewerRecordReplacesTheOlder) {
  RoOriginateErrorW(E_FAIL, 0, u"first");
  // RoOriginateError takes an HSTRING instead of a pointer and a length. Its record overwrites the
  // first one rather than stacking on it.
  RoOriginateError(E_BOUNDS, MakeHString("second").get());
  const Ref<IRestrictedErrorInfo> info = TakeRecord();
  ASSERT_TRUE(info);
  EXPECT_EQ(DetailsOf(*info).restrictedDescription, "second");
  EXPECT_EQ(DetailsOf(*info).code, "E_BOUNDS");
}

TEST_F(ErrorInfo, RecordBelongsToTheThreadThatMadeIt) {
  RoOriginateErrorW(E_INVALIDARG, 0, u"main thread");
  std::string seenByOther;
  std::string otherOwn;
  std::thread other([&] {
    // The new thread starts with no record even though the main thread has one. Its own record
    // never replaces the main thread's.
    seenByOther = TakeRecord() ? "a record" : "none";
    RoOriginateErrorW(E_FAIL, 0, u"other thread");
    const Ref<IRestrictedErrorInfo> own = TakeRecord();
    otherOwn = own ? DetailsOf(*own).restrictedDescription : "none";
  });
  other.join();
  EXPECT_EQ(seenByOther, "none");
  EXPECT_EQ(otherOwn, "other thread");
  const Ref<IRestrictedErrorInfo> mine = TakeRecord();
  ASSERT_TRUE(mine);
  EXPECT_EQ(DetailsOf(*mine).restrictedDescription, "main thread");
}

TEST_F(ErrorInfo, RecordLeftOnAFinishedThreadIsFreed) {
  // Under the sanitizers a record that outlived its thread would show as a leak.
  std::thread([] { RoOriginateErrorW(E_FAIL, 0, u"abandoned"); }).join();
  EXPECT_FALSE(TakeRecord());
}

TEST_F(ErrorInfo, SetAndClearReplaceTheRecord) {
  RoOriginateErrorW(E_FAIL, 0, u"kept aside");
  const Ref<IRestrictedErrorInfo> kept = TakeRecord();
  ASSERT_TRUE(kept);

  // The slot now holds the very same object, so TakeRecord hands back a pointer equal to kept.
  EXPECT_EQ(ResultText(SetRestrictedErrorInfo(kept.get())), "S_OK");
  EXPECT_EQ(TakeRecord(), kept);

  SetRestrictedErrorInfo(kept.get());
  // Setting null empties the slot with S_OK, just as RoClearError does below.
  EXPECT_EQ(ResultText(SetRestrictedErrorInfo(nullptr)), "S_OK");
  EXPECT_FALSE(TakeRecord());

  SetRestrictedErrorInfo(kept.get());
  RoClearError();
  EXPECT_FALSE(TakeRecord());
}

}  // namespace
