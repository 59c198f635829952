// Reconstruction of the output LumaPlane and the writing of the output image.
#pragma once

#include <cstdint>

#include "base/image_view.h"
#include "base/plane_geometry.h"
#include "wavelet/d4_kernels.h"

namespace noctavel {

// Three synthesis levels (half C/8, C/4, C/2) on the plane columns P+x0 ..
// P+x1-1 of `plane` (image columns x0 .. x1-1), in place through
// `scratchRow` (C floats).
void ReconstructLuma(const D4Kernels& kernels, const PlaneGeometry& geometry, float* plane, float* scratchRow, int x0,
                     int x1);

// The chroma gamma table (8,192 entries, entry c + 4095 for chroma c) and,
// when every entry is its chroma clamped to -clampLimit .. clampLimit (the
// table of a neutral gamma), that limit; otherwise 0.
struct ChromaGammaTable {
  const int16_t* lut = nullptr;
  int clampLimit = 0;
};
ChromaGammaTable DescribeChromaGammaLut(const int16_t* lut);

// Storage WriteOutput works in: int16 values, 16-byte aligned.
inline constexpr int kOutputTileValues = 1024;

// Writes rows 0 .. h'-1 of `edit` from `temp`, both views of the same columns
// x0 .. x0 + edit.width - 1 of the frame (edit column j is image column
// x0 + j):
//   Y  = wrap16(sat16(trunc(v * gain + offset)) + temp Y), v the reconstructed
//        sample of the pixel's field (field f's samples from F f + a)
//   Cb = chroma.lut[clamp(temp Cb, -4095, 4096) + 4095], Cr likewise (for a
//        table that is a clamp, the clamp itself).
// The luma goes a block of columns at a time through `tile`
// (kOutputTileValues int16 values, 16-byte aligned).
void WriteOutput(const D4Kernels& kernels, const PlaneGeometry& geometry, YcView edit, ConstYcView temp, int x0,
                 float gain, float offset, const float* plane, int16_t* tile, const ChromaGammaTable& chroma);

// WriteOutput's luma alone, as from a temp luma of 0, into the pixels of
// `edit` (columns 0 .. edit.width - 1 of the frame), whose chroma it leaves
// as it is.
void WriteLuma(const D4Kernels& kernels, const PlaneGeometry& geometry, YcView edit, float gain, float offset,
               const float* plane, int16_t* tile);

}  // namespace noctavel
