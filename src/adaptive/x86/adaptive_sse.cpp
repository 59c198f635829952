// The adaptive kernels of levels 1 and 2: four float lanes, eight int16
// lanes. The adaptive mode exists in the x86-64 build only, whose baseline
// has SSE2, so the integer forms use it.
#include <emmintrin.h>

#include "adaptive/x86/adaptive_x86.h"

namespace noctavel::adaptive {
namespace {

struct SseOps {
  using V = __m128;
  using I = __m128i;
  static constexpr int kLanes = 4;
  static constexpr int kShorts = 8;
  static constexpr int kInts = 4;

  static V Load(const float* p) { return _mm_loadu_ps(p); }
  static void Store(float* p, V v) { _mm_storeu_ps(p, v); }
  static V Set1(float x) { return _mm_set1_ps(x); }
  static V Zero() { return _mm_setzero_ps(); }
  static V Add(V a, V b) { return _mm_add_ps(a, b); }
  static V Sub(V a, V b) { return _mm_sub_ps(a, b); }
  static V Mul(V a, V b) { return _mm_mul_ps(a, b); }
  static V Div(V a, V b) { return _mm_div_ps(a, b); }
  static V Max(V a, V b) { return _mm_max_ps(a, b); }
  static V Sqrt(V v) { return _mm_sqrt_ps(v); }
  static V CmpGt(V a, V b) { return _mm_cmpgt_ps(a, b); }
  static V Select(V mask, V a, V b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
  // The pair sums of a, b (even element first), in order.
  static V PairSums(V a, V b) {
    return _mm_add_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  }
  static V InLaneOrder(V v) { return v; }
  static V SpreadLo(V v) { return _mm_unpacklo_ps(v, v); }
  static V SpreadHi(V v) { return _mm_unpackhi_ps(v, v); }
  // L rows from the L / 2 values of their pairs of rows: p0 p0 p1 p1.
  static V DuplicatePairs(const float* p) {
    const V pair = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
    return _mm_unpacklo_ps(pair, pair);
  }
  static V RepeatFirst(V v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 1, 0, 0)); }
  static V RepeatLast(V v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 2, 1)); }
  static V ToFloat(I v) { return _mm_cvtepi32_ps(v); }
  static I ToInt(V v) { return _mm_cvtps_epi32(v); }
  static I TruncToInt(V v) { return _mm_cvttps_epi32(v); }

  static I LoadI(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void StoreI(int16_t* p, I v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static I LoadI32(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void StoreI32(int32_t* p, I v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static I Set1I16(int16_t x) { return _mm_set1_epi16(x); }
  static I AddI16(I a, I b) { return _mm_add_epi16(a, b); }
  static I SubI16(I a, I b) { return _mm_sub_epi16(a, b); }
  static I AddSatI16(I a, I b) { return _mm_adds_epi16(a, b); }
  static I CmpGtI16(I a, I b) { return _mm_cmpgt_epi16(a, b); }
  // pabsw is SSSE3, past this level's SSE2.
  static I AbsI16(I v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }
  static I ClampI16(I v, I lo, I hi) { return _mm_min_epi16(_mm_max_epi16(v, lo), hi); }
  static I AndI(I a, I b) { return _mm_and_si128(a, b); }
  static I AndNotI(I mask, I b) { return _mm_andnot_si128(mask, b); }
  static I OrI(I a, I b) { return _mm_or_si128(a, b); }
  static I AddI32(I a, I b) { return _mm_add_epi32(a, b); }
  static I SubI32(I a, I b) { return _mm_sub_epi32(a, b); }
  // [a0, a1, a0 + a2, a1 + a3], and [a2, a3, a2, a3].
  static I PairPrefixI32(I v) { return _mm_add_epi32(v, _mm_slli_si128(v, 8)); }
  static I LastPairI32(I v) { return _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 2, 3, 2)); }
  // No byte shuffle before SSSE3: the chroma weights are divided out.
  static constexpr bool kHasByteShuffle = false;
  // Nor a lane permute: the chroma means are divided out too.
  static constexpr bool kHasLanePermute = false;
  static I WidenLo(I v) { return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16); }
  static I WidenHi(I v) { return _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16); }
  static I PackI32(I lo, I hi) { return _mm_packs_epi32(lo, hi); }
  static I UnpackLoI16(I a, I b) { return _mm_unpacklo_epi16(a, b); }
  static I UnpackHiI16(I a, I b) { return _mm_unpackhi_epi16(a, b); }
  static I ToUnpackOrder(I v) { return v; }
  static I MaddI16(I a, I b) { return _mm_madd_epi16(a, b); }
  static I Set1I32(int32_t x) { return _mm_set1_epi32(x); }
  static I PackI32InLane(I lo, I hi) { return _mm_packs_epi32(lo, hi); }
  // kInts int32 values to int16, saturated.
  static void StoreInt16(int16_t* p, I v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(v, v)); }
};

using Bodies = AdaptiveBodies<SseOps>;

}  // namespace

void NoiseBlocks_SSE(const float* first, const float* second, int planeWidth, int columnLength, int rowStart,
                     int rowPairs, const NoiseBlockLayout& layout, float* scratch, uint32_t* histogram) {
  Bodies::NoiseBlocks(first, second, planeWidth, columnLength, rowStart, rowPairs, layout, scratch, histogram);
}

void PatchTemporal_SSE(const float* const* window, int neighbours, const float* centre, float* out, float* noiseMap,
                       int planeWidth, int columnLength, int bandStart, int bandEnd, float sigma, float* scratch) {
  Bodies::PatchTemporal(window, neighbours, centre, out, noiseMap, planeWidth, columnLength, bandStart, bandEnd,
                        sigma, scratch);
}

void PatchTemporalPlane_SSE(const float* const* window, int neighbours, const float* centre, float* out,
                            float* noiseMap, int planeWidth, int columnLength, float sigma, float* scratch) {
  Bodies::PatchTemporalPlane(window, neighbours, centre, out, noiseMap, planeWidth, columnLength, sigma, scratch);
}

void ShrinkSegment_SSE(const float* plane, const float* noiseMap, float* out, int planeWidth, int columnLength,
                       int start, int end, const float noise2[4], float* scratch) {
  Bodies::ShrinkSegment(plane, noiseMap, out, planeWidth, columnLength, start, end, noise2, scratch);
}

void ChromaMean_SSE(int width, int height, int rowStride, int count, const ChromaMeanPass& low,
                    const ChromaMeanPass& residual, int16_t* means, int16_t* weights) {
  Bodies::ChromaMean(width, height, rowStride, count, low, residual, means, weights);
}

void ChromaLee_SSE(const int16_t* means, const int16_t* weights, float noiseScale, YcView out,
                   int16_t chromaLimit, int32_t* scratch) {
  Bodies::ChromaLee(means, weights, noiseScale, out, chromaLimit, scratch);
}

}  // namespace noctavel::adaptive

namespace noctavel::adaptive {

// Three columns from eight rows at a time: the 16 bytes at pixel j of a row
// hold [y_j cb cr y_j+1 cb cr y_j+2 cb], so an 8 x 8 transpose of eight rows'
// loads gives the three columns' luma as its outputs 0, 3 and 6, of which
// only those are formed. The last two outputs' steps widen to int32 (each
// value paired with itself, then shifted down arithmetically).
//   t = rows (2i, 2i+1) interleaved   u = four rows of two outputs   column = u widened
// Runs of 16 columns take columns 0 .. 14 in five groups and column 15 from a
// group at 13, which stores columns 13 and 14 again (a load at 15 would read
// past the run).
void LoadLuma_SSE(const YcPixel* source, ptrdiff_t stride, int rows, int columns, int pad, int columnLength,
                  float* luma) {
  const ptrdiff_t C = columnLength;
  ForEachLumaTile(source, stride, rows, columns, pad, columnLength, luma, [&](const YcPixel* top, float* at) {
    for (int group = 0; group < kLoadLumaColumns; group += 3) {
      const int j = std::min(group, kLoadLumaColumns - 3);
      __m128i r[8];
      for (int i = 0; i < 8; ++i) {
        r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top + 2 * i * stride + j));
      }
      const __m128i t0 = _mm_unpacklo_epi16(r[0], r[1]), t1 = _mm_unpackhi_epi16(r[0], r[1]);
      const __m128i t2 = _mm_unpacklo_epi16(r[2], r[3]), t3 = _mm_unpackhi_epi16(r[2], r[3]);
      const __m128i t4 = _mm_unpacklo_epi16(r[4], r[5]), t5 = _mm_unpackhi_epi16(r[4], r[5]);
      const __m128i t6 = _mm_unpacklo_epi16(r[6], r[7]), t7 = _mm_unpackhi_epi16(r[6], r[7]);
      // Rows 0 .. 3 and 4 .. 7 of outputs 0 and 1, of 2 and 3, of 6 and 7.
      const __m128i out0[2] = {_mm_unpacklo_epi32(t0, t2), _mm_unpacklo_epi32(t4, t6)};
      const __m128i out3[2] = {_mm_unpackhi_epi32(t0, t2), _mm_unpackhi_epi32(t4, t6)};
      const __m128i out6[2] = {_mm_unpackhi_epi32(t1, t3), _mm_unpackhi_epi32(t5, t7)};
      float* column = at + j * C;
      for (int half = 0; half < 2; ++half) {
        const __m128i y0 = _mm_srai_epi32(_mm_unpacklo_epi16(out0[half], out0[half]), 16);
        const __m128i y1 = _mm_srai_epi32(_mm_unpackhi_epi16(out3[half], out3[half]), 16);
        const __m128i y2 = _mm_srai_epi32(_mm_unpacklo_epi16(out6[half], out6[half]), 16);
        _mm_storeu_ps(column + 4 * half, _mm_cvtepi32_ps(y0));
        _mm_storeu_ps(column + C + 4 * half, _mm_cvtepi32_ps(y1));
        _mm_storeu_ps(column + 2 * C + 4 * half, _mm_cvtepi32_ps(y2));
      }
    }
  });
}

}  // namespace noctavel::adaptive

namespace noctavel::adaptive {

// Four pixels a vector: |v| is max(v, 0 - v) with the subtraction
// saturating (so |-32768| reads 32767, past the last bin as it should), and
// each pair's (min(|cb|, 63), min(|cr|, 63)) becomes cb * 64 + cr in one
// multiply and add by the int16 pair (64, 1).
void JointChromaBins_SSE(const int16_t* pairs, int pixels, uint16_t* cells) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i last = _mm_set1_epi16(kJointChromaBins - 1);
  const __m128i weights = _mm_set1_epi32(kJointChromaBins | 1 << 16);
  auto four = [&](const int16_t* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_madd_epi16(_mm_min_epi16(_mm_max_epi16(v, _mm_subs_epi16(zero, v)), last), weights);
  };
  int i = 0;
  for (; i + 8 <= pixels; i += 8) {
    const __m128i packed = _mm_packs_epi32(four(pairs + 2 * i), four(pairs + 2 * i + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + i), packed);
  }
  for (; i < pixels; ++i) cells[i] = JointChromaCell(pairs + 2 * i);
}

}  // namespace noctavel::adaptive
