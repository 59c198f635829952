// Integer stage with 128-bit SSE2 vectors (x86-64). Eight lanes per vector;
// the body is in decompose_integer_x86.h.
#include <emmintrin.h>

#include "wavelet/decompose.h"
#include "wavelet/x86/decompose_integer_x86.h"

namespace noctavel {
namespace {

struct Sse2Ops {
  using V = __m128i;
  static constexpr int kLanes = 8;
  static V Load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void Store(int16_t* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static V AddS(V a, V b) { return _mm_adds_epi16(a, b); }
  static V SubS(V a, V b) { return _mm_subs_epi16(a, b); }
  static V Sra(V v, int bits) { return _mm_srai_epi16(v, bits); }
  static V Select(V mask, V ifSet, V ifClear) {
    return _mm_or_si128(_mm_and_si128(mask, ifSet), _mm_andnot_si128(mask, ifClear));
  }
  static V FirstPixelLanes() { return _mm_set_epi16(0, 0, 0, 0, 0, -1, -1, -1); }
  static V LastPixelLanes() { return _mm_set_epi16(-1, -1, -1, 0, 0, 0, 0, 0); }
  static V PixelBefore(V v) { return _mm_slli_si128(v, 6); }
  static V PixelAfter(V v) { return _mm_srli_si128(v, 6); }
  static void Prefetch(const int16_t* p) { _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0); }
};

}  // namespace

void DecomposeIntegerStage_SSE2(ConstYcView source, int x0, int x1, int planeStride, YcPixel* lowBand,
                                YcPixel* residual, FieldRowEntry* fieldRows0, FieldRowEntry* fieldRows1) {
  IntegerStage<Sse2Ops>::Run(source, x0, x1, planeStride, lowBand, residual, fieldRows0, fieldRows1);
}

}  // namespace noctavel
