#include "pipeline/engine.h"

namespace noctavel {

const StageSet kSimdStages = {
    &kSimdKernels,
    &kSimdIntegerStages,
    &kSimdTemporalKernels,
    &kSimdLowBandFilters,
};

const StageSet kReferenceStages = {
    &kReferenceKernels,
    &kReferenceIntegerStages,
    &kReferenceTemporalKernels,
    &kReferenceLowBandFilters,
};

}  // namespace noctavel
