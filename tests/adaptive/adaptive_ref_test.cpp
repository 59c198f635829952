// The adaptive mode's scalar references: the noise estimator reads synthetic
// noise of known strength, white and low-passed, at several frame sizes; the
// temporal mean, the 2-D shrinkage and the chroma steps keep the properties the
// recipe relies on (no level shift, nothing done where nothing should be).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "adaptive/adaptive_ref.h"
#include "support/test_random.h"
#include "wavelet/d4_kernels.h"

namespace noctavel::adaptive {
namespace {

int RoundUp16(int v) { return (v + 15) / 16 * 16; }

// The plane geometry of an extended frame (the base layer's rules).
PlaneShape ShapeOf(int w, int h) {
  PlaneShape s{};
  s.width = RoundUp16(w);
  s.height = RoundUp16(h);
  s.planeWidth = std::max(800, s.width + 80);
  s.firstColumn = (s.planeWidth - s.width) / 2;
  const int F = std::max(256, RoundUp16(s.height / 2 + 16));
  s.columnLength = 2 * F;
  s.fieldPad = (F - s.height / 2) / 2;
  return s;
}

// The adaptive luma plane of a w x h luma image (row-major int16): the field
// columns loaded whole, three vertical D4 levels, the margins copied.
std::vector<float> LumaPlane(const std::vector<int16_t>& luma, const PlaneShape& s) {
  const int C = s.columnLength;
  std::vector<float> plane(static_cast<size_t>(s.planeWidth) * C);
  std::vector<float> tmp(C);
  for (int x = 0; x < s.width; ++x) {
    float* col = &plane[static_cast<size_t>(s.firstColumn + x) * C];
    for (int f = 0; f < 2; ++f) {
      LoadLumaFieldColumn(&luma[static_cast<size_t>(f) * s.width + x], 2 * s.width, s.height / 2, s.fieldPad,
                          col + f * (C / 2));
    }
    for (int n = C; n >= C / 4; n /= 2) {
      D4Analyze_RefSSE3(col, n, tmp.data());
      std::copy(tmp.begin(), tmp.begin() + n, col);
    }
  }
  for (int j = 0; j < s.planeWidth; ++j) {
    const int from = std::clamp(j, s.firstColumn, s.firstColumn + s.width - 1);
    if (from != j) std::copy_n(&plane[static_cast<size_t>(from) * C], C, &plane[static_cast<size_t>(j) * C]);
  }
  return plane;
}

enum class Noise { kWhite, kLowPassed };

// Mid-grey luma plus Gaussian noise of std sigma (8-bit codes) in YC units;
// low-passed noise is filtered along each row with taps 1 2 3 2 1 and
// rescaled to the same std, as tape noise is.
std::vector<int16_t> NoisyLuma(int w, int h, double sigmaCodes, Noise kind, std::mt19937_64& rng) {
  std::normal_distribution<double> gauss(0.0, 1.0);
  const double s = sigmaCodes * kLumaPerCode;
  std::vector<int16_t> out(static_cast<size_t>(w) * h);
  std::vector<double> g(w + 4);
  const double taps[5] = {1, 2, 3, 2, 1};
  const double norm = std::sqrt(19.0);
  for (int y = 0; y < h; ++y) {
    for (double& v : g) v = gauss(rng);
    for (int x = 0; x < w; ++x) {
      double n = g[x];
      if (kind == Noise::kLowPassed) {
        n = 0;
        for (int i = 0; i < 5; ++i) n += taps[i] * g[x + i];
        n /= norm;
      }
      out[static_cast<size_t>(y) * w + x] = static_cast<int16_t>(std::lround(2048.0 + s * n));
    }
  }
  return out;
}

struct EstimateCase {
  int w, h;
  Noise kind;
  double sigma;
};

class NoiseEstimateTest : public ::testing::TestWithParam<EstimateCase> {};

// Three frames of fresh noise: the window's frame and pair statistics,
// combined, read the noise std within 10 %.
TEST_P(NoiseEstimateTest, ReadsSyntheticNoiseWithinTenPercent) {
  const EstimateCase c = GetParam();
  const PlaneShape s = ShapeOf(c.w, c.h);
  test::Rng rng(static_cast<uint64_t>(c.w * 7 + c.h + static_cast<int>(c.kind) * 13 + c.sigma * 100));
  std::vector<std::vector<float>> planes;
  for (int f = 0; f < 3; ++f) planes.push_back(LumaPlane(NoisyLuma(s.width, s.height, c.sigma, c.kind, rng.engine()), s));
  std::vector<float> rows(3 * static_cast<size_t>(s.planeWidth));
  std::vector<uint32_t> hist(4 * static_cast<size_t>(kNoiseBins));
  double frameStats[3][4], pairStats[2][4];
  for (int f = 0; f < 3; ++f) LumaNoiseStatistic(planes[f].data(), nullptr, s, rows.data(), hist.data(), frameStats[f]);
  for (int f = 0; f < 2; ++f) {
    LumaNoiseStatistic(planes[f].data(), planes[f + 1].data(), s, rows.data(), hist.data(), pairStats[f]);
  }
  const LumaNoise n = CombineLumaNoise(frameStats, 3, pairStats, 2);
  const double read = n.pixel / kLumaPerCode;
  EXPECT_NEAR(read, c.sigma, 0.1 * c.sigma) << test::SeedText();
  // White noise is the same in every horizontal subband; low-passed noise is
  // strongest in the lowest and weakest in the finest.
  if (c.kind == Noise::kWhite) {
    for (int h = 0; h < 4; ++h) EXPECT_NEAR(n.subband[h] / kLumaPerCode, c.sigma, 0.1 * c.sigma) << "subband " << h;
  } else {
    EXPECT_GT(n.subband[0], 2.0 * n.subband[3]);
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, NoiseEstimateTest,
                         ::testing::Values(EstimateCase{720, 480, Noise::kWhite, 1.0},
                                           EstimateCase{720, 480, Noise::kWhite, 3.0},
                                           EstimateCase{720, 480, Noise::kWhite, 10.0},
                                           EstimateCase{720, 480, Noise::kLowPassed, 3.0},
                                           EstimateCase{720, 480, Noise::kLowPassed, 10.0},
                                           EstimateCase{352, 288, Noise::kWhite, 5.0},
                                           EstimateCase{352, 288, Noise::kLowPassed, 5.0},
                                           EstimateCase{1280, 720, Noise::kWhite, 5.0},
                                           EstimateCase{1280, 720, Noise::kLowPassed, 5.0}));

TEST(NoiseEstimate, OverrideIsWhiteAndTheFloorHolds) {
  const LumaNoise n = LumaNoiseFromCodes(4.0);
  for (double v : n.subband) EXPECT_DOUBLE_EQ(v, 4.0 * kLumaPerCode);
  EXPECT_DOUBLE_EQ(n.pixel, 4.0 * kLumaPerCode);
  EXPECT_DOUBLE_EQ(LumaNoiseFromCodes(0.0).pixel, kMinLumaSigma);
  const double zero[1][4] = {{0, 0, 0, 0}};
  EXPECT_DOUBLE_EQ(CombineLumaNoise(zero, 1, zero, 1).pixel, kMinLumaSigma);
}

TEST(NoiseEstimate, CombineTakesMediansThenTheSmaller) {
  const double frames[3][4] = {{10, 10, 10, 10}, {30, 2, 30, 30}, {20, 20, 20, 20}};
  const double pairs[2][4] = {{15, 15, 15, 1}, {25, 25, 25, 5}};
  const LumaNoise n = CombineLumaNoise(frames, 3, pairs, 2);
  // medians (element n/2 of the sorted values): frames 20, 10, 20, 20; pairs 25, 25, 25, 5
  EXPECT_DOUBLE_EQ(n.subband[0], 20);
  EXPECT_DOUBLE_EQ(n.subband[1], 10);
  EXPECT_DOUBLE_EQ(n.subband[2], 20);
  EXPECT_DOUBLE_EQ(n.subband[3], 5);
  // without pairs (a one-frame clip) only the frame statistics count
  EXPECT_DOUBLE_EQ(CombineLumaNoise(frames, 3, pairs, 0).subband[3], 20);
}

TEST(NoiseEstimate, HistogramQuantileInterpolatesWithinTheBin) {
  std::vector<uint32_t> hist(16, 0);
  hist[2] = 10;
  hist[5] = 30;
  // 40 values: the 0.1 quantile (4th) lies in bin 2, 4 tenths into it
  EXPECT_DOUBLE_EQ(HistogramQuantile(hist.data(), 16, 1.0, 0.1), 2.4);
  // the 0.5 quantile (20th): 10 below bin 5, 10 of its 30
  EXPECT_NEAR(HistogramQuantile(hist.data(), 16, 2.0, 0.5), (5 + 10.0 / 30) / 2, 1e-12);
  std::vector<uint32_t> empty(16, 0);
  EXPECT_EQ(HistogramQuantile(empty.data(), 16, 1.0, 0.1), 0.0);
}

TEST(NoiseEstimate, GroupedMadOfKnownData) {
  // |v| = 0 x 2, 1 x 4, 2 x 4: n/2 = 5, median bin 1 with 2 below -> 0.5 + 3/4
  const std::vector<int16_t> v = {0, 0, 1, -1, 1, -1, 2, -2, 2, -2};
  EXPECT_NEAR(GroupedMad(v.data(), 10, 1, 0, 10, 0, 1), (0.5 + 0.75) / 0.6745, 1e-12);
  // more than half zeros: bin 0 interpolated from 0
  const std::vector<int16_t> z = {0, 0, 0, 0, 0, 0, 5, 5};
  EXPECT_NEAR(GroupedMad(z.data(), 8, 1, 0, 8, 0, 1), 0.5 * 4.0 / 6.0 / 0.6745, 1e-12);
}

// ---------------------------------------------------------------- temporal

struct TemporalFixture {
  int PW = 32, C = 64;
  std::vector<float> centre, out, map, scratch;
  std::vector<std::vector<float>> neighbours;
  explicit TemporalFixture(int count) {
    test::Rng rng(11);
    centre.resize(static_cast<size_t>(PW) * C);
    for (float& v : centre) v = rng.Uniform(-500.0f, 500.0f);
    out.assign(centre.size(), -1.0f);
    map.assign(centre.size(), -1.0f);
    scratch.resize(centre.size());
    neighbours.assign(count, centre);
  }
  void Run(float sigma) {
    std::vector<const float*> w;
    for (auto& n : neighbours) w.push_back(n.data());
    const int bands[5] = {0, C / 8, C / 4, C / 2, C};
    for (int b = 0; b < 4; ++b) {
      PatchTemporalBand(w.data(), static_cast<int>(w.size()), centre.data(), out.data(), map.data(), PW, C, bands[b],
                        bands[b + 1], sigma, scratch.data());
    }
  }
};

TEST(PatchTemporal, NeighboursFarAwayLeaveTheCentre) {
  TemporalFixture f(6);
  for (auto& n : f.neighbours) {
    for (float& v : n) v += 1000.0f;
  }
  f.Run(10.0f);
  for (size_t i = 0; i < f.centre.size(); ++i) {
    ASSERT_EQ(f.out[i], f.centre[i]) << "sample " << i;
    ASSERT_EQ(f.map[i], 1.0f) << "sample " << i;
  }
}

TEST(PatchTemporal, IdenticalNeighboursCountFully) {
  TemporalFixture f(6);
  f.Run(10.0f);
  for (size_t i = 0; i < f.centre.size(); ++i) {
    ASSERT_NEAR(f.out[i], f.centre[i], 1e-6f * std::fabs(f.centre[i]) + 1e-6f) << "sample " << i;
    ASSERT_FLOAT_EQ(f.map[i], 1.0f / 7.0f) << "sample " << i;
  }
}

// A change confined to one block of one neighbour stops that neighbour only
// near the change: the weight is local.
TEST(PatchTemporal, AChangeStopsItsNeighbourOnlyNearby) {
  TemporalFixture f(1);
  const int j = 10, r = f.C / 2 + 20;  // level-1 band, field 1 half
  f.neighbours[0][static_cast<size_t>(j) * f.C + r] += 5000.0f;
  f.Run(10.0f);
  EXPECT_EQ(f.out[static_cast<size_t>(j) * f.C + r], f.centre[static_cast<size_t>(j) * f.C + r]);
  EXPECT_EQ(f.map[static_cast<size_t>(j) * f.C + r], 1.0f);
  EXPECT_FLOAT_EQ(f.map[static_cast<size_t>(j + 6) * f.C + r], 0.5f);
  EXPECT_FLOAT_EQ(f.map[static_cast<size_t>(j) * f.C + r + 8], 0.5f);
}

// ---------------------------------------------------------------- spatial

std::vector<float> RandomPlane(int PW, int C, float amplitude, uint64_t salt) {
  test::Rng rng(salt);
  std::vector<float> p(static_cast<size_t>(PW) * C);
  for (float& v : p) v = rng.Uniform(-amplitude, amplitude) + 1000.0f;
  return p;
}

TEST(SpatialShrink, ZeroNoiseChangesNothingBeyondRounding) {
  const int PW = 64, C = 64;
  std::vector<float> plane = RandomPlane(PW, C, 300.0f, 3);
  const std::vector<float> before = plane;
  std::vector<float> map(plane.size(), 1.0f);
  std::vector<float> scratch(4 * plane.size() + 2 * PW);
  const float sigma[4] = {0, 0, 0, 0};
  SpatialShrinkLuma(plane.data(), map.data(), PW, C, sigma, scratch.data());
  for (size_t i = 0; i < plane.size(); ++i) ASSERT_NEAR(plane[i], before[i], 2e-3f) << "sample " << i;
}

// Only detail subbands shrink. The picture's level lives in the coarse
// vertical band (every vertical detail sums to zero down a column), and there
// each row's sum across the periodic plane belongs to the untouched (coarse,
// low) subband: so every coarse row keeps its sum, however strong the noise.
TEST(SpatialShrink, StrongNoiseKeepsTheLevel) {
  const int PW = 64, C = 64;
  std::vector<float> plane = RandomPlane(PW, C, 300.0f, 4);
  auto rowSum = [&](int r) {
    double s = 0;
    for (int j = 0; j < PW; ++j) s += plane[static_cast<size_t>(j) * C + r];
    return s;
  };
  std::vector<double> before(C / 8);
  for (int r = 0; r < C / 8; ++r) before[r] = rowSum(r);
  std::vector<float> map(plane.size(), 1.0f);
  std::vector<float> scratch(4 * plane.size() + 2 * PW);
  const float sigma[4] = {1e4f, 1e4f, 1e4f, 1e4f};
  SpatialShrinkLuma(plane.data(), map.data(), PW, C, sigma, scratch.data());
  double detail = 0;
  for (int j = 0; j < PW; ++j) detail += std::fabs(plane[static_cast<size_t>(j) * C + C - 1]);
  EXPECT_LT(detail / PW, 1.0) << "the finest band should be shrunk to nothing";
  for (int r = 0; r < C / 8; ++r) EXPECT_NEAR(rowSum(r) / PW, before[r] / PW, 1e-3) << "coarse row " << r;
}

// ---------------------------------------------------------------- chroma

TEST(ChromaMean, CentreOnceStrictThresholdTiesToEven) {
  int n = 0;
  const int16_t edges[2] = {14, 6};  // exactly at u +- T: rejected
  EXPECT_EQ(FlatMean(10, edges, 2, 4, 1.0f, &n), 10);
  EXPECT_EQ(n, 1);
  const int16_t inside[3] = {13, 7, 10};  // all within: (10 + 13 + 7 + 10) / 4
  EXPECT_EQ(FlatMean(10, inside, 3, 4, 1.0f, &n), 10);
  EXPECT_EQ(n, 4);
  const int16_t one[1] = {11};  // (10 + 11) / 2 = 10.5 -> 10 (ties to even)
  EXPECT_EQ(FlatMean(10, one, 1, 4, 1.0f, &n), 10);
  EXPECT_EQ(n, 2);
  const int16_t two[1] = {12};  // (11 + 12) / 2 = 11.5 -> 12
  EXPECT_EQ(FlatMean(11, two, 1, 4, 1.0f, &n), 12);
  EXPECT_EQ(FlatMean(11, two, 1, 4, 4.0f, &n), 46);
}

TEST(ChromaLee, FlatAndNoiselessPicturesStay) {
  const int w = 40, h = 24;
  std::vector<uint8_t> counts(static_cast<size_t>(w) * h, 3);
  std::vector<int64_t> scratch(4 * (w + 1) * (h / 2 + 2));
  std::vector<int16_t> flat(static_cast<size_t>(w) * h, -300);
  ChromaLee(flat.data(), w, 1, w, h, counts.data(), counts.data(), 20.0, scratch.data());
  for (int16_t v : flat) ASSERT_EQ(v, -300);
  test::Rng rng(9);
  std::vector<int16_t> picture(static_cast<size_t>(w) * h);
  for (int16_t& v : picture) v = static_cast<int16_t>(rng.Int(-2000, 2000));
  const std::vector<int16_t> before = picture;
  ChromaLee(picture.data(), w, 1, w, h, counts.data(), counts.data(), 0.0, scratch.data());
  EXPECT_EQ(picture, before);
}

TEST(ChromaLee, NoiseShrinksAndTheLevelStays) {
  const int w = 96, h = 64;
  const double sigma = 20.0;  // quarter units; full-scale std about 4 sigma x the shares
  std::vector<uint8_t> counts(static_cast<size_t>(w) * h, 1);
  std::vector<int64_t> scratch(4 * (w + 1) * (h / 2 + 2));
  test::Rng rng(10);
  std::normal_distribution<double> gauss(0.0, 4.0 * sigma * 0.6);
  std::vector<int16_t> c(static_cast<size_t>(w) * h);
  double meanBefore = 0, varBefore = 0;
  for (int16_t& v : c) {
    v = static_cast<int16_t>(std::lround(500.0 + gauss(rng.engine())));
    meanBefore += v;
  }
  meanBefore /= c.size();
  for (int16_t v : c) varBefore += (v - meanBefore) * (v - meanBefore);
  ChromaLee(c.data(), w, 1, w, h, counts.data(), counts.data(), sigma, scratch.data());
  double meanAfter = 0, varAfter = 0;
  for (int16_t v : c) meanAfter += v;
  meanAfter /= c.size();
  for (int16_t v : c) varAfter += (v - meanAfter) * (v - meanAfter);
  EXPECT_NEAR(meanAfter, meanBefore, 0.5);
  EXPECT_LT(varAfter, 0.2 * varBefore);
}

}  // namespace
}  // namespace noctavel::adaptive
