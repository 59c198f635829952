// The low-band temporal filter with 128-bit SSE2 vectors (x86-64).
//
// A row is handled in groups of eight pixels: 48 bytes, three vectors of
// eight int16 lanes, read straight from the plane with no rearrangement:
//
//   lane  0  1  2  3  4  5  6  7 | 8  9 10 11 12 13 14 15 | 16 ...       23
//         Y0 C0 R0 Y1 C1 R1 Y2 C2| R2 Y3 C3 R3 Y4 C4 R4 Y5| C5 R5 ...    R7
//
// (C = Cb, R = Cr), so lane j holds component j mod 3 of pixel j / 3. Every
// lane runs the saturating thresholded sum on its own, with its component's
// threshold; nothing is wasted on a spare lane. The float part turns each
// vector into two float vectors, and twelve float lanes (four pixels) form a
// triple of vectors in which the hue rotation finds each lane's partner
// (Cr for Cb, Cb for Cr, Y for itself) by four shuffles.
//
// The last group of a row may reach up to 7 pixels past pixel w - 1: its
// reads stay inside the plane row, whose stride is at least w + 8, its extra
// lanes are computed and thrown away, and only the pixels below w are stored.
#include <emmintrin.h>
#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/plane_geometry.h"
#include "lowband/lowband_filter.h"
#include "lowband/lowband_window.h"

namespace noctavel {

namespace {

constexpr int kGroupPixels = 8;
constexpr int kGroupLanes = 3 * kGroupPixels;
constexpr int kMaxGroups = (kLibraryMaxWidth + kGroupPixels - 1) / kGroupPixels;
// A pass reads up to 2R + 1 planes side by side, more streams than the
// hardware prefetchers follow well; each group asks for the line this many
// pixels ahead in every plane it reads.
constexpr int kPrefetchPixels = 96;

// Per-lane constants of one pass. Integer vector k holds lanes 8k .. 8k+7;
// float vector f holds lanes 4f .. 4f+3, and its pattern repeats with f mod 3.
struct PassConstants {
  __m128i threshold[3];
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
  alignas(16) int16_t t[kGroupLanes];
  alignas(16) float g[12], d[12], c[12];
  for (int j = 0; j < kGroupLanes; ++j) t[j] = thresholds[j % 3];
  for (int j = 0; j < 12; ++j) {
    g[j] = gains[j % 3];
    d[j] = diagonals[j % 3];
    c[j] = crosses[j % 3];
  }
  PassConstants pc;
  for (int k = 0; k < 3; ++k) {
    pc.threshold[k] = _mm_load_si128(reinterpret_cast<const __m128i*>(t + 8 * k));
    pc.gain[k] = _mm_load_ps(g + 4 * k);
    pc.diagonal[k] = _mm_load_ps(d + 4 * k);
    pc.cross[k] = _mm_load_ps(c + 4 * k);
  }
  return pc;
}

using Rows = LowBandRows;

// The line kPrefetchPixels past p. Near the end of the last row of a plane
// that address lies past the plane, which a prefetch may name: it never
// faults. The address is formed as an integer for that reason. Always
// inlined: GCC takes a function whose only work is a prefetch for one without
// effect and drops the calls.
[[gnu::always_inline]] inline void PrefetchAhead(const YcPixel* p) {
  const uintptr_t ahead = reinterpret_cast<uintptr_t>(p) + kPrefetchPixels * sizeof(YcPixel);
  _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T0);
}

// Vector k (0 .. 2) of the group starting at pixel p.
inline __m128i LoadVector(const YcPixel* p, int k) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(reinterpret_cast<const char*>(p) + 16 * k));
}

// The product a = float(S) * rcp(float(N)) * gain of four lanes, from their
// int32 sums and counts.
inline __m128 Scaled(__m128i sum, __m128i count, __m128 gain) {
  const __m128 mean = _mm_mul_ps(_mm_cvtepi32_ps(sum), _mm_rcp_ps(_mm_cvtepi32_ps(count)));
  return _mm_mul_ps(mean, gain);
}

// Hue rotation of a triple of float vectors (lanes 12h .. 12h+11 of a group):
//   A = (Y0 C0 R0 Y1), B = (C1 R1 Y2 C2), C = (R2 Y3 C3 R3)
// Each lane becomes a * diagonal + partner * cross, partners being
//   A' = (Y0 R0 C0 Y1), B' = (R1 C1 Y2 R2), C' = (C2 Y3 R3 C3).
inline void Rotate(__m128& a, __m128& b, __m128& c, const PassConstants& k) {
  const __m128 partnerA = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 2, 0));
  const __m128 middle = _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 0, 3, 2));  // (B2 B3 C0 C1)
  const __m128 partnerB = _mm_shuffle_ps(b, middle, _MM_SHUFFLE(2, 0, 0, 1));
  const __m128 partnerC = _mm_shuffle_ps(middle, c, _MM_SHUFFLE(2, 3, 3, 1));
  a = _mm_add_ps(_mm_mul_ps(a, k.diagonal[0]), _mm_mul_ps(partnerA, k.cross[0]));
  b = _mm_add_ps(_mm_mul_ps(b, k.diagonal[1]), _mm_mul_ps(partnerB, k.cross[1]));
  c = _mm_add_ps(_mm_mul_ps(c, k.diagonal[2]), _mm_mul_ps(partnerC, k.cross[2]));
}

struct LaneSums {
  __m128i sum;    // saturated int16 sums
  __m128i count;  // 2 .. 10
};

// Thresholded sums of vector k of the group at plane offset `offset`. The
// pass over vector 0 also fetches ahead in every plane, each prefetch beside
// the load from the same plane.
template <int kCount, int k>
[[gnu::always_inline]] inline LaneSums Accumulate(const Rows& rows, ptrdiff_t offset, __m128i threshold) {
  const __m128i u = LoadVector(rows.current + offset, k);
  if (k == 0) PrefetchAhead(rows.current + offset);
  const __m128i lo = _mm_subs_epi16(u, threshold);
  const __m128i hi = _mm_adds_epi16(u, threshold);
  __m128i sum = _mm_adds_epi16(u, u);
  __m128i count = _mm_set1_epi16(2);
  // In window order, as the saturation of the sum depends on it; a rejected
  // neighbour adds 0, an accepted one adds v to the sum and -(-1) to the
  // count. The count never saturates; the saturating subtraction keeps the
  // compiler from regrouping the chain and spilling the masks.
#pragma GCC unroll 8
  for (int i = 0; i < kCount; ++i) {
    const __m128i v = LoadVector(rows.neighbours[i] + offset, k);
    if (k == 0) PrefetchAhead(rows.neighbours[i] + offset);
    const __m128i inside = _mm_and_si128(_mm_cmpgt_epi16(v, lo), _mm_cmpgt_epi16(hi, v));
    sum = _mm_adds_epi16(sum, _mm_and_si128(v, inside));
    count = _mm_subs_epi16(count, inside);
  }
  return {sum, count};
}

// Lanes 0..3 and 4..7 of int16 sums (sign-extended) and counts
// (zero-extended) as floats, scaled.
inline __m128 ScaledLow(const LaneSums& s, __m128 gain) {
  const __m128i sum = _mm_srai_epi32(_mm_unpacklo_epi16(s.sum, s.sum), 16);
  return Scaled(sum, _mm_unpacklo_epi16(s.count, _mm_setzero_si128()), gain);
}
inline __m128 ScaledHigh(const LaneSums& s, __m128 gain) {
  const __m128i sum = _mm_srai_epi32(_mm_unpackhi_epi16(s.sum, s.sum), 16);
  return Scaled(sum, _mm_unpackhi_epi16(s.count, _mm_setzero_si128()), gain);
}

// Converted with rounding to nearest even through int32 (2^31 and beyond,
// and NaN, become INT32_MIN) and packed with signed saturation.
inline __m128i Convert(__m128 low, __m128 high) { return _mm_packs_epi32(_mm_cvtps_epi32(low), _mm_cvtps_epi32(high)); }

// One pass over the group at plane offset `offset`: the 24 lanes of results.
template <int kCount>
[[gnu::always_inline]] inline void FilterGroup(const Rows& rows, ptrdiff_t offset, const PassConstants& c,
                                               __m128i& out0, __m128i& out1, __m128i& out2) {
  const LaneSums s0 = Accumulate<kCount, 0>(rows, offset, c.threshold[0]);
  const LaneSums s1 = Accumulate<kCount, 1>(rows, offset, c.threshold[1]);
  const LaneSums s2 = Accumulate<kCount, 2>(rows, offset, c.threshold[2]);
  __m128 a0 = ScaledLow(s0, c.gain[0]);
  __m128 a1 = ScaledHigh(s0, c.gain[1]);
  __m128 a2 = ScaledLow(s1, c.gain[2]);
  __m128 a3 = ScaledHigh(s1, c.gain[0]);
  __m128 a4 = ScaledLow(s2, c.gain[1]);
  __m128 a5 = ScaledHigh(s2, c.gain[2]);
  Rotate(a0, a1, a2, c);
  Rotate(a3, a4, a5, c);
  out0 = Convert(a0, a1);
  out1 = Convert(a2, a3);
  out2 = Convert(a4, a5);
}

// The low-band pass of a row goes to `row` (whole groups, up to 7 pixels
// past w); the residual pass adds it with 16-bit saturation and stores the
// pixels below w.
template <int kCount>
void FilterFrame(YcView temp, int planeStride, const Rows& lowBand, const Rows& residual,
                 const PassConstants& lowBandPass, const PassConstants& residualPass) {
  alignas(16) int16_t row[kMaxGroups * kGroupLanes];
  const int w = temp.width;
  const int wholeGroups = w / kGroupPixels;
  const int groups = (w + kGroupPixels - 1) / kGroupPixels;
  const int tailPixels = w - wholeGroups * kGroupPixels;
  for (int y = 0; y < temp.height; ++y) {
    const ptrdiff_t rowOffset = static_cast<ptrdiff_t>(y) * planeStride;
    __m128i* low = reinterpret_cast<__m128i*>(row);
    for (int g = 0; g < groups; ++g, low += 3) {
      __m128i l0, l1, l2;
      FilterGroup<kCount>(lowBand, rowOffset + g * kGroupPixels, lowBandPass, l0, l1, l2);
      _mm_store_si128(low, l0);
      _mm_store_si128(low + 1, l1);
      _mm_store_si128(low + 2, l2);
    }
    YcPixel* out = temp.Row(y);
    low = reinterpret_cast<__m128i*>(row);
    for (int g = 0; g < groups; ++g, low += 3) {
      __m128i r0, r1, r2;
      FilterGroup<kCount>(residual, rowOffset + g * kGroupPixels, residualPass, r0, r1, r2);
      r0 = _mm_adds_epi16(_mm_load_si128(low), r0);
      r1 = _mm_adds_epi16(_mm_load_si128(low + 1), r1);
      r2 = _mm_adds_epi16(_mm_load_si128(low + 2), r2);
      if (g < wholeGroups) {
        __m128i* dst = reinterpret_cast<__m128i*>(out + g * kGroupPixels);
        _mm_storeu_si128(dst, r0);
        _mm_storeu_si128(dst + 1, r1);
        _mm_storeu_si128(dst + 2, r2);
      } else {
        alignas(16) int16_t lanes[kGroupLanes];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), r0);
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 8), r1);
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 16), r2);
        std::memcpy(out + g * kGroupPixels, lanes, static_cast<size_t>(tailPixels) * sizeof(YcPixel));
      }
    }
  }
}

}  // namespace

void LowBandTemporalFilter_SSE2(int radius, int frame, int frameCount, YcView temp, int planeStride,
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
    case 0: FilterFrame<0>(temp, planeStride, lowBand, residual, lowBandPass, residualPass); break;
    case 2: FilterFrame<2>(temp, planeStride, lowBand, residual, lowBandPass, residualPass); break;
    case 4: FilterFrame<4>(temp, planeStride, lowBand, residual, lowBandPass, residualPass); break;
    case 6: FilterFrame<6>(temp, planeStride, lowBand, residual, lowBandPass, residualPass); break;
    default: FilterFrame<8>(temp, planeStride, lowBand, residual, lowBandPass, residualPass); break;
  }
}

}  // namespace noctavel
