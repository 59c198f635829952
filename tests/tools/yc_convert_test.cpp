#include "yc_convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace noctavel::tools {
namespace {

YuvLayout Layout(Chroma chroma, int depth, bool interlaced, int w, int h, YcMapping mapping = YcMapping::kCentred) {
  YuvLayout v;
  v.width = w;
  v.height = h;
  v.chroma = chroma;
  v.bitDepth = depth;
  v.interlaced = interlaced;
  v.mapping = mapping;
  return v;
}

std::string Name(const YuvLayout& v) {
  const char* c = v.chroma == Chroma::k420 ? "4:2:0" : v.chroma == Chroma::k422 ? "4:2:2" : "4:4:4";
  return std::string(c) + " " + std::to_string(v.bitDepth) + "-bit" + (v.interlaced ? " interlaced " : " ") +
         std::to_string(v.width) + "x" + std::to_string(v.height) + (v.mapping == YcMapping::kHost ? " host" : "");
}

// Planes of a layout, packed.
struct Planes {
  std::vector<uint16_t> plane[3];
  explicit Planes(const YuvLayout& v) {
    plane[0].resize(static_cast<size_t>(v.width) * v.height);
    plane[1].resize(static_cast<size_t>(ChromaWidth(v)) * ChromaHeight(v));
    plane[2].resize(plane[1].size());
  }
  const uint16_t* const* in() {
    for (int p = 0; p < 3; ++p) readable[p] = plane[p].data();
    return readable;
  }
  uint16_t* const* out() {
    for (int p = 0; p < 3; ++p) writable[p] = plane[p].data();
    return writable;
  }
  const uint16_t* readable[3];
  uint16_t* writable[3];
};

// Every code of the depth appears in every plane (the planes hold at least
// 1024 samples); the components are shifted against each other so that a
// pixel's Y, Cb and Cr differ. Odd widths and heights have chroma planes of
// rounded-up size.
TEST(YcConvert, EveryCodeRoundTripsExactly) {
  const YuvLayout layouts[] = {
      Layout(Chroma::k420, 8, false, 97, 50),  Layout(Chroma::k420, 8, true, 97, 50),
      Layout(Chroma::k420, 8, true, 96, 54),   Layout(Chroma::k420, 8, true, 97, 51),
      Layout(Chroma::k420, 8, false, 65, 63),  Layout(Chroma::k422, 8, false, 97, 24),
      Layout(Chroma::k444, 8, false, 33, 32),  Layout(Chroma::k420, 10, false, 97, 50),
      Layout(Chroma::k420, 10, true, 97, 51),  Layout(Chroma::k422, 10, true, 97, 24),
      Layout(Chroma::k444, 10, false, 33, 32), Layout(Chroma::k420, 8, true, 97, 51, YcMapping::kHost),
      Layout(Chroma::k444, 8, false, 33, 32, YcMapping::kHost),
  };
  for (const YuvLayout& v : layouts) {
    const int codes = 1 << v.bitDepth;
    Planes in(v), out(v);
    ASSERT_GE(in.plane[1].size(), static_cast<size_t>(codes)) << Name(v);
    for (int p = 0; p < 3; ++p) {
      for (size_t i = 0; i < in.plane[p].size(); ++i) in.plane[p][i] = static_cast<uint16_t>((i * 7 + p * 101) % codes);
    }
    std::vector<YcPixel> yc(static_cast<size_t>(v.width) * v.height);
    YuvToYc(v, in.in(), yc.data());
    YcToYuv(v, yc.data(), out.out());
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
    YcMapping mapping;
    int luma, chroma;  // codes
    int y, c;          // YC values
  };
  const Case cases[] = {
      {8, YcMapping::kCentred, 16, 16, 0, -2048},   {8, YcMapping::kCentred, 235, 240, 4096, 2048},
      {8, YcMapping::kCentred, 16, 128, 0, 0},      {8, YcMapping::kHost, 16, 16, 0, -2048},
      {8, YcMapping::kHost, 235, 240, 4096, 2048},  {8, YcMapping::kHost, 16, 128, 0, 0},
      {10, YcMapping::kCentred, 64, 64, 0, -2048},  {10, YcMapping::kCentred, 940, 960, 4096, 2048},
      {10, YcMapping::kCentred, 64, 512, 0, 0},
  };
  for (const Case& c : cases) {
    const bool eight = c.depth == 8;
    SCOPED_TRACE(std::to_string(c.depth) + "-bit" + (c.mapping == YcMapping::kHost ? " host" : "") + " codes " +
                 std::to_string(c.luma) + ", " + std::to_string(c.chroma));
    EXPECT_EQ(eight ? LumaToYc8(c.luma, c.mapping) : LumaToYc10(c.luma), c.y);
    EXPECT_EQ(eight ? ChromaToYc8(c.chroma, c.mapping) : ChromaToYc10(c.chroma), c.c);
    EXPECT_EQ(eight ? LumaFromYc8(c.y, c.mapping) : LumaFromYc10(c.y), c.luma);
    EXPECT_EQ(eight ? ChromaFromYc8(c.c, c.mapping) : ChromaFromYc10(c.c), c.chroma);
  }
  // Out of the 16-bit range of the filter's output, codes clamp to the depth.
  for (YcMapping m : {YcMapping::kCentred, YcMapping::kHost}) {
    EXPECT_EQ(LumaFromYc8(-32768, m), 0);
    EXPECT_EQ(LumaFromYc8(32767, m), 255);
    EXPECT_EQ(ChromaFromYc8(-32768, m), 0);
    EXPECT_EQ(ChromaFromYc8(32767, m), 255);
  }
  EXPECT_EQ(ChromaFromYc10(-32768), 0);
  EXPECT_EQ(ChromaFromYc10(32767), 1023);
}

// Where each code lands within the run of YC values that convert back to it:
// offset from the run's middle, in YC units.
struct Landing {
  double lowest = 1e9, highest = -1e9;
};
template <typename In, typename Out>
Landing Landings(int firstCode, int lastCode, In in, Out out) {
  Landing l;
  int code = out(-32768), runStart = -32768;
  std::vector<double> middle(1024, 0);
  for (int v = -32767; v <= 32768; ++v) {
    const int next = v <= 32767 ? out(v) : -1;
    if (next != code) {
      if (code >= 0 && code < 1024) middle[static_cast<size_t>(code)] = (runStart + v - 1) / 2.0;
      code = next;
      runStart = v;
    }
  }
  for (int c = firstCode; c <= lastCode; ++c) {
    const double offset = in(c) - middle[static_cast<size_t>(c)];
    l.lowest = std::min(l.lowest, offset);
    l.highest = std::max(l.highest, offset);
  }
  return l;
}

// The tool's mappings put every code of the video range in the middle of its
// run, so a small change from the filter, up or down, keeps the code; the
// host's luma sits at the bottom of its run, where the smallest drop loses a
// code (at zero strength a clip comes out darker).
TEST(YcConvert, CodesLandInTheMiddleOfTheirRun) {
  auto centred = [](int c) { return LumaToYc8(c); };
  const Landing luma8 = Landings(16, 235, centred, [](int v) { return LumaFromYc8(v); });
  const Landing chroma8 = Landings(16, 240, [](int c) { return ChromaToYc8(c); }, [](int v) { return ChromaFromYc8(v); });
  const Landing luma10 = Landings(64, 940, LumaToYc10, LumaFromYc10);
  const Landing chroma10 = Landings(64, 960, ChromaToYc10, ChromaFromYc10);
  for (const Landing* l : {&luma8, &chroma8, &luma10, &chroma10}) {
    EXPECT_GE(l->lowest, -0.5);
    EXPECT_LE(l->highest, 0.5);
  }
  const Landing host = Landings(16, 235, [](int c) { return LumaToYc8(c, YcMapping::kHost); },
                                [](int v) { return LumaFromYc8(v, YcMapping::kHost); });
  EXPECT_LE(host.highest, -7.5);
  // Luma runs are 18 or 19 YC units long: a change of up to 8 either way keeps every code.
  for (int c = 16; c <= 235; ++c) {
    for (int d : {-8, 8}) EXPECT_EQ(LumaFromYc8(LumaToYc8(c) + d), c) << "code " << c << " moved by " << d;
  }
}

// Vertical 4:2:0 upsampling stays within a field for interlaced frames: with
// the top field's chroma at one end of the range and the bottom field's at
// the other, no row mixes the two; a progressive frame takes the mean.
TEST(YcConvert, InterlacedChromaStaysInItsField) {
  for (bool interlaced : {true, false}) {
    const YuvLayout v = Layout(Chroma::k420, 8, interlaced, 4, 8);
    Planes in(v);
    for (int m = 0; m < ChromaHeight(v); ++m) {
      for (int n = 0; n < ChromaWidth(v); ++n) {
        in.plane[1][static_cast<size_t>(m) * ChromaWidth(v) + n] = m % 2 == 0 ? 240 : 16;
        in.plane[2][static_cast<size_t>(m) * ChromaWidth(v) + n] = 128;
      }
    }
    std::vector<YcPixel> yc(32);
    YuvToYc(v, in.in(), yc.data());
    for (int y = 0; y < 8; ++y) {
      int expected;
      if (interlaced) {
        expected = y % 2 == 0 ? 2048 : -2048;  // frame rows of the top field, then of the bottom field
      } else {
        // Row 2m takes chroma row m; row 2m+1 the mean of rows m and m+1
        // (rounded down); the last row repeats chroma row 3.
        expected = y == 7 ? -2048 : y % 4 == 0 ? 2048 : y % 4 == 2 ? -2048 : 0;
      }
      for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(yc[static_cast<size_t>(y) * 4 + x].cb, expected) << (interlaced ? "interlaced" : "progressive") << " row " << y;
      }
    }
  }
}

TEST(YcConvert, HorizontalChromaTakesTheMeanBetweenSamples) {
  const YuvLayout v = Layout(Chroma::k422, 8, false, 4, 1);
  Planes in(v);
  in.plane[1] = {16, 240};   // -2048, 2048
  in.plane[2] = {128, 129};  // 0, and one code up
  std::vector<YcPixel> yc(4);
  YuvToYc(v, in.in(), yc.data());
  const int cb[4] = {-2048, 0, 2048, 2048};  // the last pixel repeats its left sample
  const int cr[4] = {0, ChromaToYc8(129) >> 1, ChromaToYc8(129), ChromaToYc8(129)};
  for (int x = 0; x < 4; ++x) {
    EXPECT_EQ(yc[x].cb, cb[x]) << "pixel " << x;
    EXPECT_EQ(yc[x].cr, cr[x]) << "pixel " << x;
  }
}

}  // namespace
}  // namespace noctavel::tools
