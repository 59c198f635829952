// The pool of frame buffers.
#include "frame_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace noctavel::tools {
namespace {

// Buffers held at once never overlap, are 64-byte aligned and keep what is
// written into them; a buffer given back serves again.
TEST(FrameBuffer, HeldBuffersAreSeparateAndAligned) {
  std::vector<FrameBuffer> held;
  const size_t sizes[] = {518400, 1, 12533760, 518400, 777};
  for (int round = 0; round < 3; ++round) {
    for (size_t bytes : sizes) {
      held.emplace_back(bytes);
      FrameBuffer& b = held.back();
      ASSERT_EQ(b.size(), bytes);
      ASSERT_EQ(reinterpret_cast<uintptr_t>(b.data()) % 64, 0u);
      std::memset(b.data(), static_cast<int>(held.size()), bytes);
    }
  }
  for (size_t i = 0; i < held.size(); ++i) {
    const FrameBuffer& b = held[i];
    for (size_t k : {size_t{0}, b.size() / 2, b.size() - 1}) {
      ASSERT_EQ(b.data()[k], static_cast<uint8_t>(i + 1)) << "buffer " << i << " byte " << k;
    }
  }
  const uint8_t* given = held[0].data();
  held.erase(held.begin());
  FrameBuffer again(sizes[0]);
  EXPECT_EQ(again.data(), given);
  FrameBuffer moved = std::move(again);
  EXPECT_EQ(moved.data(), given);
  EXPECT_EQ(again.data(), nullptr);
}

// Threads take and give back buffers at the same time.
TEST(FrameBuffer, ThreadsShareThePool) {
  std::vector<std::thread> threads;
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < 200; ++i) {
        FrameBuffer a(4096 + 64 * (i % 5)), b(100000);
        std::memset(a.data(), t, a.size());
        std::memset(b.data(), t + 1, b.size());
        if (a.data()[a.size() - 1] != t || b.data()[0] != t + 1) ++failures[static_cast<size_t>(t)];
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

// An engine's blocks: packed, aligned, and those that must start as zeros
// do, whether fresh from the system or given back dirty and handed out again.
TEST(EngineMemory, ZeroedBlocksStartAsZerosWhenReused) {
  auto allZero = [](const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (p[i] != 0) return false;
    return true;
  };
  for (size_t bytes : {size_t{2457600}, size_t{1638400 * 11 + 31}, size_t{777}}) {
    auto* first = static_cast<uint8_t*>(TakeZeroedEngineMemory(bytes));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 64, 0u);
    EXPECT_TRUE(allZero(first, bytes)) << bytes << " bytes, fresh";
    std::memset(first, 0xab, bytes);
    GiveBackEngineMemory(first);
    auto* again = static_cast<uint8_t*>(TakeZeroedEngineMemory(bytes));
    EXPECT_EQ(again, first) << "a block given back serves again";
    EXPECT_TRUE(allZero(again, bytes)) << bytes << " bytes, reused";
    auto* plain = static_cast<uint8_t*>(TakeEngineMemory(bytes));
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain + bytes <= again || again + bytes <= plain) << "blocks held at once overlap";
    GiveBackEngineMemory(plain);
    GiveBackEngineMemory(again);
  }
}

}  // namespace
}  // namespace noctavel::tools
