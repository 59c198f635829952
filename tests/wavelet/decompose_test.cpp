// The whole decomposition: the shipping composition against the scalar one,
// LoadFieldColumns, the layout of the LumaPlane, and strips of columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "wavelet/d4_kernels.h"
#include "wavelet/decompose.h"
#include "support/cpu_levels.h"
#include "wavelet/decompose_buffers.h"

namespace noctavel {
namespace {

using test::Rng;
using test::Samples;
using test::SlotBuffers;
using test::SourceFrame;

std::string Where(const char* what, int level, int w, int h) {
  return std::string(what) + " at level " + std::to_string(level) + ", " + std::to_string(w) + "x" + std::to_string(h) +
         ", " + test::SeedText();
}

// The frame's own geometry, which the slot's buffers must have been laid out
// for.
void Decompose(const D4Kernels& kernels, IntegerStageFn integerStage, const SourceFrame& frame, SlotBuffers& slot) {
  const PlaneGeometry g = PlaneGeometryOf(frame.w, frame.h);
  ASSERT_EQ(g.planeWidth, slot.geometry().planeWidth);
  ASSERT_EQ(g.columnLength, slot.geometry().columnLength);
  DecomposeFrame(kernels, integerStage, g, slot.Planes(), slot.Scratch(), frame.View());
}

// An integer stage that writes a prepared residual luma (chroma and low band
// zero), so that the float stage can be fed any residual column.
const std::vector<int16_t>* gPreparedLuma = nullptr;  // w x h, row-major

void PreparedIntegerStage(ConstYcView source, int x0, int x1, int planeStride, YcPixel* lowBand, YcPixel* residual,
                          FieldRowEntry*, FieldRowEntry*) {
  for (int y = 0; y < source.height; ++y) {
    for (int x = x0; x < x1; ++x) {
      const size_t at = static_cast<size_t>(y) * planeStride + x;
      lowBand[at] = YcPixel{0, 0, 0};
      residual[at] = YcPixel{(*gPreparedLuma)[static_cast<size_t>(y) * source.width + x], 0, 0};
    }
  }
}

// The float stage over a prepared residual luma; the source is not read.
void DecomposePrepared(const std::vector<int16_t>& luma, int level, int w, int h, SlotBuffers& slot) {
  gPreparedLuma = &luma;
  const SourceFrame unused(w, h, w);
  Decompose(kSimdKernels.level[level], PreparedIntegerStage, unused, slot);
  gPreparedLuma = nullptr;
}

// The shipping decomposition (SIMD integer stage and kernels) against the
// composition of the scalar references, bit for bit in all three planes.
TEST(DecomposeFrame, SimdMatchesReferenceComposition) {
  Rng rng(11);
  const struct {
    int w, h, stride;
    Samples samples;
  } cases[] = {
      {720, 480, 720, Samples::kMixed},      {720, 480, 736, Samples::kVideo},
      {16, 16, 16, Samples::kNearLimits},    {720, 16, 720, Samples::kFullRange},
      {16, 480, 32, Samples::kMixed},        {352, 240, 720, Samples::kFullRange},
      {48, 96, 48, Samples::kNearLimits},
      // Beyond 720 x 480: wider planes, longer columns, field padding 8 and 12.
      {736, 496, 736, Samples::kMixed},      {768, 576, 784, Samples::kVideo},
      {1280, 64, 1280, Samples::kFullRange}, {64, 1088, 64, Samples::kMixed},
  };
  for (int level : test::RunnableLevels()) {
    for (const auto& c : cases) {
      const SourceFrame frame = test::RandomFrame(rng, c.w, c.h, c.stride, c.samples);
      SlotBuffers expected(PlaneGeometryOf(c.w, c.h));
      SlotBuffers actual(PlaneGeometryOf(c.w, c.h));
      Decompose(kReferenceKernels.level[level], kReferenceIntegerStages.level[level], frame, expected);
      Decompose(kSimdKernels.level[level], kSimdIntegerStages.level[level], frame, actual);
      const std::string where =
          Where("DecomposeFrame", level, c.w, c.h) + ", " + test::SamplesName(c.samples) + " samples";
      EXPECT_EQ(test::FirstIntegerDifference(expected, actual, c.w, c.h), "") << where;
      EXPECT_EQ(test::FirstLumaDifference(expected, actual), "") << where;
      EXPECT_EQ(actual.WrittenOutside(c.w, c.h), "") << where;
      EXPECT_TRUE(actual.GuardsIntact()) << where;
    }
  }
}

// Each image column of the range becomes its plane column's two padded
// fields, the samples times four; nothing else of the plane is written. The
// ranges start and end inside and at the ends of the frame and cover partial
// blocks of columns; the geometries cover the floor of every length.
TEST(LoadFieldColumns, LaysOutEachColumnOfTheRangeAsTwoPaddedFields) {
  Rng rng(12);
  const struct {
    int w, h, x0, x1;
  } cases[] = {
      {720, 480, 0, 720}, {720, 480, 16, 48}, {720, 480, 704, 720},     {16, 16, 0, 16},
      {96, 64, 32, 96},   {736, 576, 0, 736}, {1920, 1088, 1888, 1920},
  };
  const int16_t extremes[] = {-32768, 32767, 0, -1};
  for (const auto& c : cases) {
    const PlaneGeometry g = PlaneGeometryOf(c.w, c.h);
    SlotBuffers slot(g);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        slot.Residual(x, y).y = y < 4 ? extremes[(x + y) % 4] : static_cast<int16_t>(rng.Int(-32768, 32767));
    LoadFieldColumns(slot.Planes().residual + c.x0, g.planeWidth, g, c.x0, c.x1, slot.Planes().luma);
    const std::string where = std::to_string(c.w) + "x" + std::to_string(c.h) + " columns " + std::to_string(c.x0) +
                              ".." + std::to_string(c.x1) + ", " + test::SeedText();
    const uint32_t guard = test::BitsOfFloat(slot.LumaColumn(0)[0]);  // never written: the guard pattern
    for (int p = 0; p < g.planeWidth; ++p) {
      const int x = p - g.margin;
      const float* column = slot.LumaColumn(p);
      for (int i = 0; i < g.columnLength; ++i) {
        if (x < c.x0 || x >= c.x1) {
          ASSERT_EQ(test::BitsOfFloat(column[i]), guard) << where << ": plane column " << p << " written";
          continue;
        }
        const int f = i / g.fieldLength;
        const int k = std::clamp(i % g.fieldLength - g.fieldPad, 0, g.fieldRows() - 1);
        ASSERT_EQ(column[i], 4.0f * slot.Residual(x, 2 * k + f).y) << where << ", column " << x << ", sample " << i;
      }
    }
    EXPECT_TRUE(slot.GuardsIntact()) << where;
  }
}

// Every plane column against the layout written out here: each image column's
// residual luma laid out as two padded fields, three levels of the reference
// D4Analyze of the same level, margin columns copies of the edge columns.
// The sizes cross each rule of the geometry: the 800-column floor (w' + 80),
// the 256-sample field floor and the round-up of h'/2 + 16.
TEST(DecomposeFrame, LumaPlaneLayout) {
  Rng rng(13);
  const struct {
    int w, h;
  } sizes[] = {{720, 480}, {16, 16}, {96, 64}, {736, 496}, {768, 512}, {64, 576}, {1280, 720}};
  for (int level : test::RunnableLevels()) {
    for (const auto& s : sizes) {
      const PlaneGeometry g = PlaneGeometryOf(s.w, s.h);
      SlotBuffers slot(g);
      std::vector<int16_t> luma(static_cast<size_t>(s.w) * s.h);
      for (int16_t& v : luma) v = static_cast<int16_t>(rng.Int(-32768, 32767));
      DecomposePrepared(luma, level, s.w, s.h, slot);

      const std::string where = Where("LumaPlane layout", level, s.w, s.h);
      const int P = g.margin;
      const int a = g.fieldPad;
      const int C = g.columnLength;
      const int half = s.h / 2;
      test::Guarded<float> column(C);
      test::Guarded<float> transformed(C);
      for (int x = 0; x < s.w; ++x) {
        for (int f = 0; f < 2; ++f) {
          for (int i = 0; i < C / 2; ++i) {
            const int k = std::min(std::max(i - a, 0), half - 1);
            column[f * C / 2 + i] = 4.0f * luma[static_cast<size_t>(2 * k + f) * s.w + x];
          }
        }
        for (int n = C; n >= C / 4; n /= 2) {
          kReferenceKernels.level[level].d4Analyze(column.data(), n, transformed.data());
          for (int i = 0; i < n; ++i) column[i] = transformed[i];
        }
        const float* actual = slot.LumaColumn(P + x);
        for (int i = 0; i < C; ++i) {
          ASSERT_EQ(test::BitsOfFloat(actual[i]), test::BitsOfFloat(column[i]))
              << where << ", image column " << x << ", index " << i;
        }
      }
      for (int c = 0; c < g.planeWidth; ++c) {
        const int source = c < P ? P : c >= P + s.w ? P + s.w - 1 : c;
        if (source == c) continue;
        for (int i = 0; i < C; ++i) {
          ASSERT_EQ(test::BitsOfFloat(slot.LumaColumn(c)[i]), test::BitsOfFloat(slot.LumaColumn(source)[i]))
              << where << ", margin column " << c << ", index " << i;
        }
      }
      EXPECT_TRUE(slot.GuardsIntact()) << where;
    }
  }
}

// A column whose residual is m in every row is 4m throughout before the
// transform, so its low band holds (h0 + h1 + h2 + h3)^3 x 4m and every detail
// coefficient vanishes, both to within float rounding.
TEST(DecomposeFrame, ConstantResidualColumn) {
  Rng rng(14);
  constexpr int w = 32, h = 48, x0 = 5;
  const double gain = static_cast<double>(kD4H0) + kD4H1 + kD4H2 + kD4H3;
  SlotBuffers slot;
  for (int level : test::RunnableLevels()) {
    for (int16_t m : {int16_t{1000}, int16_t{-32768}, int16_t{1}}) {
      std::vector<int16_t> luma(w * h);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) luma[y * w + x] = x == x0 ? m : static_cast<int16_t>(rng.Int(-32768, 32767));
      }
      DecomposePrepared(luma, level, w, h, slot);
      const float* column = slot.LumaColumn(PlaneGeometryOf(w, h).margin + x0);
      const double v = 4.0 * m;
      const double low = gain * gain * gain * v;
      const double tolerance = std::ldexp(std::fabs(low), -19);  // a few units in the last place
      const std::string where = Where("constant column", level, w, h) + ", m=" + std::to_string(m);
      for (int i = 0; i < 64; ++i) EXPECT_NEAR(column[i], low, tolerance) << where << ", index " << i;
      for (int i = 64; i < 512; ++i) EXPECT_NEAR(column[i], 0.0, tolerance) << where << ", index " << i;
    }
  }
}

// With field 0 zero in a column, the field-0 half of every band stays zero
// except where the filter reaches across the seam into field 1's padding.
TEST(DecomposeFrame, FieldZeroHalfLeaksOnlyAtTheSeam) {
  Rng rng(15);
  constexpr int w = 32, h = 64, x0 = 17;
  struct Band {
    int first, count;        // field-0 half of the band
    std::vector<int> leaks;  // indices reached from field 1
  };
  const Band bands[] = {
      {0, 32, {30, 31}},       // level-3 low band
      {64, 32, {94, 95}},      // level-3 detail
      {128, 64, {190, 191}},   // level-2 detail
      {256, 128, {383}},       // level-1 detail
  };
  SlotBuffers slot;
  for (int level : test::RunnableLevels()) {
    std::vector<int16_t> luma(w * h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        int v = rng.Int(-20000, 20000);
        if (v == 0) v = 1;
        luma[y * w + x] = x == x0 && y % 2 == 0 ? 0 : static_cast<int16_t>(v);
      }
    }
    DecomposePrepared(luma, level, w, h, slot);
    const float* column = slot.LumaColumn(PlaneGeometryOf(w, h).margin + x0);
    const std::string where = Where("field-0 zero column", level, w, h);
    for (const Band& band : bands) {
      for (int i = band.first; i < band.first + band.count; ++i) {
        const bool leaks = std::find(band.leaks.begin(), band.leaks.end(), i) != band.leaks.end();
        if (leaks) {
          EXPECT_NE(column[i], 0.0f) << where << ", index " << i;
        } else {
          EXPECT_EQ(column[i], 0.0f) << where << ", index " << i;
        }
      }
    }
  }
}

// A uniform source leaves no residual: the whole LumaPlane, margins included,
// is zero.
TEST(DecomposeFrame, UniformSourceGivesZeroLumaPlane) {
  SlotBuffers slot;
  for (int level : test::RunnableLevels()) {
    SourceFrame frame(720, 480, 720);
    for (YcPixel& p : frame.pixels) p = YcPixel{1234, -567, 2047};
    Decompose(kSimdKernels.level[level], kSimdIntegerStages.level[level], frame, slot);
    for (size_t i = 0; i < slot.geometry().lumaPlaneFloats(); ++i) {
      ASSERT_EQ(slot.Luma()[i], 0.0f) << Where("uniform source", level, 720, 480) << ", float " << i;
    }
  }
}

}  // namespace
}  // namespace noctavel
