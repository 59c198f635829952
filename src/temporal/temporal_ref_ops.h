// Scalar building blocks of the temporal references. Include only from files
// built as SSE_SCALAR, so every float operation rounds to float32 on its own.
#pragma once

#include <cmath>

#include "pipeline/rcp_estimate.h"

namespace noctavel::ref {

inline float Distance(float x, float r) { return std::fabs(x - r); }

inline float SquaredWeight(float t, float d) {
  if (!(d < t)) return 0.0f;
  const float diff = t - d;
  return diff * diff;
}

inline float LinearWeight(float t, float d) { return d < t ? t - d : 0.0f; }

inline float Quotient(float num, float den) { return num * RcpEstimate(den); }

}  // namespace noctavel::ref
