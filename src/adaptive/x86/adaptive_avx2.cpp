// The adaptive kernels of level 3: eight float lanes, sixteen int16 lanes
// (AVX2, built without FMA, so no multiply and add fuse).
#include <immintrin.h>

#include "adaptive/x86/adaptive_x86.h"

namespace noctavel::adaptive {
namespace {

struct Avx2Ops {
  using V = __m256;
  using I = __m256i;
  static constexpr int kLanes = 8;
  static constexpr int kShorts = 16;
  static constexpr int kInts = 8;

  static V Load(const float* p) { return _mm256_loadu_ps(p); }
  static void Store(float* p, V v) { _mm256_storeu_ps(p, v); }
  static V Set1(float x) { return _mm256_set1_ps(x); }
  static V Zero() { return _mm256_setzero_ps(); }
  static V Add(V a, V b) { return _mm256_add_ps(a, b); }
  static V Sub(V a, V b) { return _mm256_sub_ps(a, b); }
  static V Mul(V a, V b) { return _mm256_mul_ps(a, b); }
  static V Div(V a, V b) { return _mm256_div_ps(a, b); }
  static V Max(V a, V b) { return _mm256_max_ps(a, b); }
  static V Sqrt(V v) { return _mm256_sqrt_ps(v); }
  static V CmpGt(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_GT_OQ); }
  static V Select(V mask, V a, V b) { return _mm256_blendv_ps(b, a, mask); }
  // The pair sums of a, b (even element first) in block order [0 1 4 5 |
  // 2 3 6 7], which the in-lane unpacks spread back to rows: unpacklo gives
  // sums 0 0 1 1 | 2 2 3 3, unpackhi 4 4 5 5 | 6 6 7 7.
  static V PairSums(V a, V b) { return _mm256_add_ps(_mm256_shuffle_ps(a, b, 0x88), _mm256_shuffle_ps(a, b, 0xDD)); }
  // Block order [0 1 4 5 | 2 3 6 7] back to 0 .. 7.
  static V InLaneOrder(V v) { return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(v), 0xD8)); }
  static V SpreadLo(V v) { return _mm256_unpacklo_ps(v, v); }
  static V SpreadHi(V v) { return _mm256_unpackhi_ps(v, v); }
  // L rows from the L / 2 values of their pairs of rows: p0 p0 p1 p1 ..
  static V DuplicatePairs(const float* p) {
    return _mm256_permutevar8x32_ps(_mm256_castps128_ps256(_mm_loadu_ps(p)), _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
  }
  static V RepeatFirst(V v) { return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6)); }
  static V RepeatLast(V v) { return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 7)); }
  static V ToFloat(I v) { return _mm256_cvtepi32_ps(v); }
  static I ToInt(V v) { return _mm256_cvtps_epi32(v); }
  static I TruncToInt(V v) { return _mm256_cvttps_epi32(v); }

  static I LoadI(const int16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void StoreI(int16_t* p, I v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static I LoadI32(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
  static void StoreI32(int32_t* p, I v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static I Set1I16(int16_t x) { return _mm256_set1_epi16(x); }
  static I AddI16(I a, I b) { return _mm256_add_epi16(a, b); }
  static I SubI16(I a, I b) { return _mm256_sub_epi16(a, b); }
  static I AddSatI16(I a, I b) { return _mm256_adds_epi16(a, b); }
  static I CmpGtI16(I a, I b) { return _mm256_cmpgt_epi16(a, b); }
  static I AbsI16(I v) { return _mm256_abs_epi16(v); }
  static I ClampI16(I v, I lo, I hi) { return _mm256_min_epi16(_mm256_max_epi16(v, lo), hi); }
  static I AndI(I a, I b) { return _mm256_and_si256(a, b); }
  static I AndNotI(I mask, I b) { return _mm256_andnot_si256(mask, b); }
  static I OrI(I a, I b) { return _mm256_or_si256(a, b); }
  static I AddI32(I a, I b) { return _mm256_add_epi32(a, b); }
  static I SubI32(I a, I b) { return _mm256_sub_epi32(a, b); }
  // Each 128-bit half's pairs summed up within it, then the low half's last
  // pair added to the high half; and lanes 6, 7 in every pair.
  static I PairPrefixI32(I v) {
    const I within = _mm256_add_epi32(v, _mm256_slli_si256(v, 8));
    const I lowLast = _mm256_shuffle_epi32(within, _MM_SHUFFLE(3, 2, 3, 2));
    return _mm256_add_epi32(within, _mm256_permute2x128_si256(lowLast, lowLast, 0x08));
  }
  static I LastPairI32(I v) { return _mm256_permute4x64_epi64(v, _MM_SHUFFLE(3, 3, 3, 3)); }
  // Lanes 0 .. 7 and 8 .. 15 in order (not per 128-bit half).
  static I WidenLo(I v) { return _mm256_cvtepi16_epi32(_mm256_castsi256_si128(v)); }
  static I WidenHi(I v) { return _mm256_cvtepi16_epi32(_mm256_extracti128_si256(v, 1)); }
  static I PackI32(I lo, I hi) { return _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8); }
  static I UnpackLoI16(I a, I b) { return _mm256_unpacklo_epi16(a, b); }
  static I UnpackHiI16(I a, I b) { return _mm256_unpackhi_epi16(a, b); }
  // 64-bit quarters 0 2 1 3: the low half's unpack takes quarters 0 and 1,
  // the high half's 2 and 3.
  static I ToUnpackOrder(I v) { return _mm256_permute4x64_epi64(v, 0xD8); }
  static I MaddI16(I a, I b) { return _mm256_madd_epi16(a, b); }
  static I Set1I32(int32_t x) { return _mm256_set1_epi32(x); }
  static I PackI32InLane(I lo, I hi) { return _mm256_packs_epi32(lo, hi); }
  // Byte lookup in a 16-byte table (the same in both halves) by each byte's
  // low 4 bits, and the 16-bit left shift by 8.
  static constexpr bool kHasByteShuffle = true;
  static I BroadcastBytes16(const uint8_t* table) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table)));
  }
  static I ShuffleBytes(I table, I index) { return _mm256_shuffle_epi8(table, index); }
  static I ShiftLeft8I16(I v) { return _mm256_slli_epi16(v, 8); }
  // Float lookup in an 8-entry table by each int32 lane's low 3 bits.
  static constexpr bool kHasLanePermute = true;
  static V PermuteLanes(V table, I index) { return _mm256_permutevar8x32_ps(table, index); }
  // Pixels (0, cb, cr) from the pairs (cb, cr) of a chroma row, four at a
  // time (pixels a multiple of 4): each output byte o is byte 4 (o / 6) +
  // o % 6 - 2 of the four pairs, or 0 for the luma's two.
  static void ExpandChroma(const int16_t* chroma, int pixels, YcPixel* row) {
    alignas(16) static constexpr int8_t kFirst[16] = {-1, -1, 0, 1, 2, 3, -1, -1, 4, 5, 6, 7, -1, -1, 8, 9};
    alignas(16) static constexpr int8_t kSecond[16] = {10, 11, -1, -1, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1};
    const __m128i first = _mm_load_si128(reinterpret_cast<const __m128i*>(kFirst));
    const __m128i second = _mm_load_si128(reinterpret_cast<const __m128i*>(kSecond));
    char* out = reinterpret_cast<char*>(row);
    for (int x = 0; x < pixels; x += 4) {
      const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chroma + 2 * x));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + sizeof(YcPixel) * x), _mm_shuffle_epi8(pairs, first));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + sizeof(YcPixel) * x + 16), _mm_shuffle_epi8(pairs, second));
    }
  }
  static void StoreInt16(int16_t* p, I v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p),
                     _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
  }
};

using Bodies = AdaptiveBodies<Avx2Ops>;

}  // namespace

void NoiseBlocks_AVX2(const float* first, const float* second, int planeWidth, int columnLength, int rowStart,
                      int rowPairs, const NoiseBlockLayout& layout, float* scratch, uint32_t* histogram) {
  Bodies::NoiseBlocks(first, second, planeWidth, columnLength, rowStart, rowPairs, layout, scratch, histogram);
}

void PatchTemporal_AVX2(const float* const* window, int neighbours, const float* centre, float* out,
                        float* noiseMap, int planeWidth, int columnLength, int bandStart, int bandEnd, float sigma,
                        float* scratch) {
  Bodies::PatchTemporal(window, neighbours, centre, out, noiseMap, planeWidth, columnLength, bandStart, bandEnd,
                        sigma, scratch);
}

void PatchTemporalPlane_AVX2(const float* const* window, int neighbours, const float* centre, float* out,
                            float* noiseMap, int planeWidth, int columnLength, float sigma, float* scratch) {
  Bodies::PatchTemporalPlane(window, neighbours, centre, out, noiseMap, planeWidth, columnLength, sigma, scratch);
}

void ShrinkSegment_AVX2(const float* plane, const float* noiseMap, float* out, int planeWidth, int columnLength,
                        int start, int end, const float noise2[4], float* scratch) {
  Bodies::ShrinkSegment(plane, noiseMap, out, planeWidth, columnLength, start, end, noise2, scratch);
}

void ChromaMean_AVX2(int width, int height, int rowStride, int count, const ChromaMeanPass& low,
                     const ChromaMeanPass& residual, int16_t* means, int16_t* weights) {
  Bodies::ChromaMean(width, height, rowStride, count, low, residual, means, weights);
}

void ChromaLee_AVX2(const int16_t* means, const int16_t* weights, float noiseScale, YcView out,
                    int16_t chromaLimit, int32_t* scratch) {
  Bodies::ChromaLee(means, weights, noiseScale, out, chromaLimit, scratch);
}

}  // namespace noctavel::adaptive

namespace noctavel::adaptive {

// Sixteen columns from eight rows at a time. Each row's luma becomes one
// vector, pixels 0 .. 7 in the low half and 8 .. 15 in the high one: each
// half's three 16-byte loads (eight pixels) each give the luma they hold to
// its place by a byte shuffle,
//   a = [y0 b0 r0 y1 b1 r1 y2 b2]   b = [r2 y3 b3 r3 y4 b4 r4 y5]   c = [b5 r5 y6 b6 r6 y7 b7 r7]
// and an 8 x 8 transpose within each half of the eight rows' vectors leaves
// column j's eight rows in the low half of vector j and column j + 8's in
// the high half.
void LoadLuma_AVX2(const YcPixel* source, ptrdiff_t stride, int rows, int columns, int pad, int columnLength,
                   float* luma) {
  const __m256i fromA =
      _mm256_broadcastsi128_si256(_mm_setr_epi8(0, 1, 6, 7, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
  const __m256i fromB =
      _mm256_broadcastsi128_si256(_mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 3, 8, 9, 14, 15, -1, -1, -1, -1));
  const __m256i fromC =
      _mm256_broadcastsi128_si256(_mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 4, 5, 10, 11));
  auto load2 = [](const char* p) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8 * sizeof(YcPixel))), 1);
  };
  const ptrdiff_t C = columnLength;
  ForEachLumaTile(source, stride, rows, columns, pad, columnLength, luma, [&](const YcPixel* top, float* column) {
    __m256i r[8];
    for (int i = 0; i < 8; ++i) {
      const char* p = reinterpret_cast<const char*>(top + 2 * i * stride);
      const __m256i a = _mm256_shuffle_epi8(load2(p), fromA);
      const __m256i b = _mm256_shuffle_epi8(load2(p + 16), fromB);
      r[i] = _mm256_or_si256(_mm256_or_si256(a, b), _mm256_shuffle_epi8(load2(p + 32), fromC));
    }
    __m256i t[8], u[8];
    for (int i = 0; i < 4; ++i) {
      t[2 * i] = _mm256_unpacklo_epi16(r[2 * i], r[2 * i + 1]);      // columns 0 .. 3, rows 2i, 2i + 1
      t[2 * i + 1] = _mm256_unpackhi_epi16(r[2 * i], r[2 * i + 1]);  // columns 4 .. 7
    }
    for (int i = 0; i < 2; ++i) {
      // Rows 4i .. 4i + 3 of two columns each: 0, 1 | 2, 3 | 4, 5 | 6, 7.
      u[4 * i] = _mm256_unpacklo_epi32(t[4 * i], t[4 * i + 2]);
      u[4 * i + 1] = _mm256_unpackhi_epi32(t[4 * i], t[4 * i + 2]);
      u[4 * i + 2] = _mm256_unpacklo_epi32(t[4 * i + 1], t[4 * i + 3]);
      u[4 * i + 3] = _mm256_unpackhi_epi32(t[4 * i + 1], t[4 * i + 3]);
    }
    for (int j = 0; j < 8; ++j) {
      const __m256i v = j % 2 == 0 ? _mm256_unpacklo_epi64(u[j / 2], u[4 + j / 2])
                                   : _mm256_unpackhi_epi64(u[j / 2], u[4 + j / 2]);
      _mm256_storeu_ps(column + j * C, _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(v))));
      _mm256_storeu_ps(column + (j + 8) * C,
                       _mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_extracti128_si256(v, 1))));
    }
  });
}

}  // namespace noctavel::adaptive

namespace noctavel::adaptive {

// Eight pixels a vector, as JointChromaBins_SSE: |v| by vpabsw (|-32768|
// reads 32768 unsigned) and an unsigned minimum; the in-lane pack's order
// is put back by a permute.
void JointChromaBins_AVX2(const int16_t* pairs, int pixels, uint16_t* cells) {
  const __m256i last = _mm256_set1_epi16(kJointChromaBins - 1);
  const __m256i weights = _mm256_set1_epi32(kJointChromaBins | 1 << 16);
  auto eight = [&](const int16_t* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return _mm256_madd_epi16(_mm256_min_epu16(_mm256_abs_epi16(v), last), weights);
  };
  int i = 0;
  for (; i + 16 <= pixels; i += 16) {
    const __m256i packed = _mm256_packs_epi32(eight(pairs + 2 * i), eight(pairs + 2 * i + 16));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(cells + i), _mm256_permute4x64_epi64(packed, 0xD8));
  }
  for (; i < pixels; ++i) cells[i] = JointChromaCell(pairs + 2 * i);
}

}  // namespace noctavel::adaptive
