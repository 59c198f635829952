// The tool's choice of worker count and chunk length for the memory it may use.
#include "resource_plan.h"

#include <gtest/gtest.h>

namespace noctavel::tools {
namespace {

constexpr size_t kMB = 1000 * 1000;
// One worker at 1920 x 1080: a 360 MB engine and 63 MB of host images; a YC
// frame is 12.4 MB. At 720 x 480: 67 MB and 10 MB, frames of 2.1 MB.
constexpr size_t kHdEngine = 423 * kMB, kHdFrame = 12441600;
constexpr size_t kSdEngine = 78 * kMB, kSdFrame = 2073600;

TEST(PlanResources, FitsWorkersAndChunksIntoTheBudget) {
  const struct {
    const char* what;
    ResourceNeeds needs;
    int threads, chunk;
    bool fits;
  } cases[] = {
      {"SD, 8 threads, plenty", {8, 0, kSdEngine, kSdFrame, 3, 16000 * kMB}, 8, 48, true},
      {"HD, 8 threads, plenty", {8, 0, kHdEngine, kHdFrame, 3, 16000 * kMB}, 8, 48, true},
      // 8 engines (3.4 GB) leave room for 20-frame chunks, fewer than four a
      // worker; 7 engines leave room for 29.
      {"HD, 8 threads, 4.5 GB", {8, 0, kHdEngine, kHdFrame, 3, 4500 * kMB}, 7, 29, true},
      // 1.5 GB (2 GB free): two engines (0.85 GB) and chunks of 11 frames.
      {"HD, 8 threads, 1.5 GB", {8, 0, kHdEngine, kHdFrame, 3, 1500 * kMB}, 2, 11, true},
      {"HD, 1 thread, 1.5 GB", {1, 0, kHdEngine, kHdFrame, 3, 1500 * kMB}, 1, 8, true},
      // Not even one engine with one-frame chunks: one worker anyway.
      {"HD, 400 MB", {4, 0, kHdEngine, kHdFrame, 3, 400 * kMB}, 1, 1, false},
      // A chunk the caller chose is kept; workers give way to it.
      {"HD, chunk of 6 asked for", {8, 6, kHdEngine, kHdFrame, 3, 1500 * kMB}, 2, 6, true},
  };
  for (const auto& c : cases) {
    const ResourcePlan plan = PlanResources(c.needs);
    EXPECT_EQ(plan.threads, c.threads) << c.what;
    EXPECT_EQ(plan.chunkFrames, c.chunk) << c.what;
    EXPECT_EQ(plan.fits, c.fits) << c.what;
    if (plan.fits) {
      EXPECT_LE(plan.bytes, c.needs.budget) << c.what;
    }
  }
}

TEST(MemoryBudget, IsSomeOfThisMachinesMemory) {
  const size_t budget = MemoryBudget();
  EXPECT_GT(budget, 16 * kMB);
}

}  // namespace
}  // namespace noctavel::tools
