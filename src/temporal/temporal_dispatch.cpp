// The dispatch tables of the temporal kernels.
#include "temporal/temporal_kernels.h"

namespace noctavel {
namespace {

// The rows follow TemporalKernels: coarse, then detail; within each, [0] normal, [1] anime;
// columns R = 1 .. 4.
constexpr TemporalKernels kSse = {
    {{CoarseBandKernel_SSE<1>, CoarseBandKernel_SSE<2>, CoarseBandKernel_SSE<3>, CoarseBandKernel_SSE<4>},
     {CoarseBandAnimeKernel_SSE<1>, CoarseBandAnimeKernel_SSE<2>, CoarseBandAnimeKernel_SSE<3>,
      CoarseBandAnimeKernel_SSE<4>}},
    {{DetailBandKernel_SSE<1>, DetailBandKernel_SSE<2>, DetailBandKernel_SSE<3>, DetailBandKernel_SSE<4>},
     {DetailBandAnimeKernel_SSE<1>, DetailBandAnimeKernel_SSE<2>, DetailBandAnimeKernel_SSE<3>,
      DetailBandAnimeKernel_SSE<4>}},
};

#if defined(__x86_64__)
// Only built for x86-64, where the AVX2 kernels are declared.
constexpr TemporalKernels kAvx2 = {
    {{CoarseBandKernel_AVX2<1>, CoarseBandKernel_AVX2<2>, CoarseBandKernel_AVX2<3>, CoarseBandKernel_AVX2<4>},
     {CoarseBandAnimeKernel_AVX2<1>, CoarseBandAnimeKernel_AVX2<2>, CoarseBandAnimeKernel_AVX2<3>,
      CoarseBandAnimeKernel_AVX2<4>}},
    {{DetailBandKernel_AVX2<1>, DetailBandKernel_AVX2<2>, DetailBandKernel_AVX2<3>, DetailBandKernel_AVX2<4>},
     {DetailBandAnimeKernel_AVX2<1>, DetailBandAnimeKernel_AVX2<2>, DetailBandAnimeKernel_AVX2<3>,
      DetailBandAnimeKernel_AVX2<4>}},
};
#endif

// The same layout filled with the scalar references.
constexpr TemporalKernels kReference = {
    {{CoarseBandKernel_Ref<1>, CoarseBandKernel_Ref<2>, CoarseBandKernel_Ref<3>, CoarseBandKernel_Ref<4>},
     {CoarseBandAnimeKernel_Ref<1>, CoarseBandAnimeKernel_Ref<2>, CoarseBandAnimeKernel_Ref<3>,
      CoarseBandAnimeKernel_Ref<4>}},
    {{DetailBandKernel_Ref<1>, DetailBandKernel_Ref<2>, DetailBandKernel_Ref<3>, DetailBandKernel_Ref<4>},
     {DetailBandAnimeKernel_Ref<1>, DetailBandAnimeKernel_Ref<2>, DetailBandAnimeKernel_Ref<3>,
      DetailBandAnimeKernel_Ref<4>}},
};

}  // namespace

#if defined(__x86_64__)
// Indexed by CpuLevel. Entry 0 is value-initialised with null pointers, levels 1 and 2 share the
// SSE table, and level 3 gets AVX2.
const TemporalDispatch kSimdTemporalKernels = {{{}, kSse, kSse, kAvx2}};
const TemporalDispatch kReferenceTemporalKernels = {{{}, kReference, kReference, kReference}};
#else
// Only entries 0 .. 2 are listed here; any further entries stay value-initialised.
const TemporalDispatch kSimdTemporalKernels = {{{}, kSse, kSse}};
const TemporalDispatch kReferenceTemporalKernels = {{{}, kReference, kReference}};
#endif

}  // namespace noctavel
