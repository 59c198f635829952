#include "adaptive/adaptive_kernels.h"

namespace noctavel::adaptive {

const AdaptiveDispatch kSimdAdaptiveKernels = {{
    {},
    {NoiseBlocks_Ref, PatchTemporal_Ref, ShrinkSegment_Ref, ChromaMean_Ref, ChromaLee_Ref},
    {NoiseBlocks_Ref, PatchTemporal_Ref, ShrinkSegment_Ref, ChromaMean_Ref, ChromaLee_Ref},
    {NoiseBlocks_Ref, PatchTemporal_Ref, ShrinkSegment_Ref, ChromaMean_Ref, ChromaLee_Ref},
}};

const AdaptiveDispatch kReferenceAdaptiveKernels = {{
    {},
    {NoiseBlocks_Ref, PatchTemporal_Ref, ShrinkSegment_Ref, ChromaMean_Ref, ChromaLee_Ref},
    {NoiseBlocks_Ref, PatchTemporal_Ref, ShrinkSegment_Ref, ChromaMean_Ref, ChromaLee_Ref},
    {NoiseBlocks_Ref, PatchTemporal_Ref, ShrinkSegment_Ref, ChromaMean_Ref, ChromaLee_Ref},
}};

}  // namespace noctavel::adaptive
