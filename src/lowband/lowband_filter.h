// Thresholded temporal mean of the low band (all three components) and of the
// chroma residual, with the colour gains and the hue rotation; writes the
// host's temporary image at full pixel scale.
#pragma once

#include <cstdint>

#include "host/host_records.h"

namespace noctavel {

// Reads info.frame, info.frame_n, info.w, info.h (the extended sizes),
// info.temp and info.max_w; reads the planes of the window frames from slot
// (frame mod 10) without looking at the tags. Writes temp over w x h.
using LowBandFilterFn = void (*)(int radius, const FrameProcessInfo& info, const YcPixel* const lowBandPlanes[10],
                                 const YcPixel* const residualPlanes[10], int lumaThreshold, int chromaThreshold,
                                 float lumaGain, float cbGain, float crGain, float hueSin, float hueCos);

void LowBandTemporalFilter_SIMD(int radius, const FrameProcessInfo& info, const YcPixel* const lowBandPlanes[10],
                                const YcPixel* const residualPlanes[10], int lumaThreshold, int chromaThreshold,
                                float lumaGain, float cbGain, float crGain, float hueSin, float hueCos);
void LowBandTemporalFilter_Ref(int radius, const FrameProcessInfo& info, const YcPixel* const lowBandPlanes[10],
                               const YcPixel* const residualPlanes[10], int lumaThreshold, int chromaThreshold,
                               float lumaGain, float cbGain, float crGain, float hueSin, float hueCos);

}  // namespace noctavel
