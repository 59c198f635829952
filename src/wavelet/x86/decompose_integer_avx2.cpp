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

// The adaptive mode's form: pixels of two lanes (Cb, Cr).
struct Avx2ChromaOps : Avx2Ops {
  static V FirstPixelLanes() { return _mm256_setr_epi16(-1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); }
  static V LastPixelLanes() { return _mm256_setr_epi16(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1); }
  // As Avx2Ops's, by four bytes: [0, low] aligned with [low, high] by 12
  // bytes, [low, high] with [high, 0] by 4.
  static V PixelBefore(V v) { return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(v, v, 0x08), 12); }
  static V PixelAfter(V v) { return _mm256_alignr_epi8(_mm256_permute2x128_si256(v, v, 0x81), v, 4); }

  // Sixteen pixels at a time. The 16-byte halves of each vector hold pixels
  // 0 .. 7 and 8 .. 15, so one in-lane shuffle serves both: of the 48 bytes
  // of eight pixels (a, b, c), the pairs of pixels 0 .. 3 are bytes 2-5,
  // 8-11, 14-15 of a and 0-1, 4-7 of b; those of pixels 4 .. 7 bytes 10-13 of
  // b and 0-3, 6-9, 12-15 of c. The halves' results then trade places to put
  // pixels 4 .. 7 before 8 .. 11.
  static void CompactChromaRow(const YcPixel* row, int pixels, int16_t* chroma) {
    const __m256i fromA =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(2, 3, 4, 5, 8, 9, 10, 11, 14, 15, -1, -1, -1, -1, -1, -1));
    const __m256i fromB0 =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 4, 5, 6, 7));
    const __m256i fromB1 =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(10, 11, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    const __m256i fromC =
        _mm256_broadcastsi128_si256(_mm_setr_epi8(-1, -1, -1, -1, 0, 1, 2, 3, 6, 7, 8, 9, 12, 13, 14, 15));
    const __m128i* in = reinterpret_cast<const __m128i*>(row);
    __m256i* out = reinterpret_cast<__m256i*>(chroma);
    for (int x = 0; x < pixels; x += 16, in += 6, out += 2) {
      const __m256i a = _mm256_loadu2_m128i(in + 3, in);
      const __m256i b = _mm256_loadu2_m128i(in + 4, in + 1);
      const __m256i c = _mm256_loadu2_m128i(in + 5, in + 2);
      const __m256i first = _mm256_or_si256(_mm256_shuffle_epi8(a, fromA), _mm256_shuffle_epi8(b, fromB0));
      const __m256i second = _mm256_or_si256(_mm256_shuffle_epi8(b, fromB1), _mm256_shuffle_epi8(c, fromC));
      _mm256_storeu_si256(out, _mm256_permute2x128_si256(first, second, 0x20));
      _mm256_storeu_si256(out + 1, _mm256_permute2x128_si256(first, second, 0x31));
    }
  }
};

}  // namespace

void DecomposeIntegerChroma_AVX2(ConstYcView source, int x0, int x1, int16_t* lowChroma, int16_t* residualChroma,
                                 int chromaStride, int16_t* scratch, FieldRowEntry* fieldRows0,
                                 FieldRowEntry* fieldRows1) {
  IntegerStage<Avx2ChromaOps, 2>::RunChroma(source, x0, x1, lowChroma, residualChroma, chromaStride, scratch,
                                            fieldRows0, fieldRows1);
}

void DecomposeIntegerStage_AVX2(ConstYcView source, int x0, int x1, int planeStride, YcPixel* lowBand,
                                YcPixel* residual, FieldRowEntry* fieldRows0, FieldRowEntry* fieldRows1) {
  IntegerStage<Avx2Ops>::Run(source, x0, x1, planeStride, lowBand, residual, fieldRows0, fieldRows1);
}

}  // namespace noctavel
