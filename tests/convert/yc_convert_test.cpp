#include "convert/yc_convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "convert/yc_convert_steps.h"

namespace noctavel {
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

// The 8-bit conversions go through multiply-add-shift steps: they equal the
// mappings on every code, and back on every 16-bit YC value.
TEST(YcConvert, EightBitStepsAreTheMappings) {
  for (YcMapping m : {YcMapping::kCentred, YcMapping::kHost}) {
    SCOPED_TRACE(m == YcMapping::kHost ? "host" : "centred");
    const EightBitSteps steps = EightBitStepsOf(m == YcMapping::kHost);
    for (int code = 0; code < 256; ++code) {
      ASSERT_EQ(StepIn(steps.lumaIn, code), LumaToYc8(code, m)) << "code " << code;
      ASSERT_EQ(StepIn(steps.chromaIn, code), ChromaToYc8(code, m)) << "code " << code;
    }
    for (int v = -32768; v <= 32767; ++v) {
      ASSERT_EQ(StepOut(steps.lumaOut, v), LumaFromYc8(v, m)) << "YC " << v;
      ASSERT_EQ(StepOut(steps.chromaOut, v), ChromaFromYc8(v, m)) << "YC " << v;
    }
  }
}

// The AVX2 strip steps give the plain ones' results, and write nothing else,
// for every range of columns of frames a little narrower and wider than
// their groups, any rows paired, and YC values over the whole 16-bit range.
TEST(YcConvert, Avx2StripStepsEqualThePlainOnes) {
  if (!__builtin_cpu_supports("avx2")) GTEST_SKIP() << "this processor has no AVX2";
  std::mt19937 rng(15);
  const StripSteps* forms[2] = {&kPlainStripSteps, &kAvx2StripSteps};
  for (int horizontal : {1, 2}) {
    for (int width : {1, 2, 15, 16, 17, 31, 33, 34, 47, 66}) {
      constexpr int kHeight = 5;
      const int cw = horizontal == 1 ? width : (width + 1) / 2, ch = 3;
      std::vector<uint8_t> planes[3];
      planes[0].resize(static_cast<size_t>(width) * kHeight);
      planes[1].resize(static_cast<size_t>(cw) * ch);
      planes[2].resize(planes[1].size());
      for (auto& plane : planes) {
        for (auto& x : plane) x = static_cast<uint8_t>(rng());
      }
      std::vector<ChromaRowPair> rowsIn(kHeight);
      for (auto& r : rowsIn) r = {static_cast<int>(rng() % ch), static_cast<int>(rng() % ch)};
      rowsIn[0].b = rowsIn[0].a;  // some rows take one chroma row alone
      std::vector<int> chromaRowSource(ch);
      for (auto& r : chromaRowSource) r = static_cast<int>(rng() % kHeight);
      const int stride = width + 3;
      std::vector<YcPixel> yc(static_cast<size_t>(stride) * kHeight);
      for (size_t i = 0; i < yc.size(); ++i) {
        const int16_t extremes[] = {-32768, 32767, 0, -1};
        yc[i] = YcPixel{i % 11 == 0 ? extremes[i % 4] : static_cast<int16_t>(rng()),
                        i % 13 == 0 ? extremes[(i + 1) % 4] : static_cast<int16_t>(rng()), static_cast<int16_t>(rng())};
      }
      const uint8_t* in[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
      for (bool host : {false, true}) {
        for (int x0 = 0; x0 < width; ++x0) {
          for (int x1 = x0; x1 <= width; ++x1) {
            SCOPED_TRACE(std::string(host ? "host" : "centred") + ", horizontal " + std::to_string(horizontal) +
                         ", width " + std::to_string(width) + ", columns " + std::to_string(x0) + " to " +
                         std::to_string(x1));
            const EightBitStrip strip{width, kHeight, cw, ch, horizontal, rowsIn.data(), chromaRowSource.data(),
                                      x0, x1, EightBitStepsOf(host)};
            std::vector<YcPixel> pixels[2];
            std::vector<uint8_t> out[2][3];
            for (int f = 0; f < 2; ++f) {
              pixels[f].assign(yc.size(), YcPixel{7, 7, 7});
              forms[f]->in(strip, in, pixels[f].data(), stride);
              if (x0 % 2 == 1) continue;
              uint8_t* outPlanes[3];
              for (int p = 0; p < 3; ++p) {
                out[f][p].assign(planes[p].size(), 7);
                outPlanes[p] = out[f][p].data();
              }
              forms[f]->out(strip, yc.data(), stride, outPlanes);
            }
            ASSERT_EQ(std::memcmp(pixels[0].data(), pixels[1].data(), pixels[0].size() * sizeof(YcPixel)), 0);
            for (int p = 0; p < 3; ++p) ASSERT_EQ(out[0][p], out[1][p]) << "plane " << p;
          }
        }
      }
    }
  }
}

// A frame converted a strip of columns at a time, into rows of any stride,
// and from planes of 8-bit samples, holds the pixels of the whole frame's
// conversion from 16-bit planes; and back, the strips' samples are those of
// the whole frame's.
TEST(YcConvert, StripsAndEightBitPlanesGiveTheWholeFrame) {
  const YuvLayout layouts[] = {
      Layout(Chroma::k420, 8, false, 97, 50),  Layout(Chroma::k420, 8, true, 97, 51),
      Layout(Chroma::k420, 8, true, 96, 54),   Layout(Chroma::k422, 8, false, 97, 24),
      Layout(Chroma::k444, 8, false, 33, 32),  Layout(Chroma::k420, 8, true, 97, 51, YcMapping::kHost),
      Layout(Chroma::k422, 8, false, 70, 9, YcMapping::kHost), Layout(Chroma::k420, 10, true, 97, 51),
      Layout(Chroma::k422, 10, false, 35, 8),
  };
  std::mt19937 rng(14);
  for (const YuvLayout& v : layouts) {
    SCOPED_TRACE(Name(v));
    const int codes = 1 << v.bitDepth;
    Planes in(v);
    std::vector<uint8_t> bytes[3];
    const uint8_t* byteIn[3];
    for (int p = 0; p < 3; ++p) {
      for (auto& x : in.plane[p]) x = static_cast<uint16_t>(rng() % codes);
      bytes[p].assign(in.plane[p].begin(), in.plane[p].end());
      byteIn[p] = bytes[p].data();
    }
    const size_t pixels = static_cast<size_t>(v.width) * v.height;
    std::vector<YcPixel> whole(pixels);
    YuvToYc(v, in.in(), whole.data());

    // Strips of 1 to 40 columns, rows 5 pixels longer than the frame's.
    const int stride = v.width + 5;
    std::vector<YcPixel> strips[2];
    for (int form = 0; form < (v.bitDepth == 8 ? 2 : 1); ++form) {
      strips[form].assign(static_cast<size_t>(stride) * v.height, YcPixel{7, 7, 7});
      for (int x0 = 0; x0 < v.width;) {
        const int x1 = std::min(v.width, x0 + 1 + static_cast<int>(rng() % 40));
        if (form == 0) YuvToYc(v, in.in(), strips[form].data(), stride, x0, x1);
        else YuvToYc(v, byteIn, strips[form].data(), stride, x0, x1);
        x0 = x1;
      }
      for (int y = 0; y < v.height; ++y) {
        ASSERT_EQ(std::memcmp(&strips[form][static_cast<size_t>(y) * stride], &whole[static_cast<size_t>(y) * v.width],
                              sizeof(YcPixel) * v.width),
                  0)
            << (form == 0 ? "16-bit" : "8-bit") << " planes, row " << y;
      }
    }

    // Back: YC values over the whole 16-bit range, in strips of even starts.
    std::vector<YcPixel> yc(static_cast<size_t>(stride) * v.height);
    for (YcPixel& p : yc) p = YcPixel{static_cast<int16_t>(rng()), static_cast<int16_t>(rng()), static_cast<int16_t>(rng())};
    for (int y = 0; y < v.height; ++y) {
      std::memcpy(&whole[static_cast<size_t>(y) * v.width], &yc[static_cast<size_t>(y) * stride],
                  sizeof(YcPixel) * v.width);
    }
    Planes wholeOut(v), stripOut(v);
    YcToYuv(v, whole.data(), wholeOut.out());
    for (int x0 = 0; x0 < v.width;) {
      const int x1 = std::min(v.width, x0 + 2 * (1 + static_cast<int>(rng() % 20)));
      YcToYuv(v, yc.data(), stripOut.out(), stride, x0, x1);
      x0 = x1;
    }
    for (int p = 0; p < 3; ++p) ASSERT_EQ(stripOut.plane[p], wholeOut.plane[p]) << "16-bit plane " << p;
    if (v.bitDepth == 8) {
      std::vector<uint8_t> outBytes[3];
      uint8_t* byteOut[3];
      for (int p = 0; p < 3; ++p) {
        outBytes[p].assign(in.plane[p].size(), 7);
        byteOut[p] = outBytes[p].data();
      }
      for (int x0 = 0; x0 < v.width;) {
        const int x1 = std::min(v.width, x0 + 2 * (1 + static_cast<int>(rng() % 20)));
        YcToYuv(v, yc.data(), byteOut, stride, x0, x1);
        x0 = x1;
      }
      for (int p = 0; p < 3; ++p) {
        ASSERT_EQ(std::vector<uint16_t>(outBytes[p].begin(), outBytes[p].end()), wholeOut.plane[p])
            << "8-bit plane " << p;
      }
    }
  }
}

}  // namespace
}  // namespace noctavel
