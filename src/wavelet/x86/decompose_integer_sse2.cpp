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

// The adaptive mode's form: pixels of two lanes (Cb, Cr).
struct Sse2ChromaOps : Sse2Ops {
  static V FirstPixelLanes() { return _mm_set_epi16(0, 0, 0, 0, 0, 0, -1, -1); }
  static V LastPixelLanes() { return _mm_set_epi16(-1, -1, 0, 0, 0, 0, 0, 0); }
  static V PixelBefore(V v) { return _mm_slli_si128(v, 4); }
  static V PixelAfter(V v) { return _mm_srli_si128(v, 4); }

  // Eight pixels (three vectors, a .. c) at a time; P_i, the pair (cb, cr)
  // of pixel i, is one 32-bit element of a vector or of a shifted one:
  //   a  = [y0 b0 r0 y1 | b1 r1 y2 b2]   P1 = a.d2
  //   a >> 1 value:       P0 = .d0
  //   b  = [r2 y3 b3 r3 | y4 b4 r4 y5]   P3 = b.d1
  //   a:b >> 7 values:    P2 = .d0, P4 = .d3
  //   c  = [b5 r5 y6 b6 | r6 y7 b7 r7]   P5 = c.d0, P7 = c.d3
  //   c >> 1 value:       P6 = .d1
  static void CompactChromaRow(const YcPixel* row, int pixels, int16_t* chroma) {
    const __m128i* in = reinterpret_cast<const __m128i*>(row);
    __m128i* out = reinterpret_cast<__m128i*>(chroma);
    for (int x = 0; x < pixels; x += 8, in += 3, out += 2) {
      const __m128i a = _mm_loadu_si128(in), b = _mm_loadu_si128(in + 1), c = _mm_loadu_si128(in + 2);
      const __m128i a1 = _mm_srli_si128(a, 2);
      const __m128i ab = _mm_or_si128(_mm_srli_si128(a, 14), _mm_slli_si128(b, 2));
      const __m128i c1 = _mm_srli_si128(c, 2);
      const __m128i p01 = _mm_unpacklo_epi32(a1, _mm_shuffle_epi32(a, _MM_SHUFFLE(3, 3, 3, 2)));
      const __m128i p23 = _mm_unpacklo_epi32(ab, _mm_shuffle_epi32(b, _MM_SHUFFLE(3, 3, 3, 1)));
      const __m128i p45 = _mm_unpacklo_epi32(_mm_shuffle_epi32(ab, _MM_SHUFFLE(3, 3, 3, 3)), c);
      const __m128i p67 = _mm_unpacklo_epi32(_mm_shuffle_epi32(c1, _MM_SHUFFLE(3, 3, 3, 1)),
                                             _mm_shuffle_epi32(c, _MM_SHUFFLE(3, 3, 3, 3)));
      _mm_storeu_si128(out, _mm_unpacklo_epi64(p01, p23));
      _mm_storeu_si128(out + 1, _mm_unpacklo_epi64(p45, p67));
    }
  }
};

}  // namespace

void DecomposeIntegerChroma_SSE2(ConstYcView source, int x0, int x1, int16_t* lowChroma, int16_t* residualChroma,
                                 int chromaStride, int16_t* scratch, FieldRowEntry* fieldRows0,
                                 FieldRowEntry* fieldRows1) {
  IntegerStage<Sse2ChromaOps, 2>::RunChroma(source, x0, x1, lowChroma, residualChroma, chromaStride, scratch,
                                            fieldRows0, fieldRows1);
}

void DecomposeIntegerStage_SSE2(ConstYcView source, int x0, int x1, int planeStride, YcPixel* lowBand,
                                YcPixel* residual, FieldRowEntry* fieldRows0, FieldRowEntry* fieldRows1) {
  IntegerStage<Sse2Ops>::Run(source, x0, x1, planeStride, lowBand, residual, fieldRows0, fieldRows1);
}

}  // namespace noctavel
