#include "pipeline/engine.h"

namespace noctavel {

const StageSet kSimdStages = {
    &kSimdKernels,
    DecomposeIntegerStage_SIMD,
    &kSimdTemporalKernels,
    LowBandTemporalFilter_SIMD,
};

const StageSet kReferenceStages = {
    &kReferenceKernels,
    DecomposeIntegerStage_Ref,
    &kReferenceTemporalKernels,
    LowBandTemporalFilter_Ref,
};

}  // namespace noctavel
