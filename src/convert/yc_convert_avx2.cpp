// The strip steps of the 8-bit conversions with AVX2 (and its SSSE3 byte
// shuffles): the same integer steps as the plain ones, sixteen pixels (or
// eight) at a time, the pixels' three components interleaved and split by
// byte shuffles. A row's last columns are a group that overlaps the one
// before (its pixels come out the same twice); the columns no group can
// take (an odd first column with shared chroma, groups that would read past
// the last chroma sample, strips narrower than a group) go through the plain
// steps' formulas.
#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "convert/yc_convert_steps.h"

namespace noctavel {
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

// ((v - offset) * k + bias) >> shift on int16 lanes, through 32 bits; the
// multiplier and the bias as the pairs of a madd.
struct StepLanes {
  __m256i offset, kb, one;
  int shift;
  explicit StepLanes(const LinearStep& s)
      : offset(_mm256_set1_epi16(s.offset)),
        kb(_mm256_set1_epi32((static_cast<int32_t>(static_cast<uint16_t>(s.bias)) << 16) |
                             static_cast<uint16_t>(s.k))),
        one(_mm256_set1_epi16(1)),
        shift(s.shift) {}
};

// Sixteen codes (bytes) to sixteen int16 lanes.
inline __m256i StepIn16(const uint8_t* p, const StepLanes& s) {
  const __m256i x = _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                     s.offset);
  const __m256i lo = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(x, s.one), s.kb), s.shift);
  const __m256i hi = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(x, s.one), s.kb), s.shift);
  return _mm256_packs_epi32(lo, hi);  // within each 128-bit half, as the unpacks were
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

// One frame row's sources for the way in.
struct RowIn {
  const uint8_t* luma;
  const uint8_t* a[2];  // Cb, Cr of chroma row a
  const uint8_t* b[2];  // of chroma row b; null when the row takes row a alone
  YcPixel* out;
};

// Chroma sample n of plane p as the row takes it (the plain steps' value).
inline int ChromaAt(const RowIn& r, int p, int n, const LinearStep& step) {
  const int va = StepIn(step, r.a[p][n]);
  return r.b[p] ? (va + StepIn(step, r.b[p][n])) >> 1 : va;
}

inline void PlainPixel(const RowIn& r, int x, int horizontal, int chromaWidth, const EightBitSteps& st) {
  r.out[x].y = StepIn(st.lumaIn, r.luma[x]);
  for (int p = 0; p < 2; ++p) {
    int c;
    if (horizontal == 1) {
      c = ChromaAt(r, p, x, st.chromaIn);
    } else {
      const int n = x / 2;
      c = ChromaAt(r, p, n, st.chromaIn);
      if (x % 2 == 1 && n + 1 < chromaWidth) c = (c + ChromaAt(r, p, n + 1, st.chromaIn)) >> 1;
    }
    (p == 0 ? r.out[x].cb : r.out[x].cr) = static_cast<int16_t>(c);
  }
}

// Pixels x .. x+15 (x even with shared chroma; chroma samples read up to
// x / 2 + 15, or x + 15).
__attribute__((always_inline)) inline void Group16(const RowIn& r, int x, int horizontal, const StepLanes& luma, const StepLanes& chroma,
                    const Shuffles& sh) {
  const __m256i y = StepIn16(r.luma + x, luma);
  __m128i lo[2], hi[2];
  const int n = horizontal == 1 ? x : x / 2;
  for (int p = 0; p < 2; ++p) {
    __m256i c = StepIn16(r.a[p] + n, chroma);
    if (r.b[p]) c = _mm256_srai_epi16(_mm256_add_epi16(c, StepIn16(r.b[p] + n, chroma)), 1);
    const __m128i c0 = _mm256_castsi256_si128(c), c1 = _mm256_extracti128_si256(c, 1);
    if (horizontal == 1) {
      lo[p] = c0;
      hi[p] = c1;
    } else {
      // Samples n .. n+7 on the even pixels, their means with n+1 .. n+8 on
      // the odd ones.
      const __m128i odd = _mm_srai_epi16(_mm_add_epi16(c0, _mm_alignr_epi8(c1, c0, 2)), 1);
      lo[p] = _mm_unpacklo_epi16(c0, odd);
      hi[p] = _mm_unpackhi_epi16(c0, odd);
    }
  }
  const __m128i y0 = _mm256_castsi256_si128(y), y1 = _mm256_extracti128_si256(y, 1);
  __m128i* dst = reinterpret_cast<__m128i*>(r.out + x);
  for (int v = 0; v < 3; ++v) _mm_storeu_si128(dst + v, Apply(sh.interleave[v], y0, lo[0], lo[1]));
  for (int v = 0; v < 3; ++v) _mm_storeu_si128(dst + 3 + v, Apply(sh.interleave[v], y1, hi[0], hi[1]));
}

void In(const EightBitStrip& s, const uint8_t* const planes[3], YcPixel* dst, int stride) {
  if (s.x0 >= s.x1) return;
  const Shuffles& sh = GetShuffles();
  const StepLanes luma(s.steps.lumaIn), chroma(s.steps.chromaIn);
  const int w = s.width, cw = s.chromaWidth, h = s.horizontal;
  // A group at x reads chroma samples up to n + 15: within the plane's row.
  auto fits = [&](int x) { return x + 16 <= s.x1 && (h == 1 || x / 2 + 16 <= cw); };
  // A strip's rows are short segments a whole row apart: the segments a few
  // rows below are asked for by hand, as the hardware's prefetchers follow
  // this pattern poorly.
  constexpr int kAhead = 8;
  // Up to this many last columns cost less one by one than as a group.
  constexpr int kPlainColumns = 2;
  const int n0 = h == 1 ? s.x0 : s.x0 / 2, n1 = h == 1 ? s.x1 : std::min(cw, s.x1 / 2 + 1);
  auto prefetch = [](const uint8_t* row, int from, int to) {
    for (int i = from; i < to; i += 64) _mm_prefetch(reinterpret_cast<const char*>(row + i), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(row + to - 1), _MM_HINT_T0);
  };
  for (int y = 0; y < s.height; ++y) {
    if (y + kAhead < s.height) {
      prefetch(planes[0] + static_cast<size_t>(y + kAhead) * w, s.x0, s.x1);
      const int m = s.rowsIn[y + kAhead].b;
      prefetch(planes[1] + static_cast<size_t>(m) * cw, n0, n1);
      prefetch(planes[2] + static_cast<size_t>(m) * cw, n0, n1);
    }
    const ChromaRowPair pair = s.rowsIn[y];
    RowIn r;
    r.luma = planes[0] + static_cast<size_t>(y) * w;
    for (int p = 0; p < 2; ++p) {
      r.a[p] = planes[p + 1] + static_cast<size_t>(pair.a) * cw;
      r.b[p] = pair.b == pair.a ? nullptr : planes[p + 1] + static_cast<size_t>(pair.b) * cw;
    }
    r.out = dst + static_cast<size_t>(y) * stride;
    int x = s.x0;
    if (h == 2 && x % 2 == 1) PlainPixel(r, x++, h, cw, s.steps);
    const int first = x;
    for (; fits(x); x += 16) Group16(r, x, h, luma, chroma, sh);
    if (s.x1 - x > kPlainColumns) {
      // The last columns as a group overlapping the one before, where one fits.
      int last = s.x1 - 16;
      if (h == 2) last &= ~1;
      if (last >= first && fits(last)) {
        Group16(r, last, h, luma, chroma, sh);
        x = std::max(x, last + 16);
      }
    }
    for (; x < s.x1; ++x) PlainPixel(r, x, h, cw, s.steps);
  }
}

inline void LoadPixels(const YcPixel* p, __m128i& a, __m128i& b, __m128i& c) {
  const __m128i* v = reinterpret_cast<const __m128i*>(p);
  a = _mm_loadu_si128(v);
  b = _mm_loadu_si128(v + 1);
  c = _mm_loadu_si128(v + 2);
}

inline void LumaGroup(const YcPixel* row, uint8_t* luma, int x, const LinearStep& step, const Shuffles& sh) {
  __m128i a, b, c;
  LoadPixels(row + x, a, b, c);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(luma + x), StepOutLanes(Apply(sh.components[0], a, b, c), step));
}

// Eight samples n .. n+7 of each chroma plane from pixels n * horizontal.
inline void ChromaGroup(const YcPixel* row, uint8_t* cb, uint8_t* cr, int n, int horizontal, const LinearStep& step,
                        const Shuffles& sh) {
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

void Out(const EightBitStrip& s, const YcPixel* src, int stride, uint8_t* const planes[3]) {
  if (s.x0 >= s.x1) return;
  const Shuffles& sh = GetShuffles();
  const LinearStep& lumaStep = s.steps.lumaOut;
  const LinearStep& chromaStep = s.steps.chromaOut;
  for (int y = 0; y < s.height; ++y) {
    const YcPixel* row = src + static_cast<size_t>(y) * stride;
    uint8_t* luma = planes[0] + static_cast<size_t>(y) * s.width;
    int x = s.x0;
    for (; x + 8 <= s.x1; x += 8) LumaGroup(row, luma, x, lumaStep, sh);
    if (x < s.x1 && s.x1 - 8 >= s.x0) {
      LumaGroup(row, luma, s.x1 - 8, lumaStep, sh);
      x = s.x1;
    }
    for (; x < s.x1; ++x) luma[x] = StepOut(lumaStep, row[x].y);
  }
  const int h = s.horizontal, cw = s.chromaWidth;
  const int n0 = (s.x0 + h - 1) / h, n1 = std::min(cw, (s.x1 + h - 1) / h);
  // A group reads pixels up to (n + 8) * h - 1: within the row.
  auto fits = [&](int n) { return n + 8 <= n1 && (n + 8) * h <= s.width; };
  for (int m = 0; m < s.chromaHeight; ++m) {
    const YcPixel* row = src + static_cast<size_t>(s.chromaRowSource[m]) * stride;
    uint8_t* cb = planes[1] + static_cast<size_t>(m) * cw;
    uint8_t* cr = planes[2] + static_cast<size_t>(m) * cw;
    int n = n0;
    for (; fits(n); n += 8) ChromaGroup(row, cb, cr, n, h, chromaStep, sh);
    if (n < n1 && n1 - 8 >= n0 && fits(n1 - 8)) {
      ChromaGroup(row, cb, cr, n1 - 8, h, chromaStep, sh);
      n = n1;
    }
    for (; n < n1; ++n) {
      cb[n] = StepOut(chromaStep, row[n * h].cb);
      cr[n] = StepOut(chromaStep, row[n * h].cr);
    }
  }
}

}  // namespace

const StripSteps kAvx2StripSteps = {In, Out};

}  // namespace noctavel
