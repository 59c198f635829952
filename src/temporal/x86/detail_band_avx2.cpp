// Detail-band temporal kernels, AVX2: the SSE kernels' arithmetic eight
// samples at a time (four where a band's length leaves four).
#include <immintrin.h>

#include "temporal/temporal_kernels.h"
#include "temporal/x86/temporal_avx2.h"
#include "temporal/x86/temporal_x86.h"

namespace noctavel {

// Runs the normal detail kernel on one level's band of every column, samples [columnLength >>
// level, 2 * (columnLength >> level)): eight-lane groups first, then four-lane groups for the
// rest. For 480 and level 3 the band is 60..120, which gives seven eight-lane groups from 60 to
// 108 and one four-lane group at 116.
template <int R>
void DetailBandKernel_AVX2(int columns, int columnLength, float* out, const float* const* window, float threshold,
                           int level) {
  // No store fence follows: Avx2Ops::Out is an ordinary unaligned store, not a streaming one.
  TemporalLoops<Avx2Ops, Avx2NarrowOps, R>::Detail(columns, columnLength, out, window, threshold, level);
}

template <int R>
void DetailBandAnimeKernel_AVX2(int columns, int columnLength, float* out, const float* const* window, float threshold,
                                int level) {
  TemporalLoops<Avx2Ops, Avx2NarrowOps, R>::DetailAnime(columns, columnLength, out, window, threshold, level);
}

// Only radii 1 to 4 are instantiated; any other R finds no definition at link time.
template void DetailBandKernel_AVX2<1>(int, int, float*, const float* const*, float, int);
template void DetailBandKernel_AVX2<2>(int, int, float*, const float* const*, float, int);
template void DetailBandKernel_AVX2<3>(int, int, float*, const float* const*, float, int);
template void DetailBandKernel_AVX2<4>(int, int, float*, const float* const*, float, int);
template void DetailBandAnimeKernel_AVX2<1>(int, int, float*, const float* const*, float, int);
template void DetailBandAnimeKernel_AVX2<2>(int, int, float*, const float* const*, float, int);
template void DetailBandAnimeKernel_AVX2<3>(int, int, float*, const float* const*, float, int);
template void DetailBandAnimeKernel_AVX2<4>(int, int, float*, const float* const*, float, int);

}  // namespace noctavel
