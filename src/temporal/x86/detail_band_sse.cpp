// Detail-band temporal kernels, SSE: the band of one level of every column,
// four samples at a time. Samples are independent of each other.
#include <xmmintrin.h>

#include "temporal/temporal_kernels.h"
#include "temporal/x86/temporal_sse.h"
#include "temporal/x86/temporal_x86.h"

namespace noctavel {

// Both loop sets are SseOps, so every group has four aligned lanes and the narrow loop never runs.
// For 480 and level 3, the band 60..120 takes fifteen groups.
template <int R>
void DetailBandKernel_SSE(int columns, int columnLength, float* out, const float* const* window,
                          float threshold, int level) {
  TemporalLoops<SseOps, SseOps, R>::Detail(columns, columnLength, out, window, threshold, level);
  // Streaming stores are weakly ordered; the fence orders every result the loop wrote before any
  // store the caller makes after the return.
  _mm_sfence();
}

template <int R>
void DetailBandAnimeKernel_SSE(int columns, int columnLength, float* out, const float* const* window,
                               float threshold, int level) {
  TemporalLoops<SseOps, SseOps, R>::DetailAnime(columns, columnLength, out, window, threshold, level);
  // The same fence, for the anime loop's streamed results.
  _mm_sfence();
}

// Radii 1 to 4 only; each R gives a window of 2R + 1 planes, with the current frame at window[2R].
template void DetailBandKernel_SSE<1>(int, int, float*, const float* const*, float, int);
template void DetailBandKernel_SSE<2>(int, int, float*, const float* const*, float, int);
template void DetailBandKernel_SSE<3>(int, int, float*, const float* const*, float, int);
template void DetailBandKernel_SSE<4>(int, int, float*, const float* const*, float, int);
template void DetailBandAnimeKernel_SSE<1>(int, int, float*, const float* const*, float, int);
template void DetailBandAnimeKernel_SSE<2>(int, int, float*, const float* const*, float, int);
template void DetailBandAnimeKernel_SSE<3>(int, int, float*, const float* const*, float, int);
template void DetailBandAnimeKernel_SSE<4>(int, int, float*, const float* const*, float, int);

}  // namespace noctavel
