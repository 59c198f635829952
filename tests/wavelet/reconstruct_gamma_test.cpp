// The output chroma with the chroma gamma tables that the parameters build.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/image_view.h"
#include "base/plane_geometry.h"
#include "pipeline/parameters.h"
#include "support/test_random.h"
#include "base/cpu_level.h"
#include "wavelet/d4_kernels.h"
#include "wavelet/reconstruct.h"

namespace noctavel {
namespace {

// Chroma 0 from the low-band stage stays 0 at every gamma setting; the ends of
// the table's range, and chroma beyond them, take the table's end entries.
TEST(WriteOutput, ChromaZeroStaysZeroAtEveryGamma) {
  constexpr int w = 16, h = 16;
  const int16_t chroma[] = {0, -4095, 4096, -32768, 32767};
  const PlaneGeometry g = PlaneGeometryOf(w, h);
  test::Guarded<float> plane(g.lumaPlaneFloats());
  std::fill_n(plane.data(), g.lumaPlaneFloats(), 0.0f);
  test::Guarded<int16_t> tile(kOutputTileValues);
  std::vector<YcPixel> edit(w * h);
  std::vector<YcPixel> temp(w * h, YcPixel{0, 0, 0});
  for (int x = 0; x < w; ++x) temp[x] = YcPixel{0, chroma[x % 5], chroma[(x + 2) % 5]};
  std::vector<int16_t> lut(kChromaGammaLutSize);
  for (int gamma = -30; gamma <= 30; ++gamma) {
    BuildChromaGammaLut(gamma, lut.data());
    WriteOutput(kSimdKernels.level[kCpuLevelSse], g, YcView{edit.data(), w, h, w}, ConstYcView{temp.data(), w, h, w}, 0,
                1.0f, 0.5f, plane.data(), tile.data(), DescribeChromaGammaLut(lut.data()));
    for (int i = 0; i < w * h; ++i) {
      const auto expected = [&](int16_t c) {
        return c == 0 ? int16_t{0} : c < 0 ? lut.front() : lut.back();
      };
      ASSERT_EQ(edit[i].cb, expected(temp[i].cb)) << "gamma " << gamma << ", temp Cb " << temp[i].cb;
      ASSERT_EQ(edit[i].cr, expected(temp[i].cr)) << "gamma " << gamma << ", temp Cr " << temp[i].cr;
    }
  }
}

// Every 16-bit chroma value at every gamma setting comes out as its table
// entry, whether WriteOutput looks the table up or, for the neutral gamma
// whose table is a clamp, clamps; the luma beside it is the luma written. The
// frame is 256 x 256 (every value once in Cb, shifted in Cr).
TEST(WriteOutput, ChromaIsTheTableEntryForEveryValueAtEveryGamma) {
  constexpr int w = 256, h = 256;
  const PlaneGeometry g = PlaneGeometryOf(w, h);
  test::Guarded<float> plane(g.lumaPlaneFloats());
  std::fill_n(plane.data(), g.lumaPlaneFloats(), 0.0f);
  test::Guarded<int16_t> tile(kOutputTileValues);
  std::vector<YcPixel> temp(w * h), edit(w * h);
  for (int i = 0; i < w * h; ++i) {
    temp[i] = YcPixel{static_cast<int16_t>(i - 30000), static_cast<int16_t>(i - 32768),
                      static_cast<int16_t>((i * 7 + 11) % 65536 - 32768)};
  }
  std::vector<int16_t> lut(kChromaGammaLutSize);
  int clampTables = 0;
  for (int gamma = -30; gamma <= 30; ++gamma) {
    BuildChromaGammaLut(gamma, lut.data());
    const ChromaGammaTable table = DescribeChromaGammaLut(lut.data());
    clampTables += table.clampLimit > 0;
    WriteOutput(kSimdKernels.level[kCpuLevelSse], g, YcView{edit.data(), w, h, w}, ConstYcView{temp.data(), w, h, w}, 0,
                1.0f, 0.5f, plane.data(), tile.data(), table);
    auto entry = [&](int16_t c) { return lut[std::clamp<int>(c, -4095, 4096) + 4095]; };
    for (int i = 0; i < w * h; ++i) {
      ASSERT_EQ(edit[i].cb, entry(temp[i].cb)) << "gamma " << gamma << ", Cb " << temp[i].cb;
      ASSERT_EQ(edit[i].cr, entry(temp[i].cr)) << "gamma " << gamma << ", Cr " << temp[i].cr;
      ASSERT_EQ(edit[i].y, temp[i].y) << "gamma " << gamma << ", luma at " << i;  // v = 0 converts to 0
    }
  }
  // The neutral gamma's table is the clamp to +-2046, and only that one.
  BuildChromaGammaLut(0, lut.data());
  EXPECT_EQ(DescribeChromaGammaLut(lut.data()).clampLimit, 2046);
  EXPECT_EQ(clampTables, 1);
}

}  // namespace
}  // namespace noctavel
