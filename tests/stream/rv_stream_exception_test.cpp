#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <utility>

#include "stream/rv_file.h"
#include "stream/rv_inflate.h"
#include "stream/rv_stream.h"
#include "stream_test_support.h"

namespace {

using stream_test::TempFolder;

TEST(RvStreamException, CodeAloneHasNoText) {
  RvStreamException failure(8);
  EXPECT_EQ(failure.code, 8);
  EXPECT_EQ(failure.text, nullptr);
}

TEST(RvStreamException, KeepsItsOwnCopyOfTheText) {
  std::string name = "C:\\work\\file.txt";
  RvStreamException failure(7, name.c_str());
  name[0] = 'X';  // the caller's buffer changes or goes away
  ASSERT_NE(failure.text, nullptr);
  EXPECT_NE(failure.text, name.c_str());
  EXPECT_STREQ(failure.text, "C:\\work\\file.txt");
}

TEST(RvStreamException, EmptyTextStaysAnEmptyTextNotNone) {
  RvStreamException failure(7, "");
  ASSERT_NE(failure.text, nullptr);
  EXPECT_STREQ(failure.text, "");
  RvStreamException copy(failure);
  ASSERT_NE(copy.text, nullptr);
  EXPECT_STREQ(copy.text, "");
}

TEST(RvStreamException, CopiesOwnSeparateTexts) {
  // Each of the two releases only its own text: under the address sanitizer
  // a shared buffer would show up as a double free.
  auto* original = new RvStreamException(-11, "Zlib-Fehler");
  auto* copy = new RvStreamException(*original);
  EXPECT_EQ(copy->code, -11);
  ASSERT_NE(copy->text, nullptr);
  EXPECT_NE(copy->text, original->text);
  delete original;
  EXPECT_STREQ(copy->text, "Zlib-Fehler");
  delete copy;

  RvStreamException none(4);
  RvStreamException noneCopy(none);
  EXPECT_EQ(noneCopy.text, nullptr);
}

TEST(RvStreamException, AssignmentReplacesTextAndSurvivesSelfAssignment) {
  RvStreamException target(7, "old name");
  {
    RvStreamException source(-9, "Zlib-Fehler");
    target = source;
    EXPECT_NE(target.text, source.text);
  }
  EXPECT_EQ(target.code, -9);
  EXPECT_STREQ(target.text, "Zlib-Fehler");

  RvStreamException& alias = target;
  target = alias;
  EXPECT_STREQ(target.text, "Zlib-Fehler");

  target = RvStreamException(1);
  EXPECT_EQ(target.code, 1);
  EXPECT_EQ(target.text, nullptr);
}

// Handlers may delete a caught exception through RvStreamException* and ask
// for its dynamic type: the class must be polymorphic with a virtual
// destructor.
static_assert(std::has_virtual_destructor<RvStreamException>::value,
              "RvStreamException needs a virtual destructor");
static_assert(std::is_polymorphic<RvStreamException>::value,
              "RvStreamException needs run-time type information");

// A failure type derived from it, which counts its destructions.
struct CountedFailure : RvStreamException {
  explicit CountedFailure(int* destroyed) : RvStreamException(3, "counted"), destroyed(destroyed) {}
  ~CountedFailure() override { ++*destroyed; }
  int* destroyed;
};

TEST(RvStreamException, HandlerOfThePointerFormDeletesADerivedFailureWhole) {
  int destroyed = 0;
  try {
    throw static_cast<RvStreamException*>(new CountedFailure(&destroyed));
  } catch (RvStreamException* failure) {
    EXPECT_NE(dynamic_cast<CountedFailure*>(failure), nullptr);
    EXPECT_EQ(failure->code, 3);
    EXPECT_STREQ(failure->text, "counted");
    // Through the base pointer, as the catcher of RvFile's exceptions does:
    // the derived destructor runs and the base's text is released (the
    // address sanitizer reports a mismatched or partial delete).
    delete failure;
  }
  EXPECT_EQ(destroyed, 1);
}

// The two ways of raising: RvFile throws a pointer, the zlib layer a value.
// A handler written for one form must not swallow the other.
TEST(RaisingForms, ValueHandlerDoesNotCatchTheFilePointer) {
  TempFolder folder;
  const std::string name = folder.File("missing") + "/file.bin";
  bool byValue = false;
  std::unique_ptr<RvStreamException> byPointer;
  try {
    try {
      RvFile file(name.c_str(), 0x1001);
    } catch (const RvStreamException&) {
      byValue = true;
    }
  } catch (RvStreamException* failure) {
    byPointer.reset(failure);
  }
  EXPECT_FALSE(byValue);
  ASSERT_TRUE(byPointer);
  EXPECT_EQ(byPointer->code, 7);
}

TEST(RaisingForms, PointerHandlerDoesNotCatchTheInflaterValue) {
  RvInflater inflater(16);
  stream_test::UntouchableInput source;
  bool byPointer = false;
  std::int32_t byValueCode = 0;
  try {
    try {
      inflater.Read(nullptr, 1, source);  // before Begin
    } catch (RvStreamException* failure) {
      byPointer = true;
      delete failure;
    }
  } catch (const RvStreamException& failure) {
    byValueCode = failure.code;
    EXPECT_STREQ(failure.text, "Zlib-Fehler");
  }
  EXPECT_FALSE(byPointer);
  EXPECT_EQ(byValueCode, -11);
}

}  // namespace
