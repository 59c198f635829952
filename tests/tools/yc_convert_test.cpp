#include "yc_convert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace noctavel::tools {
namespace {

VideoInfo Format(Chroma chroma, int depth, char interlace, int w, int h) {
  VideoInfo v;
  v.width = w;
  v.height = h;
  v.chroma = chroma;
  v.bitDepth = depth;
  v.interlace = interlace;
  return v;
}

std::string Name(const VideoInfo& v) {
  const char* c = v.chroma == Chroma::k420 ? "4:2:0" : v.chroma == Chroma::k422 ? "4:2:2" : "4:4:4";
  return std::string(c) + " " + std::to_string(v.bitDepth) + "-bit I" + v.interlace + " " + std::to_string(v.width) +
         "x" + std::to_string(v.height);
}

// Every code of the depth appears in every plane (the planes hold at least
// 1024 samples); the components are shifted against each other so that a
// pixel's Y, Cb and Cr differ.
TEST(YcConvert, EveryCodeRoundTripsExactly) {
  const VideoInfo formats[] = {
      Format(Chroma::k420, 8, 'p', 97, 50),  Format(Chroma::k420, 8, 't', 97, 50),
      Format(Chroma::k420, 8, 'b', 96, 54),  Format(Chroma::k422, 8, 'p', 97, 24),
      Format(Chroma::k444, 8, 'p', 33, 32),  Format(Chroma::k420, 10, 'p', 97, 50),
      Format(Chroma::k420, 10, 't', 97, 50), Format(Chroma::k422, 10, 'm', 97, 24),
      Format(Chroma::k444, 10, 'p', 33, 32),
  };
  for (const VideoInfo& v : formats) {
    const int codes = 1 << v.bitDepth;
    YuvFrame in, out;
    in.Allocate(v);
    out.Allocate(v);
    ASSERT_GE(in.plane[1].size(), static_cast<size_t>(codes)) << Name(v);
    for (int p = 0; p < 3; ++p) {
      for (size_t i = 0; i < in.plane[p].size(); ++i) in.plane[p][i] = static_cast<uint16_t>((i * 7 + p * 101) % codes);
    }
    std::vector<YcPixel> yc(static_cast<size_t>(v.width) * v.height);
    YuvToYc(v, in, yc.data());
    YcToYuv(v, yc.data(), out);
    for (int p = 0; p < 3; ++p) {
      for (size_t i = 0; i < in.plane[p].size(); ++i) {
        ASSERT_EQ(out.plane[p][i], in.plane[p][i]) << Name(v) << " plane " << p << " sample " << i;
      }
    }
  }
}

TEST(YcConvert, VideoRangeMapsToTheFilterRange) {
  struct Case {
    int depth;
    int luma, chroma;  // codes
    int y, c;          // YC values
  };
  const Case cases[] = {
      {8, 16, 16, 0, -2048},  {8, 235, 240, 4096, 2048},  {8, 16, 128, 0, 0},
      {10, 64, 64, 0, -2048}, {10, 940, 960, 4096, 2048}, {10, 64, 512, 0, 0},
  };
  for (const Case& c : cases) {
    const bool eight = c.depth == 8;
    SCOPED_TRACE(std::to_string(c.depth) + "-bit codes " + std::to_string(c.luma) + ", " + std::to_string(c.chroma));
    EXPECT_EQ(eight ? LumaToYc8(c.luma) : LumaToYc10(c.luma), c.y);
    EXPECT_EQ(eight ? ChromaToYc8(c.chroma) : ChromaToYc10(c.chroma), c.c);
    EXPECT_EQ(eight ? LumaFromYc8(c.y) : LumaFromYc10(c.y), c.luma);
    EXPECT_EQ(eight ? ChromaFromYc8(c.c) : ChromaFromYc10(c.c), c.chroma);
  }
  // Out of the 16-bit range of the filter's output, codes clamp to the depth.
  EXPECT_EQ(LumaFromYc8(-32768), 0);
  EXPECT_EQ(LumaFromYc8(32767), 255);
  EXPECT_EQ(ChromaFromYc10(-32768), 0);
  EXPECT_EQ(ChromaFromYc10(32767), 1023);
}

// Vertical 4:2:0 upsampling stays within a field for interlaced frames: with
// the top field's chroma at one end of the range and the bottom field's at
// the other, no row mixes the two; a progressive frame takes the mean.
TEST(YcConvert, InterlacedChromaStaysInItsField) {
  for (char interlace : {'t', 'p'}) {
    const VideoInfo v = Format(Chroma::k420, 8, interlace, 4, 8);
    YuvFrame in;
    in.Allocate(v);
    for (int m = 0; m < ChromaHeight(v); ++m) {
      for (int n = 0; n < ChromaWidth(v); ++n) {
        in.plane[1][static_cast<size_t>(m) * ChromaWidth(v) + n] = m % 2 == 0 ? 240 : 16;
        in.plane[2][static_cast<size_t>(m) * ChromaWidth(v) + n] = 128;
      }
    }
    std::vector<YcPixel> yc(32);
    YuvToYc(v, in, yc.data());
    for (int y = 0; y < 8; ++y) {
      int expected;
      if (interlace == 't') {
        expected = y % 2 == 0 ? 2048 : -2048;  // frame rows of the top field, then of the bottom field
      } else {
        // Row 2m takes chroma row m; row 2m+1 the mean of rows m and m+1
        // (rounded down); the last row repeats chroma row 3.
        expected = y == 7 ? -2048 : y % 4 == 0 ? 2048 : y % 4 == 2 ? -2048 : 0;
      }
      for (int x = 0; x < 4; ++x) EXPECT_EQ(yc[static_cast<size_t>(y) * 4 + x].cb, expected) << "I" << interlace << " row " << y;
    }
  }
}

TEST(YcConvert, HorizontalChromaTakesTheMeanBetweenSamples) {
  const VideoInfo v = Format(Chroma::k422, 8, 'p', 4, 1);
  YuvFrame in;
  in.Allocate(v);
  in.plane[1] = {16, 240};  // -2048, 2048
  in.plane[2] = {128, 129};  // 0, 18
  std::vector<YcPixel> yc(4);
  YuvToYc(v, in, yc.data());
  const int cb[4] = {-2048, 0, 2048, 2048};  // the last pixel repeats its left sample
  const int cr[4] = {0, ChromaToYc8(129) >> 1, ChromaToYc8(129), ChromaToYc8(129)};
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(yc[x].cb, cb[x]) << "pixel " << x;
    EXPECT_EQ(yc[x].cr, cr[x]) << "pixel " << x;
  }
}

}  // namespace
}  // namespace noctavel::tools
