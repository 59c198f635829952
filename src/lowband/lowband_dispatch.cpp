// The dispatch tables of the low-band filter. The 32-bit build's processors
// need not have SSE2, so its levels 1 and 2 take the MMX form with SSE float
// maths; on x86-64 SSE2 is always there.
#include "lowband/lowband_filter.h"

namespace noctavel {

#if defined(__x86_64__)
const LowBandDispatch kSimdLowBandFilters = {
    {nullptr, LowBandTemporalFilter_SSE2, LowBandTemporalFilter_SSE2, LowBandTemporalFilter_AVX2}};
const LowBandDispatch kReferenceLowBandFilters = {
    {nullptr, LowBandTemporalFilter_Ref, LowBandTemporalFilter_Ref, LowBandTemporalFilter_Ref}};
#else
const LowBandDispatch kSimdLowBandFilters = {{nullptr, LowBandTemporalFilter_SSE, LowBandTemporalFilter_SSE}};
const LowBandDispatch kReferenceLowBandFilters = {{nullptr, LowBandTemporalFilter_Ref, LowBandTemporalFilter_Ref}};
#endif

}  // namespace noctavel
