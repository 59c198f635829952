/*
 * Fills the two dispatch tables indexed by CpuLevel, one with the SIMD kernels and one with their
 * scalar references, in the same slot order as D4Kernels so that one level's entries can be
 * compared kernel by kernel.
 */
#include "wavelet/d4_kernels.h"

namespace noctavel {

const KernelDispatch kSimdKernels = {{
    {},
    {D4Analyze_SSE, D4Synthesize_SSE, D4AnalyzeLowOdd_SSE, D4SynthesizeLowOdd_SSE, ScaleToInt16_SSE, CopyFloats_SSE},
    {D4Analyze_SSE3, D4Synthesize_SSE3, D4AnalyzeLowOdd_SSE3, D4SynthesizeLowOdd_SSE3, ScaleToInt16_SSE3,
     CopyFloats_SSE3},
#if defined(__x86_64__)
    {D4Analyze_AVX2, D4Synthesize_AVX2, D4AnalyzeLowOdd_SSE3, D4SynthesizeLowOdd_SSE3, ScaleToInt16_AVX2,
     CopyFloats_AVX2},
#endif
}};

// Level 3 uses the SSE3 references, because its AVX2 kernels and borrowed odd-phase kernels give
// the SSE3 bits.
const KernelDispatch kReferenceKernels = {{
    {},
    {D4Analyze_RefSSE, D4Synthesize_Ref, D4AnalyzeLowOdd_RefSSE, D4SynthesizeLowOdd_Ref, ScaleToInt16_Ref,
     CopyFloats_Ref},
    {D4Analyze_RefSSE3, D4Synthesize_Ref, D4AnalyzeLowOdd_RefSSE3, D4SynthesizeLowOdd_Ref, ScaleToInt16_Ref,
     CopyFloats_Ref},
#if defined(__x86_64__)
    {D4Analyze_RefSSE3, D4Synthesize_Ref, D4AnalyzeLowOdd_RefSSE3, D4SynthesizeLowOdd_Ref, ScaleToInt16_Ref,
     CopyFloats_Ref},
#endif
}};

}  // namespace noctavel
