// Scalar references of the coarse-band kernels: one sample at a time, the
// formulas step by step.
#include <cstddef>

#include "temporal/temporal_kernels.h"
#include "temporal/temporal_ref_ops.h"

namespace noctavel {

using ref::AccumulatePairs;
using ref::Distance;
using ref::Quotient;
using ref::SquaredWeight;

// Scalar form of the normal coarse-band formula. Per sample, num and den start at 2 T^2 x0 and 2
// T^2, and the R pairs are added with doubling. The running-row value r then joins with factor 1,
// and the quotient goes both to out and back into the running row.
template <int R>
void CoarseBandKernel_Ref(int columns, int columnLength, float* out, const float* const* window, float threshold,
                          float* runningRow) {
  const float* centre = window[2 * R];
  const float T = threshold;
  // The level-3 low band is the first C/8 samples of a column; for example, C = 512 gives samples
  // 0 .. 63.
  const int samples = columnLength / 8;
  float* const running = runningRow;

  for (int j = 0; j < columns; ++j) {
    for (int s = 0; s < samples; ++s) {
      const ptrdiff_t at = static_cast<ptrdiff_t>(j) * columnLength + s;
      const float x0 = centre[at];
      const float S = T * T;
      // The centre is doubled once here and R-1 more times between pairs, ending at 2^R T^2. For R
      // = 2: 2S here, then 4S after pair 1; pair 1 is weighted by 2 and pair 2 by 1.
      float num = x0 * S;
      num = num + num;
      float den = S + S;
      AccumulatePairs<R>(window, at, x0, T, SquaredWeight, true, num, den);
      // For the first column, r is column 0 of the centre plane; after that it is the previous
      // column's result at the same s. wr is added after the last doubling, so r keeps factor 1.
      const float r = running[s];
      const float wr = SquaredWeight(T, Distance(r, x0));
      den = den + wr;
      num = num + wr * r;
      const float y = Quotient(num, den);
      out[at] = y;
      running[s] = y;
    }
  }
}

// Two stages per sample. Stage A (threshold U, no doubling, running row included) yields the
// pre-estimate A. Stage B (threshold T, doubling, no running row) weighs the same neighbours by
// their distance from A.
template <int R>
void CoarseBandAnimeKernel_Ref(int columns, int columnLength, float* out, const float* const* window, float threshold,
                               float* runningRow) {
  const float* centre = window[2 * R];
  const float T = threshold;
  const float U = 1.5f * T;
  const int samples = columnLength / 8;
  float* const running = runningRow;

  for (int j = 0; j < columns; ++j) {
    for (int s = 0; s < samples; ++s) {
      const ptrdiff_t at = static_cast<ptrdiff_t>(j) * columnLength + s;
      const float x0 = centre[at];

      // Stage A.
      const float SU = U * U;
      float num = x0 * SU;
      float den = SU;
      AccumulatePairs<R>(window, at, x0, U, SquaredWeight, false, num, den);
      const float r = running[s];
      const float wr = SquaredWeight(U, Distance(r, x0));
      den = den + wr;
      num = num + wr * r;
      const float A = Quotient(num, den);
      // The next column's stage A reads this pre-estimate A, not the output y.
      running[s] = A;

      // Stage B.
      const float S = T * T;
      num = x0 * S;
      num = num + num;
      den = S + S;
      // Here the values are still pk and fk; A only sets the weights.
      AccumulatePairs<R>(window, at, A, T, SquaredWeight, true, num, den);
      out[at] = Quotient(num, den);
    }
  }
}

// R = 1 .. 4 instantiated for the [anime][R-1] slots of the reference dispatch table.
template void CoarseBandKernel_Ref<1>(int, int, float*, const float* const*, float, float*);
template void CoarseBandKernel_Ref<2>(int, int, float*, const float* const*, float, float*);
template void CoarseBandKernel_Ref<3>(int, int, float*, const float* const*, float, float*);
template void CoarseBandKernel_Ref<4>(int, int, float*, const float* const*, float, float*);
template void CoarseBandAnimeKernel_Ref<1>(int, int, float*, const float* const*, float, float*);
template void CoarseBandAnimeKernel_Ref<2>(int, int, float*, const float* const*, float, float*);
template void CoarseBandAnimeKernel_Ref<3>(int, int, float*, const float* const*, float, float*);
template void CoarseBandAnimeKernel_Ref<4>(int, int, float*, const float* const*, float, float*);

}  // namespace noctavel
