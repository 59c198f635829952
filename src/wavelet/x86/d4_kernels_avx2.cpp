// AVX2 variants (processor level 3, x86-64) of the kernels that pay for the
// wider vectors: the analysis and synthesis of the luma columns, the
// conversion to 16 bits and the copy. Each computes exactly the SSE3
// variant's bits: the same products and sums, grouped the same way, on twice
// the lanes; no fused multiply-add (the file is built without FMA). The
// odd-phase kernels, which only the dot-interference reduction calls, keep
// their SSE3 form at level 3.
//
// Sample arrays start on 16-byte boundaries (as for every variant), so the
// 256-bit moves are unaligned ones.
#include <immintrin.h>

#include <cstdint>

#include "wavelet/d4_kernels.h"
#include "wavelet/x86/d4_kernels_x86.h"

namespace noctavel {

namespace {

// 16 bytes at p and 16 bytes at p + 8 floats, as the two halves of a vector.
inline __m256 LoadHalves(const float* p, const float* q) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(p)), _mm_loadu_ps(q), 1);
}

// The SSE3 variant's pair sums, in each 128-bit half: haddps of the products
// gives (c0 w0 + c1 w1) and (c2 w2 + c3 w3), a second haddps adds the pairs.
inline __m256 PairSums(__m256 w0, __m256 w1, __m256 w2, __m256 w3, __m256 c) {
  const __m256 s01 = _mm256_hadd_ps(_mm256_mul_ps(w0, c), _mm256_mul_ps(w1, c));
  const __m256 s23 = _mm256_hadd_ps(_mm256_mul_ps(w2, c), _mm256_mul_ps(w3, c));
  return _mm256_hadd_ps(s01, s23);
}
inline __m256 AdvanceTwo(__m256 a, __m256 b) { return _mm256_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 3, 2)); }

// Two steps of the SSE3 analysis side by side: the lower half is the step at
// i (outputs i/2 .. i/2+3), the upper half the step at i + 8. v0, v1 and v2
// hold x[i .. i+3], x[i+4 .. i+7] and x[i+8 .. i+11] in the lower half and
// the same eight samples on in the upper one.
inline void AnalyzeTwoSteps(__m256 v0, __m256 v1, __m256 v2, float* low, float* high) {
  const __m256 lowTaps = _mm256_setr_ps(kD4H0, kD4H1, kD4H2, kD4H3, kD4H0, kD4H1, kD4H2, kD4H3);
  const __m256 highTaps = _mm256_setr_ps(kD4H3, -kD4H2, kD4H1, -kD4H0, kD4H3, -kD4H2, kD4H1, -kD4H0);
  const __m256 w1 = AdvanceTwo(v0, v1);
  const __m256 w3 = AdvanceTwo(v1, v2);
  _mm256_storeu_ps(low, PairSums(v0, w1, v1, w3, lowTaps));
  _mm256_storeu_ps(high, PairSums(v0, w1, v1, w3, highTaps));
}

// The single SSE3 step at i with next samples v2, on four lanes.
inline void AnalyzeOneStep(__m128 v0, __m128 v1, __m128 v2, float* low, float* high) {
  const __m128 lowTaps = _mm_setr_ps(kD4H0, kD4H1, kD4H2, kD4H3);
  const __m128 highTaps = _mm_setr_ps(kD4H3, -kD4H2, kD4H1, -kD4H0);
  const __m128 w1 = AdvanceTwo(v0, v1);
  const __m128 w3 = AdvanceTwo(v1, v2);
  auto sums = [](__m128 a, __m128 b, __m128 c, __m128 d, __m128 taps) {
    const __m128 s01 = _mm_hadd_ps(_mm_mul_ps(a, taps), _mm_mul_ps(b, taps));
    const __m128 s23 = _mm_hadd_ps(_mm_mul_ps(c, taps), _mm_mul_ps(d, taps));
    return _mm_hadd_ps(s01, s23);
  };
  _mm_storeu_ps(low, sums(v0, w1, v1, w3, lowTaps));
  _mm_storeu_ps(high, sums(v0, w1, v1, w3, highTaps));
}

// One synthesis step of eight low and eight high coefficients k .. k+7 and
// the ones before each (lp, hp: k-1 .. k+6), giving samples 2k .. 2k+15 in
// the common grouping.
inline void SynthesizeEight(const float* L, const float* H, int k, float* dst) {
  const __m256 lc = _mm256_loadu_ps(L + k);
  const __m256 hc = _mm256_loadu_ps(H + k);
  const __m256 lp = _mm256_loadu_ps(L + k - 1);
  const __m256 hp = _mm256_loadu_ps(H + k - 1);
  auto mul = [](float h, __m256 v) { return _mm256_mul_ps(_mm256_set1_ps(h), v); };
  __m256 e = _mm256_add_ps(mul(kD4H0, lc), mul(kD4H3, hc));
  e = _mm256_add_ps(e, mul(kD4H2, lp));
  e = _mm256_add_ps(e, mul(kD4H1, hp));
  __m256 o = _mm256_sub_ps(mul(kD4H1, lc), mul(kD4H2, hc));
  o = _mm256_add_ps(o, mul(kD4H3, lp));
  o = _mm256_sub_ps(o, mul(kD4H0, hp));
  // unpacklo: [e0 o0 e1 o1 | e4 o4 e5 o5], unpackhi: [e2 o2 e3 o3 | e6 o6 e7 o7].
  const __m256 lo = _mm256_unpacklo_ps(e, o);
  const __m256 hi = _mm256_unpackhi_ps(e, o);
  _mm256_storeu_ps(dst + 2 * k, _mm256_permute2f128_ps(lo, hi, 0x20));
  _mm256_storeu_ps(dst + 2 * k + 8, _mm256_permute2f128_ps(lo, hi, 0x31));
}

}  // namespace

// Pairs of steps while neither is the last; the last pair (or the last step
// alone, when n/8 is odd) takes its next samples from the start, x[0 .. 3].
void D4Analyze_AVX2(const float* src, int n, float* dst) {
  const int m = n / 2;
  int i = 0;
  for (; i + 16 < n; i += 16) {
    AnalyzeTwoSteps(LoadHalves(src + i, src + i + 8), LoadHalves(src + i + 4, src + i + 12),
                    LoadHalves(src + i + 8, src + i + 16), dst + i / 2, dst + m + i / 2);
  }
  if (i + 16 == n) {
    AnalyzeTwoSteps(LoadHalves(src + i, src + i + 8), LoadHalves(src + i + 4, src + i + 12),
                    LoadHalves(src + i + 8, src), dst + i / 2, dst + m + i / 2);
  } else {
    AnalyzeOneStep(_mm_loadu_ps(src + i), _mm_loadu_ps(src + i + 4), _mm_loadu_ps(src), dst + i / 2, dst + m + i / 2);
  }
}

// The first step (samples 0 .. 7) is the special block of the shared body;
// then sixteen samples a step, and a last step of eight where half leaves
// four coefficients.
void D4Synthesize_AVX2(const float* src, int half, float* dst) {
  const float* L = src;
  const float* H = src + half;
  SynthesizeFirstStep(L, H, half, dst);
  int k = 4;
  for (; k + 8 <= half; k += 8) SynthesizeEight(L, H, k, dst);
  if (k < half) {
    const __m128 lc = _mm_loadu_ps(L + k);
    const __m128 hc = _mm_loadu_ps(H + k);
    __m128 e, o;
    SynthesizeStep(lc, hc, _mm_loadu_ps(L + k - 1), _mm_loadu_ps(H + k - 1), e, o);
    StoreInterleaved(dst + 2 * k, e, o);
  }
}

// Sixteen values a step: product and sum, min(32767, v) (which passes a NaN
// through, as minps returns its second operand then), the truncating
// conversion to int32 (0x80000000 for NaN and beyond the int32 range) and the
// signed-saturating pack, whose 128-bit halves are put back in order.
void ScaleToInt16_AVX2(int count, int16_t* dst, const float* src, float gain, float offset) {
  const __m256 g = _mm256_set1_ps(gain);
  const __m256 o = _mm256_set1_ps(offset);
  const __m256 top = _mm256_set1_ps(32767.0f);
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m256 v0 = _mm256_min_ps(top, _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(src + i), g), o));
    const __m256 v1 = _mm256_min_ps(top, _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(src + i + 8), g), o));
    const __m256i packed = _mm256_packs_epi32(_mm256_cvttps_epi32(v0), _mm256_cvttps_epi32(v1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_permute4x64_epi64(packed, 0xD8));
  }
  if (i < count) {
    const __m256 v = _mm256_min_ps(top, _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(src + i), g), o));
    const __m256i words = _mm256_cvttps_epi32(v);
    const __m128i packed = _mm_packs_epi32(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), packed);
  }
}

void CopyFloats_AVX2(float* dst, const float* src, int n) {
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    _mm256_storeu_ps(dst + i, _mm256_loadu_ps(src + i));
    _mm256_storeu_ps(dst + i + 8, _mm256_loadu_ps(src + i + 8));
  }
  if (i < n) _mm256_storeu_ps(dst + i, _mm256_loadu_ps(src + i));
}

}  // namespace noctavel
