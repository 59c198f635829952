// The periodic D4 transform along one plane row (across the columns), in
// scalar form. The SIMD kernels run a strip of rows at once (a column's
// samples are contiguous), with the same grouping in every lane.
#include <cstring>

#include "adaptive/adaptive_kernels.h"

namespace noctavel::adaptive {

Subband HorizontalSubband(int planeWidth, int h) {
  switch (h) {
    case 0: return {0, planeWidth / 8, 3};
    case 1: return {planeWidth / 8, planeWidth / 8, 3};
    case 2: return {planeWidth / 4, planeWidth / 4, 2};
    default: return {planeWidth / 2, planeWidth / 2, 1};
  }
}

void HorizontalAnalyzeLevel(const float* x, int n, float* dst) {
  const int m = n / 2;
  for (int k = 0; k < m; ++k) {
    const float a0 = x[2 * k];
    const float a1 = x[2 * k + 1];
    const float a2 = x[(2 * k + 2) % n];
    const float a3 = x[(2 * k + 3) % n];
    dst[k] = (kH0 * a0 + kH1 * a1) + (kH2 * a2 + kH3 * a3);
    dst[m + k] = (kH3 * a0 - kH2 * a1) + (kH1 * a2 - kH0 * a3);
  }
}

void HorizontalSynthesizeLevel(const float* src, int half, float* x) {
  const float* L = src;
  const float* H = src + half;
  for (int k = 0; k < half; ++k) {
    const int km = k == 0 ? half - 1 : k - 1;
    x[2 * k] = ((kH0 * L[k] + kH3 * H[k]) + kH2 * L[km]) + kH1 * H[km];
    x[2 * k + 1] = ((kH1 * L[k] - kH2 * H[k]) + kH3 * L[km]) - kH0 * H[km];
  }
}

void HorizontalAnalyze3(float* x, int n, float* tmp) {
  for (int len = n; len >= n / 4; len /= 2) {
    HorizontalAnalyzeLevel(x, len, tmp);
    std::memcpy(x, tmp, sizeof(float) * static_cast<size_t>(len));
  }
}

void HorizontalSynthesize3(float* x, int n, float* tmp) {
  for (int half = n / 8; half <= n / 2; half *= 2) {
    HorizontalSynthesizeLevel(x, half, tmp);
    std::memcpy(x, tmp, sizeof(float) * static_cast<size_t>(2 * half));
  }
}

}  // namespace noctavel::adaptive
