// Dispatch: an engine takes its level's entry of every kernel family's table
// once, when it is created, and a frame calls nothing else. The stage set
// here holds kernels that note the level of the table entry they were reached
// through and then run the reference of that level, so a frame still comes
// out right.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/cpu_level.h"
#include "plugin/filter_settings.h"
#include "support/memory_host.h"
#include "pipeline/clip_fixtures.h"
#include "pipeline/engine.h"
#include "support/cpu_levels.h"

namespace noctavel {
namespace {

// (family, level) of every call.
std::set<std::pair<std::string, int>> g_calls;

template <int L>
struct Spy {
  static const D4Kernels& D4() { return kReferenceKernels.level[L]; }
  static void Analyze(const float* s, int n, float* d) {
    g_calls.insert({"D4", L});
    D4().d4Analyze(s, n, d);
  }
  static void Synthesize(const float* s, int half, float* d) {
    g_calls.insert({"D4", L});
    D4().d4Synthesize(s, half, d);
  }
  static void AnalyzeLowOdd(const float* s, int n, float* d) {
    g_calls.insert({"D4", L});
    D4().d4AnalyzeLowOdd(s, n, d);
  }
  static void SynthesizeLowOdd(const float* s, int n, float* d) {
    g_calls.insert({"D4", L});
    D4().d4SynthesizeLowOdd(s, n, d);
  }
  static void Scale(int count, int16_t* d, const float* s, float gain, float offset) {
    g_calls.insert({"D4", L});
    D4().scaleToInt16(count, d, s, gain, offset);
  }
  static void Copy(float* d, const float* s, int n) {
    g_calls.insert({"D4", L});
    D4().copyFloats(d, s, n);
  }
  static void Integer(ConstYcView source, int x0, int x1, int stride, YcPixel* low, YcPixel* rest, FieldRowEntry* r0,
                      FieldRowEntry* r1) {
    g_calls.insert({"integer", L});
    DecomposeIntegerStage_Ref(source, x0, x1, stride, low, rest, r0, r1);
  }
  template <bool Anime, int R>
  static void Coarse(int columns, int length, float* out, const float* const* window, float t, float* running) {
    g_calls.insert({"temporal", L});
    kReferenceTemporalKernels.level[L].coarse[Anime][R - 1](columns, length, out, window, t, running);
  }
  template <bool Anime, int R>
  static void Detail(int columns, int length, float* out, const float* const* window, float t, int level) {
    g_calls.insert({"temporal", L});
    kReferenceTemporalKernels.level[L].detail[Anime][R - 1](columns, length, out, window, t, level);
  }
  static void LowBand(int radius, int frame, int frameCount, YcView temp, int stride, const YcPixel* const low[10],
                      const YcPixel* const rest[10], int ty, int tc, float gy, float gcb, float gcr, float s, float c) {
    g_calls.insert({"low band", L});
    LowBandTemporalFilter_Ref(radius, frame, frameCount, temp, stride, low, rest, ty, tc, gy, gcb, gcr, s, c);
  }

  static constexpr D4Kernels kD4 = {Analyze, Synthesize, AnalyzeLowOdd, SynthesizeLowOdd, Scale, Copy};
  static constexpr TemporalKernels kTemporal = {
      {{Coarse<false, 1>, Coarse<false, 2>, Coarse<false, 3>, Coarse<false, 4>},
       {Coarse<true, 1>, Coarse<true, 2>, Coarse<true, 3>, Coarse<true, 4>}},
      {{Detail<false, 1>, Detail<false, 2>, Detail<false, 3>, Detail<false, 4>},
       {Detail<true, 1>, Detail<true, 2>, Detail<true, 3>, Detail<true, 4>}},
  };
};

template <size_t... L>
constexpr KernelDispatch SpyKernels(std::index_sequence<L...>) {
  return {{D4Kernels{}, Spy<L + 1>::kD4...}};
}
template <size_t... L>
constexpr IntegerStageDispatch SpyIntegerStages(std::index_sequence<L...>) {
  return {{nullptr, Spy<L + 1>::Integer...}};
}
template <size_t... L>
constexpr TemporalDispatch SpyTemporal(std::index_sequence<L...>) {
  return {{TemporalKernels{}, Spy<L + 1>::kTemporal...}};
}
template <size_t... L>
constexpr LowBandDispatch SpyLowBand(std::index_sequence<L...>) {
  return {{nullptr, Spy<L + 1>::LowBand...}};
}

constexpr auto kLevels = std::make_index_sequence<kMaxCpuLevel>();
constexpr KernelDispatch kSpyKernels = SpyKernels(kLevels);
constexpr IntegerStageDispatch kSpyIntegerStages = SpyIntegerStages(kLevels);
constexpr TemporalDispatch kSpyTemporal = SpyTemporal(kLevels);
constexpr LowBandDispatch kSpyLowBand = SpyLowBand(kLevels);
// No adaptive table: the engines here run the exact mode.
constexpr StageSet kSpyStages = {&kSpyKernels, &kSpyIntegerStages, &kSpyTemporal, &kSpyLowBand, nullptr, nullptr};

class DispatchAtLevel : public ::testing::TestWithParam<int> {};

// The engine's kernels are its level's entries, and a frame with every stage
// at work (the dot-interference reduction uses the odd-phase kernels) calls
// each family through that entry and no other.
TEST_P(DispatchAtLevel, EngineCallsItsLevelsEntriesOnly) {
  // The references behind the spies round on SSE: they run at every level but 0.
  NOCTAVEL_SKIP_UNLESS_RUNNABLE(kCpuLevelSse);
  const int level = GetParam();
  Engine engine;
  InitializeEngine(engine, EngineOptions{.forcedCpuLevel = level, .stages = &kSpyStages});
  ASSERT_TRUE(engine.usable);
  EXPECT_EQ(engine.cpuLevel, level);
  EXPECT_EQ(engine.kernels.kernels, &kSpyKernels.level[level]);
  EXPECT_EQ(engine.kernels.integerStage, kSpyIntegerStages.level[level]);
  EXPECT_EQ(engine.kernels.temporal, &kSpyTemporal.level[level]);
  EXPECT_EQ(engine.kernels.lowBand, kSpyLowBand.level[level]);

  test::Rng rng(level);
  const int w = 32, h = 32;
  VectorFrameSource source(w, h, test::StructuredClip(w, h, 4, rng));
  MemoryHost host(source);
  for (int i = 0; i < kTrackCount; ++i) host.tracks()[i] = kTrackDefaults[i];
  host.tracks()[kTrackFrame] = 1;
  host.checks()[kCheckDotInterference] = 1;
  host.UpdateEngineSettings(engine);
  g_calls.clear();
  host.RunEngine(engine, 1);
  const std::set<std::pair<std::string, int>> expected = {
      {"D4", level}, {"integer", level}, {"temporal", level}, {"low band", level}};
  EXPECT_EQ(g_calls, expected);
  ReleaseEngine(engine);
}

INSTANTIATE_TEST_SUITE_P(Levels, DispatchAtLevel, ::testing::ValuesIn(test::BuiltLevels()), test::LevelParamName);

// Level 0 (no SSE), and a forced level this build has no kernels for, leave
// every entry empty: such an engine runs no kernel and gives all-zero frames.
TEST(Dispatch, NoKernelsWithoutALevel) {
  for (int level : {0, kMaxCpuLevel + 1}) {
    Engine engine;
    InitializeEngine(engine, EngineOptions{.forcedCpuLevel = level, .stages = &kSpyStages});
    EXPECT_EQ(engine.cpuLevel, kCpuLevelNone) << "forced level " << level;
    EXPECT_EQ(engine.kernels.kernels, nullptr);
    EXPECT_EQ(engine.kernels.integerStage, nullptr);
    EXPECT_EQ(engine.kernels.temporal, nullptr);
    EXPECT_EQ(engine.kernels.lowBand, nullptr);
    ReleaseEngine(engine);
  }
}

// Neighbouring levels of the shipped tables hold different D4 analysis
// kernels (their sums are grouped differently), so a test that runs each
// level really runs different code.
TEST(Dispatch, LevelsHoldDifferentAnalysisKernels) {
  for (int level = 2; level <= kMaxCpuLevel; ++level)
    EXPECT_NE(kSimdKernels.level[level].d4Analyze, kSimdKernels.level[level - 1].d4Analyze) << "level " << level;
}

}  // namespace
}  // namespace noctavel
