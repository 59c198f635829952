// The module's callbacks on the processor the tests run on, with the level the
// module detects itself: on a processor without SSE every frame comes out all
// zero and nothing faults; with SSE the frames equal those of the scalar
// reference pipeline at the same level on the same processor.
//
// Run under emulated processors (pentium2, pentium3, an SSE3 model) with
// NOCTAVEL_EXPECT_CPU_LEVEL naming the level the model must give.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/cpu_level.h"
#include "plugin/filter_settings.h"
#include "support/memory_host.h"
#include "plugin/plugin.h"
#include "pipeline/clip_fixtures.h"

namespace noctavel {
namespace {

using test::Frame;

int ExpectedLevel() {
  if (const char* expected = std::getenv("NOCTAVEL_EXPECT_CPU_LEVEL")) return std::atoi(expected);
  return DetectCpuLevel();
}

struct Setting {
  const char* name;
  std::vector<std::pair<int, int32_t>> tracks;
  std::vector<std::pair<int, int32_t>> checks;
};

const Setting kSettings[] = {
    {"defaults", {}, {}},
    {"every treatment on, anime, radius 4",
     {{kTrackFrame, 4}, {kTrackNctY, 20}, {kTrackGainY, 30}, {kTrackHue, -40}, {kTrackGammaCbCr, 20}},
     {{kCheckAnime, 1}, {kCheckDotInterference, 1}, {kCheckRinging, 1}, {kCheckColourUnevenness, 1}}},
};

void Apply(MemoryHost& host, const Setting& s) {
  for (int i = 0; i < kTrackCount; ++i) host.tracks()[i] = kTrackDefaults[i];
  for (int i = 0; i < kCheckCount; ++i) host.checks()[i] = kCheckDefaults[i];
  for (auto [i, v] : s.tracks) host.tracks()[i] = v;
  for (auto [i, v] : s.checks) host.checks()[i] = v;
}

bool AllZero(const Frame& f) {
  for (const YcPixel& p : f)
    if (p.y != 0 || p.cb != 0 || p.cr != 0) return false;
  return true;
}

std::string FirstDifference(const Frame& a, const Frame& b, int w) {
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i].y != b[i].y || a[i].cb != b[i].cb || a[i].cr != b[i].cr)
      return "pixel (" + std::to_string(i % w) + ", " + std::to_string(i / w) + "): " + std::to_string(a[i].y) + "," +
             std::to_string(a[i].cb) + "," + std::to_string(a[i].cr) + " vs reference " + std::to_string(b[i].y) +
             "," + std::to_string(b[i].cb) + "," + std::to_string(b[i].cr);
  return a.size() == b.size() ? "" : "sizes differ";
}

TEST(EmulatedProcessor, ModuleAnswersAtTheDetectedLevel) {
  const int level = ExpectedLevel();
  ASSERT_EQ(DetectCpuLevel(), level) << "the processor gives another level than expected";
  const int w = 40, h = 24, frames = 7;  // 40 x 24 is raised to 48 x 32 inside the call
  test::Rng rng(31);
  const std::vector<Frame> clip = test::StructuredClip(w, h, frames, rng);

  for (const Setting& s : kSettings) {
    VectorFrameSource source(w, h, clip);
    MemoryHost module(source, GetFilterTable());
    Apply(module, s);
    ASSERT_EQ(module.CallInit(), 1);
    ASSERT_EQ(module.CallUpdate(), 1);
    std::vector<Frame> out;
    for (int t = 0; t < frames; ++t) out.push_back(module.RunModule(t));
    ASSERT_EQ(module.CallExit(), 1);

    if (level == kCpuLevelNone) {
      for (int t = 0; t < frames; ++t)
        EXPECT_TRUE(AllZero(out[size_t(t)])) << s.name << ": frame " << t << " is not all zero without SSE";
      continue;
    }
    Engine reference;
    InitializeEngine(reference, EngineOptions{.forcedCpuLevel = level, .stages = &kReferenceStages});
    VectorFrameSource referenceSource(w, h, clip);
    MemoryHost referenceHost(referenceSource);
    Apply(referenceHost, s);
    referenceHost.UpdateEngineSettings(reference);
    for (int t = 0; t < frames; ++t) {
      const Frame expected = referenceHost.RunEngine(reference, t);
      EXPECT_FALSE(AllZero(out[size_t(t)])) << s.name << ": frame " << t << " is all zero at level " << level;
      EXPECT_EQ(FirstDifference(out[size_t(t)], expected, w), "") << s.name << ": frame " << t << ", level " << level;
    }
    ReleaseEngine(reference);
  }
}

}  // namespace
}  // namespace noctavel
