// The per-frame driver end to end: the SIMD pipeline against the same driver
// running every stage through its scalar reference, the host seam, the size
// rules and the cache bookkeeping.
#include "plugin/frame_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/cpu_level.h"
#include "plugin/filter_settings.h"
#include "support/memory_host.h"
#include "plugin/plugin.h"
#include "pipeline/clip_fixtures.h"
#include "pipeline/settings_change.h"
#include "support/cpu_levels.h"

namespace noctavel {
namespace {

using test::Frame;

// Owns one engine for the life of a scope: it is created at the given forced level with the given
// stage set and released in the destructor, so an early ASSERT return still releases it.
struct EngineHolder {
  Engine engine;
  EngineHolder(int level, const StageSet* stages) {
    InitializeEngine(engine, EngineOptions{.forcedCpuLevel = level, .stages = stages});
  }
  ~EngineHolder() { ReleaseEngine(engine); }
};

using test::Settings;

// Copies the track and check lists of a Settings into the host's arrays; callers do this before
// UpdateEngineSettings so the engine sees them.
void Apply(MemoryHost& host, const Settings& settings) { test::ApplySettings(settings, host.tracks(), host.checks()); }

// Runs one clip on a fresh engine, source and host, so each call starts from an empty cache.
// Frames run in the given order, but each result is stored at its own frame index, so the output
// lines up with the clip whatever the order. A repeated index keeps its last result, and an index
// missing from the order leaves an empty Frame.
std::vector<Frame> RunClip(int level, const StageSet* stages, int w, int h, const std::vector<Frame>& clip,
                           const Settings& settings, const std::vector<int>& order) {
  EngineHolder holder(level, stages);
  VectorFrameSource source(w, h, clip);
  MemoryHost host(source);
  Apply(host, settings);
  host.UpdateEngineSettings(holder.engine);
  std::vector<Frame> out(clip.size());
  // Every entry of order must lie in 0 .. clip.size() - 1, since it indexes out directly.
  for (int t : order) out[size_t(t)] = host.RunEngine(holder.engine, t);
  return out;
}

// Frame indices 0 .. n - 1 in ascending order, e.g. n = 3 gives {0, 1, 2}.
std::vector<int> InOrder(size_t n) {
  std::vector<int> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = int(i);
  return order;
}

// Index and value of the first differing pixel, for failure messages.
std::string FirstDifference(const Frame& a, const Frame& b, int w) {
  // The flat index is turned into (x, y) with the row width, e.g. w = 48 and i = 100 give pixel
  // (4, 2). The empty string means no pixel differs.
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].y != b[i].y || a[i].cb != b[i].cb || a[i].cr != b[i].cr)
      return "pixel (" + std::to_string(i % w) + ", " + std::to_string(i / w) + "): " + std::to_string(a[i].y) +
             "," + std::to_string(a[i].cb) + "," + std::to_string(a[i].cr) + " vs " + std::to_string(b[i].y) + "," +
             std::to_string(b[i].cb) + "," + std::to_string(b[i].cr);
  }
  return "";
}

// A clip shape, its length, the kind of content (random selects RandomClip, otherwise
// StructuredClip) and the settings to run it with.
struct PipelineCase {
  const char* name;
  int w, h, frames;
  bool random;
  Settings settings;
};

// Each Settings holds a list of {track, value} pairs and then a list of {check, value} pairs.
// Sizes such as 40 x 26 and 33 x 17 are not multiples of 16, like the 37 x 21 frame that the
// driver extends to 48 x 32 further down.
const PipelineCase kPipelineCases[] = {
    {"defaults 48x32", 48, 32, 6, false, {}},
    {"radius 1, 40x26 (extended)", 40, 26, 5, false, {{{kTrackFrame, 1}}, {}}},
    {"radius 2 anime, random 33x17", 33, 17, 5, true, {{{kTrackFrame, 2}}, {{kCheckAnime, 1}}}},
    {"radius 4 colour controls 64x48", 64, 48, 10, false,
     {{{kTrackFrame, 4}, {kTrackNctY, 20}, {kTrackNctC, 3}, {kTrackGainY, -30}, {kTrackOfsY, 12}, {kTrackGainCb, 70},
       {kTrackGainCr, -40}, {kTrackHue, 37}, {kTrackGammaCbCr, -20}},
      {{kCheckColourUnevenness, 1}}}},
    {"radius 3 anime NctY 0, 16x16", 16, 16, 4, false, {{{kTrackFrame, 3}, {kTrackNctY, 0}}, {{kCheckAnime, 1}}}},
    {"radius 4 anime, random wide range 50x30", 50, 30, 9, true,
     {{{kTrackFrame, 4}, {kTrackHue, -50}, {kTrackGainCb, -100}, {kTrackGammaCbCr, 30}}, {{kCheckAnime, 1}}}},
    {"every pre-filter and anime, 48x36", 48, 36, 6, false,
     {{{kTrackFrame, 2}, {kTrackRingLv, 4}, {kTrackRingFrq, -3}, {kTrackRingFw, 5}},
      {{kCheckAnime, 1}, {kCheckDotInterference, 1}, {kCheckRinging, 1}, {kCheckColourUnevenness, 1}}}},
    {"dot interference on random frames, 32x20", 32, 20, 5, true,
     {{{kTrackFrame, 1}}, {{kCheckDotInterference, 1}, {kCheckRinging, 1}}}},
};

class PipelineAgainstReference : public ::testing::TestWithParam<int> {};

// For each case the same clip and frame order run once through the SIMD stages and once through
// the reference stages, both at this level; any pixel difference fails.
TEST_P(PipelineAgainstReference, BitExactAtEveryLevel) {
  const int level = GetParam();
  NOCTAVEL_SKIP_UNLESS_RUNNABLE(level);
  for (const PipelineCase& c : kPipelineCases) {
    // The seed comes from the case name, so within a run each case gets its own fixed clip. The
    // clip is built once and shared by both runs.
    test::Rng rng(std::hash<std::string>{}(c.name));
    const std::vector<Frame> clip =
        c.random ? test::RandomClip(c.w, c.h, c.frames, rng) : test::StructuredClip(c.w, c.h, c.frames, rng);
    const auto order = InOrder(clip.size());
    const auto simd = RunClip(level, &kSimdStages, c.w, c.h, clip, c.settings, order);
    const auto reference = RunClip(level, &kReferenceStages, c.w, c.h, clip, c.settings, order);
    // ASSERT leaves the whole test at the first differing frame, reporting the case, level, first
    // differing pixel and seed.
    for (size_t t = 0; t < clip.size(); ++t)
      ASSERT_TRUE(simd[t] == reference[t]) << c.name << ", level " << level << ", frame " << t << ": "
                                           << FirstDifference(simd[t], reference[t], c.w) << ", " << test::SeedText();
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, PipelineAgainstReference, ::testing::ValuesIn(test::BuiltLevels()),
                         test::LevelParamName);

// Level 2, radius 3, with dot-interference reduction on. A shuffled order plus repeats must give
// the same frames as playing in order, which shows that cache reuse and slot refills do not change
// the output.
TEST(Driver, ShuffledOrderGivesTheSameFrames) {
  test::Rng rng(11);
  const int w = 40, h = 32;
  const auto clip = test::StructuredClip(w, h, 12, rng);
  const Settings settings{{{kTrackFrame, 3}}, {{kCheckDotInterference, 1}}};
  const auto inOrder = RunClip(2, &kSimdStages, w, h, clip, settings, InOrder(clip.size()));
  std::vector<int> shuffled = InOrder(clip.size());
  std::shuffle(shuffled.begin(), shuffled.end(), rng.engine());
  // Frame 5 twice in a row hits the path where the second call fetches nothing, and 0 and 11 come
  // back after other frames have used the cache.
  shuffled.insert(shuffled.end(), {5, 5, 0, 11});  // repeats too
  const auto outOfOrder = RunClip(2, &kSimdStages, w, h, clip, settings, shuffled);
  for (size_t t = 0; t < clip.size(); ++t) ASSERT_TRUE(inOrder[t] == outOfOrder[t]) << "frame " << t;
}

// The driver seen from the host: what it fetches and what the record says.
class DriverHost : public ::testing::Test {
 protected:
  // Builds clip, source, host and engine for one case, with default settings applied. The seed
  // depends on the size, e.g. 32 x 16 gives 32016. Each call replaces all four, so every loop
  // iteration starts from an empty cache.
  void Make(int w, int h, int frames, int level = 2) {
    test::Rng rng(w * 1000 + h);
    clip_ = test::StructuredClip(w, h, frames, rng);
    source_ = std::make_unique<VectorFrameSource>(w, h, clip_);
    host_ = std::make_unique<MemoryHost>(*source_);
    Apply(*host_, {});
    engine_ = std::make_unique<EngineHolder>(level, &kSimdStages);
  }
  void Update() { host_->UpdateEngineSettings(engine_->engine); }
  Frame Run(int t) { return host_->RunEngine(engine_->engine, t); }

  // The declaration order makes the engine and host go before the source the host was built on.
  std::vector<Frame> clip_;
  std::unique_ptr<VectorFrameSource> source_;
  std::unique_ptr<MemoryHost> host_;
  std::unique_ptr<EngineHolder> engine_;
};

// A 720 x 480 clip of two frames at radius 1: the window around frame 0 is clipped to 0 .. 1.
// Every fetch sees the frame's own size, so no extension happens, and the record still reports 720
// x 480.
TEST_F(DriverHost, FullSizeFrameIsNotExtendedAndTheRecordNeverChanges) {
  Make(720, 480, 2);
  host_->tracks()[kTrackFrame] = 1;
  Update();
  Run(0);
  ASSERT_EQ(host_->fetches, (std::vector<int32_t>{0, 1}));
  for (auto [w, h] : host_->sizesSeenAtFetch) EXPECT_TRUE(w == 720 && h == 480);
  EXPECT_EQ(host_->lastInfo().w, 720);
  EXPECT_EQ(host_->lastInfo().h, 480);
}

// 704 x 470 runs as 704 x 480 with rows 470 .. 479 repeating row 469: the
// same as a 704 x 480 clip extended by hand, on the rows both have.
TEST_F(DriverHost, ShortFrameIsExtendedByRepeatingItsLastRowAndColumn) {
  struct Case {
    int w, h, wExt, hExt;
  };
  // The first case extends the height only (470 to 480); the second extends both, 37 x 21 to 48 x
  // 32.
  for (const Case& c : {Case{704, 470, 704, 480}, Case{37, 21, 48, 32}}) {
    Make(c.w, c.h, 3);
    host_->tracks()[kTrackFrame] = 1;
    Update();
    const Frame out = Run(1);
    for (auto [w, h] : host_->sizesSeenAtFetch) EXPECT_TRUE(w == c.wExt && h == c.hExt) << w << "x" << h;
    EXPECT_EQ(host_->lastInfo().w, c.w);
    EXPECT_EQ(host_->lastInfo().h, c.h);

    // The reference clip clamps each coordinate to the last row and column, e.g. for 37 x 21 the
    // pixel (40, 25) copies (36, 20).
    std::vector<Frame> extended;
    for (const Frame& f : clip_) {
      Frame e(size_t(c.wExt) * c.hExt);
      for (int y = 0; y < c.hExt; ++y)
        for (int x = 0; x < c.wExt; ++x) e[size_t(y) * c.wExt + x] = f[size_t(std::min(y, c.h - 1)) * c.w + std::min(x, c.w - 1)];
      extended.push_back(e);
    }
    // Only frame 1 of the hand-extended clip is run, and only the rows and columns of the original
    // frame are compared.
    const auto full = RunClip(2, &kSimdStages, c.wExt, c.hExt, extended, {{{kTrackFrame, 1}}, {}}, {1});
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        ASSERT_TRUE(out[size_t(y) * c.w + x] == full[1][size_t(y) * c.wExt + x]) << c.w << "x" << c.h << " at " << x << "," << y;
  }
}

// Unsupported frames come back as zeros over h rows of max_w pixels; nothing
// is fetched and rows below h are not touched.
TEST_F(DriverHost, UnsupportedFramesAreZeroOverTheirRowsAndFullStride) {
  struct Case {
    int w, h, level;
  };
  // Too wide, too tall, or CPU level 0; each must fetch nothing.
  for (const Case& c : {Case{721, 480, 2}, Case{720, 481, 2}, Case{64, 32, 0}}) {
    Make(c.w, c.h, 2, c.level);
    // The host image of 768 x 496 is larger than every case, and the fill value 77 marks pixels
    // the driver leaves alone, so rows below h must still read 77.
    host_->SetImageSize(768, 496);
    host_->SetEditFill(YcPixel{77, 77, 77});
    Update();
    Run(0);
    EXPECT_TRUE(host_->fetches.empty());
    const auto& edit = host_->editImage();
    for (int y = 0; y < 496; ++y) {
      for (int x = 0; x < 768; ++x) {
        const YcPixel p = edit[size_t(y) * 768 + x];
        const int16_t want = y < c.h ? 0 : 77;
        ASSERT_TRUE(p.y == want && p.cb == want && p.cr == want) << c.w << "x" << c.h << " level " << c.level
                                                                  << " at " << x << "," << y;
      }
    }
    EXPECT_EQ(host_->lastInfo().w, c.w);
    EXPECT_EQ(host_->lastInfo().h, c.h);
  }
}

// Without dot interference the fetched frames are t - radius .. t + radius clipped to the clip,
// e.g. 10 frames, radius 3, t 9 give 6 .. 9, and each fetched frame counts as one sequence. With
// dot interference at radius 1 the fetches come as two sequences, 0 .. 1 and then 0 .. 2, and a
// one-frame clip still fetches frame 0 only once.
TEST_F(DriverHost, FetchesOnlyFramesOfTheWindowInsideTheClip) {
  struct Case {
    int frames, radius, t;
    bool dot;
    std::vector<int32_t> fetched;
    int fetchSequences;  // one set-cache-size call before each
  };
  const Case cases[] = {
      {10, 3, 0, false, {0, 1, 2, 3}, 4},
      {10, 3, 9, false, {6, 7, 8, 9}, 4},
      {1, 4, 0, false, {0}, 1},
      {1, 4, 0, true, {0}, 1},
      {10, 1, 0, true, {0, 1, 0, 1, 2}, 2},
      {10, 1, 9, true, {7, 8, 9, 8, 9}, 2},
  };
  for (const Case& c : cases) {
    Make(32, 16, c.frames);
    host_->tracks()[kTrackFrame] = c.radius;
    host_->checks()[kCheckDotInterference] = c.dot ? 1 : 0;
    Update();
    Run(c.t);
    EXPECT_EQ(host_->fetches, c.fetched) << "clip " << c.frames << " radius " << c.radius << " t " << c.t;
    EXPECT_EQ(host_->cacheSizeCalls, c.fetchSequences) << "clip " << c.frames << " radius " << c.radius << " t " << c.t;
  }
}

// The first call fills the cache with the whole window, so repeating the same frame needs no fetch
// and must give an identical result.
TEST_F(DriverHost, SecondCallFetchesNothingAndGivesTheSameFrame) {
  Make(48, 32, 8);
  Update();
  const Frame first = Run(4);
  host_->fetches.clear();
  const Frame second = Run(4);
  EXPECT_TRUE(host_->fetches.empty());
  EXPECT_TRUE(first == second);
}

// At radius 3, frame 3 caches 0 .. 6, and frame 4 needs 1 .. 7, so only frame 7 is new.
TEST_F(DriverHost, ForwardPlaybackFetchesOneNewFramePerCall) {
  Make(32, 16, 12);
  Update();  // radius 3
  Run(3);
  host_->fetches.clear();
  Run(4);
  EXPECT_EQ(host_->fetches, (std::vector<int32_t>{7}));
}

// At radius 1, frame 13's window 12 .. 14 lands in slots 2 .. 4, as the expected fetches show, so
// frame 3's window 2 .. 4 must be fetched again in full and still give the first result.
TEST_F(DriverHost, FramesSharingASlotRefillIt) {
  Make(32, 16, 16);
  host_->tracks()[kTrackFrame] = 1;
  Update();
  const Frame before = Run(3);
  Run(13);  // frame 13 takes slot 3
  EXPECT_EQ(engine_->engine.cache.tags[3], 13);
  host_->fetches.clear();
  const Frame again = Run(3);
  EXPECT_EQ(host_->fetches, (std::vector<int32_t>{2, 3, 4}));
  EXPECT_TRUE(before == again);
}

// A second Update empties the cache, so frame 4 at radius 3 fetches its whole window 1 .. 7 again.
TEST_F(DriverHost, UpdateMakesEveryFrameFetchedAgain) {
  Make(32, 16, 8);
  Update();
  Run(4);
  Update();
  host_->fetches.clear();
  Run(4);
  EXPECT_EQ(host_->fetches, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}));
}

// No image from the host: the output is zero and no slot claims a frame it
// does not hold, so the frame is fetched again once the host delivers it.
TEST_F(DriverHost, MissingImageGivesZeroAndTagsNothing) {
  // At radius 1, frame 4 needs 3 .. 5. The failed fetch of 5 zeroes the output and leaves slot 5
  // untagged. The retry fetches only 5, so 3 and 4 stayed cached.
  Make(32, 16, 8);
  host_->tracks()[kTrackFrame] = 1;
  Update();
  host_->failFetchOf = 5;
  const Frame out = Run(4);
  for (const YcPixel& p : out) ASSERT_TRUE(p.y == 0 && p.cb == 0 && p.cr == 0);
  EXPECT_NE(engine_->engine.cache.tags[5], 5);
  host_->failFetchOf = -1;
  host_->fetches.clear();
  const Frame retry = Run(4);
  EXPECT_EQ(host_->fetches, (std::vector<int32_t>{5}));
  bool nonZero = false;
  for (const YcPixel& p : retry) nonZero |= p.y != 0;
  EXPECT_TRUE(nonZero);
  EXPECT_EQ(host_->lastInfo().w, 32);
}

// A host whose images cannot hold the extended frame gets zeros instead of
// writes outside its images.
TEST_F(DriverHost, ImagesTooSmallForTheExtensionGiveZero) {
  // 30 x 20 extends to 32 x 32, but the 30-pixel-wide image cannot hold 32 columns. The rows below
  // 20 keep the fill value 9, read with a stride of 30.
  Make(30, 20, 3);
  host_->SetImageSize(30, 32);  // max_w below the extended width 32
  host_->SetEditFill(YcPixel{9, 9, 9});
  Update();
  Run(1);
  EXPECT_TRUE(host_->fetches.empty());
  const auto& edit = host_->editImage();
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(edit[size_t(y) * 30 + x].y, y < 20 ? 0 : 9) << x << "," << y;
}

// The plug-in path: the module's callbacks, called by the in-memory host,
// give the frames the engine gives when driven directly.
TEST(PluginPath, CallbacksGiveTheEngineFrames) {
  // The host, built with the module's filter table, drives the module's own init, update and
  // per-frame callbacks. The result is compared with a direct run at the detected CPU level with
  // the same settings.
  test::Rng rng(5);
  const int w = 40, h = 24;
  const auto clip = test::StructuredClip(w, h, 6, rng);
  VectorFrameSource source(w, h, clip);
  MemoryHost host(source, GetFilterTable());
  host.tracks()[kTrackFrame] = 2;
  host.tracks()[kTrackHue] = 20;
  host.checks()[kCheckAnime] = 1;
  // Both callbacks must report 1 before any frame is run; exit comes after the last frame.
  ASSERT_EQ(host.CallInit(), 1);
  ASSERT_EQ(host.CallUpdate(), 1);
  std::vector<Frame> viaModule;
  for (int t = 0; t < 6; ++t) viaModule.push_back(host.RunModule(t));
  host.CallExit();

  // The same tracks and checks as set on the host above, written as Settings.
  const auto direct = RunClip(DetectCpuLevel(), &kSimdStages, w, h, clip,
                              {{{kTrackFrame, 2}, {kTrackHue, 20}}, {{kCheckAnime, 1}}}, InOrder(6));
  for (int t = 0; t < 6; ++t) EXPECT_TRUE(viaModule[size_t(t)] == direct[size_t(t)]) << "frame " << t;
}

}  // namespace
}  // namespace noctavel
