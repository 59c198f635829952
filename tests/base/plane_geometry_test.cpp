// The plane geometry: its invariants for every extended frame size up to
// 4096 x 4096, the original layout up to 720 x 480, and worked sizes.
#include "base/plane_geometry.h"

#include <gtest/gtest.h>

#include <string>

namespace noctavel {
namespace {

std::string SizeText(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

// What the stages rely on, for every pair of multiples of 16:
// - bands start 16-byte aligned and are whole groups of four floats: F a
//   multiple of 16, so C a multiple of 32 and C/8 of 4;
// - the field padding is a multiple of 4 and at least 8, and fills the
//   half-column with the field's rows;
// - the dot column is a multiple of 16 with at least 16 samples of padding;
// - the margin is at least 40 on each side;
// - every D4 length meets the kernels' preconditions (analysis lengths
//   multiples of 8 and at least 16, synthesis halves multiples of 4 and at
//   least 8);
// - every value grows with the frame, so buffers sized for a limit hold the
//   layout of every smaller frame.
TEST(PlaneGeometry, InvariantsHoldForEverySizeUpTo4096) {
  PlaneGeometry previousRow[4096 / 16 + 1] = {};
  for (int h = 16; h <= 4096; h += 16) {
    PlaneGeometry left{};
    for (int w = 16; w <= 4096; w += 16) {
      const PlaneGeometry g = PlaneGeometryOf(w, h);
      const int F = g.fieldLength, C = g.columnLength, a = g.fieldPad, D = g.dotLength;
      ASSERT_TRUE(F % 16 == 0 && C == 2 * F && C % 32 == 0 && (C / 8) % 4 == 0) << SizeText(w, h);
      ASSERT_TRUE(a % 4 == 0 && a >= 8 && 2 * a + h / 2 == F) << SizeText(w, h);
      ASSERT_TRUE(D % 16 == 0 && g.dotPad >= 16 && 2 * g.dotPad + h == D) << SizeText(w, h);
      ASSERT_TRUE(g.margin >= 40 && g.planeWidth == w + 2 * g.margin) << SizeText(w, h);
      for (int n : {C, C / 2, C / 4, D}) ASSERT_TRUE(n % 8 == 0 && n >= 16) << SizeText(w, h) << " n " << n;
      for (int half : {C / 8, C / 4, C / 2, D / 2})
        ASSERT_TRUE(half % 4 == 0 && half >= 8) << SizeText(w, h) << " half " << half;
      const PlaneGeometry& above = previousRow[w / 16];
      ASSERT_TRUE(g.planeWidth >= left.planeWidth && g.columnLength >= above.columnLength &&
                  g.dotLength >= above.dotLength && g.planeWidth == (h > 16 ? above.planeWidth : g.planeWidth))
          << SizeText(w, h);
      left = g;
      previousRow[w / 16] = g;
    }
  }
}

// Up to 720 x 480 the layout is the original one: 800 columns of 512 samples,
// the frame centred in both, and 512-sample dot columns.
TEST(PlaneGeometry, OriginalLayoutUpTo720x480) {
  for (int h = 16; h <= 480; h += 16) {
    for (int w = 16; w <= 720; w += 16) {
      const PlaneGeometry g = PlaneGeometryOf(w, h);
      ASSERT_TRUE(g.planeWidth == 800 && g.margin == (800 - w) / 2 && g.fieldLength == 256 && g.columnLength == 512 &&
                  g.fieldPad == (512 - h) / 4 && g.dotLength == 512 && g.dotPad == (512 - h) / 2)
          << SizeText(w, h);
    }
  }
}

TEST(PlaneGeometry, WorkedSizes) {
  const struct {
    int w, h, PW, P, F, C, a, D, Pd;
  } cases[] = {
      {720, 496, 800, 40, 272, 544, 12, 528, 16},     {720, 576, 800, 40, 304, 608, 8, 608, 16},
      {768, 576, 848, 40, 304, 608, 8, 608, 16},      {1280, 720, 1360, 40, 384, 768, 12, 752, 16},
      {1920, 1088, 2000, 40, 560, 1120, 8, 1120, 16}, {3840, 2160, 3920, 40, 1104, 2208, 12, 2192, 16},
      {736, 512, 816, 40, 272, 544, 8, 544, 16},      {16, 16, 800, 392, 256, 512, 124, 512, 248},
  };
  for (const auto& c : cases) {
    const PlaneGeometry g = PlaneGeometryOf(c.w, c.h);
    EXPECT_EQ(g.planeWidth, c.PW) << SizeText(c.w, c.h);
    EXPECT_EQ(g.margin, c.P) << SizeText(c.w, c.h);
    EXPECT_EQ(g.fieldLength, c.F) << SizeText(c.w, c.h);
    EXPECT_EQ(g.columnLength, c.C) << SizeText(c.w, c.h);
    EXPECT_EQ(g.fieldPad, c.a) << SizeText(c.w, c.h);
    EXPECT_EQ(g.dotLength, c.D) << SizeText(c.w, c.h);
    EXPECT_EQ(g.dotPad, c.Pd) << SizeText(c.w, c.h);
  }
  EXPECT_EQ(kMaxColumnLength, 2336);
}

}  // namespace
}  // namespace noctavel
