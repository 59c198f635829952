// The row steps of the 8-bit conversions with AVX2 (and its SSSE3 byte
// shuffles): the same integer steps as the plain ones, eight or sixteen
// samples at a time, and the pixels' three components interleaved and split
// by byte shuffles. Columns before the first whole group of eight and after
// the last go through the plain steps' formulas.
#include <immintrin.h>

#include <array>
#include <cstdint>

#include "yc_convert_rows.h"

namespace noctavel::tools {
namespace {

// Three pshufb masks that gather, into lanes 0 .. 7 of one vector, the int16
// lanes `from[j]` (0 .. 23) of three consecutive vectors (lanes 0 .. 7, 8 ..
// 15, 16 .. 23); a lane j with from[j] < 0 is left zero.
struct Gather {
  __m128i mask[3];
};

Gather MakeGather(const std::array<int, 8>& from) {
  alignas(16) int8_t bytes[3][16];
  for (int v = 0; v < 3; ++v) {
    for (int j = 0; j < 8; ++j) {
      const bool here = from[j] >= 0 && from[j] / 8 == v;
      bytes[v][2 * j] = here ? static_cast<int8_t>(2 * (from[j] % 8)) : -1;
      bytes[v][2 * j + 1] = here ? static_cast<int8_t>(2 * (from[j] % 8) + 1) : -1;
    }
  }
  Gather g;
  for (int v = 0; v < 3; ++v) g.mask[v] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes[v]));
  return g;
}

inline __m128i Apply(const Gather& g, __m128i a, __m128i b, __m128i c) {
  return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, g.mask[0]), _mm_shuffle_epi8(b, g.mask[1])),
                      _mm_shuffle_epi8(c, g.mask[2]));
}

// Pixel p's component c is lane 3p + c of the 24 lanes of eight pixels.
struct Shuffles {
  Gather components[3];  // from eight pixels: Y, Cb, Cr of pixels 0 .. 7
  Gather evenChroma[2];  // from eight pixels: Cb (Cr) of pixels 0, 2, 4, 6 in lanes 0 .. 3
  // Into eight pixels' 24 lanes, lanes 8v .. 8v + 7 (v = 0, 1, 2), from the
  // Y, Cb and Cr vectors: for each output vector the three gathers' masks.
  Gather interleave[3];
  Shuffles() {
    for (int c = 0; c < 3; ++c) {
      std::array<int, 8> from{};
      for (int p = 0; p < 8; ++p) from[p] = 3 * p + c;
      components[c] = MakeGather(from);
    }
    for (int c = 0; c < 2; ++c) {
      std::array<int, 8> from{-1, -1, -1, -1, -1, -1, -1, -1};
      for (int j = 0; j < 4; ++j) from[j] = 3 * (2 * j) + 1 + c;
      evenChroma[c] = MakeGather(from);
    }
    // Output lane l = 8v + j holds component l % 3 of pixel l / 3; as a
    // gather from the three component vectors (Y lanes 0 .. 7, Cb 8 .. 15,
    // Cr 16 .. 23) it reads lane 8 (l % 3) + l / 3.
    for (int v = 0; v < 3; ++v) {
      std::array<int, 8> from{};
      for (int j = 0; j < 8; ++j) {
        const int l = 8 * v + j;
        from[j] = 8 * (l % 3) + l / 3;
      }
      interleave[v] = MakeGather(from);
    }
  }
};

const Shuffles& GetShuffles() {
  static const Shuffles shuffles;
  return shuffles;
}

// ((v - offset) * k + bias) >> shift on eight int16 lanes, through 32 bits.
inline __m128i StepInLanes(__m128i v, const LinearStep& s) {
  const __m128i x = _mm_sub_epi16(v, _mm_set1_epi16(s.offset));
  const __m128i kb = _mm_set1_epi32((static_cast<int32_t>(static_cast<uint16_t>(s.bias)) << 16) |
                                    static_cast<uint16_t>(s.k));
  const __m128i one = _mm_set1_epi16(1);
  const __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(x, one), kb), s.shift);
  const __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(x, one), kb), s.shift);
  return _mm_packs_epi32(lo, hi);
}

// clamp(((v * k + bias) >> shift) + offset, 0, 255) on eight int16 lanes,
// as eight bytes in the low half.
inline __m128i StepOutLanes(__m128i v, const LinearStep& s) {
  const __m128i kb = _mm_set1_epi32((static_cast<int32_t>(static_cast<uint16_t>(s.bias)) << 16) |
                                    static_cast<uint16_t>(s.k));
  const __m128i one = _mm_set1_epi16(1);
  const __m128i offset = _mm_set1_epi32(s.offset);
  const __m128i lo = _mm_add_epi32(_mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(v, one), kb), s.shift), offset);
  const __m128i hi = _mm_add_epi32(_mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(v, one), kb), s.shift), offset);
  const __m128i words = _mm_packs_epi32(lo, hi);
  return _mm_packus_epi16(words, words);
}

inline __m128i Load8Bytes(const uint8_t* p) {
  return _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

void ChromaIn(const uint8_t* a, const uint8_t* b, int16_t* dst, int n0, int n1, const LinearStep& step) {
  int n = n0;
  for (; n + 8 <= n1; n += 8) {
    __m128i v = StepInLanes(Load8Bytes(a + n), step);
    if (b) v = _mm_srai_epi16(_mm_add_epi16(v, StepInLanes(Load8Bytes(b + n), step)), 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + n), v);
  }
  for (; n < n1; ++n) {
    const int va = StepIn(step, a[n]);
    dst[n] = static_cast<int16_t>(b ? (va + StepIn(step, b[n])) >> 1 : va);
  }
}

inline void PlainPixel(const uint8_t* luma, const int16_t* cb, const int16_t* cr, YcPixel* out, int x,
                       int horizontal, const LinearStep& lumaStep) {
  out[x].y = StepIn(lumaStep, luma[x]);
  if (horizontal == 1) {
    out[x].cb = cb[x];
    out[x].cr = cr[x];
  } else {
    const int n = x / 2;
    out[x].cb = x % 2 == 0 ? cb[n] : static_cast<int16_t>((cb[n] + cb[n + 1]) >> 1);
    out[x].cr = x % 2 == 0 ? cr[n] : static_cast<int16_t>((cr[n] + cr[n + 1]) >> 1);
  }
}

void PixelsIn(const uint8_t* luma, const int16_t* cb, const int16_t* cr, YcPixel* out, int x0, int x1,
              int horizontal, const LinearStep& lumaStep) {
  const Shuffles& sh = GetShuffles();
  int x = x0;
  for (; x < x1 && x % 8 != 0; ++x) PlainPixel(luma, cb, cr, out, x, horizontal, lumaStep);
  for (; x + 8 <= x1; x += 8) {
    const __m128i y = StepInLanes(Load8Bytes(luma + x), lumaStep);
    __m128i u, v;
    if (horizontal == 1) {
      u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + x));
      v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + x));
    } else {
      // Pixels x .. x+7 take samples n .. n+3 on the even pixels and the
      // means of n .. n+3 with n+1 .. n+4 on the odd ones.
      const int n = x / 2;
      const __m128i u0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + n));
      const __m128i u1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + n + 1));
      const __m128i v0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + n));
      const __m128i v1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + n + 1));
      u = _mm_unpacklo_epi16(u0, _mm_srai_epi16(_mm_add_epi16(u0, u1), 1));
      v = _mm_unpacklo_epi16(v0, _mm_srai_epi16(_mm_add_epi16(v0, v1), 1));
    }
    __m128i* dst = reinterpret_cast<__m128i*>(out + x);
    _mm_storeu_si128(dst, Apply(sh.interleave[0], y, u, v));
    _mm_storeu_si128(dst + 1, Apply(sh.interleave[1], y, u, v));
    _mm_storeu_si128(dst + 2, Apply(sh.interleave[2], y, u, v));
  }
  for (; x < x1; ++x) PlainPixel(luma, cb, cr, out, x, horizontal, lumaStep);
}

inline void LoadPixels(const YcPixel* p, __m128i& a, __m128i& b, __m128i& c) {
  const __m128i* v = reinterpret_cast<const __m128i*>(p);
  a = _mm_loadu_si128(v);
  b = _mm_loadu_si128(v + 1);
  c = _mm_loadu_si128(v + 2);
}

void LumaOut(const YcPixel* row, uint8_t* luma, int x0, int x1, const LinearStep& step) {
  const Shuffles& sh = GetShuffles();
  int x = x0;
  for (; x < x1 && x % 8 != 0; ++x) luma[x] = StepOut(step, row[x].y);
  for (; x + 8 <= x1; x += 8) {
    __m128i a, b, c;
    LoadPixels(row + x, a, b, c);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(luma + x), StepOutLanes(Apply(sh.components[0], a, b, c), step));
  }
  for (; x < x1; ++x) luma[x] = StepOut(step, row[x].y);
}

// Eight samples of each chroma plane from sixteen pixels (horizontal 2) or
// from eight (horizontal 1).
void ChromaOut(const YcPixel* row, uint8_t* cb, uint8_t* cr, int n0, int n1, int horizontal, int pixels,
               const LinearStep& step) {
  const Shuffles& sh = GetShuffles();
  int n = n0;
  for (; n < n1 && n % 8 != 0; ++n) {
    cb[n] = StepOut(step, row[n * horizontal].cb);
    cr[n] = StepOut(step, row[n * horizontal].cr);
  }
  for (; n + 8 <= n1 && (n + 8) * horizontal <= pixels; n += 8) {
    __m128i u, v;
    __m128i a, b, c;
    LoadPixels(row + n * horizontal, a, b, c);
    if (horizontal == 1) {
      u = Apply(sh.components[1], a, b, c);
      v = Apply(sh.components[2], a, b, c);
    } else {
      __m128i d, e, f;
      LoadPixels(row + n * horizontal + 8, d, e, f);
      u = _mm_unpacklo_epi64(Apply(sh.evenChroma[0], a, b, c), Apply(sh.evenChroma[0], d, e, f));
      v = _mm_unpacklo_epi64(Apply(sh.evenChroma[1], a, b, c), Apply(sh.evenChroma[1], d, e, f));
    }
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + n), StepOutLanes(u, step));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + n), StepOutLanes(v, step));
  }
  for (; n < n1; ++n) {
    cb[n] = StepOut(step, row[n * horizontal].cb);
    cr[n] = StepOut(step, row[n * horizontal].cr);
  }
}

}  // namespace

const RowSteps kAvx2RowSteps = {ChromaIn, PixelsIn, LumaOut, ChromaOut};

}  // namespace noctavel::tools
