// Coarse-band temporal kernels, SSE: samples 0 .. C/8-1 of every column, four
// at a time. Columns must run left to right because of the running row; within
// a column the groups are independent, which hides the latency of the chain
// that runs from one column to the next.
#include <xmmintrin.h>

#include "temporal/temporal_kernels.h"
#include "temporal/x86/temporal_sse.h"
#include "temporal/x86/temporal_x86.h"

namespace noctavel {

namespace {

// The running row lives on the stack, sized for the longest column and
// aligned for packed access; it starts as column 0 of the centre plane.
struct alignas(16) RunningRow {
  float v[kMaxCoarseSamples];
};

void StartRunningRow(RunningRow& row, const float* centre, int samples) {
  for (int s = 0; s < samples; s += 4) _mm_store_ps(row.v + s, _mm_load_ps(centre + s));
}

}  // namespace

template <int R>
void CoarseBandKernel_SSE(int columns, int columnLength, float* out, const float* const* window, float threshold) {
  RunningRow running;
  StartRunningRow(running, window[2 * R], columnLength / 8);
  TemporalLoops<SseOps, SseOps, R>::Coarse(columns, columnLength, out, window, threshold, running.v);
  _mm_sfence();
}

template <int R>
void CoarseBandAnimeKernel_SSE(int columns, int columnLength, float* out, const float* const* window, float threshold) {
  RunningRow running;
  StartRunningRow(running, window[2 * R], columnLength / 8);
  TemporalLoops<SseOps, SseOps, R>::CoarseAnime(columns, columnLength, out, window, threshold, running.v);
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
