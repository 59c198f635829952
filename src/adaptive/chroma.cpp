// The chroma of the adaptive mode: the flat temporal mean of one component and
// the local Wiener (Lee) filter that follows it (scalar references).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "adaptive/adaptive_ref.h"

namespace noctavel::adaptive {

namespace {

int16_t Sat16(double v) {
  if (v < -32768.0) return -32768;
  if (v > 32767.0) return 32767;
  return static_cast<int16_t>(v);
}

// Round to nearest, ties to even (the current rounding mode is never changed).
double RintEven(double v) { return std::nearbyint(v); }

}  // namespace

int16_t FlatMean(int16_t u, const int16_t* neighbours, int count, int threshold, float gain, int* n) {
  const int lo = u - threshold;
  const int hi = u + threshold;
  int sum = u;
  int taken = 1;
  for (int i = 0; i < count; ++i) {
    const int v = neighbours[i];
    if (lo < v && v < hi) {
      sum += v;
      taken += 1;
    }
  }
  *n = taken;
  const float mean = static_cast<float>(sum) / static_cast<float>(taken);
  const float scaled = mean * gain;
  return Sat16(RintEven(static_cast<double>(scaled)));
}

void ChromaLee(int16_t* c, ptrdiff_t stride, ptrdiff_t elementStep, int w, int h, const uint8_t* nLow,
               const uint8_t* nRes, double sigmaQuarter, int64_t* scratch) {
  const int r = kChromaBoxRadius;
  const double noiseScale = 16.0 * sigmaQuarter * sigmaQuarter * kChromaBeta;
  const double lowShare = kChromaLowPerNoise * kChromaLowPerNoise;
  const double resShare = kChromaResidualPerNoise * kChromaResidualPerNoise;
  for (int f = 0; f < 2; ++f) {
    const int rows = (h - f + 1) / 2;  // rows of this field: y = f + 2 i
    if (rows <= 0) continue;
    // Summed-area tables over the field, (rows + 1) x (w + 1) each.
    const size_t tw = static_cast<size_t>(w) + 1;
    const size_t tsize = tw * (static_cast<size_t>(rows) + 1);
    int64_t* S1 = scratch;
    int64_t* S2 = S1 + tsize;
    int64_t* SL = S2 + tsize;
    int64_t* SR = SL + tsize;
    for (size_t x = 0; x < tw; ++x) S1[x] = S2[x] = SL[x] = SR[x] = 0;
    for (int i = 0; i < rows; ++i) {
      const int y = f + 2 * i;
      const size_t at = (static_cast<size_t>(i) + 1) * tw;
      S1[at] = S2[at] = SL[at] = SR[at] = 0;
      int64_t a1 = 0, a2 = 0, aL = 0, aR = 0;
      for (int x = 0; x < w; ++x) {
        const int64_t v = c[y * stride + x * elementStep];
        a1 += v;
        a2 += v * v;
        aL += 2520 / nLow[static_cast<size_t>(y) * w + x];
        aR += 2520 / nRes[static_cast<size_t>(y) * w + x];
        S1[at + x + 1] = S1[at - tw + x + 1] + a1;
        S2[at + x + 1] = S2[at - tw + x + 1] + a2;
        SL[at + x + 1] = SL[at - tw + x + 1] + aL;
        SR[at + x + 1] = SR[at - tw + x + 1] + aR;
      }
    }
    auto box = [&](const int64_t* S, int i0, int i1, int x0, int x1) {
      return S[i1 * tw + x1] - S[i0 * tw + x1] - S[i1 * tw + x0] + S[i0 * tw + x0];
    };
    // The sums are complete before any pixel changes, so the output does not
    // depend on the order pixels are written in.
    for (int i = 0; i < rows; ++i) {
      const int y = f + 2 * i;
      const int i0 = std::max(i - r, 0), i1 = std::min(i + r + 1, rows);
      for (int x = 0; x < w; ++x) {
        const int x0 = std::max(x - r, 0), x1 = std::min(x + r + 1, w);
        const double count = static_cast<double>((i1 - i0) * (x1 - x0));
        const double mu = static_cast<double>(box(S1, i0, i1, x0, x1)) / count;
        const double var = static_cast<double>(box(S2, i0, i1, x0, x1)) / count - mu * mu;
        const double nv = ((lowShare * static_cast<double>(box(SL, i0, i1, x0, x1)) +
                            resShare * static_cast<double>(box(SR, i0, i1, x0, x1))) /
                           (2520.0 * count)) * noiseScale;
        int16_t& out = c[y * stride + x * elementStep];
        const double value = static_cast<double>(out);
        const double y2 = var > nv ? mu + ((var - nv) / var) * (value - mu) : mu;
        out = Sat16(RintEven(y2));
      }
    }
  }
}

}  // namespace noctavel::adaptive
