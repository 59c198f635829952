#include "adaptive/noise_estimate.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace noctavel::adaptive {

NoiseRows NoiseRowsOf(const PlaneGeometry& g) {
  const int C = g.columnLength;
  const int first = (g.fieldPad + 1) / 2 + 1;
  const int last = (g.fieldPad + g.height / 2) / 2 - 2;
  NoiseRows rows;
  rows.start[0] = C / 2 + first;
  rows.start[1] = C / 2 + C / 4 + first;
  rows.pairs = last >= first ? (last - first + 1) / 2 : 0;
  return rows;
}

NoiseBlockLayout NoiseBlockLayoutOf(const PlaneGeometry& g) {
  NoiseBlockLayout layout{};
  for (int h = 0; h < 4; ++h) {
    const Subband band = HorizontalSubband(g.planeWidth, h);
    const int step = 1 << band.level;
    const int first = (g.margin + step - 1) / step;
    const int last = std::min(band.length - 1, (g.margin + g.width - 1 - 3 * (step - 1)) / step);
    layout.first[h] = first;
    layout.blocks[h] = last >= first ? (last - first + 1) / 8 : 0;
  }
  return layout;
}

double HistogramQuantile(const uint32_t* histogram, int bins, double binsPerUnit, double q) {
  uint64_t n = 0;
  for (int b = 0; b < bins; ++b) n += histogram[b];
  return HistogramQuantileOfCount(histogram, n, bins, binsPerUnit, q);
}

double HistogramQuantileOfCount(const uint32_t* histogram, uint64_t n, int bins, double binsPerUnit, double q) {
  if (n == 0) return 0.0;
  const double target = q * static_cast<double>(n);
  uint64_t below = 0;
  for (int b = 0; b < bins; ++b) {
    const uint64_t count = histogram[b];
    if (count != 0 && static_cast<double>(below + count) > target) {
      return (b + (target - static_cast<double>(below)) / static_cast<double>(count)) / binsPerUnit;
    }
    below += count;
  }
  return bins / binsPerUnit;
}

void LumaNoiseStatistic(NoiseBlocksFn blocks, const float* first, const float* second, const PlaneGeometry& g,
                        float* scratch, uint32_t* histogram, double out[4]) {
  std::memset(histogram, 0, sizeof(uint32_t) * 4 * kNoiseBins);
  const NoiseRows rows = NoiseRowsOf(g);
  const NoiseBlockLayout layout = NoiseBlockLayoutOf(g);
  uint64_t pairs = 0;  // counted, in both fields
  const int stride = second != nullptr ? kPairNoiseRunStride : kFrameNoiseRunStride;
  if (rows.pairs > 0) {
    for (int f = 0; f < 2; ++f) {
      for (int p = 0; p < rows.pairs; p += stride * kNoiseRunPairs) {
        const int run = std::min(kNoiseRunPairs, rows.pairs - p);
        blocks(first, second, g.planeWidth, g.columnLength, rows.start[f] + 2 * p, run, layout, scratch, histogram);
        pairs += static_cast<uint64_t>(run);
      }
    }
  }
  const double scale = second != nullptr ? 1.0 / (kBlockRmsQuantileOfUnitNoise * std::sqrt(2.0))
                                         : 1.0 / kBlockRmsQuantileOfUnitNoise;
  // Every block of every row pair counts once: the counts' total is known,
  // and the scan stops at the quantile's bin rather than reading all of them.
  for (int h = 0; h < 4; ++h) {
    const uint64_t n = pairs * static_cast<uint64_t>(layout.blocks[h]);
    out[h] = HistogramQuantileOfCount(histogram + static_cast<size_t>(h) * kNoiseBins, n, kNoiseBins,
                                      kNoiseBinsPerUnit, kNoiseQuantile) * scale;
  }
}

namespace {

// Element floor(n/2) of the sorted values (n <= 9).
double Median(double* v, int n) {
  std::sort(v, v + n);
  return v[n / 2];
}

}  // namespace

LumaNoise CombineLumaNoise(const double (*frameStats)[4], int frames, const double (*pairStats)[4], int pairs) {
  static constexpr double kShare[4] = {1.0 / 8, 1.0 / 8, 1.0 / 4, 1.0 / 2};
  LumaNoise n{};
  double power = 0.0;
  for (int h = 0; h < 4; ++h) {
    double s[16], t[16];
    const int nf = std::min(frames, 16), np = std::min(pairs, 16);
    for (int i = 0; i < nf; ++i) s[i] = frameStats[i][h];
    for (int i = 0; i < np; ++i) t[i] = pairStats[i][h];
    double sigma = nf > 0 ? Median(s, nf) : 0.0;
    if (np > 0) sigma = std::min(sigma, Median(t, np));
    n.subband[h] = sigma;
    power += kShare[h] * sigma * sigma;
  }
  n.pixel = std::max(std::sqrt(power), kMinLumaSigma);
  return n;
}

LumaNoise LumaNoiseFromCodes(double sigmaCodes) {
  LumaNoise n{};
  const double s = sigmaCodes * kLumaPerCode;
  for (double& v : n.subband) v = s;
  n.pixel = std::max(s, kMinLumaSigma);
  return n;
}

namespace {

constexpr int kMadBins = 4096;

// The grouped MAD from the counts of |v| of n values in bins 0 .. bins - 1
// (n > 0): false when the median's bin lies past them.
bool MadOfFirstBins(const uint32_t* count, int bins, uint64_t n, double& mad) {
  const double halfN = static_cast<double>(n) / 2.0;
  uint64_t below = 0;
  for (int k = 0; k < bins; ++k) {
    if (count[k] != 0 && static_cast<double>(below + count[k]) >= halfN) {
      const double m = k == 0 ? 0.5 * halfN / count[0] : (k - 0.5) + (halfN - static_cast<double>(below)) / count[k];
      mad = m / 0.6745;
      return true;
    }
    below += count[k];
  }
  return false;
}

// The grouped MAD from the counts of |v| (count[k], capped at the last bin)
// of n values.
double MadOfCounts(const uint32_t* count, uint64_t n) {
  double mad = 0.0;
  if (n == 0 || MadOfFirstBins(count, kMadBins, n, mad)) return mad;
  return (kMadBins - 1) / 0.6745;
}

int MadBin(int16_t v) { return std::min(std::abs(static_cast<int>(v)), kMadBins - 1); }

// Four histograms into the first: part k holds part[0] + k * kMadBins.
void MergeParts(uint32_t* count) {
  for (int k = 0; k < kMadBins; ++k) {
    count[k] = ((count[k] + count[kMadBins + k]) + count[2 * kMadBins + k]) + count[3 * kMadBins + k];
  }
}

}  // namespace

double GroupedMad(const int16_t* v, ptrdiff_t stride, ptrdiff_t step, int x0, int x1, int y0, int y1,
                  uint32_t* count) {
  // Four histograms, taking the values in turn: noise piles into a few bins,
  // and one histogram would make each count wait for the one before.
  uint32_t* part[4] = {count, count + kMadBins, count + 2 * kMadBins, count + 3 * kMadBins};
  std::memset(count, 0, sizeof(uint32_t) * 4 * kMadBins);
  uint64_t n = 0;
  for (int y = y0; y < y1; ++y) {
    const int16_t* row = v + y * stride;
    int x = x0;
    for (; x + 4 <= x1; x += 4) {
      part[0][MadBin(row[x * step])] += 1;
      part[1][MadBin(row[(x + 1) * step])] += 1;
      part[2][MadBin(row[(x + 2) * step])] += 1;
      part[3][MadBin(row[(x + 3) * step])] += 1;
    }
    for (; x < x1; ++x) part[0][MadBin(row[x * step])] += 1;
    n += static_cast<uint64_t>(std::max(x1 - x0, 0));
  }
  MergeParts(count);
  return MadOfCounts(count, n);
}

namespace {

// The statistic's first try counts each pixel once, in a joint histogram of
// its (Cb, Cr) bins with both clamped to the last of kJointChromaBins: half
// the counts of a histogram per component, which is what the pass's time
// goes to. The histogram's margins are each component's counts, exact in
// every bin but the last, and those are all MadOfFirstBins reads while the
// median's bin lies below it (bin 63 is the residual's grouped MAD at a
// chroma noise of some 45 codes).
//
// Each component's grouped MAD from the joint counts; false when a median's
// bin lies past the first kJointChromaBins - 1 (or, from a clamped share of
// 40 % or more in the first rows, likely does), and the statistic then
// counts both components in full.
bool JointChromaMads(JointChromaBinsFn bins, const int16_t* residual, int rowStride, int x0, int x1, int y0, int y1,
                     uint64_t n, uint32_t* count, double& cbMad, double& crMad) {
  // Two tables, the pixels taking them in turn, so that runs of equal bins
  // do not make each count wait for the one before.
  constexpr int kRun = 256;
  constexpr int kCells = kJointChromaBins * kJointChromaBins;
  uint32_t* table[2] = {count, count + kCells};
  std::memset(count, 0, sizeof(uint32_t) * 2 * kCells);
  uint16_t cells[kRun];
  // After the first sixteenth of the pixels (some 10,000 of a 720 x 480
  // frame), the clamped bins tell whether the medians are likely to lie
  // past them, and the full count starts at once.
  const uint64_t probeAt = n / 16;  // pixels
  uint64_t counted = 0;
  bool probed = false;
  for (int y = y0; y < y1; ++y) {
    if (!ChromaNoiseRow(y)) continue;
    if (!probed && counted > 0 && counted >= probeAt) {
      probed = true;
      uint64_t clamped[2] = {0, 0};
      for (int a = 0; a < kJointChromaBins; ++a) {
        for (const uint32_t* t : table) {
          clamped[0] += t[(kJointChromaBins - 1) * kJointChromaBins + a];
          clamped[1] += t[a * kJointChromaBins + kJointChromaBins - 1];
        }
      }
      if (std::max(clamped[0], clamped[1]) * 5 > counted * 2) return false;
    }
    counted += static_cast<uint64_t>(x1 - x0);
    const int16_t* row = residual + static_cast<ptrdiff_t>(y) * rowStride;
    for (int run = x0; run < x1; run += kRun) {
      const int pixels = std::min(kRun, x1 - run);
      bins(row + 2 * run, pixels, cells);
      int i = 0;
      for (; i + 2 <= pixels; i += 2) {
        table[0][cells[i]] += 1;
        table[1][cells[i + 1]] += 1;
      }
      if (i < pixels) table[0][cells[i]] += 1;
    }
  }
  uint32_t cb[kJointChromaBins] = {}, cr[kJointChromaBins] = {};
  for (int a = 0; a < kJointChromaBins; ++a) {
    for (int b = 0; b < kJointChromaBins; ++b) {
      const uint32_t c = table[0][a * kJointChromaBins + b] + table[1][a * kJointChromaBins + b];
      cb[a] += c;
      cr[b] += c;
    }
  }
  return MadOfFirstBins(cb, kJointChromaBins - 1, n, cbMad) && MadOfFirstBins(cr, kJointChromaBins - 1, n, crMad);
}

}  // namespace

double ChromaNoiseStatistic(JointChromaBinsFn jointBins, const int16_t* residual, int rowStride, int width,
                            int height, uint32_t* count) {
  const int x0 = 2, x1 = width - 2, y0 = 2, y1 = height - 2;
  uint64_t rows = 0;
  for (int y = y0; y < y1; ++y) rows += ChromaNoiseRow(y) ? 1 : 0;
  const uint64_t n = static_cast<uint64_t>(std::max(x1 - x0, 0)) * rows;
  double cbMad = 0.0, crMad = 0.0;
  if (n == 0) return 0.0;
  if (JointChromaMads(jointBins, residual, rowStride, x0, x1, y0, y1, n, count, cbMad, crMad)) {
    return 0.5 * (cbMad + crMad) / kChromaResidualGmadPerNoise;
  }
  // Cb and Cr are counted in one pass over the plane, each into its own four
  // histograms (counts come out the same in any order). The bins of a run
  // of pixels are formed first, of both components side by side (a loop the
  // compiler turns into vector code), then counted.
  constexpr int kRun = 256;
  uint32_t* cb = count;
  uint32_t* cr = count + 4 * kMadBins;
  std::memset(count, 0, sizeof(uint32_t) * 8 * kMadBins);
  uint16_t bins[2 * kRun];
  for (int y = y0; y < y1; ++y) {
    if (!ChromaNoiseRow(y)) continue;
    const int16_t* row = residual + static_cast<ptrdiff_t>(y) * rowStride;
    for (int run = x0; run < x1; run += kRun) {
      const int pixels = std::min(kRun, x1 - run);
      const int16_t* values = row + 2 * run;
      for (int i = 0; i < 2 * pixels; ++i) bins[i] = static_cast<uint16_t>(MadBin(values[i]));
      int x = 0;
      for (; x + 4 <= pixels; x += 4) {
        for (int i = 0; i < 4; ++i) {
          cb[i * kMadBins + bins[2 * (x + i)]] += 1;
          cr[i * kMadBins + bins[2 * (x + i) + 1]] += 1;
        }
      }
      for (; x < pixels; ++x) {
        cb[bins[2 * x]] += 1;
        cr[bins[2 * x + 1]] += 1;
      }
    }
  }
  MergeParts(cb);
  MergeParts(cr);
  return 0.5 * (MadOfCounts(cb, n) + MadOfCounts(cr, n)) / kChromaResidualGmadPerNoise;
}

int ChromaThresholdLow(double sigmaQuarter) {
  return static_cast<int>(kChromaK * kChromaLowPerNoise * sigmaQuarter + 0.5);
}

int ChromaThresholdResidual(double sigmaQuarter) {
  return static_cast<int>(kChromaK * kChromaResidualPerNoise * sigmaQuarter + 0.5);
}

}  // namespace noctavel::adaptive
