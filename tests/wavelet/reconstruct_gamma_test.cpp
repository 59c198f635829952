// The output chroma with the chroma gamma tables that the parameters build.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/image_view.h"
#include "base/plane_geometry.h"
#include "pipeline/parameters.h"
#include "support/test_random.h"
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
  test::Guarded<int16_t> outputRow(g.fieldRows());
  std::vector<YcPixel> edit(w * h);
  std::vector<YcPixel> temp(w * h, YcPixel{0, 0, 0});
  for (int x = 0; x < w; ++x) temp[x] = YcPixel{0, chroma[x % 5], chroma[(x + 2) % 5]};
  std::vector<int16_t> lut(kChromaGammaLutSize);
  for (int gamma = -30; gamma <= 30; ++gamma) {
    BuildChromaGammaLut(gamma, lut.data());
    WriteOutput(kSimdKernels.level[kCpuLevelSse], g, YcView{edit.data(), w, h, w}, ConstYcView{temp.data(), w, h, w},
                1.0f, 0.5f, plane.data(), outputRow.data(), lut.data());
    for (int i = 0; i < w * h; ++i) {
      const auto expected = [&](int16_t c) {
        return c == 0 ? int16_t{0} : c < 0 ? lut.front() : lut.back();
      };
      ASSERT_EQ(edit[i].cb, expected(temp[i].cb)) << "gamma " << gamma << ", temp Cb " << temp[i].cb;
      ASSERT_EQ(edit[i].cr, expected(temp[i].cr)) << "gamma " << gamma << ", temp Cr " << temp[i].cr;
    }
  }
}

}  // namespace
}  // namespace noctavel
