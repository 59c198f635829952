// The adaptive mode's chroma: flat temporal means of the low band and of the
// residual with thresholds from the chroma noise, then a local Wiener (Lee)
// filter of each component, whose noise is what the means left.
#pragma once

#include <cstdint>

#include "adaptive/adaptive_kernels.h"
#include "base/image_view.h"
#include "base/yc_pixel.h"

namespace noctavel::adaptive {

// The integer planes of the current frame and of its neighbours, rows
// planeStride pixels apart.
struct ChromaWindow {
  const YcPixel* lowCurrent;
  const YcPixel* residualCurrent;
  const YcPixel* const* lowNeighbours;
  const YcPixel* const* residualNeighbours;
  int neighbours;
  int planeStride;
};

// Writes the chroma of temp (w' x h', its luma 0) from the window, with the
// chroma noise sigmaQuarter (the residual's quarter units). weights:
// 3 w' h' int16; scratch: kLeeScratchInts(w', h') int32.
void RunChroma(const AdaptiveKernels& kernels, const ChromaWindow& window, double sigmaQuarter, YcView temp,
               int16_t* weights, int32_t* scratch);
// The Lee filter's noise power per unit of the noise variance the means left.
inline constexpr double kChromaBeta = 2.0;

}  // namespace noctavel::adaptive
