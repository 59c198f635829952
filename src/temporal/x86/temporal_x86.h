// The temporal kernels written once over a set of packed float operations,
// shared by the instruction-set files (coarse_band_sse.cpp, detail_band_sse.cpp,
// ...). Each file instantiates the loops with its own operations; a wider
// set runs the samples of a band that do not fill its vector with a narrower
// one, so every sample goes through the same sequence of operations at every
// width and the results agree bit for bit.
//
// Everything here has internal linkage: each including file compiles its own
// copy with its own instruction set, so no file can be handed another set's
// code by the linker.
//
// What an Ops type provides (V its vector of kLanes floats, all of it static):
//   Load(p), Store(p, v)  kLanes floats at p (alignment: the file's own rule)
//   Out(p, v)             stores a result to the output plane
//   Set1(x), Add, Sub, Mul, And, AndNot, CmpLt   as the SSE instructions
//   Rcp(v)                the processor's reciprocal estimate
//   Prefetch(p)           a non-temporal request for the line at p
#pragma once

#include <cstddef>

#include "temporal/temporal_kernels.h"

namespace noctavel {
namespace {

template <typename Ops>
struct TemporalMath {
  using V = typename Ops::V;

  // |x - r|: the difference with its sign bit cleared (and-not with -0.0).
  [[gnu::always_inline]] static V Distance(V x, V r, V signBit) { return Ops::AndNot(signBit, Ops::Sub(x, r)); }

  // (t - d)^2 where d < t, else +0. The compare is false for a NaN distance.
  [[gnu::always_inline]] static V SquaredWeight(V t, V d) {
    const V diff = Ops::Sub(t, d);
    return Ops::And(Ops::CmpLt(d, t), Ops::Mul(diff, diff));
  }

  // t - d where d < t, else +0.
  [[gnu::always_inline]] static V LinearWeight(V t, V d) { return Ops::And(Ops::CmpLt(d, t), Ops::Sub(t, d)); }

  // num * rcp(den): the estimate, no refinement.
  [[gnu::always_inline]] static V Quotient(V num, V den) { return Ops::Mul(num, Ops::Rcp(den)); }

  // One neighbour v with weight w: den += w, then later num += w * v. Callers
  // keep the order den(p), den(f), num(p), num(f) of each pair.
  struct Sums {
    V num;
    V den;
  };

  [[gnu::always_inline]] static void AddPair(Sums& s, V wp, V p, V wf, V f) {
    s.den = Ops::Add(s.den, wp);
    s.den = Ops::Add(s.den, wf);
    s.num = Ops::Add(s.num, Ops::Mul(wp, p));
    s.num = Ops::Add(s.num, Ops::Mul(wf, f));
  }

  [[gnu::always_inline]] static void Double(Sums& s) {
    s.num = Ops::Add(s.num, s.num);
    s.den = Ops::Add(s.den, s.den);
  }
};

// Requests the group at `at` of every window plane, one column on, with the
// non-temporal hint (each sample is read once per frame). Called once per
// 64-byte line, spread over the column's work. The columns of a plane are
// 4C bytes apart (2 KiB up to 480 lines) and up to nine planes are walked at
// once; measured on radius 4, these requests halve the frame time, while
// issuing the whole next column in one burst at the start of a column gains
// nothing. Past the last column the requests are harmless (a prefetch never
// faults).
template <typename Ops>
[[gnu::always_inline]] inline void PrefetchNextColumn(const float* const* window, int planes, ptrdiff_t at,
                                                      int columnLength) {
  for (int i = 0; i < planes; ++i) Ops::Prefetch(window[i] + at + columnLength);
}

// The samples of one group of kLanes, for each kernel; `at` is the group's
// index in the planes. The coarse groups also read and update the running
// row at `running`.
template <typename Ops, int R>
struct TemporalGroups {
  using V = typename Ops::V;
  using M = TemporalMath<Ops>;
  using Sums = typename M::Sums;

  [[gnu::always_inline]] static void LoadNeighbours(const float* const* window, ptrdiff_t at, V p[R], V f[R]) {
#pragma GCC unroll 4
    for (int k = 1; k <= R; ++k) {
      p[k - 1] = Ops::Load(window[2 * k - 2] + at);
      f[k - 1] = Ops::Load(window[2 * k - 1] + at);
    }
  }

  // normal: y from 2^R T^2 x0, the pairs doubled, and the running row.
  [[gnu::always_inline]] static void CoarseNormal(const float* const* window, ptrdiff_t at, float* out, float* running,
                                                  V t) {
    const V signBit = Ops::Set1(-0.0f);
    const V tt = Ops::Mul(t, t);
    const V x0 = Ops::Load(window[2 * R] + at);
    Sums sums;
    sums.num = Ops::Mul(x0, tt);
    sums.num = Ops::Add(sums.num, sums.num);
    sums.den = Ops::Add(tt, tt);
#pragma GCC unroll 4
    for (int k = 1; k <= R; ++k) {
      const V p = Ops::Load(window[2 * k - 2] + at);
      const V f = Ops::Load(window[2 * k - 1] + at);
      M::AddPair(sums, M::SquaredWeight(t, M::Distance(p, x0, signBit)), p,
                 M::SquaredWeight(t, M::Distance(f, x0, signBit)), f);
      if (k < R) M::Double(sums);
    }
    const V r = Ops::Load(running);
    const V wr = M::SquaredWeight(t, M::Distance(r, x0, signBit));
    sums.den = Ops::Add(sums.den, wr);
    sums.num = Ops::Add(sums.num, Ops::Mul(wr, r));
    const V y = M::Quotient(sums.num, sums.den);
    Ops::Out(out + at, y);
    Ops::Store(running, y);
  }

  // anime: the pre-estimate A with threshold U (it becomes the running row),
  // then y from distances to A.
  [[gnu::always_inline]] static void CoarseAnime(const float* const* window, ptrdiff_t at, float* out, float* running,
                                                 V t, V u) {
    const V signBit = Ops::Set1(-0.0f);
    const V tt = Ops::Mul(t, t);
    const V uu = Ops::Mul(u, u);
    const V x0 = Ops::Load(window[2 * R] + at);
    V p[R], f[R];
    LoadNeighbours(window, at, p, f);

    // Stage A: threshold U, distances from x0, all frames of equal rank.
    Sums a;
    a.num = Ops::Mul(x0, uu);
    a.den = uu;
#pragma GCC unroll 4
    for (int k = 0; k < R; ++k)
      M::AddPair(a, M::SquaredWeight(u, M::Distance(p[k], x0, signBit)), p[k],
                 M::SquaredWeight(u, M::Distance(f[k], x0, signBit)), f[k]);
    const V r = Ops::Load(running);
    const V wr = M::SquaredWeight(u, M::Distance(r, x0, signBit));
    a.den = Ops::Add(a.den, wr);
    a.num = Ops::Add(a.num, Ops::Mul(wr, r));
    const V estimate = M::Quotient(a.num, a.den);
    Ops::Store(running, estimate);

    // Stage B: threshold T, distances from the estimate, raw values averaged.
    Sums b;
    b.num = Ops::Mul(x0, tt);
    b.num = Ops::Add(b.num, b.num);
    b.den = Ops::Add(tt, tt);
#pragma GCC unroll 4
    for (int k = 0; k < R; ++k) {
      M::AddPair(b, M::SquaredWeight(t, M::Distance(p[k], estimate, signBit)), p[k],
                 M::SquaredWeight(t, M::Distance(f[k], estimate, signBit)), f[k]);
      if (k + 1 < R) M::Double(b);
    }
    Ops::Out(out + at, M::Quotient(b.num, b.den));
  }

  [[gnu::always_inline]] static void DetailNormal(const float* const* window, ptrdiff_t at, float* out, V t) {
    const V signBit = Ops::Set1(-0.0f);
    const V tt = Ops::Mul(t, t);
    const V x0 = Ops::Load(window[2 * R] + at);
    V p[R], f[R];
    LoadNeighbours(window, at, p, f);

    // Stage 1: linear weights, distances from x0, all frames of equal rank.
    Sums a;
    a.num = Ops::Mul(x0, t);
    a.den = t;
#pragma GCC unroll 4
    for (int k = 0; k < R; ++k)
      M::AddPair(a, M::LinearWeight(t, M::Distance(p[k], x0, signBit)), p[k],
                 M::LinearWeight(t, M::Distance(f[k], x0, signBit)), f[k]);
    const V estimate = M::Quotient(a.num, a.den);

    // Stage 2: squared weights from the estimate, nearer pairs doubled.
    Sums b;
    b.num = Ops::Mul(x0, tt);
    b.num = Ops::Add(b.num, b.num);
    b.den = Ops::Add(tt, tt);
#pragma GCC unroll 4
    for (int k = 0; k < R; ++k) {
      M::AddPair(b, M::SquaredWeight(t, M::Distance(p[k], estimate, signBit)), p[k],
                 M::SquaredWeight(t, M::Distance(f[k], estimate, signBit)), f[k]);
      if (k + 1 < R) M::Double(b);
    }
    Ops::Out(out + at, M::Quotient(b.num, b.den));
  }

  [[gnu::always_inline]] static void DetailAnime(const float* const* window, ptrdiff_t at, float* out, V t, V u) {
    const V signBit = Ops::Set1(-0.0f);
    const V tt = Ops::Mul(t, t);
    const V uu = Ops::Mul(u, u);
    const V x0 = Ops::Load(window[2 * R] + at);
    V p[R], f[R];
    LoadNeighbours(window, at, p, f);

    // Stage A: threshold U, squared weights from x0, all frames of equal rank.
    Sums a;
    a.num = Ops::Mul(x0, uu);
    a.den = uu;
#pragma GCC unroll 4
    for (int k = 0; k < R; ++k)
      M::AddPair(a, M::SquaredWeight(u, M::Distance(p[k], x0, signBit)), p[k],
                 M::SquaredWeight(u, M::Distance(f[k], x0, signBit)), f[k]);
    V estimate = M::Quotient(a.num, a.den);
    // Coring: |A| + |A| < U makes A +0; a NaN estimate fails the compare and stays.
    const V magnitude = Ops::AndNot(signBit, estimate);
    estimate = Ops::AndNot(Ops::CmpLt(Ops::Add(magnitude, magnitude), u), estimate);

    // Stage B: threshold T, distances from the cored estimate, no doubling.
    Sums b;
    b.num = Ops::Mul(x0, tt);
    b.num = Ops::Add(b.num, b.num);
    b.den = Ops::Add(tt, tt);
#pragma GCC unroll 4
    for (int k = 0; k < R; ++k)
      M::AddPair(b, M::SquaredWeight(t, M::Distance(p[k], estimate, signBit)), p[k],
                 M::SquaredWeight(t, M::Distance(f[k], estimate, signBit)), f[k]);
    Ops::Out(out + at, M::Quotient(b.num, b.den));
  }
};

// The loops over the columns and the samples of a band. Wide groups cover the
// band where they fit; groups of the narrow set cover the rest (for the SSE
// file both are the same set and the narrow loop never runs). A prefetch of
// the next column goes out once per 16 samples (a 64-byte line): from the
// groups starting in the first kLanes samples of each 16, which are at
// samples 0 (mod 16) for four-lane groups and 0 or 4 for eight-lane groups
// of a band starting on an odd multiple of four.
template <typename Wide, typename Narrow, int R>
struct TemporalLoops {
  template <typename Ops>
  [[gnu::always_inline]] static void PrefetchOnce(const float* const* window, ptrdiff_t col, int s, int columnLength) {
    if ((s & 15) < Ops::kLanes) PrefetchNextColumn<Ops>(window, 2 * R + 1, col + s, columnLength);
  }

  template <typename Group>
  [[gnu::always_inline]] static void Band(int columns, int columnLength, int first, int end, const float* const* window,
                                          Group group) {
    for (int j = 0; j < columns; ++j) {
      const ptrdiff_t col = static_cast<ptrdiff_t>(j) * columnLength;
      int s = first;
      for (; s + Wide::kLanes <= end; s += Wide::kLanes) {
        PrefetchOnce<Wide>(window, col, s, columnLength);
        group.template operator()<Wide>(col + s, s);
      }
      for (; s < end; s += Narrow::kLanes) {
        PrefetchOnce<Narrow>(window, col, s, columnLength);
        group.template operator()<Narrow>(col + s, s);
      }
    }
  }

  // Columns run left to right: each reads the running row the previous one
  // left. `running` holds C/8 floats, 16-byte aligned.
  static void Coarse(int columns, int columnLength, float* out, const float* const* window, float threshold,
                     float* running) {
    Band(columns, columnLength, 0, columnLength / 8, window, [&]<typename Ops>(ptrdiff_t at, int s) {
      TemporalGroups<Ops, R>::CoarseNormal(window, at, out, running + s, Ops::Set1(threshold));
    });
  }

  static void CoarseAnime(int columns, int columnLength, float* out, const float* const* window, float threshold,
                          float* running) {
    Band(columns, columnLength, 0, columnLength / 8, window, [&]<typename Ops>(ptrdiff_t at, int s) {
      TemporalGroups<Ops, R>::CoarseAnime(window, at, out, running + s, Ops::Set1(threshold),
                                          Ops::Set1(1.5f * threshold));
    });
  }

  static void Detail(int columns, int columnLength, float* out, const float* const* window, float threshold,
                     int level) {
    const int first = columnLength >> level;
    Band(columns, columnLength, first, 2 * first, window, [&]<typename Ops>(ptrdiff_t at, int) {
      TemporalGroups<Ops, R>::DetailNormal(window, at, out, Ops::Set1(threshold));
    });
  }

  static void DetailAnime(int columns, int columnLength, float* out, const float* const* window, float threshold,
                          int level) {
    const int first = columnLength >> level;
    Band(columns, columnLength, first, 2 * first, window, [&]<typename Ops>(ptrdiff_t at, int) {
      TemporalGroups<Ops, R>::DetailAnime(window, at, out, Ops::Set1(threshold), Ops::Set1(1.5f * threshold));
    });
  }
};

}  // namespace
}  // namespace noctavel
