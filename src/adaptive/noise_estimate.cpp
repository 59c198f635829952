// The noise estimator: block statistics of the level-1 vertical band, per
// horizontal subband, for one frame or the difference of two; their window
// medians; and the chroma's grouped MAD.
//
// Why the level-1 vertical band: a field's rows are independent for the noise
// of tape and camera alike, so every vertical band carries the same noise per
// coefficient whatever its horizontal colour, and the finest band carries the
// least picture. The horizontal subbands then sample the noise's horizontal
// spectrum, which is what tells low-passed (tape) noise from white noise.
// Why a low quantile of block energies rather than a median of coefficients:
// in textured or moving pictures most coefficients carry some picture, but
// the quietest tenth of the blocks is noise alone; on pure noise the quantile
// is known (kBlockRmsQuantileOfUnitNoise), so the estimate stays unbiased.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "adaptive/adaptive_ref.h"

namespace noctavel::adaptive {

Subband HorizontalSubband(int planeWidth, int h) {
  switch (h) {
    case 0: return {0, planeWidth / 8, 3};
    case 1: return {planeWidth / 8, planeWidth / 8, 3};
    case 2: return {planeWidth / 4, planeWidth / 4, 2};
    default: return {planeWidth / 2, planeWidth / 2, 1};
  }
}

namespace {

// Valid coefficient indices [first, last] of subband h (shift 0): support
// [2^l k, 2^l k + 3 (2^l - 1)] inside the image columns.
void ValidIndices(const PlaneShape& s, const Subband& b, int* first, int* last) {
  const int step = 1 << b.level;
  const int span = 3 * (step - 1);
  *first = (s.firstColumn + step - 1) / step;
  *last = std::min(b.length - 1, (s.firstColumn + s.width - 1 - span) / step);
}

}  // namespace

double HistogramQuantile(const uint32_t* histogram, int bins, double binsPerUnit, double q) {
  uint64_t n = 0;
  for (int b = 0; b < bins; ++b) n += histogram[b];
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

void LumaNoiseStatistic(const float* first, const float* second, const PlaneShape& shape, float* rowScratch,
                        uint32_t* histogram, double out[4]) {
  const int PW = shape.planeWidth;
  const int C = shape.columnLength;
  float* row = rowScratch;
  float* tmp = rowScratch + PW;
  float* previous = rowScratch + 2 * PW;  // row sums of the row before, by subband block
  std::memset(histogram, 0, sizeof(uint32_t) * 4 * kNoiseBins);

  Subband band[4];
  int kFirst[4], blocks[4], offset[4];
  int total = 0;
  for (int h = 0; h < 4; ++h) {
    band[h] = HorizontalSubband(PW, h);
    int last;
    ValidIndices(shape, band[h], &kFirst[h], &last);
    blocks[h] = last >= kFirst[h] ? (last - kFirst[h] + 1) / 8 : 0;
    offset[h] = total;
    total += blocks[h];
  }

  const int half = C / 4;
  const int jFirst = (shape.fieldPad + 1) / 2 + 1;
  const int jLast = (shape.fieldPad + shape.height / 2) / 2 - 2;
  for (int f = 0; f < 2; ++f) {
    const int base = C / 2 + f * half;
    for (int j = jFirst; j + 1 <= jLast; j += 2) {
      for (int pairRow = 0; pairRow < 2; ++pairRow) {
        const int r = base + j + pairRow;
        for (int c = 0; c < PW; ++c) {
          const size_t at = static_cast<size_t>(c) * C + r;
          row[c] = second ? first[at] - second[at] : first[at];
        }
        HorizontalAnalyze3(row, PW, tmp);
        for (int h = 0; h < 4; ++h) {
          uint32_t* hist = histogram + static_cast<size_t>(h) * kNoiseBins;
          for (int b = 0; b < blocks[h]; ++b) {
            const float* c = row + band[h].start + kFirst[h] + 8 * b;
            float sum = c[0] * c[0];
            for (int i = 1; i < 8; ++i) sum = sum + c[i] * c[i];
            if (pairRow == 0) {
              previous[offset[h] + b] = sum;
              continue;
            }
            const float energy = previous[offset[h] + b] + sum;
            const float rms = std::sqrt(energy / 16.0f);
            const float scaled = rms * static_cast<float>(kNoiseBinsPerUnit);
            const int bin = scaled < static_cast<float>(kNoiseBins - 1) ? static_cast<int>(scaled) : kNoiseBins - 1;
            hist[bin] += 1;
          }
        }
      }
    }
  }
  const double scale = second ? 1.0 / (kBlockRmsQuantileOfUnitNoise * std::sqrt(2.0)) : 1.0 / kBlockRmsQuantileOfUnitNoise;
  for (int h = 0; h < 4; ++h) {
    out[h] = HistogramQuantile(histogram + static_cast<size_t>(h) * kNoiseBins, kNoiseBins, kNoiseBinsPerUnit,
                               kNoiseQuantile) * scale;
  }
}

namespace {

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

LumaNoise CombineLumaNoise(const double (*frameStats)[4], int frames, const double (*pairStats)[4], int pairs) {
  static constexpr double kShare[4] = {1.0 / 8, 1.0 / 8, 1.0 / 4, 1.0 / 2};
  LumaNoise n{};
  double power = 0.0;
  for (int h = 0; h < 4; ++h) {
    std::vector<double> s, t;
    for (int i = 0; i < frames; ++i) s.push_back(frameStats[i][h]);
    for (int i = 0; i < pairs; ++i) t.push_back(pairStats[i][h]);
    double sigma = frames > 0 ? Median(s) : 0.0;
    if (pairs > 0) sigma = std::min(sigma, Median(t));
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

double GroupedMad(const int16_t* v, ptrdiff_t stride, ptrdiff_t elementStep, int x0, int x1, int y0, int y1) {
  constexpr int kBins = 4096;
  std::vector<uint32_t> count(kBins, 0);
  uint64_t n = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      const int a = std::abs(static_cast<int>(v[y * stride + x * elementStep]));
      count[std::min(a, kBins - 1)] += 1;
      ++n;
    }
  }
  if (n == 0) return 0.0;
  const double halfN = static_cast<double>(n) / 2.0;
  uint64_t below = 0;
  for (int k = 0; k < kBins; ++k) {
    if (static_cast<double>(below + count[k]) >= halfN && count[k] != 0) {
      const double m = k == 0 ? 0.5 * halfN / count[0] : (k - 0.5) + (halfN - static_cast<double>(below)) / count[k];
      return m / 0.6745;
    }
    below += count[k];
  }
  return (kBins - 1) / 0.6745;
}

double ChromaNoiseStatistic(const int16_t* residualYcc, ptrdiff_t stridePixels, int w, int h) {
  const ptrdiff_t stride = 3 * stridePixels;
  const double cb = GroupedMad(residualYcc + 1, stride, 3, 2, w - 2, 2, h - 2);
  const double cr = GroupedMad(residualYcc + 2, stride, 3, 2, w - 2, 2, h - 2);
  return 0.5 * (cb + cr) / kChromaResidualGmadPerNoise;
}

int ChromaThresholdLow(double sigmaQuarter) {
  return static_cast<int>(kChromaK * kChromaLowPerNoise * sigmaQuarter + 0.5);
}

int ChromaThresholdResidual(double sigmaQuarter) {
  return static_cast<int>(kChromaK * kChromaResidualPerNoise * sigmaQuarter + 0.5);
}

}  // namespace noctavel::adaptive
