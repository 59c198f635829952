// The FrameWindow built from the cache tags, and the calls RunTemporalShrinkage
// makes.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/test_random.h"
#include "temporal/temporal_kernels.h"
#include "temporal_test_util.h"

namespace noctavel::test {
namespace {

// Tags of a cache after the driver has filled it for frame `current` of a
// clip of `frames` frames with radius `radius`: every frame of the window
// inside the clip sits in its slot.
std::vector<int32_t> CachedWindowTags(int current, int radius, int frames) {
  std::vector<int32_t> tags(10, -1);
  for (int d = current - radius; d <= current + radius; ++d)
    if (d >= 0 && d < frames) tags[d % 10] = d;
  return tags;
}

TEST(FrameWindow, PositionsFollowTheTags) {
  struct Case {
    const char* what;
    int current, radius, frames;
    std::vector<int> slots;  // expected slot per position; the last is the centre
  };
  const Case cases[] = {
      {"frame 0, radius 3: past frames mirror to 1, 2, 3", 0, 3, 20, {1, 1, 2, 2, 3, 3, 0}},
      {"frame 1, radius 2: distance 2 mirrors to the centre's own frame", 1, 2, 20, {0, 2, 1, 3, 1}},
      {"last frame, radius 2: the centre stands in for the future", 19, 2, 20, {8, 9, 7, 9, 9}},
      {"clip of one frame, radius 4", 0, 4, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"clip of two frames, frame 0, radius 3", 0, 3, 2, {1, 1, 0, 0, 0, 0, 0}},
      {"slots wrap: frame 38, radius 4", 38, 4, 100, {7, 9, 6, 0, 5, 1, 4, 2, 8}},
      {"radius 1", 5, 1, 10, {4, 6, 5}},
  };
  for (const Case& c : cases) {
    const std::vector<int32_t> tags = CachedWindowTags(c.current, c.radius, c.frames);
    int slots[kMaxWindowSize];
    ASSERT_EQ(BuildFrameWindow(c.radius, c.current, tags.data(), slots), 2 * c.radius + 1) << c.what;
    EXPECT_EQ(std::vector<int>(slots, slots + 2 * c.radius + 1), c.slots) << c.what;
  }
}

TEST(FrameWindow, SlotsHoldingOtherFramesAreNotUsed) {
  // Frame 7 with radius 2: slot 5 holds frame 15 and slot 9 holds -1 (empty);
  // the centre's own slot holds a stale frame, which is not examined.
  const int32_t tags[10] = {10, 11, 12, 13, 14, 15, 6, 17, 8, -1};
  int slots[kMaxWindowSize];
  ASSERT_EQ(BuildFrameWindow(2, 7, tags, slots), 5);
  EXPECT_EQ(std::vector<int>(slots, slots + 5), (std::vector<int>{6, 8, 7, 7, 7}));
}

TEST(FrameWindow, RadiusOutsideOneToFourOrNegativeFrameBuildsNothing) {
  const std::vector<int32_t> tags = CachedWindowTags(3, 4, 10);
  for (int radius : {-1, 0, 5}) {
    int slots[kMaxWindowSize] = {};
    EXPECT_EQ(BuildFrameWindow(radius, 3, tags.data(), slots), 0) << "radius " << radius;
  }
  int slots[kMaxWindowSize] = {};
  EXPECT_EQ(BuildFrameWindow(2, -1, tags.data(), slots), 0);
}

// Kernels that record their calls instead of computing.
struct Call {
  bool detail;
  bool anime;
  int radius;
  int columns;
  int columnLength;
  float* out;
  std::vector<const float*> window;
  float threshold;
  int level;
};
std::vector<Call>* g_calls = nullptr;

template <bool Anime, int R>
void RecordCoarse(int columns, int columnLength, float* out, const float* const* window, float threshold, float*) {
  g_calls->push_back({false, Anime, R, columns, columnLength, out, {window, window + 2 * R + 1}, threshold, 0});
}
template <bool Anime, int R>
void RecordDetail(int columns, int columnLength, float* out, const float* const* window, float threshold, int level) {
  g_calls->push_back({true, Anime, R, columns, columnLength, out, {window, window + 2 * R + 1}, threshold, level});
}

const TemporalKernels kRecording = {
    {{RecordCoarse<false, 1>, RecordCoarse<false, 2>, RecordCoarse<false, 3>, RecordCoarse<false, 4>},
     {RecordCoarse<true, 1>, RecordCoarse<true, 2>, RecordCoarse<true, 3>, RecordCoarse<true, 4>}},
    {{RecordDetail<false, 1>, RecordDetail<false, 2>, RecordDetail<false, 3>, RecordDetail<false, 4>},
     {RecordDetail<true, 1>, RecordDetail<true, 2>, RecordDetail<true, 3>, RecordDetail<true, 4>}},
};

class ShrinkageCalls : public ::testing::Test {
 protected:
  void SetUp() override { g_calls = &calls; }
  void TearDown() override { g_calls = nullptr; }
  std::vector<Call> calls;
  // Stand-ins for the planes: the recorder looks only at their addresses,
  // and the running row starts from the first coarse samples of the centre's.
  std::vector<float> storage = std::vector<float>(11 + kMaxCoarseSamples);
  float* const planeStorage = storage.data();
  float* slotPlanes[10] = {planeStorage + 0, planeStorage + 1, planeStorage + 2, planeStorage + 3,
                           planeStorage + 4, planeStorage + 5, planeStorage + 6, planeStorage + 7,
                           planeStorage + 8, planeStorage + 9};
  float* output = planeStorage + 10;
  const float thresholds[3] = {9.0f, 5.0f, 3.0f};
  const float strength = 2.5f;
};

// Every call covers the frame's PW columns of C samples: 800 x 512 up to
// 720 x 480, wider and longer beyond.
TEST_F(ShrinkageCalls, CoarseThenDetailLevelsThreeTwoOneWithTheirThresholds) {
  const PlaneGeometry geometries[] = {PlaneGeometryOf(720, 480), PlaneGeometryOf(1920, 1088)};
  for (const PlaneGeometry& g : geometries) {
    for (bool anime : {false, true}) {
      for (int radius = 1; radius <= 4; ++radius) {
        calls.clear();
        const int current = 12;
        const std::vector<int32_t> tags = CachedWindowTags(current, radius, 100);
        RunTemporalShrinkage(kRecording, g, radius, current, output, slotPlanes, tags.data(), thresholds, strength,
                             anime);
        const std::string what = std::string(anime ? "anime" : "normal") + " radius " + std::to_string(radius) +
                                 ", " + std::to_string(g.width) + "x" + std::to_string(g.height);
        ASSERT_EQ(calls.size(), 4u) << what;

        int slots[kMaxWindowSize];
        const int size = BuildFrameWindow(radius, current, tags.data(), slots);
        std::vector<const float*> window;
        for (int i = 0; i < size; ++i) window.push_back(slotPlanes[slots[i]]);

        const struct {
          bool detail;
          float threshold;
          int level;
        } expected[4] = {{false, strength, 0}, {true, thresholds[2], 3}, {true, thresholds[1], 2},
                         {true, thresholds[0], 1}};
        for (int i = 0; i < 4; ++i) {
          const Call& c = calls[i];
          EXPECT_EQ(c.detail, expected[i].detail) << what << ", call " << i;
          EXPECT_EQ(c.anime, anime) << what << ", call " << i;
          EXPECT_EQ(c.radius, radius) << what << ", call " << i;
          EXPECT_EQ(c.columns, g.planeWidth) << what << ", call " << i;
          EXPECT_EQ(c.columnLength, g.columnLength) << what << ", call " << i;
          EXPECT_EQ(c.out, output) << what << ", call " << i;
          EXPECT_EQ(c.window, window) << what << ", call " << i;
          EXPECT_EQ(c.threshold, expected[i].threshold) << what << ", call " << i;
          if (c.detail) {
            EXPECT_EQ(c.level, expected[i].level) << what << ", call " << i;
          }
        }
      }
    }
  }
}

TEST_F(ShrinkageCalls, RadiusOutsideOneToFourRunsNothing) {
  const std::vector<int32_t> tags = CachedWindowTags(3, 4, 10);
  for (int radius : {0, 5, -3}) {
    const PlaneGeometry g = PlaneGeometryOf(720, 480);
    RunTemporalShrinkage(kRecording, g, radius, 3, output, slotPlanes, tags.data(), thresholds, strength, false);
    RunTemporalShrinkage(kRecording, g, radius, 3, output, slotPlanes, tags.data(), thresholds, strength, true);
  }
  EXPECT_TRUE(calls.empty());
}

// Ten guarded slot planes of `samples` floats, uniform in -300 .. 300.
struct RandomSlots {
  std::vector<std::unique_ptr<Guarded<float>>> slots;
  float* planes[10];
  RandomSlots(size_t samples, uint32_t seed) {
    Rng rng(seed);
    for (int i = 0; i < 10; ++i) {
      slots.push_back(std::make_unique<Guarded<float>>(samples));
      for (size_t j = 0; j < samples; ++j) (*slots.back())[j] = rng.Uniform(-300.0f, 300.0f);
      planes[i] = slots.back()->data();
    }
  }
};

// With the real kernels every sample of every column of the output plane is
// written, and the SSE table gives the reference table's plane bit for bit.
TEST(TemporalShrinkage, WritesTheWholeOutputPlaneLikeTheReference) {
  constexpr uint32_t kUntouched = 0x7FE5A5A5;
  for (const PlaneGeometry& g : {PlaneGeometryOf(720, 480), PlaneGeometryOf(768, 576)}) {
    const size_t samples = g.lumaPlaneFloats();
    RandomSlots slotSet(samples, 42);
    float* const* slotPlanes = slotSet.planes;
    Guarded<float> simd(samples);
    Guarded<float> ref(samples);
    const float thresholds[3] = {40.0f, 25.0f, 12.5f};
    for (bool anime : {false, true}) {
      for (int radius = 1; radius <= kMaxFrameRadius; ++radius) {
        // Frame 2 of a clip of 5: mirrored, cached and missing neighbours.
        const std::vector<int32_t> tags = CachedWindowTags(2, radius, 5);
        for (size_t j = 0; j < samples; ++j) simd[j] = ref[j] = FloatFromBits(kUntouched);
        RunTemporalShrinkage(kSimdTemporalKernels.level[kCpuLevelSse], g, radius, 2, simd.data(), slotPlanes,
                             tags.data(), thresholds, 30.0f, anime);
        RunTemporalShrinkage(kReferenceTemporalKernels.level[kCpuLevelSse], g, radius, 2, ref.data(), slotPlanes,
                             tags.data(), thresholds, 30.0f, anime);
        const std::string what = std::string(anime ? "anime" : "normal") + " radius " + std::to_string(radius) +
                                 ", " + std::to_string(g.width) + "x" + std::to_string(g.height);
        ASSERT_TRUE(simd.GuardsIntact()) << what;
        size_t unwritten = 0, mismatches = 0;
        for (size_t j = 0; j < samples; ++j) {
          unwritten += BitsOfFloat(simd[j]) == kUntouched;
          mismatches += !SameFloat(simd[j], ref[j]);
        }
        EXPECT_EQ(unwritten, 0u) << what;
        EXPECT_EQ(mismatches, 0u) << what << ", " << SeedText();
      }
    }
  }
}

// The plane shrunk in strips of columns, left to right with one running row
// carried from strip to strip, is the plane shrunk whole: every coarse-band
// column, and the detail bands of the columns the strips cover (the image
// columns; the margins' detail bands are nobody's input). At every level this
// processor runs, both modes, every radius.
TEST(TemporalShrinkage, StripsWithACarriedRunningRowGiveTheWholePlane) {
  const PlaneGeometry g = PlaneGeometryOf(768, 576);
  const size_t samples = g.lumaPlaneFloats();
  RandomSlots slotSet(samples, 43);
  float* const* slotPlanes = slotSet.planes;
  const float thresholds[3] = {40.0f, 25.0f, 12.5f};
  Guarded<float> whole(samples), strips(samples);
  const int P = g.margin, w = g.width, C = g.columnLength;
  // Strip boundaries in image columns; the first strip takes the left margin,
  // the last the right one.
  const int cuts[] = {0, 32, 48, 400, 432, 768};
  for (int level : RunnableLevels()) {
    for (bool anime : {false, true}) {
      for (int radius = 1; radius <= kMaxFrameRadius; ++radius) {
        const std::vector<int32_t> tags = CachedWindowTags(4, radius, 9);
        const TemporalKernels& kernels = kSimdTemporalKernels.level[level];
        RunTemporalShrinkage(kernels, g, radius, 4, whole.data(), slotPlanes, tags.data(), thresholds, 30.0f, anime);
        const float* window[kMaxWindowSize];
        ASSERT_EQ(TemporalWindowPlanes(radius, 4, tags.data(), slotPlanes, window), 2 * radius + 1);
        alignas(32) float running[kMaxCoarseSamples];
        StartRunningRow(g, window, radius, running);
        for (size_t i = 1; i < std::size(cuts); ++i) {
          const int first = i == 1 ? 0 : P + cuts[i - 1];
          const int end = i + 1 == std::size(cuts) ? g.planeWidth : P + cuts[i];
          ShrinkColumns(kernels, g, radius, window, strips.data(), thresholds, 30.0f, anime,
                        ShrinkRange{first, end, P + cuts[i - 1], P + cuts[i]}, running);
        }
        const std::string what =
            LevelName(level) + (anime ? " anime" : " normal") + " radius " + std::to_string(radius) + ", " + SeedText();
        for (int column = 0; column < g.planeWidth; ++column) {
          const bool image = column >= P && column < P + w;
          const size_t at = static_cast<size_t>(column) * C;
          for (int s = 0; s < (image ? C : C / 8); ++s)
            ASSERT_TRUE(SameFloat(strips[at + s], whole[at + s])) << what << ": column " << column << " sample " << s;
        }
        ASSERT_TRUE(strips.GuardsIntact()) << what;
      }
    }
  }
}

}  // namespace
}  // namespace noctavel::test
