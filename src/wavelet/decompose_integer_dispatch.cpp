// The integer stage's dispatch tables. The 32-bit build's processors need
// not have SSE2, so its levels 1 and 2 take the MMX form; on x86-64 SSE2 is
// always there.
#include "wavelet/decompose.h"

namespace noctavel {

#if defined(__x86_64__)
const IntegerStageDispatch kSimdIntegerStages = {
    {nullptr, DecomposeIntegerStage_SSE2, DecomposeIntegerStage_SSE2, DecomposeIntegerStage_AVX2}};
const IntegerStageDispatch kReferenceIntegerStages = {
    {nullptr, DecomposeIntegerStage_Ref, DecomposeIntegerStage_Ref, DecomposeIntegerStage_Ref}};
const IntegerChromaDispatch kSimdIntegerChroma = {
    {nullptr, DecomposeIntegerChroma_SSE2, DecomposeIntegerChroma_SSE2, DecomposeIntegerChroma_AVX2}};
const IntegerChromaDispatch kReferenceIntegerChroma = {
    {nullptr, DecomposeIntegerChroma_Ref, DecomposeIntegerChroma_Ref, DecomposeIntegerChroma_Ref}};
#else
const IntegerStageDispatch kSimdIntegerStages = {{nullptr, DecomposeIntegerStage_MMX, DecomposeIntegerStage_MMX}};
const IntegerStageDispatch kReferenceIntegerStages = {{nullptr, DecomposeIntegerStage_Ref, DecomposeIntegerStage_Ref}};
#endif

}  // namespace noctavel
