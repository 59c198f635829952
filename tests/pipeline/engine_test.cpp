#include "pipeline/engine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "base/cpu_level.h"
#include "support/memory_host.h"

namespace noctavel {
namespace {

// An allocator that records every request and can refuse the n-th one.
struct AllocationLog {
  std::vector<size_t> sizes;
  int live = 0;
  int frees = 0;
  int failAt = -1;  // index of the request to refuse
};
AllocationLog g_log;

void* LoggedAllocate(size_t bytes) {
  const int index = static_cast<int>(g_log.sizes.size());
  g_log.sizes.push_back(bytes);
  if (index == g_log.failAt) return nullptr;
  ++g_log.live;
  return std::malloc(bytes);
}

void LoggedRelease(void* block) {
  --g_log.live;
  ++g_log.frees;
  std::free(block);
}

EngineOptions Logged(int failAt = -1) {
  g_log = AllocationLog{};
  g_log.failAt = failAt;
  return EngineOptions{.forcedCpuLevel = 2, .allocate = LoggedAllocate, .release = LoggedRelease};
}

bool Aligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15) == 0; }

TEST(Engine, AllocatesEveryBufferInInventoryOrder) {
  Engine engine;
  InitializeEngine(engine, Logged());
  ASSERT_TRUE(engine.usable);
  std::vector<size_t> expected;
  for (int s = 0; s < 20; ++s) expected.push_back(2457600);  // low band and residual, slot after slot
  expected.push_back(12800);                                  // field row buffers
  expected.push_back(12800);
  expected.push_back(3 * 3200 + 15);       // three scratch rows
  expected.push_back(11 * 1638400 + 15);   // ten slot LumaPlanes and the output plane
  expected.push_back(6400 + 15);           // output row
  expected.push_back(16384);               // chroma gamma table
  EXPECT_EQ(g_log.sizes, expected);

  const WorkBuffers& b = engine.buffers;
  for (float* row : b.scratchRows) EXPECT_TRUE(Aligned16(row));
  EXPECT_EQ(b.scratchRows[1] - b.scratchRows[0], 800);
  EXPECT_EQ(b.scratchRows[2] - b.scratchRows[1], 800);
  for (int s = 0; s < kCacheSlots; ++s) {
    EXPECT_TRUE(Aligned16(engine.cache.luma[s]));
    if (s > 0) {
      EXPECT_EQ(engine.cache.luma[s] - engine.cache.luma[s - 1], 800 * 512);
    }
    EXPECT_EQ(engine.cache.tags[s], -1);
  }
  EXPECT_EQ(b.outputLuma - engine.cache.luma[9], 800 * 512);
  EXPECT_TRUE(Aligned16(b.outputRow));
  // The aligned starts lie within the first 16 bytes of their allocations.
  EXPECT_LT(reinterpret_cast<char*>(b.scratchRows[0]) - static_cast<char*>(b.scratchBlock), 16);
  EXPECT_LT(reinterpret_cast<char*>(engine.cache.luma[0]) - static_cast<char*>(b.lumaBlock), 16);

  ReleaseEngine(engine);
  EXPECT_EQ(g_log.live, 0);
}

// An engine at the AVX2 level aligns its float buffers to 32 bytes, the width
// of its vectors; the allocations grow by the larger slack only.
TEST(Engine, AvxLevelAlignsItsBuffersTo32Bytes) {
  if (kMaxCpuLevel < kCpuLevelAvx2) GTEST_SKIP() << "this build has no AVX2 level";
  Engine engine;
  EngineOptions options = Logged();
  options.forcedCpuLevel = kCpuLevelAvx2;
  InitializeEngine(engine, options);
  ASSERT_TRUE(engine.usable);
  ASSERT_EQ(g_log.sizes.size(), 26u);
  EXPECT_EQ(g_log.sizes[0], 2457600u);
  EXPECT_EQ(g_log.sizes[22], 3 * 3200 + 31u);
  EXPECT_EQ(g_log.sizes[23], 11 * 1638400 + 31u);
  EXPECT_EQ(g_log.sizes[24], 6400 + 31u);
  size_t total = 0;
  for (size_t bytes : g_log.sizes) total += bytes;
  EXPECT_EQ(engine.sizes.TotalBytes(), total);
  auto aligned32 = [](const void* p) { return (reinterpret_cast<uintptr_t>(p) & 31) == 0; };
  const WorkBuffers& b = engine.buffers;
  for (float* row : b.scratchRows) EXPECT_TRUE(aligned32(row));
  for (float* plane : engine.cache.luma) EXPECT_TRUE(aligned32(plane));
  EXPECT_TRUE(aligned32(b.outputLuma));
  EXPECT_TRUE(aligned32(b.outputRow));
  EXPECT_LT(reinterpret_cast<char*>(engine.cache.luma[0]) - static_cast<char*>(b.lumaBlock), 32);
  ReleaseEngine(engine);
  EXPECT_EQ(g_log.live, 0);
}

// Buffers sized for the largest frame of the limit: integer planes of
// max(512, H') rows of PW pixels, FieldRowBuffers of PW entries, scratch rows of
// max(800, PW, C, D) floats, LumaPlanes of PW x C floats.
TEST(Engine, BufferSizesFollowTheLimitsGeometry) {
  const struct {
    int maxW, maxH;
    size_t integerPlane, fieldRows, scratchRow, lumaPlane;
    double megabytes;  // 20 x 6 x PW x rows + 11 x 4 x PW x C, rounded
  } cases[] = {
      {720, 480, 512 * 800 * 6, 800 * 16, 800, 800 * 512, 67.2},
      {352, 240, 512 * 800 * 6, 800 * 16, 800, 800 * 512, 67.2},
      {720, 576, 576 * 800 * 6, 800 * 16, 800, 800 * 608, 76.7},
      {768, 576, 576 * 848 * 6, 848 * 16, 848, 848 * 608, 81.3},
      {1280, 720, 720 * 1360 * 6, 1360 * 16, 1360, 1360 * 768, 163.5},
      {1920, 1080, 1088 * 2000 * 6, 2000 * 16, 2000, 2000 * 1120, 359.7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.maxW << "x" << c.maxH);
    Engine engine;
    EngineOptions options = Logged();
    options.maxWidth = c.maxW;
    options.maxHeight = c.maxH;
    InitializeEngine(engine, options);
    ASSERT_TRUE(engine.usable);
    ASSERT_EQ(g_log.sizes.size(), 26u);
    EXPECT_EQ(g_log.sizes[0], c.integerPlane);
    EXPECT_EQ(g_log.sizes[19], c.integerPlane);
    EXPECT_EQ(g_log.sizes[20], c.fieldRows);
    EXPECT_EQ(g_log.sizes[22], 3 * c.scratchRow * 4 + 15);
    EXPECT_EQ(g_log.sizes[23], 11 * c.lumaPlane * 4 + 15);
    size_t total = 0;
    for (size_t bytes : g_log.sizes) total += bytes;
    EXPECT_EQ(engine.sizes.TotalBytes(), total);
    EXPECT_NEAR(total / 1e6, c.megabytes, 0.15);
    ReleaseEngine(engine);
  }
}

// A limit outside 1 .. 4096 x 1 .. 2304 allocates nothing; every frame of such
// an engine is all zero.
TEST(Engine, LimitsBeyondTheCeilingAreRefused) {
  const std::pair<int, int> limits[] = {{4097, 480}, {720, 2305}, {0, 480}, {720, -1}};
  for (const auto& [w, h] : limits) {
    Engine engine;
    EngineOptions options = Logged();
    options.maxWidth = w;
    options.maxHeight = h;
    InitializeEngine(engine, options);
    EXPECT_FALSE(engine.usable) << w << "x" << h;
    EXPECT_TRUE(g_log.sizes.empty()) << w << "x" << h;
    ReleaseEngine(engine);
  }
}

TEST(Engine, ExitTwiceFreesOnce) {
  Engine engine;
  InitializeEngine(engine, Logged());
  ReleaseEngine(engine);
  const int freesAfterFirst = g_log.frees;
  EXPECT_EQ(freesAfterFirst, 26);
  ReleaseEngine(engine);
  EXPECT_EQ(g_log.frees, freesAfterFirst);
  Engine never;
  ReleaseEngine(never);  // exit without initialisation
}

TEST(Engine, ResetEmptiesTagsOnly) {
  Engine engine;
  InitializeEngine(engine, EngineOptions{.forcedCpuLevel = 1});
  engine.cache.luma[3][0] = 7.0f;
  for (int s = 0; s < kCacheSlots; ++s) engine.cache.tags[s] = s;
  ResetFrameCache(engine);
  for (int s = 0; s < kCacheSlots; ++s) EXPECT_EQ(engine.cache.tags[s], -1);
  EXPECT_EQ(engine.cache.luma[3][0], 7.0f);
  ReleaseEngine(engine);
}

// A refused allocation at any point leaves an unusable engine that has freed
// everything it took, answers every frame with zeros and exits safely.
TEST(Engine, AllocationFailureAnywhereGivesAnUnusableEngine) {
  for (int failAt = 0; failAt < 26; ++failAt) {
    Engine engine;
    InitializeEngine(engine, Logged(failAt));
    EXPECT_FALSE(engine.usable) << "refused request " << failAt;
    EXPECT_EQ(g_log.live, 0) << "refused request " << failAt;

    const int w = 32, h = 16;
    std::vector<std::vector<YcPixel>> frames(3, std::vector<YcPixel>(w * h, YcPixel{1000, 100, -100}));
    VectorFrameSource source(w, h, frames);
    MemoryHost host(source);
    host.tracks()[0] = 1;
    host.UpdateEngineSettings(engine);
    const std::vector<YcPixel> out = host.RunEngine(engine, 1);
    for (const YcPixel& p : out) ASSERT_TRUE(p.y == 0 && p.cb == 0 && p.cr == 0) << "refused request " << failAt;
    EXPECT_TRUE(host.fetches.empty());
    ReleaseEngine(engine);
    ReleaseEngine(engine);
    EXPECT_EQ(g_log.live, 0);
  }
}

}  // namespace
}  // namespace noctavel
