// Runs of frames in strips against the per-frame driver: every output frame of
// a run, over the whole extended image, equals the host's edit image after the
// driver's call for the same frame, at every level this processor runs, for
// frame sizes within and beyond 720 x 480 (the strips' edges falling inside
// and at the ends of rows), with the anime mode and the pre-filters, over
// clips split into runs of any length, continuing one another or not.
#include "pipeline/run_driver.h"
#include "pipeline/settings_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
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

struct EngineHolder {
  Engine engine;
  EngineHolder(int level, int w, int h, EngineMode mode = EngineMode::kExact) {
    InitializeEngine(engine, EngineOptions{.forcedCpuLevel = level,
                                           .maxWidth = std::max(w, kPluginMaxWidth),
                                           .maxHeight = std::max(h, kPluginMaxHeight),
                                           .slotsKeyedBySize = true});
    // The mode stays when the tracks and checks are updated.
    noctavel::Settings settings = DefaultSettings();
    settings.mode = mode;
    noctavel::ApplySettings(engine, settings);
  }
  ~EngineHolder() { ReleaseEngine(engine); }
};

// The per-frame driver's edit image (w' x h') for every frame, in order.
std::vector<Frame> PerFrame(int level, int w, int h, const std::vector<Frame>& clip, const Settings& settings,
                            EngineMode mode = EngineMode::kExact) {
  EngineHolder holder(level, w, h, mode);
  VectorFrameSource source(w, h, clip);
  MemoryHost host(source);
  test::ApplySettings(settings, host.tracks(), host.checks());
  host.UpdateEngineSettings(holder.engine);
  std::vector<Frame> out;
  for (int t = 0; t < static_cast<int>(clip.size()); ++t) {
    host.RunEngine(holder.engine, t);
    out.push_back(host.editImage());
  }
  return out;
}

// A clip held as extended frames, and output images that start as a fill no
// run leaves behind.
class ClipFrames : public RunFrames {
 public:
  ClipFrames(int w, int h, const std::vector<Frame>& clip) : wExt_(RoundUpTo16(w)), hExt_(RoundUpTo16(h)) {
    for (const Frame& frame : clip) {
      Frame extended(static_cast<size_t>(wExt_) * hExt_, YcPixel{0x3333, 0x3333, 0x3333});
      for (int y = 0; y < h; ++y)
        std::memcpy(&extended[static_cast<size_t>(y) * wExt_], &frame[static_cast<size_t>(y) * w], sizeof(YcPixel) * w);
      ExtendImage(YcView{extended.data(), wExt_, hExt_, wExt_}, w, h);
      sources_.push_back(std::move(extended));
      outputs_.emplace_back(static_cast<size_t>(wExt_) * hExt_, YcPixel{0x5555, 0x5555, 0x5555});
    }
  }
  ConstYcView Source(int frame) override {
    asked.insert(frame);
    return ConstYcView{sources_.at(static_cast<size_t>(frame)).data(), wExt_, hExt_, wExt_};
  }
  YcView Output(int frame) override {
    return YcView{outputs_.at(static_cast<size_t>(frame)).data(), wExt_, hExt_, wExt_};
  }
  const Frame& output(int t) const { return outputs_[static_cast<size_t>(t)]; }
  std::set<int> asked;

 private:
  int wExt_, hExt_;
  std::vector<Frame> sources_, outputs_;
};

std::string FirstDifference(const Frame& a, const Frame& b, int stride) {
  for (size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i]))
      return "pixel (" + std::to_string(i % stride) + ", " + std::to_string(i / stride) + "): (" +
             std::to_string(a[i].y) + ", " + std::to_string(a[i].cb) + ", " + std::to_string(a[i].cr) + ") vs (" +
             std::to_string(b[i].y) + ", " + std::to_string(b[i].cb) + ", " + std::to_string(b[i].cr) + ")";
  return {};
}

struct RunCase {
  const char* name;
  int w, h, frames;
  Settings settings;
  std::vector<int> runs;  // lengths of consecutive runs over the clip, in order
  EngineMode mode = EngineMode::kExact;
};

const RunCase kRunCases[] = {
    {"defaults, one run, 720x480", 720, 480, 8, {}, {8}},
    {"defaults, runs of 3, 1 and 4", 720, 480, 8, {}, {3, 1, 4}},
    {"anime radius 4, odd size", 37, 21, 12, {{{kTrackFrame, 4}, {kTrackNctY, 20}}, {{kCheckAnime, 1}}}, {5, 7}},
    {"radius 1, colours, 1280x720",
     1280,
     720,
     4,
     {{{kTrackFrame, 1}, {kTrackNctC, 20}, {kTrackHue, 33}, {kTrackGammaCbCr, -20}, {kTrackGainCb, 60}}, {}},
     {4}},
    {"beyond 720x480, not a multiple of 16", 721, 577, 3, {{{kTrackFrame, 2}}, {}}, {2, 1}},
    {"pre-filters and anime",
     96,
     64,
     9,
     {{{kTrackFrame, 3}, {kTrackRingLv, 4}, {kTrackRingFrq, -3}, {kTrackRingFw, 5}},
      {{kCheckAnime, 1}, {kCheckDotInterference, 1}, {kCheckRinging, 1}, {kCheckColourUnevenness, 1}}},
     {6, 3}},
    {"dot interference alone, radius 4, one run", 64, 48, 7, {{{kTrackFrame, 4}}, {{kCheckDotInterference, 1}}}, {7}},
    {"a clip shorter than the window", 48, 32, 2, {{{kTrackFrame, 4}}, {}}, {1, 1}},
    {"adaptive, runs of 3, 1 and 4", 96, 64, 8, {}, {3, 1, 4}, EngineMode::kAdaptive},
    {"adaptive radius 1 with the pre-filters, odd size", 37, 21, 5,
     {{{kTrackFrame, 1}}, {{kCheckDotInterference, 1}, {kCheckRinging, 1}}}, {2, 3}, EngineMode::kAdaptive},
};

class RunAgainstFrames : public ::testing::TestWithParam<int> {};

TEST_P(RunAgainstFrames, EveryOutputIsTheDriversEditImage) {
  const int level = GetParam();
  NOCTAVEL_SKIP_UNLESS_RUNNABLE(level);
  for (const RunCase& c : kRunCases) {
    test::Rng rng(std::hash<std::string>{}(c.name));
    const std::vector<Frame> clip = test::StructuredClip(c.w, c.h, c.frames, rng);
    const std::vector<Frame> expected = PerFrame(level, c.w, c.h, clip, c.settings, c.mode);

    EngineHolder holder(level, c.w, c.h, c.mode);
    int32_t tracks[kTrackCount], checks[kCheckCount];
    test::ApplySettings(c.settings, tracks, checks);
    UpdateEngine(holder.engine, tracks, checks);
    ClipFrames frames(c.w, c.h, clip);
    int first = 0;
    for (int count : c.runs) {
      ProcessRun(holder.engine, RunSpec{c.w, c.h, c.frames, first, count}, frames);
      first += count;
    }
    ASSERT_EQ(first, c.frames) << c.name;
    for (int t = 0; t < c.frames; ++t) {
      ASSERT_EQ(FirstDifference(frames.output(t), expected[t], RoundUpTo16(c.w)), "")
          << c.name << ", level " << level << ", frame " << t << ", " << test::SeedText();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, RunAgainstFrames, ::testing::ValuesIn(test::BuiltLevels()), test::LevelParamName);

// A run needs only its windows: the frames it outputs with R on either side
// (one more with the dot-interference reduction), and of those only the ones
// its cache does not hold. A run that does not continue the previous one
// (frames 10 .. 12 after 5 .. 6) decomposes what its window lacks and still
// equals the driver.
TEST(Run, ReadsOnlyItsWindowsAndStartsAnywhere) {
  const int level = test::RunnableLevels().back();
  const int w = 48, h = 32, n = 14;
  test::Rng rng(7);
  const std::vector<Frame> clip = test::StructuredClip(w, h, n, rng);
  const Settings settings{{{kTrackFrame, 2}}, {}};
  const std::vector<Frame> expected = PerFrame(level, w, h, clip, settings);
  EngineHolder holder(level, w, h);
  int32_t tracks[kTrackCount], checks[kCheckCount];
  test::ApplySettings(settings, tracks, checks);
  UpdateEngine(holder.engine, tracks, checks);
  ClipFrames frames(w, h, clip);

  ProcessRun(holder.engine, RunSpec{w, h, n, 0, 5}, frames);
  EXPECT_EQ(frames.asked, (std::set<int>{0, 1, 2, 3, 4, 5, 6}));
  frames.asked.clear();
  ProcessRun(holder.engine, RunSpec{w, h, n, 5, 2}, frames);
  EXPECT_EQ(frames.asked, (std::set<int>{7, 8})) << "a continuing run decomposes only the frames new to it";
  frames.asked.clear();
  ProcessRun(holder.engine, RunSpec{w, h, n, 10, 3}, frames);
  EXPECT_EQ(frames.asked, (std::set<int>{9, 10, 11, 12, 13})) << "frame 8 is still cached";
  for (int t : {0, 4, 5, 6, 10, 11, 12})
    EXPECT_EQ(FirstDifference(frames.output(t), expected[t], w), "") << "frame " << t;
  // Without a pre-filter a run keeps its frames in 2R + 1 slots; the memory
  // of the others is never touched.
  for (int s = 5; s < kCacheSlots; ++s) EXPECT_EQ(holder.engine.cache.tags[s], -1) << "slot " << s;
}

// An engine that cannot process the frames (a frame beyond its limit, level
// 0) writes all-zero outputs over w' x h'.
TEST(Run, FramesTheEngineCannotProcessAreZero) {
  const int w = 40, h = 24;
  test::Rng rng(8);
  const std::vector<Frame> clip = test::StructuredClip(w, h, 3, rng);
  for (int level : {0, test::RunnableLevels().back()}) {
    Engine engine;
    InitializeEngine(engine, EngineOptions{.forcedCpuLevel = level, .maxWidth = level == 0 ? 720 : 32});
    int32_t tracks[kTrackCount], checks[kCheckCount];
    test::ApplySettings({}, tracks, checks);
    UpdateEngine(engine, tracks, checks);
    ClipFrames frames(w, h, clip);
    ProcessRun(engine, RunSpec{w, h, 3, 0, 3}, frames);
    for (int t = 0; t < 3; ++t)
      for (const YcPixel& p : frames.output(t)) ASSERT_TRUE(p.y == 0 && p.cb == 0 && p.cr == 0) << "level " << level;
    EXPECT_TRUE(frames.asked.empty());
    ReleaseEngine(engine);
  }
}

}  // namespace
}  // namespace noctavel
