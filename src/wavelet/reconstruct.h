// Reconstruction of the output LumaPlane and the writing of the output image.
#pragma once

#include <cstdint>

#include "base/image_view.h"
#include "base/plane_geometry.h"
#include "wavelet/d4_kernels.h"

namespace noctavel {

// Three synthesis levels (half C/8, C/4, C/2) on plane columns P .. P+w'-1 of
// `plane`, in place through `scratchRow` (C floats).
void ReconstructLuma(const D4Kernels& kernels, const PlaneGeometry& geometry, float* plane, float* scratchRow);

// Writes rows 0 .. h'-1, pixels 0 .. w'-1 of `edit` from `temp` (both at
// least w' x h'):
//   Y  = wrap16(sat16(trunc(v * gain + offset)) + temp Y), v the reconstructed
//        sample of the pixel's field (field f's samples from F f + a)
//   Cb = chromaGammaLut[clamp(temp Cb, -4095, 4096) + 4095], Cr likewise.
// outputRow holds at least h'/2 int16 values and is 16-byte aligned.
void WriteOutput(const D4Kernels& kernels, const PlaneGeometry& geometry, YcView edit, ConstYcView temp, float gain,
                 float offset, const float* plane, int16_t* outputRow, const int16_t* chromaGammaLut);

}  // namespace noctavel
