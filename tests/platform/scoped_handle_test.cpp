// ScopedHandle closes what it holds exactly once, hands it on when moved and
// leaves alone what it no longer holds.
#include "platform/scoped_handle.h"

#include <gtest/gtest.h>

#include <climits>
#include <type_traits>
#include <utility>

#include "tests/platform/scoped_handle_probe.h"

#if defined(_WIN32)
#include "platform/rv_windows.h"
#endif

namespace {

static_assert(!std::is_copy_constructible<ScopedHandle>::value, "a handle has one owner");
static_assert(!std::is_copy_assignable<ScopedHandle>::value, "a handle has one owner");

TEST(ScopedHandle, ClosesWhatItHoldsWhenItGoes) {
  const NativeHandle raw = OpenProbeHandle();
  ASSERT_TRUE(IsHandleOpen(raw));
  {
    const ScopedHandle owner(raw);
    EXPECT_TRUE(owner.IsValid());
    EXPECT_EQ(owner.Get(), raw);
  }
  EXPECT_FALSE(IsHandleOpen(raw));
}

TEST(ScopedHandle, MovingHandsTheHandleOnAndTheSourceClosesNothing) {
  const NativeHandle raw = OpenProbeHandle();
  ScopedHandle target;
  {
    ScopedHandle source(raw);
    ScopedHandle moved(std::move(source));
    EXPECT_FALSE(source.IsValid());
    EXPECT_EQ(source.Get(), ScopedHandle::NoNativeHandle());
    target = std::move(moved);
    EXPECT_FALSE(moved.IsValid());
  }
  // Both sources are gone; the handle is still open, held by target.
  EXPECT_TRUE(IsHandleOpen(raw));
  EXPECT_EQ(target.Get(), raw);
  EXPECT_TRUE(target.Close());
  EXPECT_FALSE(IsHandleOpen(raw));
}

TEST(ScopedHandle, MoveAssignmentClosesTheHandleHeldBefore) {
  const NativeHandle first = OpenProbeHandle();
  const NativeHandle second = OpenProbeHandle();
  ScopedHandle owner(first);
  owner = ScopedHandle(second);
  EXPECT_FALSE(IsHandleOpen(first));
  EXPECT_TRUE(IsHandleOpen(second));
}

TEST(ScopedHandle, ClosesOnceEvenWhenClosedAgainOrDestroyed) {
  ScopedHandle owner(OpenProbeHandle());
  ASSERT_TRUE(owner.IsValid());
  EXPECT_TRUE(owner.Close());
  EXPECT_FALSE(owner.IsValid());
  // The platform may hand the same value out again now: a handle opened
  // after the close must survive a second Close and the destructor.
  const NativeHandle later = OpenProbeHandle();
  EXPECT_TRUE(owner.Close());
  { ScopedHandle gone(std::move(owner)); }
  EXPECT_TRUE(IsHandleOpen(later));
  ScopedHandle cleanup(later);
}

TEST(ScopedHandle, NothingHeldIsNotAHandle) {
  const ScopedHandle empty;
  EXPECT_FALSE(empty.IsValid());
  EXPECT_FALSE(ScopedHandle(ScopedHandle::NoNativeHandle()).IsValid());
#if defined(_WIN32)
  // What CreateMutexA and its kin give on failure.
  EXPECT_FALSE(ScopedHandle(nullptr).IsValid());
#endif
}

// Every value a failed call gives is nothing held, and is kept as the one
// value for nothing: Get, a move and Close all see NoNativeHandle().
TEST(ScopedHandle, EveryValueForNothingIsKeptAsTheOneValue) {
  struct Case {
    const char* what;
    NativeHandle given;
  };
  const Case cases[] = {
#if defined(_WIN32)
      {"INVALID_HANDLE_VALUE (CreateFileA's failure)", INVALID_HANDLE_VALUE},
      {"null (CreateMutexA's and OpenProcess's failure)", nullptr},
#else
      {"-1 (open's failure)", -1},
      {"another negative descriptor", -2},
      {"the most negative descriptor", INT_MIN},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedHandle owner(c.given);
    EXPECT_FALSE(owner.IsValid());
    EXPECT_EQ(owner.Get(), ScopedHandle::NoNativeHandle());
    ScopedHandle moved(std::move(owner));
    EXPECT_FALSE(moved.IsValid());
    EXPECT_EQ(moved.Get(), ScopedHandle::NoNativeHandle());
    // Nothing to close is no failure, and calls on the platform nothing.
    EXPECT_TRUE(moved.Close());
    EXPECT_EQ(moved.Get(), ScopedHandle::NoNativeHandle());
  }
}

// Each way of ending the ownership closes the handle exactly once, and a
// handle opened afterwards (which may reuse the value) is left alone.
TEST(ScopedHandle, EachWayOfLettingGoClosesExactlyOnce) {
  struct Case {
    const char* what;
    void (*letGo)(ScopedHandle& owner);
  };
  const Case cases[] = {
      {"Close", [](ScopedHandle& owner) { EXPECT_TRUE(owner.Close()); }},
      {"move assignment of nothing", [](ScopedHandle& owner) { owner = ScopedHandle(); }},
      {"moved away and destroyed", [](ScopedHandle& owner) { ScopedHandle gone(std::move(owner)); }},
      {"self move assignment, then Close",
       [](ScopedHandle& owner) {
         ScopedHandle& same = owner;
         owner = std::move(same);
         EXPECT_TRUE(owner.IsValid());
         EXPECT_TRUE(owner.Close());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const NativeHandle raw = OpenProbeHandle();
    ASSERT_TRUE(IsHandleOpen(raw));
    {
      ScopedHandle owner(raw);
      c.letGo(owner);
      EXPECT_FALSE(owner.IsValid());
      EXPECT_FALSE(IsHandleOpen(raw));
      const NativeHandle later = OpenProbeHandle();
      EXPECT_TRUE(owner.Close());
      // owner is destroyed here with nothing held.
      ScopedHandle keep(later);
      owner = ScopedHandle();
      EXPECT_TRUE(IsHandleOpen(later));
    }
  }
}

}  // namespace
