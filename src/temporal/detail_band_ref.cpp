// Scalar references of the detail-band kernels: one sample at a time, the
// formulas step by step.
#include <cstddef>

#include "temporal/temporal_kernels.h"
#include "temporal/temporal_ref_ops.h"

namespace noctavel {

using ref::AccumulatePairs;
using ref::LinearWeight;
using ref::Quotient;
using ref::SquaredWeight;

// Scalar form of the normal detail-band formula. Stage 1 uses linear weights around x0 to get A.
// Stage 2 uses squared weights around A, with doubling, and writes y.
template <int R>
void DetailBandKernel_Ref(int columns, int columnLength, float* out, const float* const* window,
                          float threshold, int level) {
  const float* centre = window[2 * R];
  const float T = threshold;
  // The band of `level` starts at C >> level; with C = 512, level 1 covers samples 256 .. 511 and
  // level 3 covers 64 .. 127.
  const int first = columnLength >> level;

  for (int j = 0; j < columns; ++j) {
    for (int s = first; s < 2 * first; ++s) {
      const ptrdiff_t at = static_cast<ptrdiff_t>(j) * columnLength + s;
      const float x0 = centre[at];

      // Stage 1.
      float num = x0 * T;
      // The centre enters stage 1 with weight T, which equals Wl(T, 0).
      float den = T;
      AccumulatePairs<R>(window, at, x0, T, LinearWeight, false, num, den);
      // A is never summed into the output; it only moves the reference point of the stage-2
      // weights.
      const float A = Quotient(num, den);

      // Stage 2.
      const float S = T * T;
      num = x0 * S;
      num = num + num;
      den = S + S;
      AccumulatePairs<R>(window, at, A, T, SquaredWeight, true, num, den);
      out[at] = Quotient(num, den);
    }
  }
}

// Anime form: stage A uses squared weights with U and no doubling, then cores A to +0 when it is
// small. Stage B, also without doubling, weighs the neighbours by distance from A.
template <int R>
void DetailBandAnimeKernel_Ref(int columns, int columnLength, float* out, const float* const* window,
                               float threshold, int level) {
  const float* centre = window[2 * R];
  const float T = threshold;
  const float U = 1.5f * T;
  const int first = columnLength >> level;

  for (int j = 0; j < columns; ++j) {
    for (int s = first; s < 2 * first; ++s) {
      const ptrdiff_t at = static_cast<ptrdiff_t>(j) * columnLength + s;
      const float x0 = centre[at];

      // Stage A.
      const float SU = U * U;
      float num = x0 * SU;
      float den = SU;
      AccumulatePairs<R>(window, at, x0, U, SquaredWeight, false, num, den);
      float A = Quotient(num, den);
      const float magnitude = std::fabs(A);
      // Coring compares 2|A| with U. With T = 10, U = 15: A = 7 gives 14 < 15, so A becomes +0; A
      // = 8 is kept.
      if (magnitude + magnitude < U) A = 0.0f;

      // Stage B.
      const float S = T * T;
      num = x0 * S;
      num = num + num;
      den = S + S;
      // There is no doubling here, so each pair has factor 1 against the centre's 2 T^2.
      AccumulatePairs<R>(window, at, A, T, SquaredWeight, false, num, den);
      out[at] = Quotient(num, den);
    }
  }
}

// R = 1 .. 4 instantiated for the [anime][R-1] slots of the reference dispatch table.
template void DetailBandKernel_Ref<1>(int, int, float*, const float* const*, float, int);
template void DetailBandKernel_Ref<2>(int, int, float*, const float* const*, float, int);
template void DetailBandKernel_Ref<3>(int, int, float*, const float* const*, float, int);
template void DetailBandKernel_Ref<4>(int, int, float*, const float* const*, float, int);
template void DetailBandAnimeKernel_Ref<1>(int, int, float*, const float* const*, float, int);
template void DetailBandAnimeKernel_Ref<2>(int, int, float*, const float* const*, float, int);
template void DetailBandAnimeKernel_Ref<3>(int, int, float*, const float* const*, float, int);
template void DetailBandAnimeKernel_Ref<4>(int, int, float*, const float* const*, float, int);

}  // namespace noctavel
