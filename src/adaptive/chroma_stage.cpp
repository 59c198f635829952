#include "adaptive/chroma_stage.h"

#include <algorithm>

#include "adaptive/noise_estimate.h"

namespace noctavel::adaptive {

void RunChroma(const AdaptiveKernels& kernels, const ChromaWindow& window, double sigmaQuarter, YcView temp,
               int16_t* weights, int32_t* scratch) {
  // The planes' values stay within +-16384, so no threshold above 16383 can
  // take more neighbours in.
  const int lowThreshold = std::min(ChromaThresholdLow(sigmaQuarter), 16383);
  const int residualThreshold = std::min(ChromaThresholdResidual(sigmaQuarter), 16383);
  kernels.chromaMean(temp.width, temp.height, window.planeStride, window.lowCurrent, window.lowNeighbours,
                     window.neighbours, lowThreshold, kLeeWeightLow, false, temp, weights);
  kernels.chromaMean(temp.width, temp.height, window.planeStride, window.residualCurrent, window.residualNeighbours,
                     window.neighbours, residualThreshold, kLeeWeightResidual, true, temp, weights);
  // The temporary image's chroma is 4 x (low band mean + residual mean), in
  // quarter units of the noise: its variance per pixel is 16 sigma^2 times
  // its noise weight / 65536.
  const float noiseScale = static_cast<float>(16.0 * sigmaQuarter * sigmaQuarter * kChromaBeta / 65536.0);
  kernels.chromaLee(temp, weights, noiseScale, scratch);
}

}  // namespace noctavel::adaptive
