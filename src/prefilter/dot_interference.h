// Simple vertical dot-interference reduction of a source frame's luma.
#pragma once

#include "host/host_records.h"
#include "wavelet/d4_kernels.h"

namespace noctavel {

// Three 512-float scratch columns, 16-byte aligned (the FloatScratchRows).
struct DotScratch {
  float* rows[3];
};

// Cleans the luma of `current` (columns 0 .. info.w-1, rows 0 .. info.h-1) in
// place; `previous` and `next` are only read and may be `current` itself (the
// first and last frame of a clip, which then stay unchanged). The kernels of
// entry `variant` of each table are used. A frame taller than 512 rows or
// narrower than 2 columns is left unchanged.
void ReduceDotInterference(const KernelDispatch& kernels, int variant, const FrameProcessInfo& info,
                           const YcPixel* previous, YcPixel* current, const YcPixel* next, const DotScratch& scratch);

// Removes short alternating runs from a detail band of 256 coefficients, using
// copyArea (256 floats, 16-byte aligned) for the cleaned copy.
void CleanDetailBand(const KernelDispatch& kernels, int variant, float* band, float* copyArea);

}  // namespace noctavel
