// The tool's choice of worker count and chunk length for the memory it may use.
#include "resource_plan.h"

#include <gtest/gtest.h>

namespace noctavel::tools {
namespace {

constexpr size_t kMB = 1000 * 1000;
// One worker at 1920 x 1080: a 423 MB engine, YC frames of 12.5 MB at the
// extended size and 3.1 MB 8-bit 4:2:0 frames in the files. At 720 x 480: a
// 78 MB engine, YC frames of 2.1 MB and file frames of 0.5 MB.
constexpr size_t kHdEngine = 423 * kMB, kHdFrame = 12533760, kHdRaw = 3133440;
constexpr size_t kSdEngine = 78 * kMB, kSdFrame = 2073600, kSdRaw = 518400;

TEST(PlanResources, FitsWorkersAndChunksIntoTheBudget) {
  const struct {
    const char* what;
    ResourceNeeds needs;
    int threads, chunk, batch;
    bool fits;
  } cases[] = {
      {"SD, 8 threads, plenty", {8, 0, kSdEngine, kSdFrame, kSdRaw, 3, 16000 * kMB}, 8, 32, 16, true},
      {"HD, 8 threads, plenty", {8, 0, kHdEngine, kHdFrame, kHdRaw, 3, 16000 * kMB}, 8, 32, 16, true},
      // 8 engines (3.4 GB) leave room for runs of 8 frames, the shortest kept.
      {"HD, 8 threads, 4.5 GB", {8, 0, kHdEngine, kHdFrame, kHdRaw, 3, 4500 * kMB}, 8, 8, 8, true},
      // 2.5 GB: with 5 engines runs would be shorter than 8 frames; 4 engines
      // leave room for runs of 12.
      {"HD, 8 threads, 2.5 GB", {8, 0, kHdEngine, kHdFrame, kHdRaw, 3, 2500 * kMB}, 4, 12, 12, true},
      {"HD, 8 threads, 1.5 GB", {8, 0, kHdEngine, kHdFrame, kHdRaw, 3, 1500 * kMB}, 2, 24, 16, true},
      {"HD, 1 thread, 1.5 GB", {1, 0, kHdEngine, kHdFrame, kHdRaw, 3, 1500 * kMB}, 1, 32, 16, true},
      // Not even one engine with one-frame runs: one worker anyway.
      {"HD, 400 MB", {4, 0, kHdEngine, kHdFrame, kHdRaw, 3, 400 * kMB}, 1, 1, 1, false},
      // A run length the caller chose is kept; workers give way to it.
      {"HD, chunk of 6 asked for", {8, 6, kHdEngine, kHdFrame, kHdRaw, 3, 1500 * kMB}, 2, 6, 6, true},
  };
  for (const auto& c : cases) {
    const ResourcePlan plan = PlanResources(c.needs);
    EXPECT_EQ(plan.threads, c.threads) << c.what;
    EXPECT_EQ(plan.chunkFrames, c.chunk) << c.what;
    EXPECT_EQ(plan.batchFrames, c.batch) << c.what;
    EXPECT_EQ(plan.fits, c.fits) << c.what;
    if (plan.fits) {
      EXPECT_LE(plan.bytes, c.needs.budget) << c.what;
    }
  }
}

// Fewer workers are never chosen while the budget holds them all with runs
// of the shortest length kept; the memory held grows with workers and runs.
TEST(PlanResources, HeldBytesGrowWithWorkersAndRuns) {
  ResourceNeeds needs{8, 0, kHdEngine, kHdFrame, kHdRaw, 3, 100000 * kMB};
  const ResourcePlan wide = PlanResources(needs);
  needs.requestedThreads = 2;
  const ResourcePlan narrow = PlanResources(needs);
  needs.requestedChunk = 8;
  const ResourcePlan shortRuns = PlanResources(needs);
  EXPECT_GT(wide.bytes, narrow.bytes);
  EXPECT_GT(narrow.bytes, shortRuns.bytes);
  EXPECT_EQ(shortRuns.threads, 2);
  EXPECT_EQ(shortRuns.chunkFrames, 8);
}

TEST(MemoryBudget, IsSomeOfThisMachinesMemory) {
  const size_t budget = MemoryBudget();
  EXPECT_GT(budget, 16 * kMB);
}

}  // namespace
}  // namespace noctavel::tools
