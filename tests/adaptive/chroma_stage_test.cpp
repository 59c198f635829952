// The integer planes' chroma copied to the chroma planes the adaptive
// kernels read (the reference; the kernels test holds the SIMD variants to
// it): a strip of an integer plane lands on its columns of the chroma rows,
// Cb before Cr, and nothing around it changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "adaptive/adaptive_kernels.h"
#include "support/test_random.h"

namespace noctavel::adaptive {
namespace {

TEST(CopyChromaReference, StripLandsOnItsColumnsOfTheChromaRows) {
  struct Case {
    int planeStride, pixels, height, x0, rowStride;
  };
  // A strip as the integer stage leaves it (64 columns), a last strip
  // narrower than its stride, one row, a whole frame's row.
  const Case cases[] = {{64, 64, 5, 64, 2 * 192}, {64, 16, 3, 176, 2 * 192}, {16, 16, 1, 0, 32}, {720, 720, 2, 0, 1440}};
  uint64_t salt = 700;
  for (const Case& c : cases) {
    test::Rng rng(salt++);
    std::vector<YcPixel> plane(static_cast<size_t>(c.planeStride) * c.height);
    for (YcPixel& p : plane) {
      p = {static_cast<int16_t>(rng.Bits()), static_cast<int16_t>(rng.Bits()), static_cast<int16_t>(rng.Bits())};
    }
    const int16_t untouched = -12345;
    std::vector<int16_t> chroma(static_cast<size_t>(c.rowStride) * c.height, untouched);
    CopyChroma_Ref(plane.data(), c.planeStride, c.pixels, c.height, chroma.data() + 2 * c.x0, c.rowStride);
    for (int y = 0; y < c.height; ++y) {
      for (int i = 0; i < c.rowStride; ++i) {
        const int x = i / 2 - c.x0;
        const bool inStrip = x >= 0 && x < c.pixels;
        const YcPixel& p = plane[static_cast<size_t>(y) * c.planeStride + (inStrip ? x : 0)];
        const int16_t expected = !inStrip ? untouched : i % 2 == 0 ? p.cb : p.cr;
        ASSERT_EQ(chroma[static_cast<size_t>(y) * c.rowStride + i], expected)
            << "row " << y << ", value " << i << ", strip at " << c.x0 << ", " << test::SeedText();
      }
    }
  }
}

}  // namespace
}  // namespace noctavel::adaptive
