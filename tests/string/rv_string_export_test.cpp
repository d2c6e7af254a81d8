// The string class as other programs use it: imported from VardeckSetup.exe
// through its import library. The loader maps the executable as a module and
// never runs its start-up code, so this also proves that the shared empty
// string is valid without it.
#define RV_STRING_IMPORT
#include "string/rv_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const RvStringData* Header(const RvString& s) {
  return reinterpret_cast<const RvStringData*>(static_cast<const char*>(s)) - 1;
}

TEST(RvStringExport, SharedEmptyStringIsValidWithoutStartUpCode) {
  const RvString& empty = RvGetEmptyString();
  EXPECT_EQ(static_cast<const char*>(empty)[0], '\0');
  EXPECT_EQ(Header(empty)->refCount, -2);
  EXPECT_EQ(Header(empty)->length, 0);
  EXPECT_EQ(Header(empty)->allocLength, 0);
  RvString s;
  EXPECT_EQ(static_cast<const char*>(s), static_cast<const char*>(empty));
  EXPECT_TRUE(s.IsEmpty());
}

TEST(RvStringExport, MembersAndOperatorsWorkAcrossTheModule) {
  RvString a("abc");
  RvString b(a);
  EXPECT_EQ(static_cast<const char*>(a), static_cast<const char*>(b));
  EXPECT_EQ(Header(a)->refCount, 2);
  b += "def";
  EXPECT_STREQ(b, "abcdef");
  EXPECT_STREQ(a, "abc");
  EXPECT_EQ(b.GetAllocLength(), 6);

  RvString sum = a + "!" + 'x';
  EXPECT_STREQ(sum, "abc!x");
  EXPECT_TRUE(sum == "abc!x");
  EXPECT_TRUE("abc" < sum);
  EXPECT_EQ(sum.CompareNoCase("ABC!X"), 0);

  RvString formatted;
  formatted.Format("VDKSetup%d\\", 42);
  EXPECT_STREQ(formatted, "VDKSetup42\\");
  EXPECT_EQ(formatted.GetAllocLength(), 8 + 32 + 1);

  RvString message;
  message.FormatMessageA("%1 of %2!d!", "one", 2);
  EXPECT_STREQ(message, "one of 2");

  char* buffer = formatted.GetBuffer(64);
  buffer[0] = 'v';
  formatted.ReleaseBuffer(-1);
  EXPECT_STREQ(formatted, "vDKSetup42\\");
  formatted.Empty();
  EXPECT_EQ(static_cast<const char*>(formatted), static_cast<const char*>(RvGetEmptyString()));
}

}  // namespace
