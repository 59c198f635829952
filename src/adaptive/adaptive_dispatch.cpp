/*
 * Fills the adaptive kernels' two dispatch tables, indexed by processor level with entry 0 left
 * empty. One holds the SIMD variants, the other the scalar references at every level, and the two
 * can be swapped without changing results.
 */
#include "adaptive/adaptive_kernels.h"

namespace noctavel::adaptive {

// Levels 1 and 2 both get the SSE variants, level 3 the AVX2 ones; each row must follow the field
// order of AdaptiveKernels.
const AdaptiveDispatch kSimdAdaptiveKernels = {{
    {},
    {NoiseBlocks_SSE, PatchTemporal_SSE, PatchTemporalPlane_SSE, ShrinkSegment_SSE, ChromaMean_SSE, ChromaLee_SSE,
     LoadLuma_SSE, JointChromaBins_SSE},
    {NoiseBlocks_SSE, PatchTemporal_SSE, PatchTemporalPlane_SSE, ShrinkSegment_SSE, ChromaMean_SSE, ChromaLee_SSE,
     LoadLuma_SSE, JointChromaBins_SSE},
    {NoiseBlocks_AVX2, PatchTemporal_AVX2, PatchTemporalPlane_AVX2, ShrinkSegment_AVX2, ChromaMean_AVX2, ChromaLee_AVX2,
     LoadLuma_AVX2, JointChromaBins_AVX2},
}};

// Every level points at the _Ref functions, so its results can be checked against the SIMD table
// bit for bit.
const AdaptiveDispatch kReferenceAdaptiveKernels = {{
    {},
    {NoiseBlocks_Ref, PatchTemporal_Ref, PatchTemporalPlane_Ref, ShrinkSegment_Ref, ChromaMean_Ref, ChromaLee_Ref,
     LoadLuma_Ref, JointChromaBins_Ref},
    {NoiseBlocks_Ref, PatchTemporal_Ref, PatchTemporalPlane_Ref, ShrinkSegment_Ref, ChromaMean_Ref, ChromaLee_Ref,
     LoadLuma_Ref, JointChromaBins_Ref},
    {NoiseBlocks_Ref, PatchTemporal_Ref, PatchTemporalPlane_Ref, ShrinkSegment_Ref, ChromaMean_Ref, ChromaLee_Ref,
     LoadLuma_Ref, JointChromaBins_Ref},
}};

}  // namespace noctavel::adaptive
