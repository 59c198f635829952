// Scalar building blocks of the temporal references. Include only from files
// built as SSE_SCALAR, so every float operation rounds to float32 on its own.
#pragma once

#include <cmath>
#include <cstddef>

#include "base/rcp_estimate.h"

namespace noctavel::ref {

inline float Distance(float x, float r) { return std::fabs(x - r); }

inline float SquaredWeight(float t, float d) {
  if (!(d < t)) return 0.0f;
  const float diff = t - d;
  return diff * diff;
}

inline float LinearWeight(float t, float d) { return d < t ? t - d : 0.0f; }

inline float Quotient(float num, float den) { return num * RcpEstimate(den); }

// The pairs k = 1 .. R of one stage: the past and future samples at distance
// k weighted by their distance from `reference` with threshold t, added to den
// and num in this order. With doubling, num and den are doubled after every
// pair but the last, so pair k ends up with the factor 2^(R-k).
template <int R, typename WeightFn>
inline void AccumulatePairs(const float* const* window, ptrdiff_t at, float reference, float t, WeightFn weight,
                            bool doubling, float& num, float& den) {
  for (int k = 1; k <= R; ++k) {
    const float pk = window[2 * k - 2][at];
    const float fk = window[2 * k - 1][at];
    const float wp = weight(t, Distance(pk, reference));
    const float wf = weight(t, Distance(fk, reference));
    den = den + wp;
    den = den + wf;
    num = num + wp * pk;
    num = num + wf * fk;
    if (doubling && k < R) {
      num = num + num;
      den = den + den;
    }
  }
}

}  // namespace noctavel::ref
