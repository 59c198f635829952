// Integer stage with 64-bit MMX vectors: the form of the 32-bit build, whose
// processors need not have SSE2. Four lanes per vector; the body is in
// decompose_integer_x86.h.
#include <mmintrin.h>

#include <cstring>

#include "wavelet/decompose.h"
#include "wavelet/x86/decompose_integer_x86.h"

namespace noctavel {
namespace {

struct MmxOps {
  using V = __m64;
  static constexpr int kLanes = 4;
  // Rows and planes carry no alignment: unaligned 8-byte moves.
  static V Load(const int16_t* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  static void Store(int16_t* p, V v) { std::memcpy(p, &v, sizeof v); }
  static V AddS(V a, V b) { return _mm_adds_pi16(a, b); }
  static V SubS(V a, V b) { return _mm_subs_pi16(a, b); }
  static V Sra(V v, int bits) { return _mm_srai_pi16(v, bits); }
  static V Select(V mask, V ifSet, V ifClear) {
    return _mm_or_si64(_mm_and_si64(mask, ifSet), _mm_andnot_si64(mask, ifClear));
  }
  static V FirstPixelLanes() { return _mm_set_pi16(0, -1, -1, -1); }
  static V LastPixelLanes() { return _mm_set_pi16(-1, -1, -1, 0); }
  static V PixelBefore(V v) { return _mm_slli_si64(v, 48); }
  static V PixelAfter(V v) { return _mm_srli_si64(v, 48); }
  // No prefetch instruction below SSE.
  static void Prefetch(const int16_t*) {}
};

}  // namespace

void DecomposeIntegerStage_MMX(ConstYcView source, int x0, int x1, int planeStride, YcPixel* lowBand, YcPixel* residual,
                               FieldRowEntry* fieldRows0, FieldRowEntry* fieldRows1) {
  IntegerStage<MmxOps>::Run(source, x0, x1, planeStride, lowBand, residual, fieldRows0, fieldRows1);
  _mm_empty();
}

}  // namespace noctavel
