// Coarse-band temporal kernels, SSE: samples 0 .. C/8-1 of every column, four
// at a time. Columns must run left to right because of the running row; within
// a column the groups are independent, which hides the latency of the chain
// that runs from one column to the next.
#include <xmmintrin.h>

#include "temporal/temporal_kernels.h"
#include "temporal/x86/temporal_sse.h"
#include "temporal/x86/temporal_x86.h"

namespace noctavel {

template <int R>
void CoarseBandKernel_SSE(int columns, int columnLength, float* out, const float* const* window, float threshold,
                          float* runningRow) {
  TemporalLoops<SseOps, SseOps, R>::Coarse(columns, columnLength, out, window, threshold, runningRow);
  _mm_sfence();
}

template <int R>
void CoarseBandAnimeKernel_SSE(int columns, int columnLength, float* out, const float* const* window, float threshold,
                               float* runningRow) {
  TemporalLoops<SseOps, SseOps, R>::CoarseAnime(columns, columnLength, out, window, threshold, runningRow);
  _mm_sfence();
}

template void CoarseBandKernel_SSE<1>(int, int, float*, const float* const*, float, float*);
template void CoarseBandKernel_SSE<2>(int, int, float*, const float* const*, float, float*);
template void CoarseBandKernel_SSE<3>(int, int, float*, const float* const*, float, float*);
template void CoarseBandKernel_SSE<4>(int, int, float*, const float* const*, float, float*);
template void CoarseBandAnimeKernel_SSE<1>(int, int, float*, const float* const*, float, float*);
template void CoarseBandAnimeKernel_SSE<2>(int, int, float*, const float* const*, float, float*);
template void CoarseBandAnimeKernel_SSE<3>(int, int, float*, const float* const*, float, float*);
template void CoarseBandAnimeKernel_SSE<4>(int, int, float*, const float* const*, float, float*);

}  // namespace noctavel
