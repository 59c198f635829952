// The chroma estimator's grouped MAD: known medians, and the statistic of
// strided, stepped and cut regions against a plain count of the same values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "adaptive/noise_estimate.h"
#include "support/cpu_levels.h"
#include "support/test_random.h"

namespace noctavel::adaptive {
namespace {

// The grouped MAD from one plain histogram of the selected values.
double PlainGroupedMad(const std::vector<int16_t>& v, ptrdiff_t stride, ptrdiff_t step, int x0, int x1, int y0,
                       int y1) {
  std::vector<uint64_t> count(4096, 0);
  uint64_t n = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x, ++n) count[std::min(std::abs(int{v[y * stride + x * step]}), 4095)] += 1;
  }
  if (n == 0) return 0.0;
  const double halfN = n / 2.0;
  uint64_t below = 0;
  for (int k = 0; k < 4096; ++k) {
    if (count[k] != 0 && static_cast<double>(below + count[k]) >= halfN) {
      const double m = k == 0 ? 0.5 * halfN / count[0] : (k - 0.5) + (halfN - below) / count[k];
      return m / 0.6745;
    }
    below += count[k];
  }
  return 4095 / 0.6745;
}

// The luma statistic's quantile: interpolated within its bin, from a total
// given or summed.
TEST(HistogramQuantile, InterpolatesWithinTheBin) {
  // Ten values: 2 in bin 0, 4 in bin 1, 4 in bin 3 (bins of width 1/4).
  std::vector<uint32_t> histogram(8, 0);
  histogram[0] = 2;
  histogram[1] = 4;
  histogram[3] = 4;
  // q = 0.5: target 5, bin 1 with 2 below: (1 + 3/4) / 4.
  EXPECT_EQ(HistogramQuantile(histogram.data(), 8, 4.0, 0.5), 1.75 / 4.0);
  EXPECT_EQ(HistogramQuantileOfCount(histogram.data(), 10, 8, 4.0, 0.5), 1.75 / 4.0);
  // q = 0.1: target 1, within bin 0.
  EXPECT_EQ(HistogramQuantileOfCount(histogram.data(), 10, 8, 4.0, 0.1), 0.5 / 4.0);
  // q = 0.7: target 7, past bin 1's 6 values, skipping the empty bin 2.
  EXPECT_EQ(HistogramQuantileOfCount(histogram.data(), 10, 8, 4.0, 0.7), 3.25 / 4.0);
  EXPECT_EQ(HistogramQuantileOfCount(histogram.data(), 0, 8, 4.0, 0.5), 0.0);
}

TEST(GroupedMad, KnownMedians) {
  std::vector<uint32_t> scratch(4 * 4096);
  // |v| = 0 x 2, 1 x 4, 2 x 4: n/2 = 5, the median's bin 1 with 2 below.
  const std::vector<int16_t> v = {0, 0, 1, -1, 1, -1, 2, -2, 2, -2};
  EXPECT_NEAR(GroupedMad(v.data(), 10, 1, 0, 10, 0, 1, scratch.data()), (0.5 + 0.75) / 0.6745, 1e-12);
  // More than half zeros: bin 0 interpolated from 0.
  const std::vector<int16_t> z = {0, 0, 0, 0, 0, 0, 5, 5};
  EXPECT_NEAR(GroupedMad(z.data(), 8, 1, 0, 8, 0, 1, scratch.data()), 0.5 * 4.0 / 6.0 / 0.6745, 1e-12);
  // Nothing selected.
  EXPECT_EQ(GroupedMad(z.data(), 8, 1, 3, 3, 0, 1, scratch.data()), 0.0);
}

TEST(GroupedMad, RegionsMatchAPlainCount) {
  struct Case {
    ptrdiff_t stride, step;
    int x0, x1, y0, y1;
    int spread;  // of the values; beyond 4095 they share the last bin
  };
  // Row lengths that are not a multiple of four, interleaved components
  // (step 3), regions cut on every side, values past the last bin.
  const Case cases[] = {{16, 1, 0, 16, 0, 4, 40},  {21, 1, 2, 19, 1, 6, 3},     {60, 3, 2, 18, 2, 7, 200},
                        {33, 3, 0, 11, 0, 3, 9000}, {100, 1, 5, 98, 0, 9, 32767}, {7, 1, 0, 7, 0, 1, 1}};
  std::vector<uint32_t> scratch(4 * 4096);
  uint64_t salt = 1;
  for (const Case& c : cases) {
    test::Rng rng(salt++);
    std::vector<int16_t> v(static_cast<size_t>(c.stride) * (c.y1 + 1));
    for (int16_t& x : v) x = static_cast<int16_t>(rng.Int(-c.spread, std::min(c.spread, 32767)));
    EXPECT_DOUBLE_EQ(GroupedMad(v.data(), c.stride, c.step, c.x0, c.x1, c.y0, c.y1, scratch.data()),
                     PlainGroupedMad(v, c.stride, c.step, c.x0, c.x1, c.y0, c.y1))
        << "stride " << c.stride << ", step " << c.step << ", x " << c.x0 << " .. " << c.x1 << ", y " << c.y0
        << " .. " << c.y1 << ", " << test::SeedText();
  }
}

// The joint bins' reference and every runnable level's SIMD variant (the
// kernels test holds the variants to the reference bit for bit).
std::vector<std::pair<std::string, JointChromaBinsFn>> BinKernels() {
  std::vector<std::pair<std::string, JointChromaBinsFn>> kernels = {{"reference", JointChromaBins_Ref}};
  for (int level : test::RunnableLevels()) {
    kernels.emplace_back(test::LevelName(level), kSimdAdaptiveKernels.level[level].jointChromaBins);
  }
  return kernels;
}

// The statistic from plain counts: the mean of each component's grouped
// MAD over the rows of 2 .. h-3 that ChromaNoiseRow takes, one after
// another, and columns 2 .. w-3.
double PlainChromaStatistic(const std::vector<int16_t>& plane, int rowStride, int width, int height) {
  std::vector<int16_t> taken;
  for (int y = 2; y < height - 2; ++y) {
    if (!ChromaNoiseRow(y)) continue;
    const auto row = plane.begin() + static_cast<ptrdiff_t>(y) * rowStride;
    taken.insert(taken.end(), row, row + rowStride);
  }
  const int rows = static_cast<int>(taken.size()) / rowStride;
  const double cb = PlainGroupedMad(taken, rowStride, 2, 2, width - 2, 0, rows);
  const double cr = PlainGroupedMad(std::vector<int16_t>(taken.begin() + std::min<ptrdiff_t>(1, taken.size()),
                                                         taken.end()),
                                    rowStride, 2, 2, width - 2, 0, rows);
  return 0.5 * (cb + cr) / kChromaResidualGmadPerNoise;
}

// The statistic counts Cb and Cr in one pass: each must come out as its own
// grouped MAD over the rows it takes, and the Cr counts must not leak into
// Cb's (values of very different spread in the two). It tries a joint count
// of the two whose bins stop at 63, and counts each in full when a median
// lies past them: both ways must give the same bits.
TEST(ChromaNoiseStatistic, MeanOfEachComponentsGroupedMad) {
  struct Case {
    int width, height, rowStride, spreadCb, spreadCr;
    int quietRows;  // the first rows' values within -20 .. 20
  };
  // Odd and even counts per row (the pass takes pixels in fours), wider
  // rows than images, a region with nothing in it, runs past 256 pixels,
  // values past the last bin; medians in the joint count's upper bins
  // (|v| up to 90: medians about 45, nearly a third clamped) and about
  // its last one (|v| up to 124, 128); a plane whose first rows look quiet
  // but whose Cr median lies past the joint count.
  const Case cases[] = {{16, 8, 32, 40, 3, 0},       {21, 7, 64, 5, 300, 0},       {37, 21, 96, 9000, 20, 0},
                        {4, 6, 32, 10, 10, 0},        {720, 9, 1600, 60, 32767, 0}, {300, 40, 600, 124, 125, 0},
                        {300, 40, 600, 90, 80, 0},   {64, 60, 128, 124, 30, 0},    {64, 40, 128, 40, 300, 12}};
  std::vector<uint32_t> scratch(8 * 4096);
  uint64_t salt = 40;
  for (const Case& c : cases) {
    test::Rng rng(salt++);
    std::vector<int16_t> plane(static_cast<size_t>(c.rowStride) * c.height);
    for (size_t i = 0; i < plane.size(); ++i) {
      const bool quiet = static_cast<int>(i / c.rowStride) < c.quietRows;
      const int spread = quiet ? 20 : i % 2 == 0 ? c.spreadCb : c.spreadCr;
      plane[i] = static_cast<int16_t>(rng.Int(-spread, std::min(spread, 32767)));
    }
    const double want = PlainChromaStatistic(plane, c.rowStride, c.width, c.height);
    for (const auto& [name, bins] : BinKernels()) {
      EXPECT_EQ(ChromaNoiseStatistic(bins, plane.data(), c.rowStride, c.width, c.height, scratch.data()), want)
          << name << ", " << c.width << " x " << c.height << ", row stride " << c.rowStride << ", "
          << test::SeedText();
    }
  }
}

// Every value at one magnitude: the median's bin is that magnitude, the
// joint count's last exact bin (62), its clamped one (63), and past it.
TEST(ChromaNoiseStatistic, MediansAtTheJointCountsEdge) {
  std::vector<uint32_t> scratch(8 * 4096);
  for (int magnitude : {0, 1, 62, 63, 64, 4095, 4096}) {
    std::vector<int16_t> plane(2 * 40 * 24);
    for (size_t i = 0; i < plane.size(); ++i) {
      plane[i] = static_cast<int16_t>(i % 3 == 0 ? -magnitude : magnitude);
    }
    const double want = PlainChromaStatistic(plane, 80, 40, 24);
    for (const auto& [name, bins] : BinKernels()) {
      EXPECT_EQ(ChromaNoiseStatistic(bins, plane.data(), 80, 40, 24, scratch.data()), want)
          << name << ", |v| = " << magnitude;
    }
  }
}

}  // namespace
}  // namespace noctavel::adaptive
