// Coarse-band temporal kernels, AVX2: the SSE kernels' arithmetic eight
// samples at a time (four where a band's length leaves four).
#include <immintrin.h>

#include "temporal/temporal_kernels.h"
#include "temporal/x86/temporal_avx2.h"
#include "temporal/x86/temporal_x86.h"

namespace noctavel {

namespace {

// The running row lives on the stack, sized for the longest column; it
// starts as column 0 of the centre plane.
struct alignas(32) RunningRow {
  float v[kMaxCoarseSamples];
};

void StartRunningRow(RunningRow& row, const float* centre, int samples) {
  for (int s = 0; s < samples; s += 4) _mm_store_ps(row.v + s, _mm_loadu_ps(centre + s));
}

}  // namespace

template <int R>
void CoarseBandKernel_AVX2(int columns, int columnLength, float* out, const float* const* window, float threshold) {
  RunningRow running;
  StartRunningRow(running, window[2 * R], columnLength / 8);
  TemporalLoops<Avx2Ops, Avx2NarrowOps, R>::Coarse(columns, columnLength, out, window, threshold, running.v);
}

template <int R>
void CoarseBandAnimeKernel_AVX2(int columns, int columnLength, float* out, const float* const* window,
                                float threshold) {
  RunningRow running;
  StartRunningRow(running, window[2 * R], columnLength / 8);
  TemporalLoops<Avx2Ops, Avx2NarrowOps, R>::CoarseAnime(columns, columnLength, out, window, threshold, running.v);
}

template void CoarseBandKernel_AVX2<1>(int, int, float*, const float* const*, float);
template void CoarseBandKernel_AVX2<2>(int, int, float*, const float* const*, float);
template void CoarseBandKernel_AVX2<3>(int, int, float*, const float* const*, float);
template void CoarseBandKernel_AVX2<4>(int, int, float*, const float* const*, float);
template void CoarseBandAnimeKernel_AVX2<1>(int, int, float*, const float* const*, float);
template void CoarseBandAnimeKernel_AVX2<2>(int, int, float*, const float* const*, float);
template void CoarseBandAnimeKernel_AVX2<3>(int, int, float*, const float* const*, float);
template void CoarseBandAnimeKernel_AVX2<4>(int, int, float*, const float* const*, float);

}  // namespace noctavel
