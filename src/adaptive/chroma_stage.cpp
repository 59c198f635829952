#include "adaptive/chroma_stage.h"

#include <algorithm>

#include "adaptive/noise_estimate.h"

namespace noctavel::adaptive {

void RunChroma(const AdaptiveKernels& kernels, const ChromaWindow& window, double sigmaQuarter, YcView out,
               int16_t chromaLimit,
               int16_t* means, int16_t* weights, int32_t* scratch) {
  // The planes' values stay within +-16383, so no threshold above 16383 can
  // take more neighbours in.
  const ChromaMeanPass low{window.lowCurrent, window.lowNeighbours,
                           std::min(ChromaThresholdLow(sigmaQuarter), 16383), kLeeWeightLow};
  const ChromaMeanPass residual{window.residualCurrent, window.residualNeighbours,
                                std::min(ChromaThresholdResidual(sigmaQuarter), 16383), kLeeWeightResidual};
  kernels.chromaMean(out.width, out.height, window.rowStride, window.neighbours, low, residual, means, weights);
  // The means are 4 x (low band mean + residual mean), in quarter units of
  // the noise: their variance per pixel is 16 sigma^2 times its noise
  // weight / 65536.
  const float noiseScale = static_cast<float>(16.0 * sigmaQuarter * sigmaQuarter * kChromaBeta / 65536.0);
  kernels.chromaLee(means, weights, noiseScale, out, chromaLimit, scratch);
}

}  // namespace noctavel::adaptive
