// The adaptive kernels written once over a set of packed operations, shared
// by adaptive_sse.cpp and adaptive_avx2.cpp. Each file instantiates them with
// its own operations; every value goes through the operations of the scalar
// reference in the same order, so all widths give the reference's bits.
//
// Everything here has internal linkage: each including file compiles its own
// copy with its own instruction set, so no file can be handed another set's
// code by the linker.
//
// What an Ops type provides (all static; V its float vector of kLanes lanes,
// I its integer vector of the same width, kShorts int16 or kInts int32
// lanes):
//   Load, Store (unaligned), Set1, Zero, Add, Sub, Mul, Div (true division),
//   Max (maxps), CmpGt, Select(mask, a, b) (a where the mask is set),
//   PairSums(a, b) (the sums p[2i] + p[2i + 1] of the 2 kLanes values p = a,
//   b, in "block order": that from which SpreadLo(v) gives lane l: sum l / 2
//   and SpreadHi(v) lane l: sum kLanes / 2 + l / 2), RepeatFirst(v) (lanes
//   0, 0, 1, .., kLanes - 2), RepeatLast(v) (lanes 1, 2, .., kLanes - 1,
//   kLanes - 1), InLaneOrder(v) (block order back to lane order), Sqrt
//   (correctly rounded): float;
//   LoadI, StoreI (kShorts int16 values), Set1I16, AddI16, SubI16
//   (wrapping), AddSatI16, AbsI16 (of -32767 .. 32767), CmpGtI16,
//   ClampI16, AndI, AndNotI(mask, b), OrI: int16 lanes;
//   LoadI32, StoreI32, AddI32, SubI32 (wrapping), StoreInt16 (kInts int32
//   values saturated to int16), PairPrefixI32 (lane l: the sum of lanes l, l - 2, l - 4, ... >= 0,
//   wrapping), LastPairI32 (every pair of lanes: the last pair): int32
//   lanes;
//   WidenLo, WidenHi (a vector of int16 to two of int32, in lane order),
//   PackI32 (saturating, back in lane order), UnpackLoI16, UnpackHiI16 (the
//   unpack instructions: int16 lanes of a and b alternating, each 128-bit
//   half on its own), ToUnpackOrder (int16 lanes reordered so that the
//   unpacks of two such vectors give lanes 0 .. kInts - 1 and kInts ..
//   kShorts - 1 in order), MaddI16 (pmaddwd), Set1I32, PackI32InLane (saturating,
//   the inverse of the unpacks' lane order), ToFloat (int32 to float), ToInt
//   (float to int32, nearest even; out of range and NaN give INT32_MIN),
//   TruncToInt (the same, rounding toward zero).
//
// Strips: a plane column's kStripRows samples of consecutive rows, one lane
// per row, are a "group" of kStripRows floats; the horizontal transforms run
// over groups, so a strip of rows is transformed across all columns at once.
//
//   group j of a strip buffer:   [ r0 r1 ... r15 ]   rows b0 .. b0 + 15 of column j
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <xmmintrin.h>

#include "adaptive/adaptive_kernels.h"

namespace noctavel::adaptive {
namespace {

// The padding of one field of `columns` plane columns (columnLength floats
// apart), whose `count` rows start at `field`: pad copies of its first row
// before them and of its last row after them (pad a multiple of 4).
inline void FillFieldPads(float* field, int count, int pad, int columns, ptrdiff_t columnLength) {
  for (int j = 0; j < columns; ++j) {
    float* column = field + j * columnLength;
    const __m128 first = _mm_set1_ps(column[0]);
    const __m128 last = _mm_set1_ps(column[count - 1]);
    for (int i = 0; i < pad; i += 4) {
      _mm_storeu_ps(column - pad + i, first);
      _mm_storeu_ps(column + count + i, last);
    }
  }
}

// The luma load's walk: each run of kLoadLumaColumns columns, field by
// field, in tiles of eight field rows; tile(top, at) moves the tile whose
// first row starts at `top` to the run's plane columns from `at` (its first
// column's first row), and each field's padding is filled after its rows.
template <typename Tile>
void ForEachLumaTile(const YcPixel* source, ptrdiff_t stride, int rows, int columns, int pad, int columnLength,
                     float* luma, Tile tile) {
  const int count = rows / 2;
  const int fieldLength = count + 2 * pad;
  const ptrdiff_t C = columnLength;
  for (int x = 0; x < columns; x += kLoadLumaColumns) {
    for (int f = 0; f < 2; ++f) {
      float* field = luma + x * C + f * fieldLength + pad;
      for (int k = 0; k < count; k += 8) tile(source + (2 * k + f) * stride + x, field + k);
      FillFieldPads(field, count, pad, kLoadLumaColumns, C);
    }
  }
}

// One pixel's joint chroma bin, for the vector loops' tails.
inline uint16_t JointChromaCell(const int16_t* pair) {
  constexpr int kLast = kJointChromaBins - 1;
  const int cb = std::min(std::abs(static_cast<int>(pair[0])), kLast);
  const int cr = std::min(std::abs(static_cast<int>(pair[1])), kLast);
  return static_cast<uint16_t>(cb * kJointChromaBins + cr);
}

template <typename Ops>
struct AdaptiveBodies {
  using V = typename Ops::V;
  using I = typename Ops::I;
  static constexpr int L = Ops::kLanes;
  static constexpr int S = kStripRows;
  static constexpr int G = S / L;  // vectors per group
  static constexpr int kAhead = 8;  // columns prefetched ahead in the strip loads
  static_assert(S % L == 0);

  static float* GroupOf(float* base, int j) { return base + static_cast<size_t>(j) * S; }

  // The kernels walk across plane columns 4 or 8 KiB apart, which the
  // hardware prefetchers do not follow: each column's rows are asked for a
  // little ahead of their use.
  static void Prefetch(const float* p, int count) {
    for (int i = 0; i < count; i += 16) _mm_prefetch(reinterpret_cast<const char*>(p + i), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(p + count - 1), _MM_HINT_T0);
  }
  static const float* GroupOf(const float* base, int j) { return base + static_cast<size_t>(j) * S; }

  // ------------------------------------------------------------------ horizontal D4 on groups

  // One analysis level over n groups of `in`, read rotated left by `shift`
  // (0 or 1): the low band to lo[0 .. n/2), the high band to hi[0 .. n/2).
  static void AnalyzeLevel(const float* in, int n, int shift, float* lo, float* hi) {
    const V h0 = Ops::Set1(kH0), h1 = Ops::Set1(kH1), h2 = Ops::Set1(kH2), h3 = Ops::Set1(kH3);
    auto wrap = [n](int i) { return i >= n ? i - n : i; };
    for (int k = 0; k < n / 2; ++k) {
      const int i0 = wrap(2 * k + shift);
      const float* a0 = GroupOf(in, i0);
      const float* a1 = GroupOf(in, wrap(2 * k + shift + 1));
      const float* a2 = GroupOf(in, wrap(2 * k + shift + 2));
      const float* a3 = GroupOf(in, wrap(2 * k + shift + 3));
      float* l = GroupOf(lo, k);
      float* h = GroupOf(hi, k);
      for (int g = 0; g < G; ++g) {
        const V x0 = Ops::Load(a0 + g * L), x1 = Ops::Load(a1 + g * L);
        const V x2 = Ops::Load(a2 + g * L), x3 = Ops::Load(a3 + g * L);
        Ops::Store(l + g * L, Ops::Add(Ops::Add(Ops::Mul(h0, x0), Ops::Mul(h1, x1)),
                                       Ops::Add(Ops::Mul(h2, x2), Ops::Mul(h3, x3))));
        Ops::Store(h + g * L, Ops::Add(Ops::Sub(Ops::Mul(h3, x0), Ops::Mul(h2, x1)),
                                       Ops::Sub(Ops::Mul(h1, x2), Ops::Mul(h0, x3))));
      }
    }
  }

  // One synthesis level: lo and hi hold `half` groups each; x receives 2 half.
  static void SynthesizeLevel(const float* lo, const float* hi, int half, float* x) {
    const V h0 = Ops::Set1(kH0), h1 = Ops::Set1(kH1), h2 = Ops::Set1(kH2), h3 = Ops::Set1(kH3);
    for (int k = 0; k < half; ++k) {
      const int km = k == 0 ? half - 1 : k - 1;
      const float* lk = GroupOf(lo, k);
      const float* hk = GroupOf(hi, k);
      const float* lm = GroupOf(lo, km);
      const float* hm = GroupOf(hi, km);
      float* even = GroupOf(x, 2 * k);
      float* odd = GroupOf(x, 2 * k + 1);
      for (int g = 0; g < G; ++g) {
        const V l = Ops::Load(lk + g * L), h = Ops::Load(hk + g * L);
        const V lp = Ops::Load(lm + g * L), hp = Ops::Load(hm + g * L);
        Ops::Store(even + g * L,
                   Ops::Add(Ops::Add(Ops::Add(Ops::Mul(h0, l), Ops::Mul(h3, h)), Ops::Mul(h2, lp)), Ops::Mul(h1, hp)));
        Ops::Store(odd + g * L,
                   Ops::Sub(Ops::Add(Ops::Sub(Ops::Mul(h1, l), Ops::Mul(h2, h)), Ops::Mul(h3, lp)), Ops::Mul(h0, hp)));
      }
    }
  }

  // The noise map one level down: out[i] = ((in[2i] + in[2i+1]) + (in[2i+2] +
  // in[2i+3])) * 0.25 over n groups read rotated left by `shift`.
  static void MeanLevel(const float* in, int n, int shift, float* out) {
    const V quarter = Ops::Set1(0.25f);
    auto wrap = [n](int i) { return i >= n ? i - n : i; };
    for (int i = 0; i < n / 2; ++i) {
      const float* a0 = GroupOf(in, wrap(2 * i + shift));
      const float* a1 = GroupOf(in, wrap(2 * i + shift + 1));
      const float* a2 = GroupOf(in, wrap(2 * i + shift + 2));
      const float* a3 = GroupOf(in, wrap(2 * i + shift + 3));
      float* o = GroupOf(out, i);
      for (int g = 0; g < G; ++g) {
        const V sum = Ops::Add(Ops::Add(Ops::Load(a0 + g * L), Ops::Load(a1 + g * L)),
                               Ops::Add(Ops::Load(a2 + g * L), Ops::Load(a3 + g * L)));
        Ops::Store(o + g * L, Ops::Mul(sum, quarter));
      }
    }
  }

  // ------------------------------------------------------------------ 2-D shrinkage

  // A plane row of coefficients outside a strip: coefficient k at p[k * stride]
  // (a lane of another strip's groups, stride S, or a row of its own, stride 1).
  struct Row {
    const float* p;
    int stride;
    float At(int k) const { return p[static_cast<size_t>(k) * stride]; }
  };

  // The two Wiener gains on one subband of `len` groups (in place), its
  // noise map q; `above` and `below` hold the unshrunk coefficients of the
  // rows just outside the strip (or, where the segment ends, the strip's own
  // first or last row again), from the subband's first coefficient on.
  //
  // The rows above and below a group's lanes are read from the coefficients
  // one float before and after it (not from squares just stored, whose
  // reload at a one-lane offset would stall on store forwarding). Lane 0 of
  // the row above then holds the previous group's last row, and the last
  // lane of the row below the next group's first: those two lanes take the
  // outside rows instead. The reads stay within the scratch: a coefficient
  // array never starts or ends it.
  //
  // The energies V(k - 2) .. V(k + 2) of the five-tap sum stay in registers,
  // one new V computed per step from groups not yet shrunk (group k + 2, and
  // a lane of k + 1 and of k + 3 that the outside rows replace).
  static void ShrinkSubband(float* c, const float* q, int len, float noise2, Row above, Row below) {
    if (!(noise2 > 0.0f)) return;
    alignas(32) float laneIndex[L];
    for (int l = 0; l < L; ++l) laneIndex[l] = static_cast<float>(l);
    const V index = Ops::Load(laneIndex);
    const V firstLane = Ops::CmpGt(Ops::Set1(0.5f), index);
    const V lastLane = Ops::CmpGt(index, Ops::Set1(static_cast<float>(L) - 1.5f));
    auto energy = [&](int k, int g) {
      const float* ck = GroupOf(c, k) + g * L;
      const V x = Ops::Load(ck);
      V up = Ops::Load(ck - 1);
      V down = Ops::Load(ck + 1);
      if (g == 0) up = Ops::Select(firstLane, Ops::Set1(above.At(k)), up);
      if (g == G - 1) down = Ops::Select(lastLane, Ops::Set1(below.At(k)), down);
      return Ops::Add(Ops::Add(Ops::Mul(up, up), Ops::Mul(x, x)), Ops::Mul(down, down));
    };
    // window[i][g]: V(k - 2 + i), indices clamped to the subband.
    V window[5][G];
    for (int g = 0; g < G; ++g) {
      window[0][g] = window[1][g] = window[2][g] = energy(0, g);
      window[3][g] = energy(std::min(1, len - 1), g);
    }
    const V fifteenth = Ops::Set1(1.0f / 15.0f), n2 = Ops::Set1(noise2), half = Ops::Set1(0.5f);
    const V zero = Ops::Zero();
    for (int k = 0; k < len; ++k) {
      float* ck = GroupOf(c, k);
      const float* qk = GroupOf(q, k);
      for (int g = 0; g < G; ++g) {
        window[4][g] = k + 2 < len ? energy(k + 2, g) : window[3][g];
      }
      for (int g = 0; g < G; ++g) {
        const int o = g * L;
        const V sum = Ops::Add(
            Ops::Add(Ops::Add(Ops::Add(window[0][g], window[1][g]), window[2][g]), window[3][g]), window[4][g]);
        const V m = Ops::Mul(sum, fifteenth);
        const V s2 = Ops::Mul(n2, Ops::Load(qk + o));
        const V x = Ops::Load(ck + o);
        // max(m - s2, 0) is m - s2 where m > s2 and +0 elsewhere, NaN
        // included (max returns its second operand when either is NaN).
        const V e = Ops::Mul(x, Ops::Max(Ops::Sub(m, s2), zero));
        const V ee = Ops::Mul(e, e);
        const V b = Ops::Mul(Ops::Mul(s2, half), Ops::Mul(m, m));
        const V gain = Ops::Select(Ops::CmpGt(ee, zero), Ops::Div(ee, Ops::Add(ee, b)), zero);
        Ops::Store(ck + o, Ops::Mul(x, gain));
        window[0][g] = window[1][g];
        window[1][g] = window[2][g];
        window[2][g] = window[3][g];
        window[3][g] = window[4][g];
      }
    }
  }

  // The last synthesis level of both shifts, averaged straight into the
  // plane: lo[s] and hi[s] hold `half` groups each. Shift 0's group x is
  // column x, shift 1's column x + 1 (mod 2 half); rows b0 .. b0 + S - 1 of
  // each column become (y0 + y1) * 0.5. Step k gives shift 0's groups 2k,
  // 2k + 1 and shift 1's 2k, 2k + 1, so columns 2k + 1 and 2k (from shift
  // 1's group 2k - 1 of the step before; column 0 waits for the last step).
  static void SynthesizeAveraged(const float* const lo[2], const float* const hi[2], int half, float* out, size_t C,
                                 int b0) {
    const V h0 = Ops::Set1(kH0), h1 = Ops::Set1(kH1), h2 = Ops::Set1(kH2), h3 = Ops::Set1(kH3);
    const V halfV = Ops::Set1(0.5f);
    auto column = [&](int c) { return out + static_cast<size_t>(c) * C + b0; };
    V firstEven[G], lastOdd[G];  // shift 0's group 0; shift 1's group 2k - 1
    for (int g = 0; g < G; ++g) firstEven[g] = lastOdd[g] = Ops::Zero();
    for (int k = 0; k < half; ++k) {
      const int km = k == 0 ? half - 1 : k - 1;
      for (int g = 0; g < G; ++g) {
        V even[2], odd[2];
        for (int sh = 0; sh < 2; ++sh) {
          const int o = g * L;
          const V l = Ops::Load(GroupOf(lo[sh], k) + o), h = Ops::Load(GroupOf(hi[sh], k) + o);
          const V lp = Ops::Load(GroupOf(lo[sh], km) + o), hp = Ops::Load(GroupOf(hi[sh], km) + o);
          even[sh] =
              Ops::Add(Ops::Add(Ops::Add(Ops::Mul(h0, l), Ops::Mul(h3, h)), Ops::Mul(h2, lp)), Ops::Mul(h1, hp));
          odd[sh] =
              Ops::Sub(Ops::Add(Ops::Sub(Ops::Mul(h1, l), Ops::Mul(h2, h)), Ops::Mul(h3, lp)), Ops::Mul(h0, hp));
        }
        Ops::Store(column(2 * k + 1) + g * L, Ops::Mul(Ops::Add(odd[0], even[1]), halfV));
        if (k == 0) {
          firstEven[g] = even[0];
        } else {
          Ops::Store(column(2 * k) + g * L, Ops::Mul(Ops::Add(even[0], lastOdd[g]), halfV));
        }
        lastOdd[g] = odd[1];
      }
    }
    for (int g = 0; g < G; ++g) Ops::Store(column(0) + g * L, Ops::Mul(Ops::Add(firstEven[g], lastOdd[g]), halfV));
  }

  // The first analysis level of both shifts, straight from the plane's
  // columns (each read once for both), and likewise the noise map's first
  // level: for shift s, output k reads columns 2k + s .. 2k + s + 3 (mod
  // PW) of rows planeRows .. planeRows + S - 1 (the low band to lo[s], the
  // high band to hi[s]), or of rows noiseRows .. (to q1[s]; noiseRows even,
  // the map holding one value per pair of columns and of rows). A negative
  // row leaves that part out.
  static void FirstLevels(const float* plane, const float* noiseMap, size_t C, int pw, int planeRows, int noiseRows,
                          float* const lo[2], float* const hi[2], float* const q1[2]) {
    const V h0 = Ops::Set1(kH0), h1 = Ops::Set1(kH1), h2 = Ops::Set1(kH2), h3 = Ops::Set1(kH3);
    const V quarter = Ops::Set1(0.25f);
    // The noise map's pair of columns b (mod PW / 2), from row noiseRows.
    auto pairColumn = [&](int b) {
      if (b >= pw / 2) b -= pw / 2;
      return noiseMap + static_cast<size_t>(b) * (C / 2) + noiseRows / 2;
    };
    for (int k = 0; k < pw / 2; ++k) {
      size_t column[5];
      for (int i = 0; i < 5; ++i) column[i] = static_cast<size_t>(2 * k + i >= pw ? 2 * k + i - pw : 2 * k + i) * C;
      const size_t ahead = static_cast<size_t>(2 * k + kAhead) * C;
      if (2 * k + kAhead + 1 < pw) {
        if (planeRows >= 0) {
          Prefetch(plane + ahead + planeRows, S);
          Prefetch(plane + ahead + C + planeRows, S);
        }
        if (noiseRows >= 0) Prefetch(pairColumn(k + kAhead / 2), S / 2);
      }
      if (planeRows >= 0) {
        for (int g = 0; g < G; ++g) {
          V x[5];
          for (int i = 0; i < 5; ++i) x[i] = Ops::Load(plane + column[i] + planeRows + g * L);
          for (int sh = 0; sh < 2; ++sh) {
            const V x0 = x[sh], x1 = x[sh + 1], x2 = x[sh + 2], x3 = x[sh + 3];
            Ops::Store(GroupOf(lo[sh], k) + g * L, Ops::Add(Ops::Add(Ops::Mul(h0, x0), Ops::Mul(h1, x1)),
                                                             Ops::Add(Ops::Mul(h2, x2), Ops::Mul(h3, x3))));
            Ops::Store(GroupOf(hi[sh], k) + g * L, Ops::Add(Ops::Sub(Ops::Mul(h3, x0), Ops::Mul(h2, x1)),
                                                             Ops::Sub(Ops::Mul(h1, x2), Ops::Mul(h0, x3))));
          }
        }
      }
      if (noiseRows >= 0) {
        // Columns 2k .. 2k + 4 are pairs k, k, k + 1, k + 1, k + 2.
        const float* pairs[3] = {pairColumn(k), pairColumn(k + 1), pairColumn(k + 2)};
        for (int g = 0; g < G; ++g) {
          V y[5];
          for (int i = 0; i < 3; ++i) {
            y[2 * i] = Ops::DuplicatePairs(pairs[i] + g * L / 2);
            if (i < 2) y[2 * i + 1] = y[2 * i];
          }
          for (int sh = 0; sh < 2; ++sh) {
            const V sum = Ops::Add(Ops::Add(y[sh], y[sh + 1]), Ops::Add(y[sh + 2], y[sh + 3]));
            Ops::Store(GroupOf(q1[sh], k) + g * L, Ops::Mul(sum, quarter));
          }
        }
      }
    }
  }

  // Strips of S rows cover the segment without overlap but for the last,
  // which ends at the segment's end and may overlap the one before (and
  // then stores the rows they share again, with the same values). Every
  // row's coefficients depend on that row alone; rows meet only in the
  // energies V, which need the rows just above and below a strip. So the
  // next strip is analysed before this one is shrunk, and its row below
  // read from there, and the row above is kept from the strip before.
  //
  // A strip's coefficients at one shift lie in one array of PW groups: low
  // [0, PW/8), d3 [PW/8, PW/4), d2 [PW/4, PW/2), d1 [PW/2, PW).
  //
  // Scratch layout (groups of S floats unless said):
  //   F 2 x PW/2      the next strip's first-level low bands, shifts 0 and 1
  //   Q1 2 x PW/2     this strip's noise map at level 1, shifts 0 and 1
  //   K 4 x PW        coefficients: this strip's and the next strip's, at
  //                   shifts 0 and 1
  //   T 2 x PW/2      the synthesis's second-level low bands, shifts 0 and 1
  //   U PW/4          the synthesis's third-level low band, and the
  //                   analysis's second-level one
  //   Q2 PW/4, Q3 PW/8   the noise map at levels 2 and 3
  //   R 4 x PW floats the rows above this strip and the next, each shift
  // (7 7/8 PW groups in all, within kShrinkScratchFloats).
  static void ShrinkSegment(const float* plane, const float* noiseMap, float* out, int pw, int columnLength, int start,
                            int end, const float noise2[4], float* scratch) {
    const size_t C = static_cast<size_t>(columnLength);
    const size_t groupFloats = static_cast<size_t>(pw) * S;
    float* F[2] = {scratch, scratch + groupFloats / 2};
    float* Q1[2] = {scratch + groupFloats, scratch + groupFloats * 3 / 2};
    float* K = scratch + 2 * groupFloats;
    float* T[2] = {K + 4 * groupFloats, K + 4 * groupFloats + groupFloats / 2};
    float* U = K + 5 * groupFloats;
    float* Q2 = U + groupFloats / 4;
    float* Q3 = Q2 + groupFloats / 4;
    float* R = Q3 + groupFloats / 8;
    float* above[2] = {R, R + pw};  // this strip's row above, shifts 0 and 1
    float* nextAbove[2] = {R + 2 * pw, R + 3 * pw};
    float* current[2] = {K, K + groupFloats};
    float* next[2] = {K + 2 * groupFloats, K + 3 * groupFloats};
    auto highHalves = [pw](float* const sets[2], float* halves[2]) {
      for (int sh = 0; sh < 2; ++sh) halves[sh] = GroupOf(sets[sh], pw / 2);
    };
    // Levels 2 and 3 of a strip's analysis, from its first-level low band.
    auto lowerLevels = [&](const float* first, float* coefficients) {
      AnalyzeLevel(first, pw / 2, 0, U, GroupOf(coefficients, pw / 4));
      AnalyzeLevel(U, pw / 4, 0, coefficients, GroupOf(coefficients, pw / 8));
    };

    const int strips = (end - start + S - 1) / S;
    auto stripStart = [&](int n) { return n + 1 == strips ? end - S : start + n * S; };
    float* hi[2];
    highHalves(current, hi);
    FirstLevels(plane, noiseMap, C, pw, start, -1, F, hi, Q1);
    for (int s = 0; s < 2; ++s) lowerLevels(F[s], current[s]);
    for (int n = 0; n < strips; ++n) {
      const int b0 = stripStart(n);
      const bool last = n + 1 == strips;
      const int b1 = last ? end : stripStart(n + 1);
      highHalves(next, hi);
      FirstLevels(plane, noiseMap, C, pw, last ? -1 : b1, b0, F, hi, Q1);
      for (int s = 0; s < 2; ++s) {
        float* c = current[s];
        // The row above: the segment's first row clamps onto itself.
        const Row up = n == 0 ? Row{c, S} : Row{above[s], 1};
        Row down{c + (S - 1), S};  // the segment's last row likewise
        if (!last) {
          lowerLevels(F[s], next[s]);
          down = Row{next[s] + (b0 + S - b1), S};
          const float* keep = c + (b1 - 1 - b0);
          for (int k = 0; k < pw; ++k) nextAbove[s][k] = keep[static_cast<size_t>(k) * S];
        }
        MeanLevel(Q1[s], pw / 2, 0, Q2);
        MeanLevel(Q2, pw / 4, 0, Q3);
        auto rowAt = [](Row r, int k) { return Row{r.p + static_cast<size_t>(k) * r.stride, r.stride}; };
        const int bandStart[4] = {0, pw / 8, pw / 4, pw / 2};
        const int bandLength[4] = {pw / 8, pw / 8, pw / 4, pw / 2};
        const float* bandNoise[4] = {Q3, Q3, Q2, Q1[s]};
        for (int h = 0; h < 4; ++h) {
          ShrinkSubband(GroupOf(c, bandStart[h]), bandNoise[h], bandLength[h], noise2[h], rowAt(up, bandStart[h]),
                        rowAt(down, bandStart[h]));
        }
        SynthesizeLevel(c, GroupOf(c, pw / 8), pw / 8, U);
        SynthesizeLevel(U, GroupOf(c, pw / 4), pw / 4, T[s]);
      }
      const float* d1[2] = {GroupOf(current[0], pw / 2), GroupOf(current[1], pw / 2)};
      SynthesizeAveraged(T, d1, pw / 2, out, C, b0);
      std::swap(current, next);
      std::swap(above, nextAbove);
    }
  }

  // ------------------------------------------------------------------ noise blocks

  // The bins of L pairs of row sums, E = s[2l] + s[2l + 1]: trunc(sqrt(E /
  // 16) * 4), the last bin taking the rest (and NaN, which fails the
  // comparison).
  static I NoiseBins(const float* rowSums) {
    const V lastBin = Ops::Set1(static_cast<float>(kNoiseBins - 1));
    const V sums = Ops::InLaneOrder(Ops::PairSums(Ops::Load(rowSums), Ops::Load(rowSums + L)));
    const V rms = Ops::Sqrt(Ops::Div(sums, Ops::Set1(16.0f)));
    const V scaled = Ops::Mul(rms, Ops::Set1(kNoiseBinsPerUnit));
    return Ops::TruncToInt(Ops::Select(Ops::CmpGt(lastBin, scaled), scaled, lastBin));
  }

  // Coefficients [lo, hi) of one analysis level; empty when lo >= hi.
  struct Span {
    int lo, hi;
    bool Empty() const { return lo >= hi; }
  };
  static Span Unite(Span a, Span b) {
    if (a.Empty()) return b;
    if (b.Empty()) return a;
    return {std::min(a.lo, b.lo), std::max(a.hi, b.hi)};
  }
  static Span BlocksOf(const NoiseBlockLayout& layout, int h) {
    return {layout.first[h], layout.first[h] + 8 * layout.blocks[h]};
  }
  // Whether the outputs `out` of a level over n inputs read a run of them
  // that does not wrap around: output k reads inputs 2k .. 2k + 3.
  static bool Unwrapped(Span out, int n) { return 2 * out.hi + 2 <= n; }
  // The inputs the outputs `out` read: [2 lo, 2 hi + 2), or all n of them.
  static Span InputsOf(Span out, int n) {
    if (out.Empty()) return {0, 0};
    return Unwrapped(out, n) ? Span{2 * out.lo, 2 * out.hi + 2} : Span{0, n};
  }
  // The outputs `out` of one analysis level over n groups (shift 0). An
  // unwrapped run is analysed as a row of its own of 2 (hi - lo) + 2
  // inputs: the same operations on the same values for every output in it,
  // and one more output past its end (reading the run's first inputs again)
  // that no one reads.
  static void AnalyzeSpan(const float* in, int n, Span out, float* lo, float* hi) {
    if (out.Empty()) return;
    if (!Unwrapped(out, n)) {
      AnalyzeLevel(in, n, 0, lo, hi);
      return;
    }
    AnalyzeLevel(GroupOf(in, 2 * out.lo), 2 * (out.hi - out.lo) + 2, 0, GroupOf(lo, out.lo), GroupOf(hi, out.lo));
  }

  // The counted blocks read a part of each row alone (in a frame's layout,
  // the image columns and none of the margins): each level computes the
  // coefficients its blocks and the next level's read, and the strip holds
  // the columns level 1 reads.
  static void NoiseBlocks(const float* first, const float* second, int pw, int columnLength, int rowStart,
                          int rowPairs, const NoiseBlockLayout& layout, float* scratch, uint32_t* histogram) {
    const size_t C = static_cast<size_t>(columnLength);
    const size_t groupFloats = static_cast<size_t>(pw) * S;
    float* X = scratch;
    float* A = X + groupFloats;
    float* T = A + groupFloats;
    const float* band[4] = {A, GroupOf(A, pw / 8), GroupOf(T, pw / 4), GroupOf(A, pw / 2)};
    const Span level3 = Unite(BlocksOf(layout, 0), BlocksOf(layout, 1));
    const Span level2 = Unite(BlocksOf(layout, 2), InputsOf(level3, pw / 4));
    const Span level1 = Unite(BlocksOf(layout, 3), InputsOf(level2, pw / 2));
    const Span columns = InputsOf(level1, pw);
    if (columns.Empty()) return;
    const int end = rowStart + 2 * rowPairs;
    int done = 0;
    while (done < rowPairs) {
      // A full strip of S rows where there is one (the last may reach back
      // over rows already counted, which are then not counted again); rows
      // past either end of a short run are copies of its edge rows.
      const int b0 = std::max(rowStart, std::min(rowStart + 2 * done, end - S));
      const int firstPair = (b0 - rowStart) / 2;
      const bool whole = b0 + S <= end;
      for (int j = columns.lo; j < columns.hi; ++j) {
        const float* p = first + static_cast<size_t>(j) * C;
        const float* q = second != nullptr ? second + static_cast<size_t>(j) * C : nullptr;
        float* x = GroupOf(X, j);
        if (j + kAhead < columns.hi) {
          Prefetch(p + kAhead * C + b0, S);
          if (q != nullptr) Prefetch(q + kAhead * C + b0, S);
        }
        if (whole) {
          for (int g = 0; g < G; ++g) {
            const V a = Ops::Load(p + b0 + g * L);
            Ops::Store(x + g * L, q != nullptr ? Ops::Sub(a, Ops::Load(q + b0 + g * L)) : a);
          }
        } else {
          for (int i = 0; i < S; ++i) {
            const int r = std::min(b0 + i, end - 1);
            x[i] = q != nullptr ? p[r] - q[r] : p[r];
          }
        }
      }
      AnalyzeSpan(X, pw, level1, A, GroupOf(A, pw / 2));
      AnalyzeSpan(A, pw / 2, level2, T, GroupOf(T, pw / 4));
      AnalyzeSpan(T, pw / 4, level3, A, GroupOf(A, pw / 8));
      const int lastPair = std::min(rowPairs, firstPair + S / 2);
      for (int h = 0; h < 4; ++h) {
        uint32_t* hist = histogram + static_cast<size_t>(h) * kNoiseBins;
        for (int b = 0; b < layout.blocks[h]; ++b) {
          const float* c = GroupOf(band[h], layout.first[h] + 8 * b);
          alignas(32) float rowSums[S];
          for (int g = 0; g < G; ++g) {
            V x = Ops::Load(c + g * L);
            V sum = Ops::Mul(x, x);
            for (int k = 1; k < 8; ++k) {
              x = Ops::Load(c + static_cast<size_t>(k) * S + g * L);
              sum = Ops::Add(sum, Ops::Mul(x, x));
            }
            Ops::Store(rowSums + g * L, sum);
          }
          // The pairs' bins (pair i of the strip: rows 2i, 2i + 1).
          alignas(32) int32_t bins[S / 2];
          for (int i = 0; i < S / 2; i += L) Ops::StoreI32(bins + i, NoiseBins(rowSums + 2 * i));
          for (int pr = done; pr < lastPair; ++pr) hist[bins[pr - firstPair]] += 1;
        }
      }
      done = lastPair;
    }
  }

  // ------------------------------------------------------------------ patch temporal

  // The kernels run down whole columns: a band's two segments at a time, or
  // the plane's eight segments in one pass (each column's samples then come
  // from memory once, in order, rather than once per band). Segments are
  // independent; only R4 reads across rows, and clamps at a segment's edges.
  //
  // A step is the L blocks of rows r .. r + 2L - 1 of one segment (the last
  // step of a segment starts 2L rows before its end, over rows its previous
  // step already gave). Per block and neighbour everything stays in
  // registers, in the lane order of PairSums ("block order"); only Pc of
  // the block's right pair goes through memory, to the next block.
  static constexpr int kMaxSegments = 8;
  static constexpr int kMaxNeighbours = 8;
  static constexpr int kStepRows = 2 * L;
  static_assert(kStepRows <= kStripRows, "a segment holds at least one step");
  // Blocks (column pairs) whose columns are prefetched ahead of their use.
  static constexpr int kAheadBlocks = 3;

  // R4 of one column at the L blocks from the row p and x point at:
  // T(2m - 1) + T(2m + 1), the squares of rows -1 .. 2L - 2 paired, then
  // those of 1 .. 2L. kTop: row 0 starts a segment, so row -1 is row 0;
  // kBottom: row 2L ends one, so row 2L is row 2L - 1. Neither edge row is
  // read.
  template <bool kTop, bool kBottom>
  static V BlockR4(const float* p, const float* x) {
    auto diff = [p, x](int i) { return Ops::Sub(Ops::Load(p + i), Ops::Load(x + i)); };
    auto square = [](V d) { return Ops::Mul(d, d); };
    const V above = kTop ? Ops::RepeatFirst(diff(0)) : diff(-1);
    const V below = kBottom ? Ops::RepeatLast(diff(L)) : diff(L + 1);
    const V up = Ops::PairSums(square(above), square(diff(L - 1)));
    const V down = Ops::PairSums(square(diff(1)), square(below));
    return Ops::Add(up, down);
  }

  // What the steps of one block read and write: per neighbour its column
  // 2b (2b + 1 and 2b + 2 follow it) and its Pc of every step (`pitch`
  // floats apart) for the block's left pair (prev) and right pair (next).
  struct PatchBlock {
    const float* left[kMaxNeighbours];
    int neighbours;
    size_t C;
    bool lastColumn;  // column 2b + 2 is past the plane: 2b + 1 stands in
    const float* x0;  // the centre's column 2b
    float* out0;
    float* map0;  // the noise map's pair b, at the segments' first row
    const float* pcPrev;
    float* pcNext;
    size_t pitch;
    // From column 2b + 1 to the same column of the block kAheadBlocks on,
    // whose two right columns are asked for from memory (0 when they are
    // not both within the plane).
    size_t ahead;
    float sub, inv;
  };

  // One step: the block's outputs at rows r .. r + 2L - 1 and its right
  // pair's Pc for step t.
  template <bool kTop, bool kBottom>
  static void PatchStep(const PatchBlock& block, int t, int r) {
    const size_t C = block.C;
    const size_t pitch = block.pitch;
    const int neighbours = block.neighbours;
    const bool lastColumn = block.lastColumn;
    const float* x0 = block.x0 + r;
    const float* x1 = x0 + C;
    const float* x2 = lastColumn ? x1 : x1 + C;
    const V sub = Ops::Set1(block.sub), inv = Ops::Set1(block.inv);
    const V sixteenth = Ops::Set1(0.0625f), one = Ops::Set1(1.0f), zero = Ops::Zero();
    // Rows r .. r + L - 1 ("lo") and r + L .. r + 2L - 1 ("hi") of the
    // block's two columns.
    V num0lo = Ops::Load(x0), num0hi = Ops::Load(x0 + L);
    V num1lo = Ops::Load(x1), num1hi = Ops::Load(x1 + L);
    V den = one;
    V sw = one;
    const float* pcPrev = block.pcPrev + static_cast<size_t>(t) * L;
    float* pcNext = block.pcNext + static_cast<size_t>(t) * L;
    // The columns of the block kAheadBlocks on are asked for a line per
    // step (a line of 16 rows: one AVX2 step, two SSE ones).
    const size_t ahead = block.ahead + kStepRows - 1;
    auto prefetchAhead = [ahead, C](const float* column) {
      _mm_prefetch(reinterpret_cast<const char*>(column + ahead), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(column + ahead + C), _MM_HINT_T0);
    };
    prefetchAhead(x1);
    for (int k = 0; k < neighbours; ++k, pcPrev += pitch, pcNext += pitch) {
      const float* p0 = block.left[k] + r;
      const float* p1 = p0 + C;
      prefetchAhead(p1);
      const V r4a = BlockR4<kTop, kBottom>(p1, x1);
      const V r4b = lastColumn ? r4a : BlockR4<kTop, kBottom>(p1 + C, x2);
      const V pcb = Ops::Add(r4a, r4b);
      const V d = Ops::Mul(Ops::Add(Ops::Load(pcPrev), pcb), sixteenth);
      Ops::Store(pcNext, pcb);
      const V excess = Ops::Max(Ops::Sub(d, sub), zero);
      const V u = Ops::Max(Ops::Sub(one, Ops::Mul(excess, inv)), zero);
      const V w = Ops::Mul(u, u);
      den = Ops::Add(den, w);
      sw = Ops::Add(sw, Ops::Mul(w, w));
      const V wLo = Ops::SpreadLo(w), wHi = Ops::SpreadHi(w);
      num0lo = Ops::Add(num0lo, Ops::Mul(wLo, Ops::Load(p0)));
      num0hi = Ops::Add(num0hi, Ops::Mul(wHi, Ops::Load(p0 + L)));
      num1lo = Ops::Add(num1lo, Ops::Mul(wLo, Ops::Load(p1)));
      num1hi = Ops::Add(num1hi, Ops::Mul(wHi, Ops::Load(p1 + L)));
    }
    // The block's weight serves both its rows and both its columns, so
    // den, sw and the noise map are worked out once per block.
    const V q = Ops::Div(sw, Ops::Mul(den, den));
    const V denLo = Ops::SpreadLo(den), denHi = Ops::SpreadHi(den);
    float* o0 = block.out0 + r;
    float* o1 = o0 + C;
    Ops::Store(o0, Ops::Div(num0lo, denLo));
    Ops::Store(o0 + L, Ops::Div(num0hi, denHi));
    Ops::Store(o1, Ops::Div(num1lo, denLo));
    Ops::Store(o1 + L, Ops::Div(num1hi, denHi));
    Ops::Store(block.map0 + r / 2, Ops::InLaneOrder(q));
  }

  // Pc(0) = R4(0) + R4(0) of one neighbour at one step: the column before
  // the first is the first.
  template <bool kTop, bool kBottom>
  static void FirstPc(const float* p, const float* x, int r, float* pc) {
    const V r4 = BlockR4<kTop, kBottom>(p + r, x + r);
    Ops::Store(pc, Ops::Add(r4, r4));
  }

  // The mean over segments [bounds[s], bounds[s + 1]), s < segments, which
  // follow one another (each of even length >= kStripRows).
  //
  // Scratch: per neighbour, the Pc of every step (L floats each, in block
  // order) for the current block's left pair, and beside them those of its
  // right pair, which are the next block's left.
  static void PatchTemporalSegments(const float* const* window, int neighbours, const float* centre, float* out,
                                    float* noiseMap, int pw, int columnLength, const int* bounds, int segments,
                                    float sigma, float* scratch) {
    const size_t C = static_cast<size_t>(columnLength);
    const int r0 = bounds[0];
    int cuts[kMaxSegments + 1];
    for (int s = 0; s <= segments; ++s) cuts[s] = bounds[s] - r0;
    const int rows = cuts[segments];
    int steps = 0;
    for (int s = 0; s < segments; ++s) steps += (cuts[s + 1] - cuts[s] + kStepRows - 1) / kStepRows;
    const float s2 = sigma * sigma;
    PatchBlock block{};
    block.neighbours = neighbours;
    block.C = C;
    block.pitch = static_cast<size_t>(steps) * L;
    block.sub = 2.0f * s2;
    block.inv = 1.0f / (kPatchKappa * s2);
    // 2 x neighbours x pitch <= 16 (rows / 2 + 8 L) floats, well within
    // kTemporalScratchFloats.
    float* pcPrev = scratch;  // neighbours x pitch
    float* pcNext = pcPrev + static_cast<size_t>(neighbours) * block.pitch;
    auto column = [C, r0](const float* plane, int j) { return plane + static_cast<size_t>(j) * C + r0; };
    auto columnOut = [C, r0](float* plane, int j) { return plane + static_cast<size_t>(j) * C + r0; };
    for (int j = 0; j < std::min(pw, 2 * kAheadBlocks + 1); ++j) {
      Prefetch(column(centre, j), rows);
      for (int k = 0; k < neighbours; ++k) Prefetch(column(window[k], j), rows);
    }

    for (int k = 0; k < neighbours; ++k) {
      const float* p = column(window[k], 0);
      const float* x = column(centre, 0);
      float* pc = pcPrev + k * block.pitch;
      for (int s = 0; s < segments; ++s) {
        const int a = cuts[s];
        const int e = cuts[s + 1];
        for (int i = a; i < e; i += kStepRows, pc += L) {
          const int r = std::min(i, e - kStepRows);
          const bool top = r == a, bottom = r + kStepRows == e;
          if (top && bottom) FirstPc<true, true>(p, x, r, pc);
          else if (top) FirstPc<true, false>(p, x, r, pc);
          else if (bottom) FirstPc<false, true>(p, x, r, pc);
          else FirstPc<false, false>(p, x, r, pc);
        }
      }
    }
    for (int b = 0; b < pw / 2; ++b) {
      for (int k = 0; k < neighbours; ++k) block.left[k] = column(window[k], 2 * b);
      block.lastColumn = 2 * b + 2 >= pw;
      block.x0 = column(centre, 2 * b);
      block.out0 = columnOut(out, 2 * b);
      block.map0 = noiseMap + static_cast<size_t>(b) * (C / 2) + r0 / 2;
      block.pcPrev = pcPrev;
      block.pcNext = pcNext;
      block.ahead = 2 * (b + kAheadBlocks) + 2 < pw ? 2 * kAheadBlocks * C : 0;
      int t = 0;
      for (int s = 0; s < segments; ++s) {
        const int a = cuts[s];
        const int e = cuts[s + 1];
        for (int i = a; i < e; i += kStepRows, ++t) {
          const int r = std::min(i, e - kStepRows);
          const bool top = r == a, bottom = r + kStepRows == e;
          if (top && bottom) PatchStep<true, true>(block, t, r);
          else if (top) PatchStep<true, false>(block, t, r);
          else if (bottom) PatchStep<false, true>(block, t, r);
          else PatchStep<false, false>(block, t, r);
        }
      }
      std::swap(pcPrev, pcNext);
    }
  }

  static void PatchTemporal(const float* const* window, int neighbours, const float* centre, float* out,
                            float* noiseMap, int pw, int columnLength, int bandStart, int bandEnd, float sigma,
                            float* scratch) {
    const int bounds[3] = {bandStart, (bandStart + bandEnd) / 2, bandEnd};
    PatchTemporalSegments(window, neighbours, centre, out, noiseMap, pw, columnLength, bounds, 2, sigma, scratch);
  }

  static void PatchTemporalPlane(const float* const* window, int neighbours, const float* centre, float* out,
                                 float* noiseMap, int pw, int columnLength, float sigma, float* scratch) {
    int bounds[kMaxSegments + 1];
    for (int s = 0; s <= kMaxSegments; ++s) bounds[s] = PlaneSegmentStart(columnLength, s);
    PatchTemporalSegments(window, neighbours, centre, out, noiseMap, pw, columnLength, bounds, kMaxSegments, sigma,
                          scratch);
  }

  // ------------------------------------------------------------------ chroma

  static constexpr int kShorts = Ops::kShorts;

  // One pass of the flat mean over a chroma row: its constants, and its
  // (mean, weight) of the kShorts values at i.
  //
  // Each taken neighbour adds d = v - u (exact: |d| < T), so S = u N + D
  // with D the sum of the taken differences: one multiply and add (pmaddwd)
  // per pair of int32 lanes forms S from u, N and D. With count (T - 1) <=
  // 32767 (narrow) D cannot leave int16 and is summed in int16 lanes;
  // otherwise in int32. d itself is exact in int16 (|u|, |v| <= 16383), so
  // |d| < T is one absolute value and one comparison.
  //
  // The int32 halves are those of the unpack instructions (on AVX2 each
  // 128-bit half split in two), which PackI32InLane puts back in order; the
  // float arithmetic runs lane by lane, so the lanes' order does not change
  // any value.
  struct MeanPass {
    I t, oneI, zeroI, ones32, lowBytes;
    V four, scale;
    // A weight depends on N (1 .. count + 1) alone: with a byte shuffle, the
    // weights of N = 0 .. 15 are divided out once, by the same operations,
    // and looked up per lane (low and high bytes from two tables).
    I weightLo{}, weightHi{};
    // With a lane permute and N <= 8, the mean is S * (4 / N), 4 / N looked
    // up by N mod 8, in place of (S / N) * 4. Both give the same integer:
    // |4 S / N| <= 65532, so each lies within 2^-7 of 4 S / N, which is
    // either a tie that both form exactly (N = 8, or N a power of 2 where
    // every step is exact) or at least 1 / (2 N) from one (8 S = N (2k + 1)
    // needs 8 | N).
    V fourOverCounts{};
    bool lookUpMeans = false;
    int count;
    bool narrow;
    const int16_t* current;
    const int16_t* const* neighbours;

    MeanPass(const ChromaMeanPass& pass, int neighbourCount)
        : t(Ops::Set1I16(static_cast<int16_t>(pass.threshold))),
          oneI(Ops::Set1I16(1)),
          zeroI(Ops::Set1I16(0)),
          ones32(Ops::Set1I32(1)),
          lowBytes(Ops::Set1I16(0x00FF)),
          four(Ops::Set1(4.0f)),
          scale(Ops::Set1(pass.weightScale)),
          count(neighbourCount),
          narrow(neighbourCount * (pass.threshold - 1) <= 32767),
          current(pass.current),
          neighbours(pass.neighbours) {
      if constexpr (Ops::kHasByteShuffle) {
        alignas(32) int16_t table[16];
        alignas(32) float counts[16];
        for (int i = 0; i < 16; ++i) counts[i] = static_cast<float>(i);
        for (int i = 0; i < 16; i += Ops::kInts) {
          Ops::StoreInt16(table + i, Ops::ToInt(Ops::Div(scale, Ops::Load(counts + i))));
        }
        alignas(16) uint8_t lo[16], hi[16];
        for (int i = 0; i < 16; ++i) {
          lo[i] = static_cast<uint8_t>(static_cast<uint16_t>(table[i]) & 0xFF);
          hi[i] = static_cast<uint8_t>(static_cast<uint16_t>(table[i]) >> 8);
        }
        weightLo = Ops::BroadcastBytes16(lo);
        weightHi = Ops::BroadcastBytes16(hi);
      }
      if constexpr (Ops::kHasLanePermute) {
        lookUpMeans = neighbourCount + 1 <= 8;
        alignas(32) float factors[8];
        for (int i = 0; i < 8; ++i) factors[i] = 4.0f / static_cast<float>(i == 0 ? 8 : i);
        fourOverCounts = Ops::Load(factors);
      }
    }

    template <bool kNarrow>
    void At(const int16_t* u, const int16_t* const* nb, int i, I& mean, I& weight) const {
      const I uv = Ops::LoadI(u + i);
      I n = oneI;
      I d16 = zeroI;
      I dLo = zeroI, dHi = zeroI;
      for (int k = 0; k < count; ++k) {
        const I d = Ops::SubI16(Ops::LoadI(nb[k] + i), uv);
        const I in = Ops::CmpGtI16(t, Ops::AbsI16(d));
        n = Ops::SubI16(n, in);
        const I taken = Ops::AndI(d, in);
        if constexpr (kNarrow) {
          d16 = Ops::AddI16(d16, taken);
        } else {
          dLo = Ops::AddI32(dLo, Ops::MaddI16(Ops::UnpackLoI16(taken, zeroI), ones32));
          dHi = Ops::AddI32(dHi, Ops::MaddI16(Ops::UnpackHiI16(taken, zeroI), ones32));
        }
      }
      I sumLo, sumHi;
      if constexpr (kNarrow) {
        sumLo = Ops::MaddI16(Ops::UnpackLoI16(uv, d16), Ops::UnpackLoI16(n, oneI));
        sumHi = Ops::MaddI16(Ops::UnpackHiI16(uv, d16), Ops::UnpackHiI16(n, oneI));
      } else {
        sumLo = Ops::AddI32(Ops::MaddI16(Ops::UnpackLoI16(uv, zeroI), Ops::UnpackLoI16(n, zeroI)), dLo);
        sumHi = Ops::AddI32(Ops::MaddI16(Ops::UnpackHiI16(uv, zeroI), Ops::UnpackHiI16(n, zeroI)), dHi);
      }
      const I nLoI = Ops::UnpackLoI16(n, zeroI);
      const I nHiI = Ops::UnpackHiI16(n, zeroI);
      const V nLo = Ops::ToFloat(nLoI);
      const V nHi = Ops::ToFloat(nHiI);
      if constexpr (Ops::kHasLanePermute) {
        if (lookUpMeans) {
          mean = Ops::PackI32InLane(Ops::ToInt(Ops::Mul(Ops::ToFloat(sumLo), Ops::PermuteLanes(fourOverCounts, nLoI))),
                                    Ops::ToInt(Ops::Mul(Ops::ToFloat(sumHi), Ops::PermuteLanes(fourOverCounts, nHiI))));
        }
      }
      if (!lookUpMeans) {
        mean = Ops::PackI32InLane(Ops::ToInt(Ops::Mul(Ops::Div(Ops::ToFloat(sumLo), nLo), four)),
                                  Ops::ToInt(Ops::Mul(Ops::Div(Ops::ToFloat(sumHi), nHi), four)));
      }
      if constexpr (Ops::kHasByteShuffle) {
        weight = Ops::OrI(Ops::AndI(Ops::ShuffleBytes(weightLo, n), lowBytes),
                          Ops::ShiftLeft8I16(Ops::ShuffleBytes(weightHi, n)));
      } else {
        weight = Ops::PackI32InLane(Ops::ToInt(Ops::Div(scale, nLo)), Ops::ToInt(Ops::Div(scale, nHi)));
      }
    }
  };

  static constexpr int kPrefetchValues = 32;  // a 64-byte line
  static constexpr int kMeanAhead = 512;      // values ahead in each plane
  static void PrefetchLine(const void* p) { _mm_prefetch(static_cast<const char*>(p), _MM_HINT_T0); }

  // Both passes over every chroma row, their sums stored once.
  template <bool kLowNarrow, bool kResidualNarrow>
  static void MeanRows(const MeanPass& low, const MeanPass& residual, int width, int height, int rowStride,
                       int16_t* means, int16_t* weights) {
    const int values = 2 * width;  // a multiple of 32: whole vectors
    for (int y = 0; y < height; ++y) {
      const size_t in = static_cast<size_t>(y) * rowStride;
      const int16_t* lowU = low.current + in;
      const int16_t* residualU = residual.current + in;
      const int16_t* lowNb[kChromaMaxNeighbours];
      const int16_t* residualNb[kChromaMaxNeighbours];
      for (int k = 0; k < low.count; ++k) {
        lowNb[k] = low.neighbours[k] + in;
        residualNb[k] = residual.neighbours[k] + in;
      }
      int16_t* mr = means + static_cast<size_t>(y) * values;
      int16_t* wr = weights + static_cast<size_t>(y) * values;
      for (int i = 0; i < values; i += kShorts) {
        if (i % kPrefetchValues == 0) {
          // Up to 18 planes are read side by side, more streams than the
          // hardware prefetchers follow: each asks for its line ahead.
          const int ahead = i + kMeanAhead;
          PrefetchLine(lowU + ahead);
          PrefetchLine(residualU + ahead);
          for (int k = 0; k < low.count; ++k) {
            PrefetchLine(lowNb[k] + ahead);
            PrefetchLine(residualNb[k] + ahead);
          }
        }
        I lowMean, lowWeight, residualMean, residualWeight;
        low.template At<kLowNarrow>(lowU, lowNb, i, lowMean, lowWeight);
        residual.template At<kResidualNarrow>(residualU, residualNb, i, residualMean, residualWeight);
        Ops::StoreI(mr + i, Ops::AddSatI16(lowMean, residualMean));
        Ops::StoreI(wr + i, Ops::AddI16(lowWeight, residualWeight));
      }
    }
  }

  static void ChromaMean(int width, int height, int rowStride, int count, const ChromaMeanPass& low,
                         const ChromaMeanPass& residual, int16_t* means, int16_t* weights) {
    const MeanPass l(low, count), r(residual, count);
    if (l.narrow && r.narrow) {
      MeanRows<true, true>(l, r, width, height, rowStride, means, weights);
    } else if (l.narrow) {
      MeanRows<true, false>(l, r, width, height, rowStride, means, weights);
    } else if (r.narrow) {
      MeanRows<false, true>(l, r, width, height, rowStride, means, weights);
    } else {
      MeanRows<false, false>(l, r, width, height, rowStride, means, weights);
    }
  }

  // The Lee filter works on the chroma rows as they are: every int16 lane
  // (a Cb or a Cr) on its own, the box's columns 2 lanes apart. Per field
  // row i it keeps, for each of the three quantities, the prefix sums along
  // the row of the sums down each lane's column over field rows i - 4 ..
  // i + 4: P[v] = sum over v' <= v, v' = v mod 2, of the column sum at v'.
  // A row entering and one leaving change the column sums by their
  // difference, and the prefix sums by the prefix sums of it, in one pass.
  // The box's sum at lane v is then P[v + 8] - P[v - 10]. The prefix sums
  // wrap in int32, but the difference is exact: the box's true sum lies
  // within the int32 range (81 values of |c| <= 4096, c^2 <= 2^24, or
  // weights < 2^15). 2w is a multiple of every vector's lanes (w a multiple
  // of 16), so no vector reaches past a row.
  //
  //   a row of prefix sums:  [ 16 zero lanes | lane 0 .. 2w - 1 | the row's totals, 16 + kShorts lanes ]
  static constexpr int kLeePad = 16;
  static constexpr int kLeeAhead = 2 * kLeeRadius;       // the box's last lane, ahead of its centre
  static constexpr int kLeeBehind = 2 * kLeeRadius + 2;  // the lane before the box's first
  static_assert(kLeeBehind <= kLeePad);

  static void ChromaLee(const int16_t* means, const int16_t* weights, float noiseScale, YcView image,
                        int16_t chromaLimit, int32_t* scratch) {
    const int w = image.width;
    const int h = image.height;
    const int values = 2 * w;
    const size_t padded = static_cast<size_t>(values) + 2 * kLeePad + kShorts;
    int32_t* prefix[3] = {scratch, scratch + padded, scratch + 2 * padded};  // c, c^2, weights
    float* columns = reinterpret_cast<float*>(scratch + 3 * padded);  // the box's columns at each lane
    float* invs = columns + padded;  // 1 / the box's pixel count at each lane, for the current rows
    int16_t* result = reinterpret_cast<int16_t*>(invs + padded);

    for (int v = 0; v < values; ++v) {
      const int x = v / 2;
      columns[v] = static_cast<float>(std::min(x + kLeeRadius, w - 1) - std::max(x - kLeeRadius, 0) + 1);
    }
    const I lowClamp = Ops::Set1I16(-4096), highClamp = Ops::Set1I16(4096);
    const I lowLimit = Ops::Set1I16(static_cast<int16_t>(-chromaLimit)), highLimit = Ops::Set1I16(chromaLimit);
    const V scale = Ops::Set1(noiseScale), oneF = Ops::Set1(1.0f);
    auto meansRow = [&](int y) { return means + static_cast<size_t>(y) * values; };
    auto weightsRow = [&](int y) { return weights + static_cast<size_t>(y) * values; };

    for (int f = 0; f < 2; ++f) {
      const int rows = (h - f + 1) / 2;
      if (rows <= 0) continue;
      for (int32_t* s : prefix) std::fill(s, s + padded, 0);
      // Field row `in` enters the column sums and row `out` leaves them, in
      // one pass; -1: none. `carry` holds the prefix sums of the change up
      // to the vector before (each pair of lanes the last pair's): the last
      // pair of that vector's sums, spread.
      auto moveRows = [&](int in, int out) {
        const int16_t* cIn = in >= 0 ? meansRow(f + 2 * in) : nullptr;
        const int16_t* cOut = out >= 0 ? meansRow(f + 2 * out) : nullptr;
        const int16_t* gIn = in >= 0 ? weightsRow(f + 2 * in) : nullptr;
        const int16_t* gOut = out >= 0 ? weightsRow(f + 2 * out) : nullptr;
        const I zero = Ops::Set1I32(0);
        // The changes from pairs (entering, leaving) of int16 lanes, each
        // pair one multiply and add: by (1, -1) for c and the weights, by
        // (c entering, -c leaving) for c^2. Exact: |c| <= 4096.
        const I plusMinus = Ops::Set1I32(static_cast<int32_t>(0xFFFF0001u));  // int16 pairs (1, -1)
        I carry[3] = {zero, zero, zero};
        for (int v = 0; v < values; v += kShorts) {
          I cI = zero, cO = zero, gI = zero, gO = zero;
          if (cIn != nullptr) {
            cI = Ops::ToUnpackOrder(Ops::ClampI16(Ops::LoadI(cIn + v), lowClamp, highClamp));
            gI = Ops::ToUnpackOrder(Ops::LoadI(gIn + v));
          }
          if (cOut != nullptr) {
            cO = Ops::ToUnpackOrder(Ops::ClampI16(Ops::LoadI(cOut + v), lowClamp, highClamp));
            gO = Ops::ToUnpackOrder(Ops::LoadI(gOut + v));
          }
          const I cONeg = Ops::SubI16(zero, cO);
          for (int half = 0; half < 2; ++half) {
            auto pairs = [half](I a, I b) { return half == 0 ? Ops::UnpackLoI16(a, b) : Ops::UnpackHiI16(a, b); };
            const I cPairs = pairs(cI, cO);
            const I change[3] = {Ops::MaddI16(cPairs, plusMinus), Ops::MaddI16(cPairs, pairs(cI, cONeg)),
                                 Ops::MaddI16(pairs(gI, gO), plusMinus)};
            const int at = kLeePad + v + half * Ops::kInts;
            for (int q = 0; q < 3; ++q) {
              const I sums = Ops::AddI32(Ops::PairPrefixI32(change[q]), carry[q]);
              carry[q] = Ops::LastPairI32(sums);
              Ops::StoreI32(prefix[q] + at, Ops::AddI32(Ops::LoadI32(prefix[q] + at), sums));
            }
          }
        }
        // The lanes past the row, which the last boxes reach, hold its totals.
        for (int v = values; v < values + kLeeAhead; v += Ops::kInts) {
          for (int q = 0; q < 3; ++q) {
            int32_t* p = prefix[q] + kLeePad + v;
            Ops::StoreI32(p, Ops::AddI32(Ops::LoadI32(p), carry[q]));
          }
        }
      };
      for (int i = 0; i <= std::min(kLeeRadius, rows - 1); ++i) moveRows(i, -1);

      int invRows = 0;  // the rows `invs` holds
      for (int i = 0; i < rows; ++i) {
        const int y = f + 2 * i;
        const int boxRows = std::min(i + kLeeRadius, rows - 1) - std::max(i - kLeeRadius, 0) + 1;
        if (boxRows != invRows) {
          const V rowsIn = Ops::Set1(static_cast<float>(boxRows));
          for (int v = 0; v < values; v += Ops::kInts) {
            Ops::Store(invs + v, Ops::Div(oneF, Ops::Mul(rowsIn, Ops::Load(columns + v))));
          }
          invRows = boxRows;
        }
        const int16_t* centre = meansRow(y);
        // The rows the next field row writes and brings in, asked for ahead:
        // the image's rows are cold (the means' planes have been through the
        // caches since), and so are the means' a few rows on.
        const char* nextImageRow = i + 1 < rows ? reinterpret_cast<const char*>(image.Row(y + 2)) : nullptr;
        const int16_t* nextMeans = i + kLeeRadius + 2 < rows ? meansRow(y + 2 * (kLeeRadius + 2)) : nullptr;
        const int16_t* nextWeights = nextMeans != nullptr ? weightsRow(y + 2 * (kLeeRadius + 2)) : nullptr;
        for (int v = 0; v < values; v += kShorts) {
          if (nextImageRow != nullptr) {
            PrefetchLine(nextImageRow + 3 * sizeof(int16_t) * v / 2);
            if (v % kPrefetchValues == 0 && nextMeans != nullptr) {
              PrefetchLine(nextMeans + v);
              PrefetchLine(nextWeights + v);
            }
          }
          const I c16 = Ops::ClampI16(Ops::LoadI(centre + v), lowClamp, highClamp);
          I out[2];
          for (int half = 0; half < 2; ++half) {
            const int at = v + half * Ops::kInts;
            I box[3];
            for (int q = 0; q < 3; ++q) {
              const int32_t* p = prefix[q] + kLeePad + at;
              box[q] = Ops::SubI32(Ops::LoadI32(p + kLeeAhead), Ops::LoadI32(p - kLeeBehind));
            }
            const V inv = Ops::Load(invs + at);
            const V mu = Ops::Mul(Ops::ToFloat(box[0]), inv);
            const V e2 = Ops::Mul(Ops::ToFloat(box[1]), inv);
            const V var = Ops::Sub(e2, Ops::Mul(mu, mu));
            const V nv = Ops::Mul(Ops::Mul(Ops::ToFloat(box[2]), inv), scale);
            const V c = Ops::ToFloat(half == 0 ? Ops::WidenLo(c16) : Ops::WidenHi(c16));
            const V shrunk = Ops::Add(mu, Ops::Mul(Ops::Div(Ops::Sub(var, nv), var), Ops::Sub(c, mu)));
            out[half] = Ops::ToInt(Ops::Select(Ops::CmpGt(var, nv), shrunk, mu));
          }
          Ops::StoreI(result + v, Ops::ClampI16(Ops::PackI32(out[0], out[1]), lowLimit, highLimit));
        }
        WritePixels(result, image.Row(y), w);
        moveRows(i + kLeeRadius + 1 < rows ? i + kLeeRadius + 1 : -1, i - kLeeRadius >= 0 ? i - kLeeRadius : -1);
      }
    }
  }

  // A chroma row into a row of w pixels, luma 0: with a byte shuffle four
  // pixels at a time (24 bytes from 16), else each pixel but the last as 8
  // bytes (0, cb, cr and the next pixel's luma 0, which the next pixel then
  // writes in full).
  static void WritePixels(const int16_t* chroma, YcPixel* row, int w) {
    if constexpr (Ops::kHasByteShuffle) {
      Ops::ExpandChroma(chroma, w, row);
    } else {
      char* out = reinterpret_cast<char*>(row);
      for (int x = 0; x + 1 < w; ++x) {
        uint32_t pair;
        std::memcpy(&pair, chroma + 2 * x, sizeof(pair));
        const uint64_t pixel = static_cast<uint64_t>(pair) << 16;
        std::memcpy(out + sizeof(YcPixel) * x, &pixel, sizeof(pixel));
      }
      row[w - 1] = YcPixel{0, chroma[2 * w - 2], chroma[2 * w - 1]};
    }
  }
};

}  // namespace
}  // namespace noctavel::adaptive
