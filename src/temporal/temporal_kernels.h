// Temporal shrinkage of the luma wavelet bands.
//
// A FrameWindow is the ordered list of 2R + 1 LumaPlanes: positions 2k-2 and
// 2k-1 the past and future frame at distance k (k = 1 .. R), position 2R the
// current frame (the centre).
//
// Arithmetic contract of every kernel: float32, every operation rounded on its
// own in the order written, no fused multiply-add, no reassociation, no flush
// to zero; a quotient is num * rcp(den) with the processor's reciprocal
// estimate, never a division. Scalar references use the scalar form of the same
// estimate, so scalar and SIMD agree bit for bit on one processor.
#pragma once

#include <cstdint>

namespace noctavel {

// Writes samples 0..63 of columns 0 .. columns-1 of `out`. T > 0.
using CoarseBandKernelFn = void (*)(int columns, float* out, const float* const* window, float threshold);
// Writes the band of `level` (samples 512>>level .. 1024>>level - 1) of columns
// 0 .. columns-1 of `out`. T > 0, level 1, 2 or 3.
using DetailBandKernelFn = void (*)(int columns, float* out, const float* const* window, float threshold, int level);

// The eight members of each family, indexed [anime][radius - 1].
struct TemporalKernels {
  CoarseBandKernelFn coarse[2][4];
  DetailBandKernelFn detail[2][4];
};

extern const TemporalKernels kSimdTemporalKernels;
extern const TemporalKernels kReferenceTemporalKernels;

// Builds the FrameWindow from the slot tags and runs the coarse-band kernel
// (threshold `strength`) and the detail-band kernel for levels 3, 2, 1 with
// thresholds[2], [1], [0], all over 800 columns. A radius outside 1..4 runs
// nothing.
void RunTemporalShrinkage(const TemporalKernels& kernels, int radius, int currentFrame, float* outputPlane,
                          float* const slotPlanes[10], const int32_t slotTags[10], const float thresholds[3],
                          float strength, bool anime);

}  // namespace noctavel
