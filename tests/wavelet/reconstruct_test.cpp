// Reconstruction of the output LumaPlane and the writing of the output image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "wavelet/d4_kernels.h"
#include "wavelet/decompose.h"
#include "support/cpu_levels.h"
#include "wavelet/decompose_buffers.h"
#include "wavelet/reconstruct.h"

namespace noctavel {
namespace {

using test::Guarded;
using test::Rng;
using test::Samples;
using test::SlotBuffers;
using test::SourceFrame;

constexpr YcPixel kUntouched{-12345, 23456, -31234};
constexpr float kNeutralGain = 1.0f;
constexpr float kNeutralOffset = 0.5f;  // the rounding half

std::string Where(const char* what, int level, int w, int h) {
  return std::string(what) + " at level " + std::to_string(level) + ", " + std::to_string(w) + "x" + std::to_string(h) +
         ", " + test::SeedText();
}

int16_t Sat16(double v) { return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0)); }
int16_t Wrap16(int v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// The edit and temporary images: maxH rows of maxW pixels, the frame w x h in
// the top-left corner.
struct Images {
  Images(int w, int h, int maxW, int maxH)
      : w(w), h(h), maxW(maxW), maxH(maxH),
        edit(static_cast<size_t>(maxW) * maxH, kUntouched), temp(static_cast<size_t>(maxW) * maxH, kUntouched) {}
  YcPixel& Edit(int x, int y) { return edit[static_cast<size_t>(y) * maxW + x]; }
  YcPixel& Temp(int x, int y) { return temp[static_cast<size_t>(y) * maxW + x]; }
  YcView EditView() { return YcView{edit.data(), w, h, maxW}; }
  ConstYcView TempView() const { return ConstYcView{temp.data(), w, h, maxW}; }

  int w, h, maxW, maxH;
  std::vector<YcPixel> edit;
  std::vector<YcPixel> temp;
};

// An output LumaPlane of the frame's geometry and the working storage of the
// two steps.
struct OutputBuffers {
  explicit OutputBuffers(const PlaneGeometry& geometry)
      : g(geometry), plane(geometry.lumaPlaneFloats()), scratchRow(geometry.columnLength), tile(kOutputTileValues) {}
  float* Column(int c) { return plane.data() + static_cast<size_t>(c) * g.columnLength; }
  bool GuardsIntact() const { return plane.GuardsIntact() && scratchRow.GuardsIntact() && tile.GuardsIntact(); }

  PlaneGeometry g;
  Guarded<float> plane;
  Guarded<float> scratchRow;
  Guarded<int16_t> tile;
};

// A chroma table whose entries all differ, so that a wrong index shows.
std::vector<int16_t> DistinctLut() {
  std::vector<int16_t> lut(8192);
  for (int i = 0; i < 8192; ++i) lut[i] = static_cast<int16_t>(3 * i - 20000);
  return lut;
}

// A decomposed slot plane copied into the output plane comes back, in the
// image columns, as four times the residual luma laid out in padded fields;
// the other columns stay as they were. WriteOutput with the neutral gain and
// offset then puts field 0 on the even rows and field 1 on the odd ones, plus
// the temporary image's luma. The scalar composition gives the same bits.
TEST(ReconstructLuma, RoundTripThroughWriteOutput) {
  Rng rng(21);
  const struct {
    int w, h;
    Samples samples;
  } cases[] = {{720, 480, Samples::kMixed}, {16, 16, Samples::kFullRange}, {96, 64, Samples::kVideo},
                 {736, 496, Samples::kVideo}, {96, 576, Samples::kMixed}, {1280, 32, Samples::kFullRange}};
  const std::vector<int16_t> lut = DistinctLut();
  for (int level : test::RunnableLevels()) {
    for (const auto& c : cases) {
      const std::string where = Where("round trip", level, c.w, c.h);
      const PlaneGeometry g = PlaneGeometryOf(c.w, c.h);
      SlotBuffers slot(g);
      OutputBuffers simd(g);
      OutputBuffers reference(g);
      const SourceFrame frame = test::RandomFrame(rng, c.w, c.h, c.w, c.samples);
      DecomposeFrame(kSimdKernels.level[level], kSimdIntegerStages.level[level], g, slot.Planes(), slot.Scratch(),
                     frame.View());
      std::copy_n(slot.Luma(), g.lumaPlaneFloats(), simd.plane.data());
      std::copy_n(slot.Luma(), g.lumaPlaneFloats(), reference.plane.data());
      ReconstructLuma(kSimdKernels.level[level], g, simd.plane.data(), simd.scratchRow.data(), 0, g.width);
      ReconstructLuma(kReferenceKernels.level[level], g, reference.plane.data(), reference.scratchRow.data(), 0,
                      g.width);

      const int P = g.margin;
      const int a = g.fieldPad;
      const int C = g.columnLength;
      const int half = c.h / 2;
      for (int col = 0; col < g.planeWidth; ++col) {
        const bool image = col >= P && col < P + c.w;
        const float* before = slot.LumaColumn(col);
        const float* after = simd.Column(col);
        float largest = 0;
        for (int i = 0; i < C; ++i) largest = std::max(largest, std::fabs(before[i]));
        // Orthonormal filters: the error stays within a few units in the last
        // place of the column's largest sample.
        const double tolerance = std::ldexp(static_cast<double>(largest), -18);
        for (int i = 0; i < C; ++i) {
          ASSERT_EQ(test::BitsOfFloat(after[i]), test::BitsOfFloat(reference.Column(col)[i]))
              << where << ", column " << col << ", index " << i << " differs from the scalar composition";
          if (!image) {
            ASSERT_EQ(test::BitsOfFloat(after[i]), test::BitsOfFloat(before[i])) << where << ", column " << col;
            continue;
          }
          const int f = i / (C / 2);
          const int k = std::clamp(i % (C / 2) - a, 0, half - 1);
          const double expected = 4.0 * slot.Residual(col - P, 2 * k + f).y;
          ASSERT_NEAR(after[i], expected, tolerance) << where << ", column " << col << ", index " << i;
        }
      }

      Images simdImages(c.w, c.h, c.w + 16, c.h + 2);
      for (int y = 0; y < c.h; ++y) {
        for (int x = 0; x < c.w; ++x) {
          simdImages.Temp(x, y) = YcPixel{static_cast<int16_t>(rng.Int(-32768, 32767)),
                                          static_cast<int16_t>(rng.Int(-5000, 5000)),
                                          static_cast<int16_t>(rng.Int(-5000, 5000))};
        }
      }
      Images referenceImages = simdImages;
      WriteOutput(kSimdKernels.level[level], g, simdImages.EditView(), simdImages.TempView(), 0, kNeutralGain,
                  kNeutralOffset, simd.plane.data(), simd.tile.data(), DescribeChromaGammaLut(lut.data()));
      WriteOutput(kReferenceKernels.level[level], g, referenceImages.EditView(), referenceImages.TempView(), 0,
                  kNeutralGain, kNeutralOffset, reference.plane.data(), reference.tile.data(),
                  DescribeChromaGammaLut(lut.data()));
      for (int y = 0; y < c.h; ++y) {
        for (int x = 0; x < c.w; ++x) {
          // trunc(4R + 0.5): 4R itself, one more for negative 4R.
          const int fourR = 4 * slot.Residual(x, y).y;
          const int16_t detail = Sat16(std::trunc(fourR + 0.5));
          const YcPixel& out = simdImages.Edit(x, y);
          ASSERT_EQ(out.y, Wrap16(detail + simdImages.Temp(x, y).y)) << where << ", pixel x=" << x << " y=" << y;
          ASSERT_TRUE(test::SamePixel(out, referenceImages.Edit(x, y)))
              << where << ", pixel x=" << x << " y=" << y << " differs from the scalar composition";
        }
      }
      EXPECT_TRUE(simd.GuardsIntact()) << where;
    }
  }
}

// Luma with the neutral gain and offset: the offset's half rounds, then the
// truncation goes toward zero; the 16-bit clamp comes before the addition of
// the temporary luma, and that addition wraps.
TEST(WriteOutput, LumaRoundingSaturationAndWrap) {
  const struct {
    float v;
    int16_t tempY;
    int16_t expected;
  } cases[] = {
      {8.0f, 0, 8},
      {7.6f, 0, 8},
      {8.4f, 0, 8},
      {-8.0f, 0, -7},  // trunc(-7.5)
      {-8.6f, 0, -8},
      {8.0f, 100, 108},
      {32767.0f, 1, -32768},   // the sum wraps
      {40000.0f, 0, 32767},    // saturates first
      {-40000.0f, -1, 32767},  // -32768 - 1 wraps
      {std::numeric_limits<float>::quiet_NaN(), 5, -32763},
  };
  constexpr int w = 16, h = 16;
  const PlaneGeometry g = PlaneGeometryOf(w, h);
  const int P = g.margin;
  const int a = g.fieldPad;
  const std::vector<int16_t> lut = DistinctLut();
  for (int level : test::RunnableLevels()) {
    OutputBuffers out(g);
    std::fill_n(out.plane.data(), g.lumaPlaneFloats(), 0.0f);
    Images images(w, h, w, h);
    for (int i = 0; i < w * h; ++i) images.temp[i] = YcPixel{0, 0, 0};
    const int count = static_cast<int>(std::size(cases));
    for (int i = 0; i < count; ++i) {
      out.Column(P + i)[a] = cases[i].v;  // field 0, sample 0: row 0
      images.Temp(i, 0).y = cases[i].tempY;
    }
    WriteOutput(kSimdKernels.level[level], g, images.EditView(), images.TempView(), 0, kNeutralGain, kNeutralOffset,
                out.plane.data(), out.tile.data(), DescribeChromaGammaLut(lut.data()));
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(images.Edit(i, 0).y, cases[i].expected)
          << Where("luma output", level, w, h) << ", v=" << cases[i].v << ", temp Y " << cases[i].tempY;
    }
  }
}

// Every output pixel takes its luma from its own field's sample, never from
// the field padding or a column outside the image; chroma is looked up at
// chroma + 4095 with out-of-range chroma clamped to the table's ends; nothing
// outside rows < h, pixels < w is written.
TEST(WriteOutput, FieldRowsChromaTableAndWrittenArea) {
  Rng rng(22);
  const struct {
    int w, h;
  } sizes[] = {{32, 32}, {720, 480}, {16, 48}, {768, 576}, {32, 1088}};
  const int16_t chroma[] = {0, -1, 1, -4095, -4096, -32768, 4096, 4097, 32767, 2047, -2048};
  const std::vector<int16_t> lut = DistinctLut();
  for (int level : test::RunnableLevels()) {
    for (const auto& s : sizes) {
      const std::string where = Where("output image", level, s.w, s.h);
      const PlaneGeometry g = PlaneGeometryOf(s.w, s.h);
      const int P = g.margin;
      const int a = g.fieldPad;
      const int half = s.h / 2;
      OutputBuffers out(g);
      // Sample k of field f in image column x holds 2000 f + 3 k + x % 7;
      // padding and other columns hold 30000.
      std::fill_n(out.plane.data(), g.lumaPlaneFloats(), 30000.0f);
      for (int x = 0; x < s.w; ++x) {
        for (int f = 0; f < 2; ++f) {
          for (int k = 0; k < half; ++k) {
            out.Column(P + x)[f * g.fieldLength + a + k] = static_cast<float>(2000 * f + 3 * k + x % 7);
          }
        }
      }
      Images images(s.w, s.h, s.w + 8, s.h + 4);
      for (int y = 0; y < s.h; ++y) {
        for (int x = 0; x < s.w; ++x) {
          images.Temp(x, y) = YcPixel{static_cast<int16_t>(rng.Int(-100, 100)),
                                      chroma[rng.Int(0, static_cast<int>(std::size(chroma)) - 1)],
                                      static_cast<int16_t>(rng.Int(-32768, 32767))};
        }
      }
      WriteOutput(kSimdKernels.level[level], g, images.EditView(), images.TempView(), 0, kNeutralGain, kNeutralOffset,
                  out.plane.data(), out.tile.data(), DescribeChromaGammaLut(lut.data()));
      auto gamma = [&](int16_t c) { return lut[std::clamp<int>(c, -4095, 4096) + 4095]; };
      for (int y = 0; y < images.maxH; ++y) {
        for (int x = 0; x < images.maxW; ++x) {
          const YcPixel& e = images.Edit(x, y);
          if (x >= s.w || y >= s.h) {
            ASSERT_TRUE(test::SamePixel(e, kUntouched)) << where << ", written outside at x=" << x << " y=" << y;
            continue;
          }
          const YcPixel& t = images.Temp(x, y);
          const int expectedY = 2000 * (y % 2) + 3 * (y / 2) + x % 7 + t.y;
          ASSERT_EQ(e.y, expectedY) << where << ", luma at x=" << x << " y=" << y;
          ASSERT_EQ(e.cb, gamma(t.cb)) << where << ", Cb at x=" << x << " y=" << y << ", temp Cb " << t.cb;
          ASSERT_EQ(e.cr, gamma(t.cr)) << where << ", Cr at x=" << x << " y=" << y << ", temp Cr " << t.cr;
        }
      }
      EXPECT_TRUE(out.GuardsIntact()) << where;
    }
  }
}

}  // namespace
}  // namespace noctavel
