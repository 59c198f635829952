// Reconstruction of the output LumaPlane and the writing of the output image.
#pragma once

#include <cstdint>

#include "host/host_records.h"
#include "wavelet/d4_kernels.h"

namespace noctavel {

// Three synthesis levels (half 64, 128, 256) on plane columns P .. P+w-1 of
// `plane`, P = (800 - w) / 2, in place through `scratchRow` (512 floats).
void ReconstructLuma(const KernelDispatch& kernels, int variant, float* plane, float* scratchRow, int w);

// Writes rows 0 .. info.h-1, pixels 0 .. w-1 of info.edit:
//   Y  = wrap16(sat16(trunc(v * gain + offset)) + temp Y), v the reconstructed
//        sample of the pixel's field
//   Cb = chromaGammaLut[clamp(temp Cb, -4095, 4096) + 4095], Cr likewise.
// outputRow holds at least 240 int16 values and is 16-byte aligned.
void WriteOutput(const KernelDispatch& kernels, int variant, int w, const FrameProcessInfo& info, float gain,
                 float offset, const float* plane, int16_t* outputRow, const int16_t* chromaGammaLut);

}  // namespace noctavel
