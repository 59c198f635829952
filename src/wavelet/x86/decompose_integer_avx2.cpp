// Integer stage with 256-bit AVX2 vectors (x86-64, level 3). Sixteen lanes
// per vector; the body is in decompose_integer_x86.h.
#include <immintrin.h>

#include "wavelet/decompose.h"
#include "wavelet/x86/decompose_integer_x86.h"

namespace noctavel {
namespace {

struct Avx2Ops {
  using V = __m256i;
  static constexpr int kLanes = 16;
  static V Load(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void Store(int16_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static V AddS(V a, V b) { return _mm256_adds_epi16(a, b); }
  static V SubS(V a, V b) { return _mm256_subs_epi16(a, b); }
  static V Sra(V v, int bits) { return _mm256_srai_epi16(v, bits); }
  static V Select(V mask, V ifSet, V ifClear) { return _mm256_blendv_epi8(ifClear, ifSet, mask); }
  static V FirstPixelLanes() { return _mm256_setr_epi16(-1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }
  static V LastPixelLanes() { return _mm256_setr_epi16(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1); }
  // Byte shifts work within each 128-bit half; the six bytes that cross the
  // middle come from the other half, brought over by a lane permute:
  //   before: [0, low] aligned with [low, high] by 10 bytes
  //   after:  [low, high] aligned with [high, 0] by 6 bytes
  static V PixelBefore(V v) { return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(v, v, 0x08), 10); }
  static V PixelAfter(V v) { return _mm256_alignr_epi8(_mm256_permute2x128_si256(v, v, 0x81), v, 6); }
  static void Prefetch(const int16_t* p) { _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0); }
};

}  // namespace

void DecomposeIntegerStage_AVX2(ConstYcView source, int x0, int x1, int planeStride, YcPixel* lowBand,
                                YcPixel* residual, FieldRowEntry* fieldRows0, FieldRowEntry* fieldRows1) {
  IntegerStage<Avx2Ops>::Run(source, x0, x1, planeStride, lowBand, residual, fieldRows0, fieldRows1);
}

}  // namespace noctavel
