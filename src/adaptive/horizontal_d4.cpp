// The periodic D4 transform along plane rows (across columns), one row at a
// time. The SIMD forms run many rows at once (a column's samples are
// contiguous), with the same grouping per lane.
#include <cstring>

#include "adaptive/adaptive_ref.h"

namespace noctavel::adaptive {

namespace {
constexpr float h0 = kD4[0], h1 = kD4[1], h2 = kD4[2], h3 = kD4[3];
}

void HorizontalAnalyzeLevel(const float* x, int n, float* dst) {
  const int m = n / 2;
  for (int k = 0; k < m; ++k) {
    const float a0 = x[2 * k];
    const float a1 = x[2 * k + 1];
    const float a2 = x[(2 * k + 2) % n];
    const float a3 = x[(2 * k + 3) % n];
    dst[k] = (h0 * a0 + h1 * a1) + (h2 * a2 + h3 * a3);
    dst[m + k] = (h3 * a0 - h2 * a1) + (h1 * a2 - h0 * a3);
  }
}

void HorizontalSynthesizeLevel(const float* src, int half, float* x) {
  const float* L = src;
  const float* H = src + half;
  for (int k = 0; k < half; ++k) {
    const int km = k == 0 ? half - 1 : k - 1;
    x[2 * k] = ((h0 * L[k] + h3 * H[k]) + h2 * L[km]) + h1 * H[km];
    x[2 * k + 1] = ((h1 * L[k] - h2 * H[k]) + h3 * L[km]) - h0 * H[km];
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
