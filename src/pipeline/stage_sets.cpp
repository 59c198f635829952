#include "pipeline/engine.h"

namespace noctavel {

// The adaptive mode's kernels exist in the x86-64 build only.
#if defined(__x86_64__)
#define NOCTAVEL_ADAPTIVE_KERNELS(table) &adaptive::table
#else
#define NOCTAVEL_ADAPTIVE_KERNELS(table) nullptr
#endif

const StageSet kSimdStages = {
    &kSimdKernels,
    &kSimdIntegerStages,
    &kSimdTemporalKernels,
    &kSimdLowBandFilters,
    NOCTAVEL_ADAPTIVE_KERNELS(kSimdAdaptiveKernels),
};

const StageSet kReferenceStages = {
    &kReferenceKernels,
    &kReferenceIntegerStages,
    &kReferenceTemporalKernels,
    &kReferenceLowBandFilters,
    NOCTAVEL_ADAPTIVE_KERNELS(kReferenceAdaptiveKernels),
};

#undef NOCTAVEL_ADAPTIVE_KERNELS

}  // namespace noctavel
