// The adaptive mode's luma: the decomposition of the whole luma, the
// patch-weighted temporal mean of every band, and the 2-D shrinkage.
#pragma once

#include "adaptive/adaptive_kernels.h"
#include "adaptive/noise_estimate.h"
#include "base/image_view.h"
#include "base/plane_geometry.h"
#include "wavelet/d4_kernels.h"

namespace noctavel::adaptive {

// The LumaPlane of the extended frame `source` (w' x h', the size of g) as
// the exact mode lays it out (plane_geometry.h: fields padded to F samples,
// three D4Analyze levels down each column, margin columns copied from the
// edge columns), but of the whole luma rather than of the residual: each
// sample is float(Y) (exact), so the integer stage's dropped bits never reach
// the luma. load: the level's LoadLumaFn; scratchRow: C floats.
void DecomposeWholeLuma(const D4Kernels& kernels, LoadLumaFn load, const PlaneGeometry& g, ConstYcView source,
                        float* luma, float* scratchRow);

// The sigma the patch weights take for a luma noise of pixelSigma (YC units).
// At low noise a patch's distance is mostly the picture's own motion and
// detail rather than noise, and full-strength weights blur it: below
// kStrictPatchBelowCodes the weights are made stricter (sigma scaled by
// kStrictPatchScale), reaching full strength at kFullPatchFromCodes, with a
// linear ramp between so that the strength follows the (smoothed) estimate
// without a step. On the tuning clips this raised the weakest cases at sigma 3
// by 0.1 to 0.4 dB over hqdn3d's best, at the cost of part of the largest
// margins (clean, static clips).
double PatchSigma(double pixelSigma);
inline constexpr double kStrictPatchScale = 0.85;
inline constexpr double kStrictPatchBelowCodes = 3.5;
inline constexpr double kFullPatchFromCodes = 4.5;

// The patch-weighted temporal mean of the four bands of `centre` into `out`
// and the noise map; sigma: the patch weights' noise (PatchSigma, YC units).
// The planes are DecomposeWholeLuma's, whose margin columns are copies of the
// edge columns: the kernel runs on the columns [first, end) of
// MarginSkipOf(g) and the margins beyond take copies of its outermost output
// columns, the same values the kernel gives over all PW columns.
// neighbours <= kMaxPatchNeighbours; scratch: kTemporalScratchFloats(C)
// floats.
struct MarginSkip {
  int first = 0;  // even
  int end = 0;    // even, > first
};
MarginSkip MarginSkipOf(const PlaneGeometry& g);
inline constexpr int kMaxPatchNeighbours = 8;
void RunPatchTemporal(PatchTemporalPlaneFn kernel, const PlaneGeometry& g, const float* const* window, int neighbours,
                      const float* centre, float* out, float* noiseMap, float sigma, float* scratch);

// The 2-D shrinkage of every segment of `plane` into `out`, with the noise
// of each horizontal subband (YC units): the (coarse, low) subband, which
// holds the picture's level, is left as it is. scratch:
// kShrinkScratchFloats(PW) floats.
void RunSpatialShrink(ShrinkSegmentFn kernel, const PlaneGeometry& g, const float* plane, const float* noiseMap,
                      float* out, const LumaNoise& noise, float* scratch);
// The Wiener gain's noise power per unit of the estimated noise variance.
inline constexpr float kWienerBeta = 2.0f;

}  // namespace noctavel::adaptive
