// Ringing reduction: the filter design and the row filter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "prefilter/ringing.h"
#include "prefilter/yc_frame.h"
#include "support/test_random.h"

namespace noctavel {
namespace {

using test::Rng;
using test::SeedText;
using test::YcFrame;

constexpr double kPi = 3.14159265358979323846;

// The three cut-off values at the default settings (lo, hi, lp).
constexpr int kDefaultLo = 420;
constexpr int kDefaultHi = 540;
constexpr int kDefaultLp = 160;

RingingTaps Design(int lo, int hi, int lp) {
  RingingTaps taps;
  DesignRingingFilters(taps, lo, hi, lp);
  return taps;
}

// Frequency response of a symmetric 9-tap filter at f cycles per pixel.
double Response(const float taps[9], double f) {
  double sum = 0.0;
  for (int m = 0; m < 9; ++m) sum += taps[m] * std::cos(2.0 * kPi * f * (m - 4));
  return sum;
}

double Sum(const float taps[9]) {
  double sum = 0.0;
  for (int m = 0; m < 9; ++m) sum += taps[m];
  return sum;
}

// The normalised low-pass tap i of the design for v, in long double: an
// independent evaluation to hold the double-precision design against.
long double WideTap(int v, int i) {
  const long double f = v / 1440.0L;
  const long double pi = 3.141592653589793238462643383279502884L;
  long double t[5] = {1.0L};
  long double sum = 1.0L;
  for (int k = 1; k <= 4; ++k) {
    t[k] = std::sin(2.0L * pi * k * f) / (k * pi);
    sum += 2.0L * t[k];
  }
  const int k = i < 4 ? 4 - i : i - 4;
  return t[k] / sum;
}

// ReduceRinging on a frame, with working rows of exactly its width, so that a
// read or write past them leaves the allocation.
void Ring(const RingingTaps& taps, YcFrame& frame, float level) {
  test::Guarded<float> x(static_cast<size_t>(frame.w)), z(static_cast<size_t>(frame.w));
  ReduceRinging(taps, frame.View(), level, x.data(), z.data());
  EXPECT_TRUE(x.GuardsIntact() && z.GuardsIntact()) << "working rows overrun at width " << frame.w;
}

// Runs ReduceRinging over one row and returns the row's new luma.
std::vector<int16_t> FilterRow(const RingingTaps& taps, const std::vector<int16_t>& luma, float level) {
  const int w = static_cast<int>(luma.size());
  YcFrame frame(w, 1, w, 1);
  for (int i = 0; i < w; ++i) frame.at(i, 0).y = luma[i];
  Ring(taps, frame, level);
  std::vector<int16_t> out(w);
  for (int i = 0; i < w; ++i) out[i] = frame.at(i, 0).y;
  return out;
}

TEST(DesignRingingFilters, DefaultsGiveBandPassAroundOneThirdAndUnitLowPass) {
  const RingingTaps taps = Design(kDefaultLo, kDefaultHi, kDefaultLp);
  for (int k = 1; k <= 4; ++k) {
    EXPECT_EQ(taps.bandPass[4 - k], taps.bandPass[4 + k]) << "k=" << k;
    EXPECT_EQ(taps.lowPass[4 - k], taps.lowPass[4 + k]) << "k=" << k;
  }
  EXPECT_NEAR(Sum(taps.bandPass), 0.0, 1e-6);
  EXPECT_NEAR(Sum(taps.lowPass), 1.0, 1e-6);

  double peak = -1.0;
  double peakAt = 0.0;
  for (int i = 0; i <= 500; ++i) {
    const double f = i / 1000.0;
    const double r = Response(taps.bandPass, f);
    if (r > peak) {
      peak = r;
      peakAt = f;
    }
  }
  EXPECT_NEAR(peak, 0.46, 0.01);
  EXPECT_NEAR(peakAt, 0.33, 0.02);
  // The low-pass passes the slow content (cut-off 160/1440 = 0.11 cycle per pixel).
  EXPECT_GT(Response(taps.lowPass, 0.05), 0.9);
}

TEST(DesignRingingFilters, LoAboveHiNegatesTheBand) {
  const RingingTaps normal = Design(kDefaultLo, kDefaultHi, kDefaultLp);
  const RingingTaps swapped = Design(kDefaultHi, kDefaultLo, kDefaultLp);
  for (int i = 0; i < 9; ++i) {
    // The two differ only in which design was rounded to float first.
    EXPECT_NEAR(swapped.bandPass[i], -normal.bandPass[i], 1e-7) << "tap " << i;
    EXPECT_EQ(swapped.lowPass[i], normal.lowPass[i]) << "tap " << i;
  }
}

// With lo = hi the band-pass holds what the lo taps lost when rounded to
// float: the double quotient minus the float tap, itself rounded once.
TEST(DesignRingingFilters, EqualCutOffsLeaveTheRoundingResidue) {
  for (int v : {220, 420, 620, 740}) {
    const RingingTaps taps = Design(v, v, v);  // lowPass holds the float lo taps
    bool anyNonZero = false;
    for (int i = 0; i < 9; ++i) {
      const float a = taps.lowPass[i];
      const float residue = taps.bandPass[i];
      const double halfUlp = (std::nextafter(std::fabs(a), INFINITY) - std::fabs(a)) / 2.0;
      EXPECT_LE(std::fabs(residue), halfUlp) << "v=" << v << " tap " << i;
      EXPECT_NEAR(static_cast<double>(a) + residue, static_cast<double>(WideTap(v, i)), 1e-14)
          << "v=" << v << " tap " << i;
      anyNonZero = anyNonZero || residue != 0.0f;
    }
    EXPECT_TRUE(anyNonZero) << "v=" << v;
  }
}

TEST(DesignRingingFilters, CutOffsAreTakenAsSigned16BitValues) {
  const RingingTaps plain = Design(kDefaultLo, kDefaultHi, kDefaultLp);
  const RingingTaps wrapped = Design(kDefaultLo + 65536, kDefaultHi - 65536, kDefaultLp + 3 * 65536);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(test::BitsOfFloat(wrapped.bandPass[i]), test::BitsOfFloat(plain.bandPass[i])) << "tap " << i;
    EXPECT_EQ(test::BitsOfFloat(wrapped.lowPass[i]), test::BitsOfFloat(plain.lowPass[i])) << "tap " << i;
  }
}

// The row filter's result stays inside int32 because the taps stay small for
// every setting of "RingFrq" and "RingFw" (-10 .. 10).
TEST(DesignRingingFilters, TapsStaySmallOverTheWholeSettingsRange) {
  for (int frq = -10; frq <= 10; ++frq) {
    for (int fw = -10; fw <= 10; ++fw) {
      const int a = 10 * frq + 480;
      const int b = 10 * fw + 60;
      const RingingTaps taps = Design(a - b, a + b, b + 100);
      double band = 0.0;
      double low = 0.0;
      for (int i = 0; i < 9; ++i) {
        band += std::fabs(taps.bandPass[i]);
        low += std::fabs(taps.lowPass[i]);
      }
      EXPECT_LT(band, 1.2) << "RingFrq " << frq << " RingFw " << fw;
      EXPECT_LT(low, 1.3) << "RingFrq " << frq << " RingFw " << fw;
    }
  }
}

// A frame of random luma and chroma with rows and columns outside w x h.
YcFrame RandomFrame(Rng& rng, int w, int h, int maxW, int maxH) {
  YcFrame frame(w, h, maxW, maxH);
  for (YcPixel& p : frame.pixels) {
    const int kind = rng.Int(0, 9);
    p.y = static_cast<int16_t>(kind == 0 ? rng.Int(-32768, 32767) : rng.Int(0, 4096));
    p.cb = static_cast<int16_t>(rng.Int(-2048, 2048));
    p.cr = static_cast<int16_t>(rng.Int(-2048, 2048));
  }
  return frame;
}

TEST(ReduceRinging, ChangesOnlyInteriorLumaOfTheFrame) {
  struct Case {
    int w, h, maxW, maxH;
    float level;
  };
  const Case cases[] = {
      {16, 4, 32, 6, 0.0f},      // smallest width: pixels 4 .. 11 filtered
      {40, 3, 48, 5, 380.0f},
      {720, 2, 720, 3, 760.0f},  // widest frame of the plug-in, "RingLv" 20
      {1920, 2, 1936, 3, 380.0f},
  };
  const RingingTaps taps = Design(kDefaultLo, kDefaultHi, kDefaultLp);
  Rng rng(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " level " << c.level << " " << SeedText());
    const YcFrame before = RandomFrame(rng, c.w, c.h, c.maxW, c.maxH);
    YcFrame after = before;
    Ring(taps, after, c.level);
    int changed = 0;
    for (int y = 0; y < c.maxH; ++y) {
      for (int x = 0; x < c.maxW; ++x) {
        const YcPixel& a = after.at(x, y);
        const YcPixel& b = before.at(x, y);
        ASSERT_EQ(a.cb, b.cb) << "x=" << x << " y=" << y;
        ASSERT_EQ(a.cr, b.cr) << "x=" << x << " y=" << y;
        const bool inside = y < c.h && x >= 4 && x < c.w - 4;
        if (!inside) {
          ASSERT_EQ(a.y, b.y) << "x=" << x << " y=" << y;
        }
        changed += a.y != b.y;
      }
    }
    EXPECT_GT(changed, 0);
  }
}

TEST(ReduceRinging, ZeroTapsLeaveTheFrameUnchanged) {
  const RingingTaps undesigned;
  Rng rng(2);
  for (float level : {0.0f, 380.0f}) {
    const YcFrame before = RandomFrame(rng, 64, 4, 64, 4);
    YcFrame after = before;
    Ring(undesigned, after, level);
    for (size_t i = 0; i < before.pixels.size(); ++i)
      ASSERT_TRUE(test::SamePixel(after.pixels[i], before.pixels[i])) << "pixel " << i << " " << SeedText();
  }
}

// With a single band-pass tap c at the centre and no low-pass, Z = X and the
// result is trunc((1 - c) X) in its low 16 bits.
TEST(ReduceRinging, TruncatesTowardZeroAndKeepsTheLow16Bits) {
  struct Case {
    float centre;
    int16_t in;
    int16_t out;
  };
  const Case cases[] = {
      {0.25f, 5, 3},           // 3.75
      {0.25f, -5, -3},         // -3.75
      {0.25f, 7, 5},           // 5.25
      {0.25f, -7, -5},         // -5.25
      {0.25f, 4, 3},           // exact
      {-1.0f, 16383, 32766},
      {-1.0f, 16384, -32768},  // 32768 wraps
      {-1.0f, 20000, -25536},  // 40000 - 65536
      {-1.0f, -20000, 25536},
      {-1.0f, -32768, 0},      // -65536
  };
  for (const Case& c : cases) {
    RingingTaps taps;
    taps.bandPass[4] = c.centre;
    const std::vector<int16_t> out = FilterRow(taps, std::vector<int16_t>(16, c.in), 1e9f);
    for (int j = 0; j < 16; ++j) {
      const int16_t expected = (j >= 4 && j < 12) ? c.out : c.in;
      ASSERT_EQ(out[j], expected) << "centre " << c.centre << " in " << c.in << " j=" << j;
    }
  }
}

// Tap 0 weighs the pixel four to the left, tap 8 the one four to the right;
// both read the row as it was, though the pixels to the left have already
// been written.
TEST(ReduceRinging, OuterTapsReadTheUnfilteredRow) {
  Rng rng(3);
  std::vector<int16_t> row(24);
  for (int16_t& v : row) v = static_cast<int16_t>(rng.Int(0, 4096));
  for (int tap : {0, 8}) {
    RingingTaps taps;
    taps.bandPass[tap] = 1.0f;
    const std::vector<int16_t> out = FilterRow(taps, row, 1e9f);
    for (int j = 4; j < 20; ++j)
      ASSERT_EQ(out[j], row[j] - row[j - 4 + tap]) << "tap " << tap << " j=" << j << " " << SeedText();
  }
}

// Low-pass tap 8 alone makes Lf = X[j+4]; band-pass tap 4 alone makes the
// result X[j] - Z[j]: zero where the sample was kept, X[j] - X[j+4] where its
// deviation exceeded the level. Equality with the level keeps the sample.
TEST(ReduceRinging, ReplacesOnlySamplesDeviatingStrictlyMoreThanTheLevel) {
  RingingTaps taps;
  taps.lowPass[8] = 1.0f;
  taps.bandPass[4] = 1.0f;
  const float level = 50.0f;
  const int steps[] = {0, 49, 50, 51, -50, -51, 200, -200};
  std::vector<int16_t> row(4 + 8 + 4, 1000);
  // Pixel j = 4 + n deviates by steps[n] from pixel j + 4.
  for (int n = 7; n >= 0; --n) row[4 + n] = static_cast<int16_t>(row[8 + n] + steps[n]);
  const std::vector<int16_t> out = FilterRow(taps, row, level);
  for (int n = 0; n < 8; ++n) {
    const int expected = std::abs(steps[n]) > 50 ? steps[n] : 0;
    EXPECT_EQ(out[4 + n], expected) << "deviation " << steps[n];
  }
}

// Sums in double: with taps 1 and 2^-30 a float accumulator would lose the
// small product, and the truncation would then see an integer.
TEST(ReduceRinging, AccumulatesTheBandInDouble) {
  RingingTaps taps;
  taps.bandPass[0] = 1.0f;
  taps.bandPass[1] = std::ldexp(1.0f, -30);
  std::vector<int16_t> row(20, 1000);
  row[8] = 1002;
  const std::vector<int16_t> out = FilterRow(taps, row, 1e9f);
  for (int j = 4; j < 16; ++j) {
    // Everywhere 1000 - (1000 + 1000 x 2^-30) = -9.3e-7 truncates to 0, except:
    int expected = 0;
    if (j == 8) expected = 1;   // 1002 - (1000 + 1000 x 2^-30) = 1.9999991
    if (j == 12) expected = -2; // 1000 - (1002 + 1000 x 2^-30) = -2.0000009
    EXPECT_EQ(out[j], expected) << "j=" << j;
  }
}

// A cosine at 1/3 cycle per pixel (samples 2200, 1900, 1900, ...) sits in the
// default band. With "RingLv" 20 the band is measured on the row itself and the
// cosine shrinks by the band-pass response; with "RingLv" 0 every sample is
// replaced by its low-pass value first, so only the part that passes both
// filters is removed.
TEST(ReduceRinging, RemovesTheBandMeasuredOnTheLevelLimitedRow) {
  const RingingTaps taps = Design(kDefaultLo, kDefaultHi, kDefaultLp);
  const double band = Response(taps.bandPass, 1.0 / 3.0);
  const double low = Response(taps.lowPass, 1.0 / 3.0);
  struct Case {
    float level;
    double gain;  // of the cosine
  };
  const Case cases[] = {{760.0f, 1.0 - band}, {0.0f, 1.0 - band * low}};
  std::vector<int16_t> row(48);
  for (int i = 0; i < 48; ++i) row[i] = static_cast<int16_t>(i % 3 == 0 ? 2200 : 1900);
  for (const Case& c : cases) {
    const std::vector<int16_t> out = FilterRow(taps, row, c.level);
    // Away from the ends, where Z keeps four unfiltered samples.
    for (int j = 8; j < 40; ++j) {
      const double expected = 2000.0 + (row[j] - 2000.0) * c.gain;
      EXPECT_NEAR(out[j], expected, 1.5) << "level " << c.level << " j=" << j;
    }
  }
}

// A step of 2000: the two samples beside it deviate from their low-pass values
// by more than the default level 380, take those values before the band is
// measured, and the edge rings far less than with no level limit.
TEST(ReduceRinging, ProtectsStrongEdges) {
  const RingingTaps taps = Design(kDefaultLo, kDefaultHi, kDefaultLp);
  std::vector<int16_t> row(48, 1000);
  for (int i = 24; i < 48; ++i) row[i] = 3000;
  auto largestChange = [&](float level) {
    const std::vector<int16_t> out = FilterRow(taps, row, level);
    int largest = 0;
    for (int j = 0; j < 48; ++j) largest = std::max(largest, std::abs(out[j] - row[j]));
    return largest;
  };
  const int guarded = largestChange(380.0f);
  const int unguarded = largestChange(1e9f);
  EXPECT_GT(unguarded, 100);
  EXPECT_LT(guarded * 3, unguarded) << "level 380 changed the edge by " << guarded;
}

}  // namespace
}  // namespace noctavel
