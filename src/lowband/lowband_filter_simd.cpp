// The SIMD form the pipeline uses: chosen when the module is built, as the
// 32-bit build must run on processors without SSE2.
#include "lowband/lowband_filter.h"

namespace noctavel {

void LowBandTemporalFilter_SIMD(int radius, int frame, int frameCount, YcView temp, int planeStride,
                                const YcPixel* const lowBandPlanes[10], const YcPixel* const residualPlanes[10],
                                int lumaThreshold, int chromaThreshold, float lumaGain, float cbGain, float crGain,
                                float hueSin, float hueCos) {
#if defined(__x86_64__)
  LowBandTemporalFilter_SSE2(radius, frame, frameCount, temp, planeStride, lowBandPlanes, residualPlanes, lumaThreshold,
                             chromaThreshold, lumaGain, cbGain, crGain, hueSin, hueCos);
#else
  LowBandTemporalFilter_MMX(radius, frame, frameCount, temp, planeStride, lowBandPlanes, residualPlanes, lumaThreshold,
                            chromaThreshold, lumaGain, cbGain, crGain, hueSin, hueCos);
#endif
}

}  // namespace noctavel
