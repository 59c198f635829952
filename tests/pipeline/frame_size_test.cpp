// Frames of every size up to the library's limit: the SIMD pipeline against
// the composed scalar references on sizes that cross each rule of the plane
// geometry, the independence of the result from the engine's size limit, the
// limit itself, and slots keyed by frame size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/plane_geometry.h"
#include "plugin/filter_settings.h"
#include "support/memory_host.h"
#include "pipeline/clip_fixtures.h"
#include "pipeline/settings_change.h"
#include "pipeline/engine.h"
#include "support/cpu_levels.h"

namespace noctavel {
namespace {

using test::Frame;

using test::Settings;

struct EngineSpec {
  int level = 2;
  const StageSet* stages = &kSimdStages;
  int maxW = kPluginMaxWidth;
  int maxH = kPluginMaxHeight;
  bool keyedBySize = false;
};

class TestEngine {
 public:
  explicit TestEngine(const EngineSpec& s) {
    InitializeEngine(engine_, EngineOptions{.forcedCpuLevel = s.level,
                                            .stages = s.stages,
                                            .maxWidth = s.maxW,
                                            .maxHeight = s.maxH,
                                            .slotsKeyedBySize = s.keyedBySize});
  }
  ~TestEngine() { ReleaseEngine(engine_); }
  Engine& engine() { return engine_; }

  // Every frame of `clip` in order, through an in-memory host.
  std::vector<Frame> Run(int w, int h, const std::vector<Frame>& clip, const Settings& settings) {
    VectorFrameSource source(w, h, clip);
    MemoryHost host(source);
    test::ApplySettings(settings, host.tracks(), host.checks());
    host.UpdateEngineSettings(engine_);
    std::vector<Frame> out;
    for (int t = 0; t < static_cast<int>(clip.size()); ++t) out.push_back(host.RunEngine(engine_, t));
    return out;
  }

 private:
  Engine engine_;
};

std::string FirstDifference(const Frame& a, const Frame& b, int w) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i]))
      return "pixel (" + std::to_string(i % w) + ", " + std::to_string(i / w) + "): " + std::to_string(a[i].y) +
             "," + std::to_string(a[i].cb) + "," + std::to_string(a[i].cr) + " vs " + std::to_string(b[i].y) + "," +
             std::to_string(b[i].cb) + "," + std::to_string(b[i].cr);
  }
  return "";
}

void ExpectSameClip(const std::vector<Frame>& a, const std::vector<Frame>& b, int w, const std::string& what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  for (size_t t = 0; t < a.size(); ++t)
    ASSERT_TRUE(a[t] == b[t]) << what << ", frame " << t << ": " << FirstDifference(a[t], b[t], w) << ", "
                              << test::SeedText();
}

struct SizeCase {
  int w, h, frames;
  Settings settings;
};

// Each size crosses a rule: 496 rows raise F to 272 (a = 12) and D to 528;
// 512 rows give a = 8 with D = 544; 576 rows F = 304; 736 and 768 columns
// widen the planes past 800 with a margin of 40; 1280 and 1088 are HD sizes.
const SizeCase kSizeCases[] = {
    {720, 496, 3, {{{kTrackFrame, 4}, {kTrackNctY, 20}}, {{kCheckAnime, 1}}}},
    {736, 512, 3, {{{kTrackFrame, 1}, {kTrackRingLv, 6}}, {{kCheckDotInterference, 1}, {kCheckRinging, 1}}}},
    {768, 576, 3,
     {{{kTrackFrame, 2}, {kTrackGainY, -30}, {kTrackOfsY, 12}, {kTrackGainCb, 70}, {kTrackGainCr, -40},
       {kTrackHue, 37}, {kTrackGammaCbCr, -20}},
      {{kCheckColourUnevenness, 1}}}},
    {1280, 480, 2, {{{kTrackFrame, 4}, {kTrackHue, -50}}, {{kCheckAnime, 1}, {kCheckRinging, 1}}}},
    {720, 576, 2, {{{kTrackFrame, 1}}, {{kCheckDotInterference, 1}}}},
    {64, 1088, 4, {{{kTrackFrame, 4}}, {{kCheckDotInterference, 1}, {kCheckRinging, 1}, {kCheckAnime, 1}}}},
    {1280, 1088, 2, {{{kTrackFrame, 1}}, {{kCheckRinging, 1}, {kCheckDotInterference, 1}}}},
    // Not multiples of 16: extended to 736 x 592.
    {721, 577, 2, {{{kTrackFrame, 1}, {kTrackNctC, 20}}, {}}},
};

class LargeFramesAgainstReference : public ::testing::TestWithParam<int> {};

// One engine of each kind serves every size in turn (with an update, which
// empties the cache, before each clip).
TEST_P(LargeFramesAgainstReference, BitExact) {
  const int level = GetParam();
  NOCTAVEL_SKIP_UNLESS_RUNNABLE(level);
  TestEngine simd({.level = level, .maxW = 1280, .maxH = 1088});
  TestEngine reference({.level = level, .stages = &kReferenceStages, .maxW = 1280, .maxH = 1088});
  for (const SizeCase& c : kSizeCases) {
    const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + ", level " + std::to_string(level);
    test::Rng rng(static_cast<uint64_t>(c.w) * 10000 + c.h);
    const std::vector<Frame> clip = test::StructuredClip(c.w, c.h, c.frames, rng);
    ExpectSameClip(simd.Run(c.w, c.h, clip, c.settings), reference.Run(c.w, c.h, clip, c.settings), c.w, what);
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, LargeFramesAgainstReference, ::testing::ValuesIn(test::BuiltLevels()),
                         test::LevelParamName);

// The result of a frame depends on its own size only: a frame within 720 x 480
// in an HD engine is processed exactly as in the plug-in's engine, and a PAL
// frame in a 1080p engine as in a PAL engine.
TEST(EngineLimit, SameBytesInAnEngineOfAnyLimit) {
  const struct {
    int w, h;
    EngineSpec small, large;
    Settings settings;
  } cases[] = {
      {720, 480, {}, {.maxW = 1920, .maxH = 1088}, {}},
      {352, 240, {}, {.maxW = 768, .maxH = 576}, {{{kTrackFrame, 4}}, {{kCheckAnime, 1}, {kCheckRinging, 1}}}},
      {704, 470, {}, {.maxW = 1920, .maxH = 1088}, {{{kTrackFrame, 2}}, {{kCheckDotInterference, 1}}}},
      {720, 576, {.maxW = 720, .maxH = 576}, {.maxW = 1920, .maxH = 1088}, {}},
  };
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h);
    test::Rng rng(c.w + c.h);
    const std::vector<Frame> clip = test::StructuredClip(c.w, c.h, 3, rng);
    const auto a = TestEngine(c.small).Run(c.w, c.h, clip, c.settings);
    const auto b = TestEngine(c.large).Run(c.w, c.h, clip, c.settings);
    ExpectSameClip(a, b, c.w, what);
  }
}

// Frames beyond the engine's limit come out all zero, as oversized frames do
// in the plug-in; the limit counts the true size, not the extended one.
TEST(EngineLimit, FramesBeyondTheLimitAreZero) {
  const struct {
    int w, h;
    bool processed;
  } cases[] = {{768, 576, true}, {761, 570, true}, {769, 576, false}, {768, 577, false}};
  TestEngine engine({.maxW = 768, .maxH = 576});
  for (const auto& c : cases) {
    test::Rng rng(3);
    const std::vector<Frame> clip = test::StructuredClip(c.w, c.h, 2, rng);
    const auto out = engine.Run(c.w, c.h, clip, {{{kTrackFrame, 1}}, {}});
    bool allZero = true;
    for (const Frame& f : out)
      for (const YcPixel& p : f) allZero = allZero && p.y == 0 && p.cb == 0 && p.cr == 0;
    EXPECT_EQ(allZero, !c.processed) << c.w << "x" << c.h;
  }
}

// An engine whose slots are keyed by size serves a clip of another size after
// the first, without an update in between, exactly as a fresh engine would.
TEST(EngineLimit, SlotsKeyedBySizeServeClipsOfSeveralSizes) {
  test::Rng rng(5);
  const std::vector<Frame> first = test::StructuredClip(64, 48, 4, rng);
  const std::vector<Frame> second = test::StructuredClip(48, 64, 4, rng);
  const EngineSpec keyed{.maxW = 64, .maxH = 64, .keyedBySize = true};
  const auto fresh = TestEngine(keyed).Run(48, 64, second, {});

  TestEngine engine(keyed);
  engine.Run(64, 48, first, {});
  // Run again the second clip through a host that does not update the engine.
  VectorFrameSource source(48, 64, second);
  MemoryHost host(source);
  std::vector<Frame> reused;
  for (int t = 0; t < 4; ++t) reused.push_back(host.RunEngine(engine.engine(), t));
  ExpectSameClip(reused, fresh, 48, "second clip after the first");
}

}  // namespace
}  // namespace noctavel
