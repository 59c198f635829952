// Detail-band temporal kernels, SSE: the band of one level of every column,
// four samples at a time. Samples are independent of each other.
#include <xmmintrin.h>

#include <cstddef>

#include "temporal/temporal_kernels.h"
#include "temporal/x86/temporal_sse_ops.h"

namespace noctavel {

template <int R>
void DetailBandKernel_SSE(int columns, int columnLength, float* out, const float* const* window,
                          float threshold, int level) {
  using namespace sse;
  const float* centre = window[2 * R];
  const int first = columnLength >> level;
  const int end = 2 * first;
  const __m128 t = _mm_set1_ps(threshold);
  const __m128 signBit = _mm_set1_ps(-0.0f);
  const __m128 tt = _mm_mul_ps(t, t);
  const __m128 centreWeight2 = _mm_add_ps(tt, tt);

  for (int j = 0; j < columns; ++j) {
    const ptrdiff_t col = static_cast<ptrdiff_t>(j) * columnLength;
    for (int s = first; s < end; s += 4) {
      const ptrdiff_t at = col + s;
      const __m128 x0 = _mm_load_ps(centre + at);
      if ((s & 15) == 0) PrefetchNextColumn(window, 2 * R + 1, at, columnLength);
      __m128 p[R];
      __m128 f[R];
      for (int k = 1; k <= R; ++k) {
        p[k - 1] = _mm_load_ps(window[2 * k - 2] + at);
        f[k - 1] = _mm_load_ps(window[2 * k - 1] + at);
      }

      // Stage 1: linear weights, distances from x0, all frames of equal rank.
      Sums a;
      a.num = _mm_mul_ps(x0, t);
      a.den = t;
      for (int k = 0; k < R; ++k)
        AddPair(a, LinearWeight(t, Distance(p[k], x0, signBit)), p[k], LinearWeight(t, Distance(f[k], x0, signBit)),
                f[k]);
      const __m128 estimate = Quotient(a.num, a.den);

      // Stage 2: squared weights from the estimate, nearer pairs doubled.
      Sums b;
      b.num = _mm_mul_ps(x0, tt);
      b.num = _mm_add_ps(b.num, b.num);
      b.den = centreWeight2;
      for (int k = 0; k < R; ++k) {
        AddPair(b, SquaredWeight(t, Distance(p[k], estimate, signBit)), p[k],
                SquaredWeight(t, Distance(f[k], estimate, signBit)), f[k]);
        if (k + 1 < R) Double(b);
      }
      _mm_stream_ps(out + at, Quotient(b.num, b.den));
    }
  }
  _mm_sfence();
}

template <int R>
void DetailBandAnimeKernel_SSE(int columns, int columnLength, float* out, const float* const* window,
                               float threshold, int level) {
  using namespace sse;
  const float* centre = window[2 * R];
  const int first = columnLength >> level;
  const int end = 2 * first;
  const __m128 t = _mm_set1_ps(threshold);
  const __m128 u = _mm_set1_ps(1.5f * threshold);
  const __m128 signBit = _mm_set1_ps(-0.0f);
  const __m128 tt = _mm_mul_ps(t, t);
  const __m128 uu = _mm_mul_ps(u, u);
  const __m128 centreWeightB = _mm_add_ps(tt, tt);

  for (int j = 0; j < columns; ++j) {
    const ptrdiff_t col = static_cast<ptrdiff_t>(j) * columnLength;
    for (int s = first; s < end; s += 4) {
      const ptrdiff_t at = col + s;
      const __m128 x0 = _mm_load_ps(centre + at);
      if ((s & 15) == 0) PrefetchNextColumn(window, 2 * R + 1, at, columnLength);
      __m128 p[R];
      __m128 f[R];
      for (int k = 1; k <= R; ++k) {
        p[k - 1] = _mm_load_ps(window[2 * k - 2] + at);
        f[k - 1] = _mm_load_ps(window[2 * k - 1] + at);
      }

      // Stage A: threshold U, squared weights from x0, all frames of equal rank.
      Sums a;
      a.num = _mm_mul_ps(x0, uu);
      a.den = uu;
      for (int k = 0; k < R; ++k)
        AddPair(a, SquaredWeight(u, Distance(p[k], x0, signBit)), p[k], SquaredWeight(u, Distance(f[k], x0, signBit)),
                f[k]);
      __m128 estimate = Quotient(a.num, a.den);
      // Coring: |A| + |A| < U makes A +0; a NaN estimate fails the compare and stays.
      const __m128 magnitude = _mm_andnot_ps(signBit, estimate);
      estimate = _mm_andnot_ps(_mm_cmplt_ps(_mm_add_ps(magnitude, magnitude), u), estimate);

      // Stage B: threshold T, distances from the cored estimate, no doubling.
      Sums b;
      b.num = _mm_mul_ps(x0, tt);
      b.num = _mm_add_ps(b.num, b.num);
      b.den = centreWeightB;
      for (int k = 0; k < R; ++k)
        AddPair(b, SquaredWeight(t, Distance(p[k], estimate, signBit)), p[k],
                SquaredWeight(t, Distance(f[k], estimate, signBit)), f[k]);
      _mm_stream_ps(out + at, Quotient(b.num, b.den));
    }
  }
  _mm_sfence();
}

template void DetailBandKernel_SSE<1>(int, int, float*, const float* const*, float, int);
template void DetailBandKernel_SSE<2>(int, int, float*, const float* const*, float, int);
template void DetailBandKernel_SSE<3>(int, int, float*, const float* const*, float, int);
template void DetailBandKernel_SSE<4>(int, int, float*, const float* const*, float, int);
template void DetailBandAnimeKernel_SSE<1>(int, int, float*, const float* const*, float, int);
template void DetailBandAnimeKernel_SSE<2>(int, int, float*, const float* const*, float, int);
template void DetailBandAnimeKernel_SSE<3>(int, int, float*, const float* const*, float, int);
template void DetailBandAnimeKernel_SSE<4>(int, int, float*, const float* const*, float, int);

}  // namespace noctavel
