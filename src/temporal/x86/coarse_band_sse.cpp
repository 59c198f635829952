// Coarse-band temporal kernels, SSE: samples 0 .. C/8-1 of every column, four
// at a time. Columns must run left to right because of the running row; within a
// column the 16 groups are independent, which hides the latency of the chain
// that runs from one column to the next.
#include <xmmintrin.h>

#include <cstddef>

#include "temporal/temporal_kernels.h"
#include "temporal/x86/temporal_sse_ops.h"

namespace noctavel {

namespace {

// The running row lives on the stack, sized for the longest column and
// aligned for packed access.
struct alignas(16) RunningRow {
  float v[kMaxCoarseSamples];
};

void StartRunningRow(RunningRow& row, const float* centre, int samples) {
  for (int s = 0; s < samples; s += 4) _mm_store_ps(row.v + s, _mm_load_ps(centre + s));
}

}  // namespace

template <int R>
void CoarseBandKernel_SSE(int columns, int columnLength, float* out, const float* const* window,
                          float threshold) {
  using namespace sse;
  const float* centre = window[2 * R];
  const __m128 t = _mm_set1_ps(threshold);
  const __m128 signBit = _mm_set1_ps(-0.0f);
  const __m128 tt = _mm_mul_ps(t, t);
  const __m128 centreWeight = _mm_add_ps(tt, tt);

  const int samples = columnLength / 8;
  RunningRow running;
  StartRunningRow(running, centre, samples);
  for (int j = 0; j < columns; ++j) {
    const ptrdiff_t col = static_cast<ptrdiff_t>(j) * columnLength;
    for (int s = 0; s < samples; s += 4) {
      const ptrdiff_t at = col + s;
      const __m128 x0 = _mm_load_ps(centre + at);
      if ((s & 15) == 0) PrefetchNextColumn(window, 2 * R + 1, at, columnLength);
      Sums sums;
      sums.num = _mm_mul_ps(x0, tt);
      sums.num = _mm_add_ps(sums.num, sums.num);
      sums.den = centreWeight;
      for (int k = 1; k <= R; ++k) {
        const __m128 p = _mm_load_ps(window[2 * k - 2] + at);
        const __m128 f = _mm_load_ps(window[2 * k - 1] + at);
        AddPair(sums, SquaredWeight(t, Distance(p, x0, signBit)), p, SquaredWeight(t, Distance(f, x0, signBit)), f);
        if (k < R) Double(sums);
      }
      const __m128 r = _mm_load_ps(running.v + s);
      const __m128 wr = SquaredWeight(t, Distance(r, x0, signBit));
      sums.den = _mm_add_ps(sums.den, wr);
      sums.num = _mm_add_ps(sums.num, _mm_mul_ps(wr, r));
      const __m128 y = Quotient(sums.num, sums.den);
      _mm_stream_ps(out + at, y);
      _mm_store_ps(running.v + s, y);
    }
  }
  _mm_sfence();
}

template <int R>
void CoarseBandAnimeKernel_SSE(int columns, int columnLength, float* out, const float* const* window,
                               float threshold) {
  using namespace sse;
  const float* centre = window[2 * R];
  const __m128 t = _mm_set1_ps(threshold);
  const __m128 u = _mm_set1_ps(1.5f * threshold);
  const __m128 signBit = _mm_set1_ps(-0.0f);
  const __m128 tt = _mm_mul_ps(t, t);
  const __m128 uu = _mm_mul_ps(u, u);
  const __m128 centreWeightB = _mm_add_ps(tt, tt);

  const int samples = columnLength / 8;
  RunningRow running;
  StartRunningRow(running, centre, samples);
  for (int j = 0; j < columns; ++j) {
    const ptrdiff_t col = static_cast<ptrdiff_t>(j) * columnLength;
    for (int s = 0; s < samples; s += 4) {
      const ptrdiff_t at = col + s;
      const __m128 x0 = _mm_load_ps(centre + at);
      if ((s & 15) == 0) PrefetchNextColumn(window, 2 * R + 1, at, columnLength);
      __m128 p[R];
      __m128 f[R];
      for (int k = 1; k <= R; ++k) {
        p[k - 1] = _mm_load_ps(window[2 * k - 2] + at);
        f[k - 1] = _mm_load_ps(window[2 * k - 1] + at);
      }

      // Stage A: threshold U, distances from x0, all frames of equal rank.
      Sums a;
      a.num = _mm_mul_ps(x0, uu);
      a.den = uu;
      for (int k = 0; k < R; ++k)
        AddPair(a, SquaredWeight(u, Distance(p[k], x0, signBit)), p[k], SquaredWeight(u, Distance(f[k], x0, signBit)),
                f[k]);
      const __m128 r = _mm_load_ps(running.v + s);
      const __m128 wr = SquaredWeight(u, Distance(r, x0, signBit));
      a.den = _mm_add_ps(a.den, wr);
      a.num = _mm_add_ps(a.num, _mm_mul_ps(wr, r));
      const __m128 estimate = Quotient(a.num, a.den);
      _mm_store_ps(running.v + s, estimate);

      // Stage B: threshold T, distances from the estimate, raw values averaged.
      Sums b;
      b.num = _mm_mul_ps(x0, tt);
      b.num = _mm_add_ps(b.num, b.num);
      b.den = centreWeightB;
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

template void CoarseBandKernel_SSE<1>(int, int, float*, const float* const*, float);
template void CoarseBandKernel_SSE<2>(int, int, float*, const float* const*, float);
template void CoarseBandKernel_SSE<3>(int, int, float*, const float* const*, float);
template void CoarseBandKernel_SSE<4>(int, int, float*, const float* const*, float);
template void CoarseBandAnimeKernel_SSE<1>(int, int, float*, const float* const*, float);
template void CoarseBandAnimeKernel_SSE<2>(int, int, float*, const float* const*, float);
template void CoarseBandAnimeKernel_SSE<3>(int, int, float*, const float* const*, float);
template void CoarseBandAnimeKernel_SSE<4>(int, int, float*, const float* const*, float);

}  // namespace noctavel
