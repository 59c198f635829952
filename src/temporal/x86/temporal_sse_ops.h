// Four-lane building blocks shared by the SSE temporal kernels. SSE only (no
// SSE2): on i686 these run on processors that have nothing more.
#pragma once

#include <xmmintrin.h>

#include <cstddef>

#include "temporal/temporal_kernels.h"

namespace noctavel::sse {

// |x - r|: the difference with its sign bit cleared (and-not with -0.0).
inline __m128 Distance(__m128 x, __m128 r, __m128 signBit) { return _mm_andnot_ps(signBit, _mm_sub_ps(x, r)); }

// (t - d)^2 where d < t, else +0. The compare is false for a NaN distance.
inline __m128 SquaredWeight(__m128 t, __m128 d) {
  const __m128 diff = _mm_sub_ps(t, d);
  return _mm_and_ps(_mm_cmplt_ps(d, t), _mm_mul_ps(diff, diff));
}

// t - d where d < t, else +0.
inline __m128 LinearWeight(__m128 t, __m128 d) { return _mm_and_ps(_mm_cmplt_ps(d, t), _mm_sub_ps(t, d)); }

// num * rcp(den): the estimate, no refinement.
inline __m128 Quotient(__m128 num, __m128 den) { return _mm_mul_ps(num, _mm_rcp_ps(den)); }

// Requests the group at `at` of every window plane, one column on, with the
// non-temporal hint (each sample is read once per frame). Called once per
// 64-byte line, spread over the column's work. The columns of a plane are
// 4C bytes apart (2 KiB up to 480 lines) and up to nine planes are walked at
// once; measured on radius 4, these requests halve the frame time, while
// issuing the whole next column in one burst at the start of a column gains
// nothing. Past the last column the requests are harmless (a prefetch never
// faults).
inline void PrefetchNextColumn(const float* const* window, int planes, ptrdiff_t at, int columnLength) {
  for (int i = 0; i < planes; ++i)
    _mm_prefetch(reinterpret_cast<const char*>(window[i] + at + columnLength), _MM_HINT_NTA);
}

// One neighbour v with weight w: den += w, then later num += w * v. Callers
// keep the order den(p), den(f), num(p), num(f) of each pair.
struct Sums {
  __m128 num;
  __m128 den;
};

inline void AddPair(Sums& s, __m128 wp, __m128 p, __m128 wf, __m128 f) {
  s.den = _mm_add_ps(s.den, wp);
  s.den = _mm_add_ps(s.den, wf);
  s.num = _mm_add_ps(s.num, _mm_mul_ps(wp, p));
  s.num = _mm_add_ps(s.num, _mm_mul_ps(wf, f));
}

inline void Double(Sums& s) {
  s.num = _mm_add_ps(s.num, s.num);
  s.den = _mm_add_ps(s.den, s.den);
}

}  // namespace noctavel::sse
