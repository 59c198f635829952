// Simple vertical dot-interference reduction of a source frame's luma.
#pragma once

#include "base/image_view.h"
#include "base/plane_geometry.h"
#include "wavelet/d4_kernels.h"

namespace noctavel {

// Three scratch columns of at least D floats, 16-byte aligned (the
// FloatScratchRows).
struct DotScratch {
  float* rows[3];
};

// Cleans the luma of `current` (its width x height, the extended frame w' x
// h' of `geometry`) in place, working on columns of D samples with Pd of
// padding at each end; `previous` and `next` have the same size and are only
// read, and may be `current` itself (the first and last frame of a clip,
// which then stay unchanged), with one processor level's kernels.
void ReduceDotInterference(const D4Kernels& kernels, const PlaneGeometry& geometry, ConstYcView previous,
                           YcView current, ConstYcView next, const DotScratch& scratch);

// Removes short alternating runs from a detail band of `length` coefficients
// (D/2), using copyArea (`length` floats, 16-byte aligned) for the cleaned
// copy.
void CleanDetailBand(const D4Kernels& kernels, float* band, int length, float* copyArea);

}  // namespace noctavel
