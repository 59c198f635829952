// SSE3 variants of the six kernels. The analysis kernels form each output's
// four-term sum with horizontal pair additions: with w the four samples an
// output reads and c its four taps, haddps of the products gives
// (c0 w0 + c1 w1) and (c2 w2 + c3 w3), and a second haddps adds the two pairs.
// A subtracted term becomes the product with the negated tap, which is the
// same value with its sign flipped, so the sums keep their bits.
//
// The other four kernels compute the same bits in both variants and share
// their bodies with the SSE file; these variants issue no prefetches except
// CopyFloats.
#include <pmmintrin.h>
#include <xmmintrin.h>

#include "wavelet/d4_kernels.h"
#include "wavelet/x86/d4_kernels_x86.h"

namespace noctavel {

namespace {

// The four outputs whose sample windows start at w0 .. w3 (a window is the
// four consecutive samples an output reads), taps c.
inline __m128 PairSums(__m128 w0, __m128 w1, __m128 w2, __m128 w3, __m128 c) {
  const __m128 s01 = _mm_hadd_ps(_mm_mul_ps(w0, c), _mm_mul_ps(w1, c));
  const __m128 s23 = _mm_hadd_ps(_mm_mul_ps(w2, c), _mm_mul_ps(w3, c));
  return _mm_hadd_ps(s01, s23);
}

// Step i covers outputs k = i/2 .. i/2+3, whose windows start at x[i],
// x[i+2], x[i+4], x[i+6] and reach x[i+9]: v0 = x[i .. i+3],
// v1 = x[i+4 .. i+7], v2 = x[i+8 .. i+11].
inline void AnalyzeStep(__m128 v0, __m128 v1, __m128 v2, float* low, float* high) {
  const __m128 lowTaps = _mm_setr_ps(kD4H0, kD4H1, kD4H2, kD4H3);
  const __m128 highTaps = _mm_setr_ps(kD4H3, -kD4H2, kD4H1, -kD4H0);
  const __m128 w1 = AdvanceTwo(v0, v1);
  const __m128 w3 = AdvanceTwo(v1, v2);
  _mm_store_ps(low, PairSums(v0, w1, v1, w3, lowTaps));
  _mm_store_ps(high, PairSums(v0, w1, v1, w3, highTaps));
}

}  // namespace

// The last step is the special block whose next samples are x[0 .. 3].
void D4Analyze_SSE3(const float* src, int n, float* dst) {
  const int m = n / 2;
  const __m128 first = _mm_load_ps(src);
  __m128 v0 = first;
  int i = 0;
  for (; i < n - 8; i += 8) {
    const __m128 v2 = _mm_load_ps(src + i + 8);
    AnalyzeStep(v0, _mm_load_ps(src + i + 4), v2, dst + i / 2, dst + m + i / 2);
    v0 = v2;
  }
  AnalyzeStep(v0, _mm_load_ps(src + i + 4), first, dst + i / 2, dst + m + i / 2);
}

void D4Synthesize_SSE3(const float* src, int half, float* dst) { D4SynthesizeBody(src, half, dst); }

// Step i covers outputs k = i/2 .. i/2+3 with windows starting at x[i+1],
// x[i+3], x[i+5], x[i+7]. s0 = x[i+1 .. i+4], s1 = x[i+5 .. i+8] and
// s2 = x[i+9 .. i+12] hold them. Every step but the last reads no further
// than x[i+15] <= x[n-1]; the last step's outputs are the double ones.
void D4AnalyzeLowOdd_SSE3(const float* src, int n, float* dst) {
  const __m128 low = _mm_setr_ps(kD4H0, kD4H1, kD4H2, kD4H3);
  __m128 v1 = _mm_load_ps(src + 4);
  __m128 s0 = AdvanceOne(_mm_load_ps(src), v1);
  for (int i = 0; i < n - 8; i += 8) {
    const __m128 v2 = _mm_load_ps(src + i + 8);
    const __m128 v3 = _mm_load_ps(src + i + 12);
    const __m128 s1 = AdvanceOne(v1, v2);
    const __m128 s2 = AdvanceOne(v2, v3);
    _mm_store_ps(dst + i / 2, PairSums(s0, AdvanceTwo(s0, s1), s1, AdvanceTwo(s1, s2), low));
    s0 = s2;
    v1 = v3;
  }
  AnalyzeLowOddTailDouble(src, n, dst);
}

void D4SynthesizeLowOdd_SSE3(const float* src, int n, float* dst) { D4SynthesizeLowOddBody(src, n, dst, false); }

void ScaleToInt16_SSE3(int count, int16_t* dst, const float* src, float gain, float offset) {
  ScaleToInt16Body(count, dst, src, gain, offset, false);
}

void CopyFloats_SSE3(float* dst, const float* src, int n) { CopyFloatsBody(dst, src, n); }

}  // namespace noctavel
