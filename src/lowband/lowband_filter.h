// Thresholded temporal mean of the low band (all three components) and of the
// chroma residual, with the colour gains and the hue rotation; writes the
// host's temporary image at full pixel scale.
#pragma once

#include <cstdint>

#include "base/cpu_level.h"
#include "base/image_view.h"
#include "base/yc_pixel.h"

namespace noctavel {

// Frame `frame` of a clip of `frameCount` frames; reads the planes of the
// window frames from slot (frame mod 10) without looking at the tags, and
// writes `temp` over its width x height (the extended frame, w' x h').
//
// Plane rows are planeStride YcPixels apart (PW, base/plane_geometry.h); a
// stride of at least w' + 8 keeps the reads of the SIMD forms, up to 7 pixels
// past pixel w' - 1, inside each row. Only the slots of the current frame and
// of its neighbours (lowband_window.h) are read; the others may be null.
// radius is 1 .. 4 (0 consults no neighbour). The thresholds are used as
// signed 16-bit values.
//
// Per pixel and component, in saturating 16-bit arithmetic: the neighbours v
// with u - T < v < u + T join the current value u, which counts twice; the sum
// times the reciprocal estimate of the count, times the component's gain, is
// rotated in the (Cb, Cr) plane by the hue, rounded to nearest even and
// saturated to 16 bits. The low band and the residual are filtered alike (the
// residual's luma gain is 0) and their results added with 16-bit saturation.
using LowBandFilterFn = void (*)(int radius, int frame, int frameCount, YcView temp, int planeStride,
                                 const YcPixel* const lowBandPlanes[10], const YcPixel* const residualPlanes[10],
                                 int lumaThreshold, int chromaThreshold, float lumaGain, float cbGain, float crGain,
                                 float hueSin, float hueCos);

// The filter's dispatch table, indexed by CpuLevel (entry 0 empty). Every
// form gives the reference's result bit for bit.
struct LowBandDispatch {
  LowBandFilterFn level[kCpuLevelCount];
};
extern const LowBandDispatch kSimdLowBandFilters;
// The scalar reference at every level.
extern const LowBandDispatch kReferenceLowBandFilters;

// One pixel per 64-bit MMX vector with SSE float maths: the form of levels 1
// and 2 in the 32-bit build, whose processors may lack SSE2.
void LowBandTemporalFilter_SSE(int radius, int frame, int frameCount, YcView temp, int planeStride,
                               const YcPixel* const lowBandPlanes[10], const YcPixel* const residualPlanes[10],
                               int lumaThreshold, int chromaThreshold, float lumaGain, float cbGain, float crGain,
                               float hueSin, float hueCos);
#if defined(__x86_64__)
// Eight pixels per three 128-bit SSE2 vectors: levels 1 and 2 on x86-64.
void LowBandTemporalFilter_SSE2(int radius, int frame, int frameCount, YcView temp, int planeStride,
                                const YcPixel* const lowBandPlanes[10], const YcPixel* const residualPlanes[10],
                                int lumaThreshold, int chromaThreshold, float lumaGain, float cbGain, float crGain,
                                float hueSin, float hueCos);
// Sixteen pixels per three 256-bit AVX2 vectors: level 3.
void LowBandTemporalFilter_AVX2(int radius, int frame, int frameCount, YcView temp, int planeStride,
                                const YcPixel* const lowBandPlanes[10], const YcPixel* const residualPlanes[10],
                                int lumaThreshold, int chromaThreshold, float lumaGain, float cbGain, float crGain,
                                float hueSin, float hueCos);
#endif
void LowBandTemporalFilter_Ref(int radius, int frame, int frameCount, YcView temp, int planeStride,
                               const YcPixel* const lowBandPlanes[10], const YcPixel* const residualPlanes[10],
                               int lumaThreshold, int chromaThreshold, float lumaGain, float cbGain, float crGain,
                               float hueSin, float hueCos);

// The filter's conversion of a result: round to nearest, ties to even, to
// int32, where NaN and values outside the int32 range give INT32_MIN as the
// processor's conversion does; then saturate to int16. So 1e10 gives -32768.
int16_t LowBandConvert_Ref(float x);

}  // namespace noctavel
