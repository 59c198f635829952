// The integer stage of the decomposition: the SIMD forms against the scalar
// reference, and the cases that pin the arithmetic of the reference itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/cpu_levels.h"
#include "wavelet/decompose.h"
#include "wavelet/decompose_buffers.h"

namespace noctavel {
namespace {

using test::Guarded;
using test::Rng;
using test::Samples;
using test::SlotBuffers;
using test::SourceFrame;

struct IntegerForm {
  const char* name;
  IntegerStageFn fn;
  int level = 1;  // the lowest processor level that runs it
};

const std::vector<IntegerForm>& SimdForms() {
  // The MMX form needs nothing but MMX: the 32-bit tests run it on the
  // emulated processor of level 0 too, a Pentium II.
  static const std::vector<IntegerForm> forms = {
    {"MMX", DecomposeIntegerStage_MMX, 0},
#if defined(__x86_64__)
    {"SSE2", DecomposeIntegerStage_SSE2},
    {"AVX2", DecomposeIntegerStage_AVX2, kCpuLevelAvx2},
#endif
  };
  return forms;
}

// Every form this processor runs, the reference first: the arithmetic cases
// hold for all of them.
std::vector<IntegerForm> AllForms() {
  std::vector<IntegerForm> forms = {{"Ref", DecomposeIntegerStage_Ref}};
  for (const IntegerForm& f : SimdForms())
    if (test::LevelRunnable(f.level)) forms.push_back(f);
  return forms;
}

void RunStage(const IntegerForm& form, const SourceFrame& frame, SlotBuffers& slot) {
  slot.ResetIntegerPlanes();
  const SlotPlanes planes = slot.Planes();
  const DecomposeScratch scratch = slot.Scratch();
  form.fn(frame.View(), 0, frame.w, slot.geometry().planeWidth, planes.lowBand, planes.residual, scratch.fieldRows[0],
          scratch.fieldRows[1]);
}

std::string Where(const IntegerForm& form, int w, int h) {
  return std::string("integer stage ") + form.name + " at " + std::to_string(w) + "x" + std::to_string(h) + ", " +
         test::SeedText();
}

// A SIMD form against the reference on one random frame: identical planes,
// nothing written outside rows < h, pixels < w, no buffer overrun.
void ExpectMatchesReference(const IntegerForm& form, const SourceFrame& frame, Samples samples, SlotBuffers& expected,
                            SlotBuffers& actual) {
  RunStage({"Ref", DecomposeIntegerStage_Ref}, frame, expected);
  RunStage(form, frame, actual);
  const std::string where = Where(form, frame.w, frame.h) + ", " + test::SamplesName(samples) + " samples";
  EXPECT_EQ(test::FirstIntegerDifference(expected, actual, frame.w, frame.h), "") << where;
  EXPECT_EQ(actual.WrittenOutside(frame.w, frame.h), "") << where;
  EXPECT_TRUE(actual.GuardsIntact()) << where;
}

class IntegerSimdForm : public ::testing::TestWithParam<IntegerForm> {
 protected:
  void SetUp() override { NOCTAVEL_SKIP_UNLESS_RUNNABLE(GetParam().level); }
};

// Every width with few rows and every height with few columns reach every
// vector position of a row and every row range; a few large frames, one of
// them with a stride wider than the frame, complete the set.
TEST_P(IntegerSimdForm, MatchesReferenceAtEveryWidthAndHeight) {
  Rng rng(1);
  const Samples kinds[] = {Samples::kVideo, Samples::kFullRange, Samples::kNearLimits, Samples::kMixed};
  std::vector<std::pair<int, int>> sizes;
  for (int w = 16; w <= kPluginMaxWidth; w += 16) sizes.emplace_back(w, 16);
  for (int h = 32; h <= kPluginMaxHeight; h += 16) sizes.emplace_back(16, h);
  sizes.emplace_back(kPluginMaxWidth, kPluginMaxHeight);
  sizes.emplace_back(48, 80);
  sizes.emplace_back(704, 480);
  SlotBuffers expected;
  SlotBuffers actual;
  for (size_t i = 0; i < sizes.size(); ++i) {
    const auto [w, h] = sizes[i];
    const Samples samples = kinds[i % 4];
    ExpectMatchesReference(GetParam(), test::RandomFrame(rng, w, h, w, samples), samples, expected, actual);
  }
  for (Samples samples : kinds) {
    ExpectMatchesReference(GetParam(), test::RandomFrame(rng, 720, 480, 736, samples), samples, expected, actual);
    ExpectMatchesReference(GetParam(), test::RandomFrame(rng, 352, 240, 720, samples), samples, expected, actual);
  }
}

// A frame done in strips of columns, in any order, is the frame done whole:
// each strip reads the column on either side of it and writes its own columns
// only, into the plane's rows or into storage of its own (rows as long as the
// strip). The strips start and end inside the frame and at its edges.
TEST_P(IntegerSimdForm, StripsGiveTheWholeFrame) {
  Rng rng(3);
  const struct {
    int w, h;
    std::vector<int> cuts;  // strip boundaries, the frame's ends included
  } cases[] = {{720, 480, {0, 32, 64, 208, 224, 688, 720}},
               {64, 16, {0, 16, 32, 48, 64}},
               {48, 64, {0, 16, 48}},
               {1920, 32, {0, 1904, 1920}}};
  for (const auto& c : cases) {
    const PlaneGeometry g = PlaneGeometryOf(c.w, c.h);
    SlotBuffers whole(g), strips(g);
    const SourceFrame frame = test::RandomFrame(rng, c.w, c.h, c.w, Samples::kMixed);
    RunStage({"Ref", DecomposeIntegerStage_Ref}, frame, whole);
    strips.ResetIntegerPlanes();
    const SlotPlanes planes = strips.Planes();
    const DecomposeScratch scratch = strips.Scratch();
    // Right to left: a strip may not rely on its neighbours having run first.
    for (size_t i = c.cuts.size() - 1; i > 0; --i) {
      const int x0 = c.cuts[i - 1], x1 = c.cuts[i];
      const std::string where = Where(GetParam(), c.w, c.h) + ", the strip from " + std::to_string(x0);
      GetParam().fn(frame.View(), x0, x1, g.planeWidth, planes.lowBand + x0, planes.residual + x0, scratch.fieldRows[0],
                    scratch.fieldRows[1]);
      EXPECT_EQ(strips.WrittenOutside(c.w, c.h), "") << where;
      // The same strip into storage of exactly its size.
      const int width = x1 - x0;
      Guarded<YcPixel> low(static_cast<size_t>(width) * c.h), rest(static_cast<size_t>(width) * c.h);
      GetParam().fn(frame.View(), x0, x1, width, low.data(), rest.data(), scratch.fieldRows[0], scratch.fieldRows[1]);
      for (int y = 0; y < c.h; ++y) {
        for (int x = x0; x < x1; ++x) {
          const size_t at = static_cast<size_t>(y) * width + (x - x0);
          ASSERT_TRUE(test::SamePixel(low[at], whole.Low(x, y)) && test::SamePixel(rest[at], whole.Residual(x, y)))
              << where << ", own storage, pixel (" << x << ", " << y << ")";
        }
      }
      EXPECT_TRUE(low.GuardsIntact() && rest.GuardsIntact()) << where;
    }
    const std::string where = Where(GetParam(), c.w, c.h) + " in strips";
    EXPECT_EQ(test::FirstIntegerDifference(whole, strips, c.w, c.h), "") << where;
    EXPECT_TRUE(strips.GuardsIntact()) << where;
  }
}

// Frames beyond 720 x 480 write planes whose rows are w' + 80 pixels apart and
// keep both filtered rows of a parity in the wider FieldRowBuffers.
TEST_P(IntegerSimdForm, MatchesReferenceOnLargeFrames) {
  Rng rng(2);
  const std::pair<int, int> sizes[] = {{736, 496}, {1280, 32}, {64, 1088}, {1920, 48}, {4096, 16}};
  for (const auto& [w, h] : sizes) {
    SlotBuffers expected(PlaneGeometryOf(w, h));
    SlotBuffers actual(PlaneGeometryOf(w, h));
    ExpectMatchesReference(GetParam(), test::RandomFrame(rng, w, h, w + 16, Samples::kMixed), Samples::kMixed, expected,
                           actual);
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, IntegerSimdForm, ::testing::ValuesIn(SimdForms()),
                         [](const ::testing::TestParamInfo<IntegerForm>& info) {
                           return std::string(info.param.name);
                         });

// Each level's table entry is one of the forms above, and level 0 runs none.
TEST(DecomposeIntegerStage, DispatchHoldsTheTestedForms) {
  EXPECT_EQ(kSimdIntegerStages.level[0], nullptr);
  for (int level : test::BuiltLevels()) {
    bool tested = false;
    for (const IntegerForm& form : SimdForms())
      tested = tested || (form.fn == kSimdIntegerStages.level[level] && form.level <= level);
    EXPECT_TRUE(tested) << "level " << level;
    EXPECT_EQ(kReferenceIntegerStages.level[level], &DecomposeIntegerStage_Ref) << "level " << level;
  }
}

// A uniform source of value m (|m| within the range where no sum saturates)
// gives L = m >> 2 and R = 0 at every pixel, edges included.
TEST(DecomposeIntegerStage, UniformSourceGivesQuarterLowBandAndZeroResidual) {
  const int16_t values[] = {0, 1, 2, 3, 5, 7, -1, -3, -5, 2048, 4096, -2048, 8191, -8192};
  SlotBuffers slot;
  for (const IntegerForm& form : AllForms()) {
    for (int16_t m : values) {
      SourceFrame frame(48, 32, 48);
      for (YcPixel& p : frame.pixels) p = YcPixel{m, static_cast<int16_t>(-m - 1), m};
      RunStage(form, frame, slot);
      const YcPixel low{static_cast<int16_t>(m >> 2), static_cast<int16_t>((-m - 1) >> 2),
                        static_cast<int16_t>(m >> 2)};
      for (int y = 0; y < frame.h; ++y) {
        for (int x = 0; x < frame.w; ++x) {
          ASSERT_TRUE(test::SamePixel(slot.Low(x, y), low))
              << Where(form, frame.w, frame.h) << ", m=" << m << ", x=" << x << " y=" << y << ": "
              << test::PixelText(slot.Low(x, y));
          ASSERT_TRUE(test::SamePixel(slot.Residual(x, y), YcPixel{0, 0, 0}))
              << Where(form, frame.w, frame.h) << ", m=" << m << ", x=" << x << " y=" << y << ": "
              << test::PixelText(slot.Residual(x, y));
        }
      }
    }
  }
}

// Multiples of 4 below 8192 in magnitude lose nothing: L + R = s / 4.
TEST(DecomposeIntegerStage, LowBandPlusResidualIsQuarterSource) {
  Rng rng(2);
  SlotBuffers slot;
  for (const IntegerForm& form : AllForms()) {
    SourceFrame frame(64, 48, 64);
    for (YcPixel& p : frame.pixels) {
      p = YcPixel{static_cast<int16_t>(4 * rng.Int(-2048, 2047)), static_cast<int16_t>(4 * rng.Int(-2048, 2047)),
                  static_cast<int16_t>(4 * rng.Int(-2048, 2047))};
    }
    RunStage(form, frame, slot);
    for (int y = 0; y < frame.h; ++y) {
      for (int x = 0; x < frame.w; ++x) {
        const YcPixel& s = frame.At(x, y);
        const YcPixel& l = slot.Low(x, y);
        const YcPixel& r = slot.Residual(x, y);
        ASSERT_TRUE(l.y + r.y == s.y / 4 && l.cb + r.cb == s.cb / 4 && l.cr + r.cr == s.cr / 4)
            << Where(form, frame.w, frame.h) << ", x=" << x << " y=" << y << ": source " << test::PixelText(s)
            << ", L " << test::PixelText(l) << ", R " << test::PixelText(r);
      }
    }
  }
}

// Rows 0 to 3 and rows 4 and below round their horizontal filter differently:
// luma 3, 0, 3 filters to 0 in row 2 and to 1 in row 6. The rows two above
// and below the row are set so that the field's vertical filter (H above + 2H
// + H below) >> 4 turns that unit into a unit of L at the middle column:
// above and below filter to 7 (4, 10, 4 in row 0; 7, 7, 7 further down).
TEST(DecomposeIntegerStage, UpperRowsUseTheirOwnHorizontalForm) {
  struct Case {
    int row;
    int16_t above[3];
    int16_t expectedLow;
  };
  const Case cases[] = {
      {2, {4, 10, 4}, 0},  // (7 + 2 * 0 + 7) >> 4
      {6, {7, 7, 7}, 1},   // (7 + 2 * 1 + 7) >> 4
  };
  constexpr int kMiddle = 10;
  SlotBuffers slot;
  for (const IntegerForm& form : AllForms()) {
    for (const Case& c : cases) {
      SourceFrame frame(32, 16, 32);
      const int16_t pattern[3] = {3, 0, 3};
      for (int i = 0; i < 3; ++i) {
        frame.At(kMiddle - 1 + i, c.row).y = pattern[i];
        frame.At(kMiddle - 1 + i, c.row - 2).y = c.above[i];
        frame.At(kMiddle - 1 + i, c.row + 2).y = 7;
      }
      RunStage(form, frame, slot);
      EXPECT_EQ(slot.Low(kMiddle, c.row).y, c.expectedLow) << Where(form, frame.w, frame.h) << ", row " << c.row;
    }
  }
}

// The stage never mixes the fields: changing every row of one parity leaves
// both planes unchanged on the rows of the other.
TEST(DecomposeIntegerStage, FieldsAreIndependent) {
  Rng rng(3);
  SlotBuffers a;
  SlotBuffers b;
  for (const IntegerForm& form : AllForms()) {
    for (int changed = 0; changed < 2; ++changed) {
      const SourceFrame original = test::RandomFrame(rng, 96, 64, 96, Samples::kMixed);
      SourceFrame modified = test::RandomFrame(rng, 96, 64, 96, Samples::kMixed);
      for (int y = 1 - changed; y < original.h; y += 2) {
        for (int x = 0; x < original.w; ++x) modified.At(x, y) = original.At(x, y);
      }
      RunStage(form, original, a);
      RunStage(form, modified, b);
      for (int y = 1 - changed; y < original.h; y += 2) {
        for (int x = 0; x < original.w; ++x) {
          ASSERT_TRUE(test::SamePixel(a.Low(x, y), b.Low(x, y)) && test::SamePixel(a.Residual(x, y), b.Residual(x, y)))
              << Where(form, original.w, original.h) << ", rows of parity " << changed << " changed, x=" << x
              << " y=" << y;
        }
      }
    }
  }
}

}  // namespace
}  // namespace noctavel
