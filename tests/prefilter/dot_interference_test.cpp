// Vertical dot-interference reduction: the band cleaning, the frame filter's
// behaviour, and every kernel variant against the same filter composed from
// the scalar reference kernels, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "prefilter/dot_interference.h"
#include "prefilter/yc_frame.h"
#include "support/cpu_levels.h"
#include "support/test_random.h"
#include "wavelet/d4_kernels.h"

namespace noctavel {
namespace {

using test::BitsOfFloat;
using test::Guarded;
using test::Rng;
using test::SeedText;
using test::YcFrame;

constexpr int kBand = 256;

using test::LevelName;
using test::RunnableLevels;

// The three scratch columns with guard zones: D floats each, exactly what the
// frame's columns need (512 up to 480 lines).
struct Scratch {
  explicit Scratch(int floats = 512) : rows{Guarded<float>(floats), Guarded<float>(floats), Guarded<float>(floats)} {}
  DotScratch view() { return DotScratch{{rows[0].data(), rows[1].data(), rows[2].data()}}; }
  bool GuardsIntact() const { return rows[0].GuardsIntact() && rows[1].GuardsIntact() && rows[2].GuardsIntact(); }
  Guarded<float> rows[3];
};

// The filter on `frame` with its own geometry; `previous` and `next` have the
// frame's size and may be the frame itself.
void Dot(const D4Kernels& kernels, const YcFrame& previous, YcFrame& frame, const YcFrame& next, Scratch& scratch) {
  ReduceDotInterference(kernels, PlaneGeometryOf(frame.w, frame.h), previous.View(), frame.View(), next.View(),
                        scratch.view());
}

// ---------------------------------------------------------------------------
// CleanDetailBand

TEST(CleanDetailBand, ZeroesShortAlternatingRuns) {
  constexpr float kJustUnder210 = 209.999985f;  // 60 + the float below 150
  constexpr float kJustOver640 = -639.999939f;  // -60 - the float below 580: distance to 60 below 700
  struct Case {
    const char* name;
    int at;                     // band index of values[0]
    std::vector<float> values;  // the rest of the band is +0.0
    std::vector<int> zeroed;    // offsets from `at` that become +0.0
  };
  const Case cases[] = {
      // The first zeroed by the forward test, the last by the backward test.
      // (At magnitude 200, a test reading the band already cleaned would see
      // the first one at distance 200 from the last and keep the last.)
      {"run of five", 100, {200, -200, 200, -200, 200}, {0, 4}},
      {"run of seven", 100, {200, -200, 200, -200, 200, -200, 200}, {0, 1, 2, 4, 5, 6}},
      {"run of eight", 100, {200, -200, 200, -200, 200, -200, 200, -200}, {0, 1, 2, 3, 4, 5, 6, 7}},
      {"run of five at the start", 0, {200, -200, 200, -200, 200}, {0, 4}},
      {"run of five at the end", 251, {200, -200, 200, -200, 200}, {0, 4}},
      {"run of four at the end", 252, {200, -200, 200, -200}, {}},
      {"same-sign distance 150", 100, {60, -60, 60, -60, 210}, {}},
      {"same-sign distance below 150", 100, {60, -60, 60, -60, kJustUnder210}, {0, 4}},
      {"opposite-sign distance 700", 100, {60, -640, 60, -60, 60}, {}},
      {"opposite-sign distance below 700", 100, {60, kJustOver640, 60, -60, 60}, {0, 4}},
      // -0.0 counts as negative: it continues the run's alternation.
      {"run followed by +0.0", 100, {60, -60, 60, -60, 60, 0.0f}, {0, 4}},
      {"run followed by -0.0", 100, {60, -60, 60, -60, 60, -0.0f}, {0, 1, 2, 4, 5}},
  };
  for (int level : RunnableLevels()) {
    for (const KernelDispatch* kernels : {&kReferenceKernels, &kSimdKernels}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << ", CopyFloats " << LevelName(level)
                                        << (kernels == &kSimdKernels ? "" : " reference"));
        Guarded<float> band(kBand);
        Guarded<float> copy(kBand);
        for (int j = 0; j < kBand; ++j) band[j] = 0.0f;
        for (size_t i = 0; i < c.values.size(); ++i) band[c.at + i] = c.values[i];
        std::vector<float> expected(band.data(), band.data() + kBand);
        for (int offset : c.zeroed) expected[c.at + offset] = 0.0f;

        CleanDetailBand(kernels->level[level], band.data(), kBand, copy.data());
        for (int j = 0; j < kBand; ++j)
          ASSERT_EQ(BitsOfFloat(band[j]), BitsOfFloat(expected[j])) << "coefficient " << j << " is " << band[j];
        EXPECT_TRUE(band.GuardsIntact());
        EXPECT_TRUE(copy.GuardsIntact());
      }
    }
  }
}

// ---------------------------------------------------------------------------
// ReduceDotInterference

// Vertical dot interference: luma alternating over four rows (+, +, -, -) and
// from column to column, over rows `top` .. `bottom` - 1, on a flat background.
void AddDots(YcFrame& frame, int amplitude, int top, int bottom) {
  static const int kRowSign[4] = {1, 1, -1, -1};
  for (int y = top; y < bottom; ++y)
    for (int x = 0; x < frame.w; ++x)
      frame.at(x, y).y = static_cast<int16_t>(frame.at(x, y).y + amplitude * kRowSign[y % 4] * (x % 2 ? -1 : 1));
}

YcFrame Flat(int w, int h, int maxW, int maxH, int16_t luma) {
  YcFrame frame(w, h, maxW, maxH);
  for (size_t i = 0; i < frame.pixels.size(); ++i)
    frame.pixels[i] = YcPixel{luma, static_cast<int16_t>(i % 97 - 48), static_cast<int16_t>(i % 89 - 44)};
  return frame;
}

int CountChangedLuma(const YcFrame& a, const YcFrame& b) {
  int changed = 0;
  for (size_t i = 0; i < a.pixels.size(); ++i) changed += a.pixels[i].y != b.pixels[i].y;
  return changed;
}

struct KernelChoice {
  const D4Kernels* kernels;
  std::string name;
};
// Every level this processor runs, with its references.
std::vector<KernelChoice> KernelChoices() {
  std::vector<KernelChoice> choices;
  for (int level : RunnableLevels()) {
    choices.push_back({&kSimdKernels.level[level], LevelName(level)});
    choices.push_back({&kReferenceKernels.level[level], LevelName(level) + " reference"});
  }
  return choices;
}

// Dots over rows 4 .. 27 of a 32 x 32 frame whose neighbours are the clean
// background: the dots flicker against both neighbouring frames and differ by
// 60 from the right neighbour, which is not yet cleaned, so every rebuilt
// value far enough from the dotted one is taken. Well inside the dotted rows
// the rebuilt column is the background itself; rows outside keep their values.
// The last column compares with its cleaned left neighbour only and keeps its
// dots.
TEST(ReduceDotInterference, RemovesFlickeringVerticalDots) {
  const YcFrame background = Flat(32, 32, 32, 32, 1000);
  YcFrame dotted = background;
  AddDots(dotted, 30, 4, 28);
  for (const KernelChoice& k : KernelChoices()) {
    SCOPED_TRACE(k.name);
    Scratch scratch;
    YcFrame frame = dotted;
    Dot(*k.kernels, background, frame, background, scratch);
    for (int y = 0; y < 32; ++y) {
      for (int x = 0; x < 32; ++x) {
        if (x == 31) {
          // Its only neighbour, column 30, is already clean: 30 apart, not 40.
          ASSERT_EQ(frame.at(x, y).y, dotted.at(x, y).y) << "x=" << x << " y=" << y;
        } else if (y >= 10 && y < 24) {
          ASSERT_EQ(frame.at(x, y).y, 1000) << "x=" << x << " y=" << y;
        } else if (y < 4 || y >= 28) {
          ASSERT_EQ(frame.at(x, y).y, 1000) << "x=" << x << " y=" << y;
        } else {
          // The ends of the dotted rows are partly cleaned.
          ASSERT_LE(std::abs(frame.at(x, y).y - 1000), 30) << "x=" << x << " y=" << y;
        }
        ASSERT_TRUE(test::SamePixel(YcPixel{1000, frame.at(x, y).cb, frame.at(x, y).cr}, background.at(x, y)))
            << "chroma changed at x=" << x << " y=" << y;
      }
    }
    EXPECT_TRUE(scratch.GuardsIntact());
  }
}

// At the first frame of a clip the previous image is the frame itself, at
// the last the next image: no pixel flickers against it, nothing changes.
TEST(ReduceDotInterference, LeavesFirstAndLastFrameUnchanged) {
  enum Neighbour { kBackground, kItself };
  struct Case {
    const char* name;
    Neighbour previous, next;
  };
  const Case cases[] = {
      {"first frame", kItself, kBackground},
      {"last frame", kBackground, kItself},
      {"clip of one frame", kItself, kItself},
  };
  const YcFrame background = Flat(32, 32, 32, 32, 1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch scratch;
    YcFrame frame = background;
    AddDots(frame, 30, 4, 28);
    const YcFrame before = frame;
    const YcFrame& previous = c.previous == kItself ? frame : background;
    const YcFrame& next = c.next == kItself ? frame : background;
    Dot(kSimdKernels.level[kCpuLevelSse], previous, frame, next, scratch);
    EXPECT_EQ(CountChangedLuma(frame, before), 0);
  }
}

// A difference of exactly 20 to the previous or the next frame is not a
// flicker; 21 is.
TEST(ReduceDotInterference, NeedsTemporalDifferencesAbove20) {
  struct Case {
    bool previous;  // which neighbour is moved to cur + offset
    int offset;
    bool changes;
  };
  const Case cases[] = {
      {true, 20, false}, {true, -20, false}, {true, 21, true}, {true, -21, true},
      {false, 20, false}, {false, -20, false}, {false, 21, true}, {false, -21, true},
  };
  const YcFrame background = Flat(32, 32, 32, 32, 1000);
  YcFrame dotted = background;
  AddDots(dotted, 30, 4, 28);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.previous ? "previous" : "next") << " at cur + " << c.offset);
    YcFrame moved = dotted;
    for (YcPixel& p : moved.pixels) p.y = static_cast<int16_t>(p.y + c.offset);
    Scratch scratch;
    YcFrame frame = dotted;
    Dot(kSimdKernels.level[kCpuLevelSse], c.previous ? moved : background, frame, c.previous ? background : moved,
        scratch);
    const int changed = CountChangedLuma(frame, dotted);
    if (c.changes) {
      EXPECT_GT(changed, 0);
    } else {
      EXPECT_EQ(changed, 0);
    }
  }
}

// Column 0 (or w - 1) carries dots; its only neighbour, column 1 (or w - 2),
// differs from it by exactly d everywhere and is kept from changing by its
// neighbouring frames. Every other column is far away (3000), so taking any
// other pixel as the neighbour would pass the horizontal test.
TEST(ReduceDotInterference, EdgeColumnsCompareWithTheirOneNeighbourAbove40) {
  constexpr int kW = 16;
  constexpr int kH = 32;
  struct Case {
    int column;
    int difference;
    bool changes;
  };
  const Case cases[] = {
      {0, 40, false}, {0, -40, false}, {0, 41, true}, {0, -41, true},
      {kW - 1, 40, false}, {kW - 1, -40, false}, {kW - 1, 41, true}, {kW - 1, -41, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "column " << c.column << ", neighbour at +" << c.difference);
    const int neighbour = c.column == 0 ? 1 : kW - 2;
    YcFrame frame = Flat(kW, kH, kW, kH, 3000);
    static const int kRowSign[4] = {1, 1, -1, -1};
    for (int y = 0; y < kH; ++y) {
      const int dotted = 1000 + (y >= 4 && y < 28 ? 30 * kRowSign[y % 4] : 0);
      frame.at(c.column, y).y = static_cast<int16_t>(dotted);
      frame.at(neighbour, y).y = static_cast<int16_t>(dotted + c.difference);
    }
    // The neighbouring frames equal the frame except in the tested column.
    YcFrame around = frame;
    for (int y = 0; y < kH; ++y) around.at(c.column, y).y = 1000;
    const YcFrame before = frame;
    Scratch scratch;
    Dot(kSimdKernels.level[kCpuLevelSse], around, frame, around, scratch);
    int changed = 0;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        if (x == c.column) {
          changed += frame.at(x, y).y != before.at(x, y).y;
        } else {
          ASSERT_EQ(frame.at(x, y).y, before.at(x, y).y) << "x=" << x << " y=" << y;
        }
      }
    }
    if (c.changes) {
      EXPECT_GT(changed, 0);
    } else {
      EXPECT_EQ(changed, 0);
    }
  }
}

// The rebuilt column as the composition of the kernels: the column padded to
// D = max(512, h + 32) samples with (D - h) / 2 copies of its first value above
// and as many of its last below, the six transforms with both band cleanings,
// and E = trunc(sample + 0.5) read back at the same offset.
std::vector<int> RebuiltColumn(const D4Kernels& k, const std::vector<int16_t>& column) {
  const int h = static_cast<int>(column.size());
  const int d = std::max(512, h + 32);
  const int pad = (d - h) / 2;
  Guarded<float> r0(d), r1(d), r2(d);
  for (int i = 0; i < d; ++i) r1[i] = column[std::clamp(i - pad, 0, h - 1)];
  k.d4Analyze(r1.data(), d, r2.data());
  k.d4SynthesizeLowOdd(r2.data(), d / 2, r0.data());
  k.d4Analyze(r0.data(), d, r1.data());
  CleanDetailBand(k, r1.data() + d / 2, d / 2, r0.data() + d / 2);
  CleanDetailBand(k, r2.data() + d / 2, d / 2, r0.data() + d / 2);
  k.d4Synthesize(r1.data(), d / 2, r0.data());
  k.d4AnalyzeLowOdd(r0.data(), d, r2.data());
  k.d4Synthesize(r2.data(), d / 2, r1.data());
  std::vector<int> rebuilt(h);
  for (int r = 0; r < h; ++r) rebuilt[r] = static_cast<int>(std::trunc(static_cast<double>(r1[pad + r]) + 0.5));
  return rebuilt;
}

// With both neighbouring frames 1000 away and columns alternating between
// levels 2000 apart, only the distance to the rebuilt value decides: a pixel
// becomes E exactly where |cur - E| > 20. Each column is rebuilt from the
// frame as it came in.
TEST(ReduceDotInterference, TakesTheRebuiltValueWhereItDiffersByMoreThan20) {
  Rng rng(12);
  for (int h : {16, 32, 256, 480, 496, 576, 1088}) {
    for (int level : RunnableLevels()) {
      SCOPED_TRACE(testing::Message() << "h=" << h << " " << LevelName(level) << " " << SeedText());
      constexpr int kW = 16;
      YcFrame frame(kW, h, kW, h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < kW; ++x)
          frame.at(x, y).y = static_cast<int16_t>((x % 2 ? 3000 : 1000) + rng.Int(-25, 25));
      AddDots(frame, rng.Int(15, 40), rng.Int(0, h / 4), h - rng.Int(0, h / 4));
      YcFrame around = frame;
      for (YcPixel& p : around.pixels) p.y = static_cast<int16_t>(p.y + 1000);
      const YcFrame before = frame;
      Scratch scratch(PlaneGeometryOf(kW, h).dotLength);
      Dot(kReferenceKernels.level[level], around, frame, around, scratch);
      int taken = 0;
      int kept = 0;
      for (int x = 0; x < kW; ++x) {
        std::vector<int16_t> column(h);
        for (int y = 0; y < h; ++y) column[y] = before.at(x, y).y;
        const std::vector<int> rebuilt = RebuiltColumn(kReferenceKernels.level[level], column);
        for (int y = 0; y < h; ++y) {
          const bool take = std::abs(column[y] - rebuilt[y]) > 20;
          ASSERT_EQ(frame.at(x, y).y, take ? rebuilt[y] : column[y]) << "x=" << x << " y=" << y;
          (take ? taken : kept) += 1;
        }
      }
      EXPECT_GT(taken, 0);
      EXPECT_GT(kept, 0);
    }
  }
}

// Random frames: a textured background with dots, neighbouring frames that
// differ from it by noise and flicker, and a few extreme samples. Each SIMD
// variant must match the filter composed from that variant's scalar reference
// kernels bit for bit; outside the luma of w x h nothing may change.
TEST(ReduceDotInterference, VariantsMatchTheReferenceKernelsBitForBit) {
  struct Size {
    int w, h, maxW, maxH;
  };
  const Size sizes[] = {{16, 16, 16, 16},    {48, 32, 64, 40},   {720, 480, 720, 480},
                        {704, 480, 720, 496}, {64, 576, 64, 576}, {32, 1088, 48, 1090}};
  Rng rng(11);
  for (const Size& s : sizes) {
    auto randomFrame = [&] {
      YcFrame frame(s.w, s.h, s.maxW, s.maxH);
      for (int y = 0; y < s.maxH; ++y) {
        for (int x = 0; x < s.maxW; ++x) {
          int16_t luma = static_cast<int16_t>(1500 + 800 * std::sin(0.05 * x) * std::cos(0.07 * y) + rng.Int(-15, 15));
          if (rng.Int(0, 199) == 0) luma = static_cast<int16_t>(rng.Int(-32768, 32767));
          frame.at(x, y) = YcPixel{luma, static_cast<int16_t>(rng.Int(-2048, 2048)),
                                   static_cast<int16_t>(rng.Int(-2048, 2048))};
        }
      }
      return frame;
    };
    YcFrame current = randomFrame();
    const YcFrame previous = randomFrame();
    const YcFrame next = randomFrame();
    AddDots(current, rng.Int(20, 60), rng.Int(0, s.h / 4), s.h - rng.Int(0, s.h / 4));
    const YcFrame before = current;

    std::vector<YcFrame> results;
    for (int level : RunnableLevels()) {
      SCOPED_TRACE(testing::Message() << s.w << "x" << s.h << " " << LevelName(level) << " " << SeedText());
      const int d = PlaneGeometryOf(s.w, s.h).dotLength;
      Scratch simdScratch(d);
      Scratch refScratch(d);
      YcFrame simd = current;
      YcFrame reference = current;
      Dot(kSimdKernels.level[level], previous, simd, next, simdScratch);
      Dot(kReferenceKernels.level[level], previous, reference, next, refScratch);
      EXPECT_TRUE(simdScratch.GuardsIntact());
      EXPECT_TRUE(refScratch.GuardsIntact());
      for (int y = 0; y < s.maxH; ++y) {
        for (int x = 0; x < s.maxW; ++x) {
          const YcPixel& out = simd.at(x, y);
          ASSERT_EQ(out.y, reference.at(x, y).y) << "luma at x=" << x << " y=" << y;
          ASSERT_EQ(out.cb, before.at(x, y).cb) << "x=" << x << " y=" << y;
          ASSERT_EQ(out.cr, before.at(x, y).cr) << "x=" << x << " y=" << y;
          if (x >= s.w || y >= s.h) {
            ASSERT_EQ(out.y, before.at(x, y).y) << "outside the frame at x=" << x << " y=" << y;
          }
        }
      }
      EXPECT_GT(CountChangedLuma(simd, before), 0);
      results.push_back(simd);
    }
    // The SSE and SSE3 variants group some sums differently; a last-bit
    // difference can move a rebuilt value across a limit, so they need not
    // agree.
    if (results.size() >= 2)
      std::printf("%dx%d: %d luma values differ between the SSE and SSE3 variants\n", s.w, s.h,
                  CountChangedLuma(results[0], results[1]));
  }
}

}  // namespace
}  // namespace noctavel
