// The processor's single-precision reciprocal estimate in scalar form.
//
// rcpss and rcpps return the same value for the same input on one processor
// (relative error at most 1.5 * 2^-12), but the value differs between
// processor makers. Scalar references use this so that they agree bit for bit
// with the packed kernels on the machine they run on. Include it only from
// files built with SSE.
#pragma once

#include <xmmintrin.h>

namespace noctavel {

inline float RcpEstimate(float x) {
  return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x)));
}

}  // namespace noctavel
