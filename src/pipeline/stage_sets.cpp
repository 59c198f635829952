/*
 * Defines two stage sets, SIMD and reference, each pointing at its own general, integer-stage,
 * temporal and low-band tables, and at its adaptive kernels and integer chroma stage.
 */
#include "pipeline/engine.h"

namespace noctavel {

// The adaptive mode's kernels exist in the x86-64 build only.
#if defined(__x86_64__)
#define NOCTAVEL_ADAPTIVE_KERNELS(table) &adaptive::table
#define NOCTAVEL_ADAPTIVE_INTEGER_STAGE(table) &table
#else
// Outside the x86-64 build both adaptive entries of each set are null pointers.
#define NOCTAVEL_ADAPTIVE_KERNELS(table) nullptr
#define NOCTAVEL_ADAPTIVE_INTEGER_STAGE(table) nullptr
#endif

const StageSet kSimdStages = {
    &kSimdKernels,
    &kSimdIntegerStages,
    &kSimdTemporalKernels,
    &kSimdLowBandFilters,
    NOCTAVEL_ADAPTIVE_KERNELS(kSimdAdaptiveKernels),
    NOCTAVEL_ADAPTIVE_INTEGER_STAGE(kSimdIntegerChroma),
};

const StageSet kReferenceStages = {
    &kReferenceKernels,
    &kReferenceIntegerStages,
    &kReferenceTemporalKernels,
    &kReferenceLowBandFilters,
    NOCTAVEL_ADAPTIVE_KERNELS(kReferenceAdaptiveKernels),
    NOCTAVEL_ADAPTIVE_INTEGER_STAGE(kReferenceIntegerChroma),
};

#undef NOCTAVEL_ADAPTIVE_KERNELS
#undef NOCTAVEL_ADAPTIVE_INTEGER_STAGE

}  // namespace noctavel
