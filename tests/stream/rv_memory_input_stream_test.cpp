#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "stream/rv_memory_input_stream.h"

namespace {

struct ReadPlan {
  const char* what;
  std::uint32_t blockSize;
  std::vector<std::uint32_t> sizes;     // one Read per size
  std::vector<std::uint32_t> expected;  // what each Read returns
};

class MemoryReads : public ::testing::TestWithParam<ReadPlan> {};

TEST_P(MemoryReads, HandOutTheBlockOnceInOrder) {
  const ReadPlan& plan = GetParam();
  std::vector<std::uint8_t> block(plan.blockSize);
  for (std::uint32_t i = 0; i < plan.blockSize; ++i) {
    block[i] = static_cast<std::uint8_t>(0xA0 + i);
  }
  RvMemoryInputStream stream(block.data(), plan.blockSize);
  std::uint32_t delivered = 0;
  for (std::size_t call = 0; call < plan.sizes.size(); ++call) {
    // A buffer with room beyond what the block can still give, filled with a
    // marker: nothing beyond the returned count may be touched.
    const std::uint32_t room = plan.sizes[call] < plan.blockSize ? plan.sizes[call] : plan.blockSize;
    std::vector<std::uint8_t> buffer(room + 8, 0x5A);
    const std::uint32_t got = stream.Read(buffer.data(), plan.sizes[call]);
    ASSERT_EQ(got, plan.expected[call]) << plan.what << ", call " << call;
    for (std::uint32_t i = 0; i < got; ++i) {
      ASSERT_EQ(buffer[i], block[delivered + i]) << plan.what << ", call " << call;
    }
    for (std::size_t i = got; i < buffer.size(); ++i) {
      ASSERT_EQ(buffer[i], 0x5A) << plan.what << ", call " << call << ", byte " << i;
    }
    delivered += got;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Plans, MemoryReads,
    ::testing::Values(
        ReadPlan{"ten bytes by four", 10, {4, 4, 4, 4, 4}, {4, 4, 2, 0, 0}},
        ReadPlan{"size zero changes nothing", 10, {0, 3, 0, 7, 0, 1}, {0, 3, 0, 7, 0, 0}},
        ReadPlan{"empty block", 0, {1, 100, 0}, {0, 0, 0}},
        ReadPlan{"exactly the rest", 6, {2, 4, 1}, {2, 4, 0}},
        ReadPlan{"one read larger than all", 5, {0xFFFFFFFFu - 8, 1}, {5, 0}},
        ReadPlan{"byte by byte", 3, {1, 1, 1, 1}, {1, 1, 1, 0}}),
    [](const auto& info) { return "Plan" + std::to_string(info.index); });

TEST(RvMemoryInputStream, ReadsInPlaceWithoutCopyingTheBlock) {
  // The stream sees the block as it is at Read time, not a copy taken at
  // construction.
  std::uint8_t block[4] = {1, 2, 3, 4};
  RvMemoryInputStream stream(block, sizeof block);
  block[2] = 9;
  std::uint8_t out[4] = {};
  ASSERT_EQ(stream.Read(out, 4), 4u);
  EXPECT_EQ(out[2], 9);
}

TEST(RvMemoryInputStream, NullBlockOfSizeZeroIsFine) {
  RvMemoryInputStream stream(nullptr, 0);
  std::uint8_t out[1];
  EXPECT_EQ(stream.Read(out, 1), 0u);
  EXPECT_EQ(stream.Read(nullptr, 0), 0u);
}

}  // namespace
