// The low-band temporal filter with MMX integer and SSE float instructions.
//
// One pixel per step, in a four-lane signed 16-bit vector read from 8 bytes:
//
//   bytes  0..1  2..3  4..5  6..7
//   lane    Y     Cb    Cr    spare (the next pixel's Y)
//
// The spare lane is inert: threshold 0 (lo == hi == u, so no neighbour is
// ever accepted), gain 0.0 and rotation 1.0 / 0.0, so it always yields ±0;
// the store writes the first three lanes only. No SSE2: on i686 this file runs
// on processors with MMX and SSE alone, and the x87 register file is shared
// with MMX, so no scalar float code may run between the first MMX instruction
// and _mm_empty().
#include <mmintrin.h>
#include <xmmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "lowband/lowband_filter.h"
#include "lowband/lowband_window.h"

namespace noctavel {

namespace {

// Float lanes (Y, Cb, Cr, spare) of one pass.
struct PassConstants {
  __m128 gain;      // (luma gain, Cb gain, Cr gain, 0)
  __m128 diagonal;  // (1, cos, cos, 1)
  __m128 cross;     // (0, -sin, sin, 0), multiplies (a_Y, a_Cr, a_Cb, a_spare)
};

using Rows = LowBandRows;

inline __m64 LoadPixel(const YcPixel* p) {
  __m64 v;
  std::memcpy(&v, p, sizeof v);  // 8 bytes: this pixel and the next pixel's Y
  return v;
}

inline void StorePixel(YcPixel* p, __m64 v) {
  const int32_t yCb = _mm_cvtsi64_si32(v);
  const int16_t cr = static_cast<int16_t>(_mm_extract_pi16(v, 2));
  std::memcpy(p, &yCb, 4);
  std::memcpy(&p->cr, &cr, 2);
}

// Thresholded mean of the lanes at `offset`, times the gains, rotated and
// converted with rounding to nearest even; the conversion goes through int32
// (2^31 and beyond, and NaN, become INT32_MIN) and packs with saturation.
template <int kCount>
inline __m64 FilterPixel(const Rows& rows, ptrdiff_t offset, __m64 threshold, const PassConstants& c) {
  const __m64 one = _mm_set1_pi16(1);
  const __m64 u = LoadPixel(rows.current + offset);
  const __m64 lo = _mm_subs_pi16(u, threshold);
  const __m64 hi = _mm_adds_pi16(u, threshold);
  __m64 sum = _mm_adds_pi16(u, u);
  __m64 count = _mm_set1_pi16(2);
  for (int i = 0; i < kCount; ++i) {
    const __m64 v = LoadPixel(rows.neighbours[i] + offset);
    const __m64 inside = _mm_and_si64(_mm_cmpgt_pi16(v, lo), _mm_cmpgt_pi16(hi, v));
    sum = _mm_adds_pi16(sum, _mm_and_si64(v, inside));
    count = _mm_adds_pi16(count, _mm_and_si64(one, inside));
  }
  const __m128 mean = _mm_mul_ps(_mm_cvtpi16_ps(sum), _mm_rcp_ps(_mm_cvtpu16_ps(count)));
  const __m128 a = _mm_mul_ps(mean, c.gain);
  const __m128 swapped = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 2, 0));  // (a_Y, a_Cr, a_Cb, a_spare)
  const __m128 rotated = _mm_add_ps(_mm_mul_ps(a, c.diagonal), _mm_mul_ps(swapped, c.cross));
  return _mm_cvtps_pi16(rotated);
}

// Both passes fused: the low-band result plus the residual result, added with
// 16-bit saturation, is what the residual pass would add to the stored value.
template <int kCount>
void FilterFrame(YcView temp, int planeStride, const Rows& lowBand, const Rows& residual, int16_t lumaThreshold,
                 int16_t chromaThreshold, const PassConstants& lowBandPass, const PassConstants& residualPass) {
  const __m64 threshold = _mm_set_pi16(0, chromaThreshold, chromaThreshold, lumaThreshold);
  for (int y = 0; y < temp.height; ++y) {
    YcPixel* out = temp.Row(y);
    const ptrdiff_t rowOffset = static_cast<ptrdiff_t>(y) * planeStride;
    for (int x = 0; x < temp.width; ++x) {
      const __m64 l = FilterPixel<kCount>(lowBand, rowOffset + x, threshold, lowBandPass);
      const __m64 r = FilterPixel<kCount>(residual, rowOffset + x, threshold, residualPass);
      StorePixel(out + x, _mm_adds_pi16(l, r));
    }
  }
  _mm_empty();
}

}  // namespace

void LowBandTemporalFilter_SSE(int radius, int frame, int frameCount, YcView temp, int planeStride,
                               const YcPixel* const lowBandPlanes[10], const YcPixel* const residualPlanes[10],
                               int lumaThreshold, int chromaThreshold, float lumaGain, float cbGain, float crGain,
                               float hueSin, float hueCos) {
  Rows lowBand, residual;
  const int count = LowBandWindowRows(frame, frameCount, radius, lowBandPlanes, residualPlanes, lowBand, residual);

  // Float constants are built with SSE instructions before any MMX code runs.
  const __m128 sinLanes = _mm_set_ps(0.0f, hueSin, hueSin, 0.0f);
  const __m128 negateCb = _mm_set_ps(0.0f, 0.0f, -0.0f, 0.0f);
  const __m128 cross = _mm_xor_ps(sinLanes, negateCb);
  const __m128 diagonal = _mm_set_ps(1.0f, hueCos, hueCos, 1.0f);
  const PassConstants lowBandPass{_mm_set_ps(0.0f, crGain, cbGain, lumaGain), diagonal, cross};
  const PassConstants residualPass{_mm_set_ps(0.0f, crGain, cbGain, 0.0f), diagonal, cross};
  const int16_t ty = static_cast<int16_t>(lumaThreshold);
  const int16_t tc = static_cast<int16_t>(chromaThreshold);

  switch (count) {
    case 0: FilterFrame<0>(temp, planeStride, lowBand, residual, ty, tc, lowBandPass, residualPass); break;
    case 2: FilterFrame<2>(temp, planeStride, lowBand, residual, ty, tc, lowBandPass, residualPass); break;
    case 4: FilterFrame<4>(temp, planeStride, lowBand, residual, ty, tc, lowBandPass, residualPass); break;
    case 6: FilterFrame<6>(temp, planeStride, lowBand, residual, ty, tc, lowBandPass, residualPass); break;
    default: FilterFrame<8>(temp, planeStride, lowBand, residual, ty, tc, lowBandPass, residualPass); break;
  }
}

}  // namespace noctavel
