// The temporal kernels' results in exact arithmetic (double), written from
// their closed forms rather than from the stepwise sums, so that a fault
// shared by the SSE code and its reference (a wrong factor, a wrong reference
// value, a missing term) shows as a departure from the model.
#pragma once

#include <algorithm>
#include <cmath>

#include "temporal_test_util.h"

namespace noctavel::test {

// One output sample's inputs: the centre, the pairs by distance and, for the
// coarse family, the running-row value.
struct ModelSample {
  double x0 = 0;
  double p[kMaxFrameRadius] = {};
  double f[kMaxFrameRadius] = {};
  double r = 0;
};

inline double ModelWq(double t, double d) { return d < t ? (t - d) * (t - d) : 0.0; }
inline double ModelWl(double t, double d) { return d < t ? t - d : 0.0; }

// The pre-estimate A of the two-stage members (before coring); the coarse
// normal member has none and returns x0.
inline double ModelEstimate(const KernelId& id, float T, const ModelSample& in) {
  const double t = T;
  const double u = 1.5f * T;
  if (!id.detail && !id.anime) return in.x0;
  double num, den;
  if (id.detail && !id.anime) {
    num = t * in.x0;
    den = t;
  } else {
    num = u * u * in.x0;
    den = u * u;
  }
  for (int k = 0; k < id.radius; ++k) {
    for (double v : {in.p[k], in.f[k]}) {
      const double d = std::fabs(v - in.x0);
      const double w = id.detail && !id.anime ? ModelWl(t, d) : ModelWq(u, d);
      num += w * v;
      den += w;
    }
  }
  if (!id.detail) {  // coarse anime: the running row takes part in stage A
    const double w = ModelWq(u, std::fabs(in.r - in.x0));
    num += w * in.r;
    den += w;
  }
  return num / den;
}

// True when the detail anime member cores the estimate to zero.
inline bool ModelCored(float T, double a) { return 2 * std::fabs(a) < static_cast<double>(1.5f * T); }

// The result, weights measured from `a` (already cored where the member cores).
inline double ModelResult(const KernelId& id, float T, const ModelSample& in, double a) {
  const double t = T;
  const bool flat = id.detail && id.anime;  // every pair of equal rank
  double num = 0, den = 0;
  for (int k = 1; k <= id.radius; ++k) {
    const double factor = flat ? 1.0 : std::ldexp(1.0, id.radius - k);
    for (double v : {in.p[k - 1], in.f[k - 1]}) {
      const double w = ModelWq(t, std::fabs(v - a));
      num += factor * w * v;
      den += factor * w;
    }
  }
  const double centre = (flat ? 2.0 : std::ldexp(1.0, id.radius)) * t * t;
  num += centre * in.x0;
  den += centre;
  if (!id.detail && !id.anime) {
    const double w = ModelWq(t, std::fabs(in.r - in.x0));
    num += w * in.r;
    den += w;
  }
  return num / den;
}

// The interval a float32 kernel result must fall in, or usable = false when
// a comparison lies so close to its threshold that the kernel's rounding of
// the pre-estimate could decide it either way. The pre-estimate may be off by
// the reciprocal estimate's relative error (1.5 * 2^-12, rounded up to 2^-11)
// plus the rounding of its sums (2^-18 of the largest input).
struct ModelBounds {
  bool usable = true;
  double lo = 0, hi = 0;
  double estimate = 0;
};

inline ModelBounds ModelExpect(const KernelId& id, float T, const ModelSample& in) {
  ModelBounds b;
  double largest = std::fabs(in.x0);
  for (int k = 0; k < id.radius; ++k) largest = std::max({largest, std::fabs(in.p[k]), std::fabs(in.f[k])});
  if (!id.detail) largest = std::max(largest, std::fabs(in.r));
  const double roundoff = std::ldexp(largest, -18);
  const double t = T;
  const double u = 1.5f * T;
  const double margin = 1e-4;

  double a = ModelEstimate(id, T, in);
  double spread = (!id.detail && !id.anime) ? 0.0 : std::ldexp(std::fabs(a), -11) + roundoff;
  if (id.detail && id.anime) {
    if (std::fabs(2 * std::fabs(a) - u) < 2 * spread + margin) b.usable = false;
    if (ModelCored(T, a)) {
      a = 0;
      spread = 0;
    }
  }
  b.estimate = a;
  for (int k = 0; k < id.radius; ++k)
    for (double v : {in.p[k], in.f[k]})
      if (std::fabs(std::fabs(v - a) - t) < spread + margin) b.usable = false;
  if (!id.detail && !id.anime && std::fabs(std::fabs(in.r - in.x0) - t) < margin) b.usable = false;

  const double y0 = ModelResult(id, T, in, a - spread);
  const double y1 = ModelResult(id, T, in, a + spread);
  const double tol = std::ldexp(std::max(std::fabs(y0), std::fabs(y1)), -11) + roundoff;
  b.lo = std::min(y0, y1) - tol;
  b.hi = std::max(y0, y1) + tol;
  return b;
}

}  // namespace noctavel::test
