// The adaptive mode's chroma: flat temporal means of the low band and of the
// residual with thresholds from the chroma noise, then a local Wiener (Lee)
// filter of each component, whose noise is what the means left.
#pragma once

#include <cstdint>

#include "adaptive/adaptive_kernels.h"
#include "base/image_view.h"

namespace noctavel::adaptive {

// The chroma planes (adaptive_kernels.h) of the current frame and of its
// neighbours, rows rowStride values apart.
struct ChromaWindow {
  const int16_t* lowCurrent;
  const int16_t* residualCurrent;
  const int16_t* const* lowNeighbours;
  const int16_t* const* residualNeighbours;
  int neighbours;
  int rowStride;
};

// Writes out (w' x h', its luma 0; the chroma clamped to -chromaLimit ..
// chromaLimit) from the window, with the chroma noise
// sigmaQuarter (the residual's quarter units). means and weights: 2 w' h'
// int16 each; scratch: kLeeScratchInts(w') int32.
void RunChroma(const AdaptiveKernels& kernels, const ChromaWindow& window, double sigmaQuarter, YcView out,
               int16_t chromaLimit,
               int16_t* means, int16_t* weights, int32_t* scratch);
// The Lee filter's noise power per unit of the noise variance the means left.
inline constexpr double kChromaBeta = 2.0;

}  // namespace noctavel::adaptive
