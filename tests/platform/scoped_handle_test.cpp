// ScopedHandle closes what it holds exactly once, hands it on when moved and
// leaves alone what it no longer holds.
#include "platform/scoped_handle.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

#include "tests/platform/scoped_handle_probe.h"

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

}  // namespace
