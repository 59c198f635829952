// Coarse-band temporal kernels, AVX2: the SSE kernels' arithmetic eight
// samples at a time (four where a band's length leaves four).
#include <immintrin.h>

#include "temporal/temporal_kernels.h"
#include "temporal/x86/temporal_avx2.h"
#include "temporal/x86/temporal_x86.h"

namespace noctavel {

// Forwards to the shared loops: Avx2Ops works eight samples at a time, and Avx2NarrowOps takes the
// four-sample groups a band's length leaves. Unlike the SSE form, no _mm_sfence follows, because
// these kernels use ordinary stores rather than streaming ones.
template <int R>
void CoarseBandKernel_AVX2(int columns, int columnLength, float* out, const float* const* window, float threshold,
                           float* runningRow) {
  TemporalLoops<Avx2Ops, Avx2NarrowOps, R>::Coarse(columns, columnLength, out, window, threshold, runningRow);
}

// The anime form uses the same forwarding: stage A, the running row and stage B all live in the
// shared loops.
template <int R>
void CoarseBandAnimeKernel_AVX2(int columns, int columnLength, float* out, const float* const* window, float threshold,
                                float* runningRow) {
  TemporalLoops<Avx2Ops, Avx2NarrowOps, R>::CoarseAnime(columns, columnLength, out, window, threshold, runningRow);
}

// R = 1 .. 4 instantiated for the [anime][R-1] slots of the AVX2 dispatch table, which exists only
// on x86-64.
template void CoarseBandKernel_AVX2<1>(int, int, float*, const float* const*, float, float*);
template void CoarseBandKernel_AVX2<2>(int, int, float*, const float* const*, float, float*);
template void CoarseBandKernel_AVX2<3>(int, int, float*, const float* const*, float, float*);
template void CoarseBandKernel_AVX2<4>(int, int, float*, const float* const*, float, float*);
template void CoarseBandAnimeKernel_AVX2<1>(int, int, float*, const float* const*, float, float*);
template void CoarseBandAnimeKernel_AVX2<2>(int, int, float*, const float* const*, float, float*);
template void CoarseBandAnimeKernel_AVX2<3>(int, int, float*, const float* const*, float, float*);
template void CoarseBandAnimeKernel_AVX2<4>(int, int, float*, const float* const*, float, float*);

}  // namespace noctavel
