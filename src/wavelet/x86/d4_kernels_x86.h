// Lane helpers and the kernel bodies whose variants compute the same bits,
// shared by d4_kernels_sse.cpp, d4_kernels_sse3.cpp and d4_kernels_avx2.cpp.
//
// Everything here has internal linkage, so each including translation unit
// gets its own copy compiled with its own instruction set: the SSE variant's
// copy can never pick up an SSE3 or AVX instruction from another file. Only
// SSE and MMX intrinsics appear here; on i686 the SSE variant runs on
// processors without SSE2.
#pragma once

#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstdint>
#include <cstring>

#include "base/x87_precision.h"
#include "wavelet/d4_kernels.h"

namespace noctavel {
namespace {

// How far ahead of the current read the non-temporal prefetches reach.
constexpr int kPrefetchFloats = 64;  // 256 bytes, four cache lines

inline void PrefetchNta(const void* p, int floatsAhead) {
  // Computed on integers: the address may lie past the array's end, which a
  // prefetch tolerates but pointer arithmetic does not.
  const uintptr_t a = reinterpret_cast<uintptr_t>(p) + static_cast<uintptr_t>(floatsAhead) * sizeof(float);
  _mm_prefetch(reinterpret_cast<const char*>(a), _MM_HINT_NTA);
}

// [a0, a2, b0, b2]
inline __m128 EvenLanes(__m128 a, __m128 b) { return _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)); }
// [a1, a3, b1, b3]
inline __m128 OddLanes(__m128 a, __m128 b) { return _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)); }
// [a1, a2, a3, b0]: the sequence a, b advanced by one.
inline __m128 AdvanceOne(__m128 a, __m128 b) {
  const __m128 t = _mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 3, 3));  // [a3, a3, b0, b0]
  return _mm_shuffle_ps(a, t, _MM_SHUFFLE(2, 0, 2, 1));
}
// [a2, a3, b0, b1]: the sequence a, b advanced by two.
inline __m128 AdvanceTwo(__m128 a, __m128 b) { return _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 3, 2)); }
// [p3, c0, c1, c2]: the sequence p, c seen one step back from c.
inline __m128 BackOne(__m128 p, __m128 c) {
  const __m128 t = _mm_shuffle_ps(p, c, _MM_SHUFFLE(0, 0, 3, 3));  // [p3, p3, c0, c0]
  return _mm_shuffle_ps(t, c, _MM_SHUFFLE(2, 1, 2, 0));
}

inline __m128 Mul(float h, __m128 v) { return _mm_mul_ps(_mm_set1_ps(h), v); }

// The last four odd-phase low-band outputs, evaluated in double precision
// with each product and sum rounded in the order written. On i686 this is x87
// code, hence the 53-bit precision control for its duration.
inline void AnalyzeLowOddTailDouble(const float* x, int n, float* y) {
  ScopedX87DoublePrecision doublePrecision;
  const double d0 = kD4H0, d1 = kD4H1, d2 = kD4H2, d3 = kD4H3;
  const int m = n / 2;
  double s;
  s = d3 * static_cast<double>(x[n - 4]);
  s = s + d1 * static_cast<double>(x[n - 6]);
  s = s + d2 * static_cast<double>(x[n - 5]);
  s = s + d0 * static_cast<double>(x[n - 7]);
  y[m - 4] = static_cast<float>(s);
  s = d3 * static_cast<double>(x[n - 2]);
  s = s + d1 * static_cast<double>(x[n - 4]);
  s = s + d2 * static_cast<double>(x[n - 3]);
  s = s + d0 * static_cast<double>(x[n - 5]);
  y[m - 3] = static_cast<float>(s);
  s = d1 * static_cast<double>(x[n - 2]);
  s = s + d2 * static_cast<double>(x[n - 1]);
  s = s + d0 * static_cast<double>(x[n - 3]);
  s = s + d3 * static_cast<double>(x[0]);
  y[m - 2] = static_cast<float>(s);
  s = d3 * static_cast<double>(x[2]);
  s = s + d2 * static_cast<double>(x[1]);
  s = s + d0 * static_cast<double>(x[n - 1]);
  s = s + d1 * static_cast<double>(x[0]);
  y[m - 1] = static_cast<float>(s);
}

// One synthesis step in the common grouping: four low and four high
// coefficients k .. k+3 (lc, hc) and the ones before them (lp, hp) give the
// even samples 2k .. 2k+6 in e and the odd samples 2k+1 .. 2k+7 in o.
inline void SynthesizeStep(__m128 lc, __m128 hc, __m128 lp, __m128 hp, __m128& e, __m128& o) {
  e = _mm_add_ps(Mul(kD4H0, lc), Mul(kD4H3, hc));
  e = _mm_add_ps(e, Mul(kD4H2, lp));
  e = _mm_add_ps(e, Mul(kD4H1, hp));
  o = _mm_sub_ps(Mul(kD4H1, lc), Mul(kD4H2, hc));
  o = _mm_add_ps(o, Mul(kD4H3, lp));
  o = _mm_sub_ps(o, Mul(kD4H0, hp));
}

inline void StoreInterleaved(float* dst, __m128 e, __m128 o) {
  _mm_store_ps(dst, _mm_unpacklo_ps(e, o));
  _mm_store_ps(dst + 4, _mm_unpackhi_ps(e, o));
}

// One synthesis level. L = src[0, half), H = src[half, 2 half). Each step
// takes four low and four high coefficients and writes eight samples, even
// and odd ones computed in separate vectors and then interleaved. The first
// step is the special block: its previous coefficients wrap to the end of
// the bands, and its lanes 0 and 1 (samples 0 .. 3) use their own grouping.
// The first synthesis step, samples 0 .. 7 of a level whose bands are L and
// H (half coefficients each).
inline void SynthesizeFirstStep(const float* L, const float* H, int half, float* dst) {
  const __m128 lc = _mm_load_ps(L);
  const __m128 hc = _mm_load_ps(H);
  const __m128 lp = BackOne(_mm_load_ps(L + half - 4), lc);
  const __m128 hp = BackOne(_mm_load_ps(H + half - 4), hc);
  __m128 e, o;
  SynthesizeStep(lc, hc, lp, hp, e, o);
  __m128 se = _mm_add_ps(Mul(kD4H0, lc), Mul(kD4H2, lp));
  se = _mm_add_ps(se, Mul(kD4H3, hc));
  se = _mm_add_ps(se, Mul(kD4H1, hp));
  __m128 so = _mm_add_ps(Mul(kD4H1, lc), Mul(kD4H3, lp));
  so = _mm_sub_ps(so, Mul(kD4H2, hc));
  so = _mm_sub_ps(so, Mul(kD4H0, hp));
  e = _mm_shuffle_ps(se, e, _MM_SHUFFLE(3, 2, 1, 0));  // [se0, se1, e2, e3]
  o = _mm_shuffle_ps(so, o, _MM_SHUFFLE(3, 2, 1, 0));
  StoreInterleaved(dst, e, o);
}

inline void D4SynthesizeBody(const float* src, int half, float* dst) {
  const float* L = src;
  const float* H = src + half;
  SynthesizeFirstStep(L, H, half, dst);
  __m128 lPrev = _mm_load_ps(L);
  __m128 hPrev = _mm_load_ps(H);
  for (int k = 4; k < half; k += 4) {
    const __m128 lc = _mm_load_ps(L + k);
    const __m128 hc = _mm_load_ps(H + k);
    __m128 e, o;
    SynthesizeStep(lc, hc, BackOne(lPrev, lc), BackOne(hPrev, hc), e, o);
    StoreInterleaved(dst + 2 * k, e, o);
    lPrev = lc;
    hPrev = hc;
  }
}

// Samples 0 .. 3 and 2n-4 .. 2n-1 of the odd-phase synthesis, in double
// precision (each a sum of two exact products rounded once to double; on
// i686 x87 code with a 53-bit precision control).
inline void SynthesizeLowOddEndsDouble(const float* y, int n, float* x) {
  ScopedX87DoublePrecision doublePrecision;
  const double d0 = kD4H0, d1 = kD4H1, d2 = kD4H2, d3 = kD4H3;
  const double y0 = y[0], y1 = y[1];
  const double yn1 = y[n - 1], yn2 = y[n - 2], yn3 = y[n - 3], yn4 = y[n - 4];
  x[0] = static_cast<float>(d1 * yn1 + d3 * yn2);
  x[1] = static_cast<float>(d0 * y0 + d2 * yn1);
  x[2] = static_cast<float>(d1 * y0 + d3 * yn1);
  x[3] = static_cast<float>(d0 * y1 + d2 * y0);
  x[2 * n - 4] = static_cast<float>(d1 * yn3 + d3 * yn4);
  x[2 * n - 3] = static_cast<float>(d0 * yn2 + d2 * yn3);
  x[2 * n - 2] = static_cast<float>(d1 * yn2 + d3 * yn3);
  x[2 * n - 1] = static_cast<float>(d0 * yn1 + d2 * yn2);
}

// Odd-phase low-band synthesis, n coefficients to 2n samples. Step b takes
// c = y[4b .. 4b+3] with the two coefficients before it and gives samples
// 8b .. 8b+7: x[8b+2j] = h1 y[4b+j-1] + h3 y[4b+j-2] in the even vector and
// x[8b+2j+1] = h0 y[4b+j] + h2 y[4b+j-1] in the odd vector.
inline void SynthesizeLowOddStep(__m128 prev, __m128 c, __m128& even, __m128& odd) {
  const __m128 p1 = BackOne(prev, c);
  const __m128 p2 = AdvanceTwo(prev, c);
  even = _mm_add_ps(Mul(kD4H1, p1), Mul(kD4H3, p2));
  odd = _mm_add_ps(Mul(kD4H0, c), Mul(kD4H2, p1));
}

// The first and last steps are the special blocks: they store only their
// single-precision half, and the four samples at each end come in double.
// The first step's missing coefficients are taken from the end of y (their
// products land only in the samples replaced by the double ones).
inline void D4SynthesizeLowOddBody(const float* src, int n, float* dst, bool prefetch) {
  __m128 even, odd;
  __m128 prev = _mm_load_ps(src);
  SynthesizeLowOddStep(_mm_load_ps(src + n - 4), prev, even, odd);
  _mm_store_ps(dst + 4, _mm_unpackhi_ps(even, odd));
  int b = 4;
  for (; b < n - 4; b += 4) {
    if (prefetch) PrefetchNta(src + b, kPrefetchFloats);
    const __m128 c = _mm_load_ps(src + b);
    SynthesizeLowOddStep(prev, c, even, odd);
    StoreInterleaved(dst + 2 * b, even, odd);
    prev = c;
  }
  SynthesizeLowOddStep(prev, _mm_load_ps(src + b), even, odd);
  _mm_store_ps(dst + 2 * b, _mm_unpacklo_ps(even, odd));
  SynthesizeLowOddEndsDouble(src, n, dst);
}

// Eight values per step: product and sum in single precision, then the
// truncating conversion to int32 and the signed-saturating pack to int16,
// both on MMX registers. cvttps gives 0x80000000 for NaN and for anything
// outside the int32 range; the pack turns that into -32768, right for NaN and
// large negative values. Large positive values are first limited to 32767
// by min(32767, v), which passes a NaN through because minps returns its
// second operand when either is a NaN.
inline void ScaleToInt16Body(int count, int16_t* dst, const float* src, float gain, float offset, bool prefetch) {
  const __m128 g = _mm_set1_ps(gain);
  const __m128 o = _mm_set1_ps(offset);
  const __m128 top = _mm_set1_ps(32767.0f);
  for (int i = 0; i < count; i += 8) {
    if (prefetch) PrefetchNta(src + i, kPrefetchFloats);
    const __m128 v0 = _mm_min_ps(top, _mm_add_ps(_mm_mul_ps(_mm_load_ps(src + i), g), o));
    const __m128 v1 = _mm_min_ps(top, _mm_add_ps(_mm_mul_ps(_mm_load_ps(src + i + 4), g), o));
    const __m64 p0 = _mm_packs_pi32(_mm_cvttps_pi32(v0), _mm_cvttps_pi32(_mm_movehl_ps(v0, v0)));
    const __m64 p1 = _mm_packs_pi32(_mm_cvttps_pi32(v1), _mm_cvttps_pi32(_mm_movehl_ps(v1, v1)));
    std::memcpy(dst + i, &p0, sizeof p0);
    std::memcpy(dst + i + 4, &p1, sizeof p1);
  }
  _mm_empty();
}

inline void CopyFloatsBody(float* dst, const float* src, int n) {
  for (int i = 0; i < n; i += 8) {
    PrefetchNta(src + i, kPrefetchFloats);
    _mm_store_ps(dst + i, _mm_load_ps(src + i));
    _mm_store_ps(dst + i + 4, _mm_load_ps(src + i + 4));
  }
}

}  // namespace
}  // namespace noctavel
