// SSE variants of the six kernels. Compiled with SSE only (on i686 with MMX
// and SSE, no SSE2): scripts/stages/11-kernel-isa.sh checks this object for
// SSE3 instructions.
//
// The analysis kernels work on steps of eight samples x[i .. i+7], split into
// the even lanes E = [x0 x2 x4 x6] and the odd lanes O = [x1 x3 x5 x7]; the
// filter's later taps come from the same lanes advanced into the next step
// (E', O'). Each output vector is accumulated one tap at a time in the order
// of its formula.
#include <xmmintrin.h>

#include "wavelet/d4_kernels.h"
#include "wavelet/x86/d4_kernels_x86.h"

namespace noctavel {

namespace {

// L = ((h0 a0 + h1 a1) + h2 a2) + h3 a3 and H = ((h3 a0 - h2 a1) - h0 a3) + h1 a2
// with a0 = E, a1 = O, a2 = E advanced by one, a3 = O advanced by one.
inline void AnalyzeStep(__m128 e, __m128 o, __m128 eNext, __m128 oNext, float* low, float* high) {
  const __m128 a2 = AdvanceOne(e, eNext);
  const __m128 a3 = AdvanceOne(o, oNext);
  __m128 l = _mm_add_ps(Mul(kD4H0, e), Mul(kD4H1, o));
  l = _mm_add_ps(l, Mul(kD4H2, a2));
  l = _mm_add_ps(l, Mul(kD4H3, a3));
  __m128 h = _mm_sub_ps(Mul(kD4H3, e), Mul(kD4H2, o));
  h = _mm_sub_ps(h, Mul(kD4H0, a3));
  h = _mm_add_ps(h, Mul(kD4H1, a2));
  _mm_store_ps(low, l);
  _mm_store_ps(high, h);
}

}  // namespace

// The last step is the special block: its next step is the first one.
void D4Analyze_SSE(const float* src, int n, float* dst) {
  const int m = n / 2;
  const __m128 first0 = _mm_load_ps(src);
  const __m128 first1 = _mm_load_ps(src + 4);
  const __m128 eFirst = EvenLanes(first0, first1);
  const __m128 oFirst = OddLanes(first0, first1);
  __m128 e = eFirst, o = oFirst;
  int i = 0;
  for (; i < n - 8; i += 8) {
    PrefetchNta(src + i, kPrefetchFloats);
    const __m128 v0 = _mm_load_ps(src + i + 8);
    const __m128 v1 = _mm_load_ps(src + i + 12);
    const __m128 eNext = EvenLanes(v0, v1);
    const __m128 oNext = OddLanes(v0, v1);
    AnalyzeStep(e, o, eNext, oNext, dst + i / 2, dst + m + i / 2);
    e = eNext;
    o = oNext;
  }
  AnalyzeStep(e, o, eFirst, oFirst, dst + i / 2, dst + m + i / 2);
}

void D4Synthesize_SSE(const float* src, int half, float* dst) { D4SynthesizeBody(src, half, dst); }

// y[k] = ((h0 x[2k+1] + h1 x[2k+2]) + h2 x[2k+3]) + h3 x[2k+4]: a0 = O,
// a1 = E advanced by one, a2 = O advanced by one, a3 = E advanced by two.
// Every step but the last reads no further than x[n-6]; the last step's four
// outputs are the double-precision ones.
void D4AnalyzeLowOdd_SSE(const float* src, int n, float* dst) {
  __m128 e = EvenLanes(_mm_load_ps(src), _mm_load_ps(src + 4));
  __m128 o = OddLanes(_mm_load_ps(src), _mm_load_ps(src + 4));
  for (int i = 0; i < n - 8; i += 8) {
    PrefetchNta(src + i, kPrefetchFloats);
    const __m128 v0 = _mm_load_ps(src + i + 8);
    const __m128 v1 = _mm_load_ps(src + i + 12);
    const __m128 eNext = EvenLanes(v0, v1);
    const __m128 oNext = OddLanes(v0, v1);
    __m128 y = _mm_add_ps(Mul(kD4H0, o), Mul(kD4H1, AdvanceOne(e, eNext)));
    y = _mm_add_ps(y, Mul(kD4H2, AdvanceOne(o, oNext)));
    y = _mm_add_ps(y, Mul(kD4H3, AdvanceTwo(e, eNext)));
    _mm_store_ps(dst + i / 2, y);
    e = eNext;
    o = oNext;
  }
  AnalyzeLowOddTailDouble(src, n, dst);
}

void D4SynthesizeLowOdd_SSE(const float* src, int n, float* dst) { D4SynthesizeLowOddBody(src, n, dst, true); }

void ScaleToInt16_SSE(int count, int16_t* dst, const float* src, float gain, float offset) {
  ScaleToInt16Body(count, dst, src, gain, offset, true);
}

void CopyFloats_SSE(float* dst, const float* src, int n) { CopyFloatsBody(dst, src, n); }

}  // namespace noctavel
