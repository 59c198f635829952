// The low-band temporal filter with 256-bit AVX2 vectors (x86-64, level 3).
//
// A row is handled in groups of sixteen pixels: 96 bytes, three vectors of
// sixteen int16 lanes read straight from the plane, lane j holding component
// j mod 3 of pixel j / 3 (the layout of the SSE2 form, twice as wide):
//
//   vector 0: Y0 C0 R0 Y1 C1 R1 Y2 C2 | R2 Y3 C3 R3 Y4 C4 R4 Y5
//   vector 1: C5 R5 Y6 ...           | ...
//
// The thresholded sums run on the whole vectors. Each 128-bit half of a sum
// vector is then one vector of the SSE2 form, halves 0 .. 2 the first eight
// pixels and halves 3 .. 5 the next eight, and the float part follows the
// SSE2 form's operations lane for lane: the conversion, the reciprocal
// estimate of the count and the gain in eight-lane vectors (vrcpps gives the
// rcpps result on every input), the hue rotation on the same triples of
// four-lane vectors, the same rounding conversion and saturating packs. So the
// result is the SSE2 form's, bit for bit; no fused multiply-add (the file is
// built without FMA).
//
// The last group of a row may reach up to 15 pixels past pixel w - 1: a
// group is only used whole while its reads stay inside the row. A row's tail
// beyond its last whole group of sixteen inside the stride goes through the
// SSE2-width code below (eight pixels, reaching at most 7 past w - 1, which
// the stride of at least w + 8 holds).
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/plane_geometry.h"
#include "lowband/lowband_filter.h"
#include "lowband/lowband_window.h"

namespace noctavel {

namespace {

constexpr int kGroupPixels = 16;
constexpr int kHalfPixels = 8;
constexpr int kHalfLanes = 3 * kHalfPixels;
constexpr int kMaxHalves = (kLibraryMaxWidth + kHalfPixels - 1) / kHalfPixels;
// A pass reads up to 2R + 1 planes side by side; each group asks for the two
// lines this many pixels ahead in every plane it reads.
constexpr int kPrefetchPixels = 96;

// Per-lane constants of one pass. The integer thresholds of vector k of a
// group hold lanes 16k .. 16k+15; float constant f (of three) holds the
// pattern of lanes 4f .. 4f+3, which repeats every twelve lanes, and the
// eight-lane gains hold the pattern of lanes 8g .. 8g+7, which repeats
// every 24.
struct PassConstants {
  // The rotation leaves every lane's converted result as it is: sin 0, cos 1
  // and gains small enough that a product with them stays finite (see
  // FinishHalf).
  bool rotationNeutral;
  __m256i threshold[3];
  __m128i threshold128[3];
  __m256 gain8[3];
  __m128 gain[3];
  __m128 diagonal[3];  // 1 for Y, cos for Cb and Cr
  __m128 cross[3];     // 0 for Y, -sin for Cb (times a_Cr), sin for Cr (times a_Cb)
};

PassConstants MakePassConstants(int16_t lumaThreshold, int16_t chromaThreshold, float lumaGain, float cbGain,
                                float crGain, float hueSin, float hueCos) {
  const int16_t thresholds[3] = {lumaThreshold, chromaThreshold, chromaThreshold};
  const float gains[3] = {lumaGain, cbGain, crGain};
  const float diagonals[3] = {1.0f, hueCos, hueCos};
  const float crosses[3] = {0.0f, -hueSin, hueSin};
  alignas(32) int16_t t[48];
  alignas(32) float g[24], d[12], c[12];
  for (int j = 0; j < 48; ++j) t[j] = thresholds[j % 3];
  for (int j = 0; j < 24; ++j) g[j] = gains[j % 3];
  for (int j = 0; j < 12; ++j) {
    d[j] = diagonals[j % 3];
    c[j] = crosses[j % 3];
  }
  PassConstants pc;
  constexpr float kFinite = 0x1p100f;  // |mean| < 2^15: products stay below 2^115
  pc.rotationNeutral = hueSin == 0.0f && hueCos == 1.0f && std::fabs(lumaGain) <= kFinite &&
                       std::fabs(cbGain) <= kFinite && std::fabs(crGain) <= kFinite;
  for (int k = 0; k < 3; ++k) {
    pc.threshold[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(t + 16 * k));
    pc.threshold128[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(t + 8 * k));
    pc.gain8[k] = _mm256_load_ps(g + 8 * k);
    pc.gain[k] = _mm_load_ps(g + 4 * k);
    pc.diagonal[k] = _mm_load_ps(d + 4 * k);
    pc.cross[k] = _mm_load_ps(c + 4 * k);
  }
  return pc;
}

using Rows = LowBandRows;

// The line `bytes` past p; see the SSE2 form for why it is formed as an
// integer and always inlined.
[[gnu::always_inline]] inline void PrefetchAhead(const YcPixel* p, size_t bytes) {
  const uintptr_t ahead = reinterpret_cast<uintptr_t>(p) + bytes;
  _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T0);
}

inline __m256i LoadVector(const YcPixel* p, int k) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(reinterpret_cast<const char*>(p) + 32 * k));
}
inline __m128i LoadHalf(const YcPixel* p, int k) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(reinterpret_cast<const char*>(p) + 16 * k));
}

// Saturated int16 sums and counts (2 .. 10) of a 256-bit vector of lanes and
// of a 128-bit one.
struct LaneSums {
  __m256i sum;
  __m256i count;
};
struct HalfSums {
  __m128i sum;
  __m128i count;
};

// Thresholded sums of vector k of the group at plane offset `offset`, in
// window order (the saturation of the sum depends on it).
template <int kCount, int k>
[[gnu::always_inline]] inline LaneSums Accumulate(const Rows& rows, ptrdiff_t offset, __m256i threshold) {
  const __m256i u = LoadVector(rows.current + offset, k);
  if (k != 1) PrefetchAhead(rows.current + offset, kPrefetchPixels * sizeof(YcPixel) + 32 * k);
  const __m256i lo = _mm256_subs_epi16(u, threshold);
  const __m256i hi = _mm256_adds_epi16(u, threshold);
  __m256i sum = _mm256_adds_epi16(u, u);
  __m256i count = _mm256_set1_epi16(2);
#pragma GCC unroll 8
  for (int i = 0; i < kCount; ++i) {
    const __m256i v = LoadVector(rows.neighbours[i] + offset, k);
    if (k != 1) PrefetchAhead(rows.neighbours[i] + offset, kPrefetchPixels * sizeof(YcPixel) + 32 * k);
    const __m256i inside = _mm256_and_si256(_mm256_cmpgt_epi16(v, lo), _mm256_cmpgt_epi16(hi, v));
    sum = _mm256_adds_epi16(sum, _mm256_and_si256(v, inside));
    count = _mm256_subs_epi16(count, inside);
  }
  return {sum, count};
}

// The same on the 128-bit vector k of an eight-pixel group.
template <int kCount>
[[gnu::always_inline]] inline HalfSums AccumulateHalf(const Rows& rows, ptrdiff_t offset, int k, __m128i threshold) {
  const __m128i u = LoadHalf(rows.current + offset, k);
  const __m128i lo = _mm_subs_epi16(u, threshold);
  const __m128i hi = _mm_adds_epi16(u, threshold);
  __m128i sum = _mm_adds_epi16(u, u);
  __m128i count = _mm_set1_epi16(2);
#pragma GCC unroll 8
  for (int i = 0; i < kCount; ++i) {
    const __m128i v = LoadHalf(rows.neighbours[i] + offset, k);
    const __m128i inside = _mm_and_si128(_mm_cmpgt_epi16(v, lo), _mm_cmpgt_epi16(hi, v));
    sum = _mm_adds_epi16(sum, _mm_and_si128(v, inside));
    count = _mm_subs_epi16(count, inside);
  }
  return {sum, count};
}

// a = float(S) * rcp(float(N)) * gain for the eight lanes of a 128-bit half
// of sums (sign-extended) and counts (zero-extended).
inline __m256 Scaled(__m128i sum, __m128i count, __m256 gain) {
  const __m256 s = _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(sum));
  const __m256 n = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(count));
  return _mm256_mul_ps(_mm256_mul_ps(s, _mm256_rcp_ps(n)), gain);
}

// The hue rotation of the SSE2 form on a triple of four-lane vectors (lanes
// 12h .. 12h+11 of a half-group): A = (Y0 C0 R0 Y1), B = (C1 R1 Y2 C2),
// C = (R2 Y3 C3 R3); partners A' = (Y0 R0 C0 Y1), B' = (R1 C1 Y2 R2),
// C' = (C2 Y3 R3 C3).
inline void Rotate(__m128& a, __m128& b, __m128& c, const PassConstants& k) {
  const __m128 partnerA = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 2, 0));
  const __m128 middle = _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 0, 3, 2));  // (B2 B3 C0 C1)
  const __m128 partnerB = _mm_shuffle_ps(b, middle, _MM_SHUFFLE(2, 0, 0, 1));
  const __m128 partnerC = _mm_shuffle_ps(middle, c, _MM_SHUFFLE(2, 3, 3, 1));
  a = _mm_add_ps(_mm_mul_ps(a, k.diagonal[0]), _mm_mul_ps(partnerA, k.cross[0]));
  b = _mm_add_ps(_mm_mul_ps(b, k.diagonal[1]), _mm_mul_ps(partnerB, k.cross[1]));
  c = _mm_add_ps(_mm_mul_ps(c, k.diagonal[2]), _mm_mul_ps(partnerC, k.cross[2]));
}

// Converted with rounding to nearest even through int32 (2^31 and beyond,
// and NaN, become INT32_MIN) and packed with signed saturation.
inline __m128i Convert(__m128 low, __m128 high) { return _mm_packs_epi32(_mm_cvtps_epi32(low), _mm_cvtps_epi32(high)); }

// The 24 lanes of results of one eight-pixel half-group from its three
// 128-bit sum vectors (h0, h1, h2), whose lanes start on a multiple of 24.
inline void FinishHalf(const HalfSums (&h)[3], const PassConstants& c, __m128i out[3]) {
  // Eight-lane products: lanes 0..7, 8..15, 16..23 of the half-group.
  const __m256 p0 = Scaled(h[0].sum, h[0].count, c.gain8[0]);
  const __m256 p1 = Scaled(h[1].sum, h[1].count, c.gain8[1]);
  const __m256 p2 = Scaled(h[2].sum, h[2].count, c.gain8[2]);
  if (c.rotationNeutral) {
    // Each lane becomes a * 1 + partner * (+-0): with a and the partner
    // finite that is a itself, or 0 of the other sign, which converts alike.
    // The conversion and the packs then run on whole vectors: packs works
    // within 128-bit halves, so its lanes are put back in order.
    const __m256i c01 = _mm256_permute4x64_epi64(
        _mm256_packs_epi32(_mm256_cvtps_epi32(p0), _mm256_cvtps_epi32(p1)), _MM_SHUFFLE(3, 1, 2, 0));
    const __m256i c2 = _mm256_cvtps_epi32(p2);
    out[0] = _mm256_castsi256_si128(c01);
    out[1] = _mm256_extracti128_si256(c01, 1);
    out[2] = _mm_packs_epi32(_mm256_castsi256_si128(c2), _mm256_extracti128_si256(c2, 1));
    return;
  }
  __m128 a0 = _mm256_castps256_ps128(p0), a1 = _mm256_extractf128_ps(p0, 1);
  __m128 a2 = _mm256_castps256_ps128(p1), a3 = _mm256_extractf128_ps(p1, 1);
  __m128 a4 = _mm256_castps256_ps128(p2), a5 = _mm256_extractf128_ps(p2, 1);
  Rotate(a0, a1, a2, c);
  Rotate(a3, a4, a5, c);
  out[0] = Convert(a0, a1);
  out[1] = Convert(a2, a3);
  out[2] = Convert(a4, a5);
}

// One pass over the sixteen-pixel group at plane offset `offset`: 48 lanes of
// results as six 128-bit vectors.
template <int kCount>
[[gnu::always_inline]] inline void FilterGroup(const Rows& rows, ptrdiff_t offset, const PassConstants& c,
                                               __m128i out[6]) {
  const LaneSums s0 = Accumulate<kCount, 0>(rows, offset, c.threshold[0]);
  const LaneSums s1 = Accumulate<kCount, 1>(rows, offset, c.threshold[1]);
  const LaneSums s2 = Accumulate<kCount, 2>(rows, offset, c.threshold[2]);
  const HalfSums first[3] = {{_mm256_castsi256_si128(s0.sum), _mm256_castsi256_si128(s0.count)},
                             {_mm256_extracti128_si256(s0.sum, 1), _mm256_extracti128_si256(s0.count, 1)},
                             {_mm256_castsi256_si128(s1.sum), _mm256_castsi256_si128(s1.count)}};
  const HalfSums second[3] = {{_mm256_extracti128_si256(s1.sum, 1), _mm256_extracti128_si256(s1.count, 1)},
                              {_mm256_castsi256_si128(s2.sum), _mm256_castsi256_si128(s2.count)},
                              {_mm256_extracti128_si256(s2.sum, 1), _mm256_extracti128_si256(s2.count, 1)}};
  FinishHalf(first, c, out);
  FinishHalf(second, c, out + 3);
}

// One pass over the eight-pixel half-group at plane offset `offset`.
template <int kCount>
[[gnu::always_inline]] inline void FilterHalf(const Rows& rows, ptrdiff_t offset, const PassConstants& c,
                                              __m128i out[3]) {
  const HalfSums h[3] = {AccumulateHalf<kCount>(rows, offset, 0, c.threshold128[0]),
                         AccumulateHalf<kCount>(rows, offset, 1, c.threshold128[1]),
                         AccumulateHalf<kCount>(rows, offset, 2, c.threshold128[2])};
  FinishHalf(h, c, out);
}

// The low-band pass of a row goes to `row` (whole half-groups, up to 7 pixels
// past w); the residual pass adds it with 16-bit saturation and stores the
// pixels below w.
template <int kCount>
void FilterFrame(YcView temp, int planeStride, const Rows& lowBand, const Rows& residual,
                 const PassConstants& lowBandPass, const PassConstants& residualPass) {
  alignas(32) int16_t row[kMaxHalves * kHalfLanes];
  const int w = temp.width;
  const int halves = (w + kHalfPixels - 1) / kHalfPixels;
  const int wholeHalves = w / kHalfPixels;
  const int tailPixels = w - wholeHalves * kHalfPixels;
  // Sixteen-pixel groups (pairs of half-groups) whose reads end inside the
  // row's stride.
  const int groups = std::min(halves / 2, planeStride / kGroupPixels);
  for (int y = 0; y < temp.height; ++y) {
    const ptrdiff_t rowOffset = static_cast<ptrdiff_t>(y) * planeStride;
    __m128i* low = reinterpret_cast<__m128i*>(row);
    int h = 0;
    for (int g = 0; g < groups; ++g, h += 2, low += 6) {
      FilterGroup<kCount>(lowBand, rowOffset + h * kHalfPixels, lowBandPass, low);
    }
    for (; h < halves; ++h, low += 3) FilterHalf<kCount>(lowBand, rowOffset + h * kHalfPixels, lowBandPass, low);

    YcPixel* out = temp.Row(y);
    low = reinterpret_cast<__m128i*>(row);
    auto store = [&](int half, const __m128i* r) {
      const __m128i v0 = _mm_adds_epi16(_mm_load_si128(low), r[0]);
      const __m128i v1 = _mm_adds_epi16(_mm_load_si128(low + 1), r[1]);
      const __m128i v2 = _mm_adds_epi16(_mm_load_si128(low + 2), r[2]);
      low += 3;
      if (half < wholeHalves) {
        __m128i* dst = reinterpret_cast<__m128i*>(out + half * kHalfPixels);
        _mm_storeu_si128(dst, v0);
        _mm_storeu_si128(dst + 1, v1);
        _mm_storeu_si128(dst + 2, v2);
      } else {
        alignas(16) int16_t lanes[kHalfLanes];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v0);
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 8), v1);
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 16), v2);
        std::memcpy(out + half * kHalfPixels, lanes, static_cast<size_t>(tailPixels) * sizeof(YcPixel));
      }
    };
    h = 0;
    for (int g = 0; g < groups; ++g, h += 2) {
      __m128i r[6];
      FilterGroup<kCount>(residual, rowOffset + h * kHalfPixels, residualPass, r);
      store(h, r);
      store(h + 1, r + 3);
    }
    for (; h < halves; ++h) {
      __m128i r[3];
      FilterHalf<kCount>(residual, rowOffset + h * kHalfPixels, residualPass, r);
      store(h, r);
    }
  }
}

}  // namespace

void LowBandTemporalFilter_AVX2(int radius, int frame, int frameCount, YcView temp, int planeStride,
                                const YcPixel* const lowBandPlanes[10], const YcPixel* const residualPlanes[10],
                                int lumaThreshold, int chromaThreshold, float lumaGain, float cbGain, float crGain,
                                float hueSin, float hueCos) {
  Rows lowBand, residual;
  const int count = LowBandWindowRows(frame, frameCount, radius, lowBandPlanes, residualPlanes, lowBand, residual);
  const int16_t ty = static_cast<int16_t>(lumaThreshold);
  const int16_t tc = static_cast<int16_t>(chromaThreshold);
  const PassConstants lowBandPass = MakePassConstants(ty, tc, lumaGain, cbGain, crGain, hueSin, hueCos);
  const PassConstants residualPass = MakePassConstants(ty, tc, 0.0f, cbGain, crGain, hueSin, hueCos);

  switch (count) {
    case 0:
      FilterFrame<0>(temp, planeStride, lowBand, residual, lowBandPass, residualPass);
      break;
    case 2:
      FilterFrame<2>(temp, planeStride, lowBand, residual, lowBandPass, residualPass);
      break;
    case 4:
      FilterFrame<4>(temp, planeStride, lowBand, residual, lowBandPass, residualPass);
      break;
    case 6:
      FilterFrame<6>(temp, planeStride, lowBand, residual, lowBandPass, residualPass);
      break;
    default:
      FilterFrame<8>(temp, planeStride, lowBand, residual, lowBandPass, residualPass);
      break;
  }
}

}  // namespace noctavel
