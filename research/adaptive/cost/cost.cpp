// Cost of the adaptive mode's new pieces in vectorisable form (GCC vector
// extensions, VW lanes: 4 for SSE, 8 for AVX2), at a given plane geometry.
// Not the SIMD kernels themselves: a measure of what they will cost.
//
//   cost PW C w h      (defaults: 800 512 720 480)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#ifndef VW
// Lane count can be overridden at build time, for example -DVW=4; the shuffles below have forms
// only for 8 and 4.
#define VW 8
#endif
// VW four-byte lanes per vector; the float and int types have the same width.
typedef float vf __attribute__((vector_size(4 * VW)));
typedef int vi __attribute__((vector_size(4 * VW)));
// ld and st go through memcpy, so addresses need not be vector-aligned.
static inline vf ld(const float* p) { vf v; std::memcpy(&v, p, sizeof v); return v; }
static inline void st(float* p, vf v) { std::memcpy(p, &v, sizeof v); }
static inline vf splat(float x) { vf v; for (int i = 0; i < VW; ++i) v[i] = x; return v; }
// Uses GCC's vector select: each lane keeps a where a > 0, otherwise 0.
static inline vf vmax0(vf a) { vf z = {}; return a > z ? a : z; }
static inline vf vmax(vf a, vf b) { return a > b ? a : b; }
// Copies each even lane into the odd lane after it, giving lanes 0,0,2,2,...
static inline vf dupeven(vf a) {
#if VW == 8
  return __builtin_shufflevector(a, a, 0, 0, 2, 2, 4, 4, 6, 6);
#else
  return __builtin_shufflevector(a, a, 0, 0, 2, 2);
#endif
}
static const float h0 = 0.48296291f, h1 = 0.83651632f, h2 = 0.22414386f, h3 = -0.12940952f;

// One analysis level across columns: n columns of R rows each (rows r0..r0+R).
static void analyze(const float* in, size_t inStride, float* out, size_t outStride, int n, int R, int rot = 0) {
  const vf H0 = splat(h0), H1 = splat(h1), H2 = splat(h2), H3 = splat(h3);
  const int m = n / 2;
  for (int k = 0; k < m; ++k) {
    const float* a0 = in + size_t((2 * k + rot) % n) * inStride;
    const float* a1 = in + size_t((2 * k + 1 + rot) % n) * inStride;
    const float* a2 = in + size_t((2 * k + 2 + rot) % n) * inStride;
    const float* a3 = in + size_t((2 * k + 3 + rot) % n) * inStride;
    float* L = out + size_t(k) * outStride;
    float* H = out + size_t(m + k) * outStride;
    for (int r = 0; r < R; r += VW) {
      vf x0 = ld(a0 + r), x1 = ld(a1 + r), x2 = ld(a2 + r), x3 = ld(a3 + r);
      st(L + r, (H0 * x0 + H1 * x1) + (H2 * x2 + H3 * x3));
      // The high output uses the same taps in reverse order with alternating signs.
      st(H + r, (H3 * x0 - H2 * x1) + (H1 * x2 - H0 * x3));
    }
  }
}
// Each output pair k combines low and high coefficients k and k-1, with k-1 wrapping to half-1 at
// k = 0. Outputs are placed at (2k+rot) mod n. n defaults to 2*half.
static void synthesize(const float* in, size_t inStride, float* out, size_t outStride, int half, int R, int rot = 0, int n = 0) {
  const vf H0 = splat(h0), H1 = splat(h1), H2 = splat(h2), H3 = splat(h3);
  if (!n) n = 2 * half;
  for (int k = 0; k < half; ++k) {
    const int km = k ? k - 1 : half - 1;
    const float* L = in + size_t(k) * inStride; const float* H = in + size_t(half + k) * inStride;
    const float* Lm = in + size_t(km) * inStride; const float* Hm = in + size_t(half + km) * inStride;
    float* e = out + size_t((2 * k + rot) % n) * outStride; float* o = out + size_t((2 * k + 1 + rot) % n) * outStride;
    for (int r = 0; r < R; r += VW) {
      vf l = ld(L + r), hh = ld(H + r), lm = ld(Lm + r), hm = ld(Hm + r);
      st(e + r, ((H0 * l + H3 * hh) + H2 * lm) + H1 * hm);
      st(o + r, ((H1 * l - H2 * hh) + H3 * lm) - H0 * hm);
    }
  }
}
// Averages the same wrapped four-column window that analyze reads, halving the column count, so
// each noise map level matches a coefficient level.
static void pyramid(const float* in, size_t inStride, float* out, size_t outStride, int n, int R, int rot = 0) {
  const vf q = splat(0.25f);
  for (int k = 0; k < n / 2; ++k) {
    const float* a0 = in + size_t((2 * k + rot) % n) * inStride; const float* a1 = in + size_t((2 * k + 1 + rot) % n) * inStride;
    const float* a2 = in + size_t((2 * k + 2 + rot) % n) * inStride; const float* a3 = in + size_t((2 * k + 3 + rot) % n) * inStride;
    float* o = out + size_t(k) * outStride;
    for (int r = 0; r < R; r += VW) st(o + r, ((ld(a0 + r) + ld(a1 + r)) + (ld(a2 + r) + ld(a3 + r))) * q);
  }
}

using Clock = std::chrono::steady_clock;
// Milliseconds elapsed since a.
static double Ms(Clock::time_point a) { return std::chrono::duration<double, std::milli>(Clock::now() - a).count(); }

// Planes are column-major: column j of a PW x C plane starts at j*C. The same object is reused by
// every timed stage. Temporal writes q and Y, and SpatialPass reads q.
struct Planes {
  int PW, C;
  std::vector<float> plane, q, A, Q, Y, tmp, ring, sq;
};

// ---- spatial: one shift
static void SpatialPass(Planes& p, int s, const float sig2[4]) {
  const int PW = p.PW, C = p.C;
  float* A = p.A.data(); float* T = p.tmp.data(); float* Q = p.Q.data();
  // Only the first level applies the shift s. Levels 2 and 3 transform just the low columns, going
  // through tmp and copying back into A.
  analyze(p.plane.data(), C, A, C, PW, C, s);
  analyze(A, C, T, C, PW / 2, C); std::memcpy(A, T, sizeof(float) * size_t(PW / 2) * C);
  analyze(A, C, T, C, PW / 4, C); std::memcpy(A, T, sizeof(float) * size_t(PW / 4) * C);
  // noise map pyramid: Q holds q1 (PW/2 cols), then q2 (PW/4), then q3 (PW/8)
  float* q1 = Q; float* q2 = Q + size_t(PW / 2) * C; float* q3 = q2 + size_t(PW / 4) * C;
  // The noise map is reduced three times in step with the coefficients, with the same shift at
  // level 1.
  pyramid(p.q.data(), C, q1, C, PW, C, s); pyramid(q1, C, q2, C, PW / 2, C); pyramid(q2, C, q3, C, PW / 4, C);
  // Column band edges; PW = 800 gives 0, 100, 200, 400, 800.
  const int hb[5] = {0, PW / 8, PW / 4, PW / 2, PW};
  // The coarsest two column bands both use q3 (PW/8 columns). qoff subtracts the band start, so k
  // - qoff stays inside the chosen map; for example, band 3 indexes q1 at 0..PW/2-1.
  const float* qsrc[4] = {q3, q3, q2, q1};
  const int qoff[4] = {0, PW / 8, PW / 4, PW / 2};
  const vf fifteenth = splat(1.0f / 15.0f);
  // Five columns of C floats, padded by VW on each side so the r-1 and r+1 loads at the row ends
  // stay in the buffer.
  std::vector<float> ringv(size_t(5) * C + 2 * VW);
  for (int h = 0; h < 4; ++h) {
    const int k0 = hb[h], k1 = hb[h + 1];
    for (int v = 0; v < 4; ++v) {
      // The band that is low in both directions is left untouched.
      if (!v && !h) continue;
      // Row ranges per v; C = 512 gives 0-64, 64-128, 128-256, 256-512.
      const int vs = v == 0 ? 0 : (C / 8) << (v - 1), ve = (C / 8) << v;
      const vf n2 = splat(sig2[h] * 2.0f);
      auto vsum = [&](int k, float* dst) {  // vertical 3-sums of c^2 within field halves (guards by replication)
        const float* c = A + size_t(k) * C;
        const int half = (ve - vs) / 2;
        for (int f = 0; f < 2; ++f) {
          const int a = vs + f * half, b = a + half;
          for (int r = a; r < b; r += VW) {
            vf cm = ld(c + r - 1), c0 = ld(c + r), cp = ld(c + r + 1);  // edge lanes approximate: cost only
            st(dst + r, (cm * cm + c0 * c0) + cp * cp);
          }
        }
      };
      // Slot (k-k0) mod 5 holds the vertical sums of column k. At any step the ring covers columns
      // k-2..k+2.
      auto ring = [&](int k) { return ringv.data() + VW + size_t((k - k0 + 5) % 5) * C; };
      // Primes the first two columns before the sliding loop.
      for (int k = k0; k < std::min(k0 + 2, k1); ++k) vsum(k, ring(k));
      for (int k = k0; k < k1; ++k) {
        // Computing column k+2 reuses the slot of k-3, which is no longer read.
        if (k + 2 < k1) vsum(k + 2, ring(k + 2));
        // Clamping to the band edges replicates the edge columns instead of reading a neighbouring
        // band.
        const float* Va = ring(std::max(k - 2, k0)); const float* Vb = ring(std::max(k - 1, k0)); const float* Vc = ring(k);
        const float* Vd = ring(std::min(k + 1, k1 - 1)); const float* Ve = ring(std::min(k + 2, k1 - 1));
        float* c = A + size_t(k) * C;
        const float* qq = qsrc[h] + size_t(k - qoff[h] + (h == 0 ? 0 : 0)) * C;
        for (int r = vs; r < ve; r += VW) {
          // Five columns of three-row sums is fifteen squared coefficients, so m is their local
          // mean.
          vf m = ((((ld(Va + r) + ld(Vb + r)) + ld(Vc + r)) + ld(Vd + r)) + ld(Ve + r)) * fifteenth;
          vf s2 = n2 * ld(qq + r);
          // Gain is max(m - s2, 0) / max(m, s2): m = 3e4 and s2 = 2e4 gives 1e4/3e4 ≈ 0.33, and m
          // ≤ s2 gives 0. The 1e-30 keeps 0/0 out when both are zero.
          vf g = vmax0(m - s2) / vmax(m, s2 + splat(1e-30f));
          st(c + r, ld(c + r) * g);
        }
      }
    }
  }
  // Inverts the three levels in reverse order. Only the last one applies the shift s and writes
  // the full-width result to Y.
  synthesize(A, C, T, C, PW / 8, C); std::memcpy(A, T, sizeof(float) * size_t(PW / 4) * C);
  synthesize(A, C, T, C, PW / 4, C); std::memcpy(A, T, sizeof(float) * size_t(PW / 2) * C);
  synthesize(A, C, p.Y.data(), C, PW / 2, C, s, PW);
}

// ---- estimator: one statistic (frame or pair) over the valid level-1 rows
static uint32_t hist[4][8192];
static void Statistic(Planes& p, const float* first, const float* second, int rows) {
  const int PW = p.PW, C = p.C;
  // rows of the level-1 band, VW at a time (columns contiguous per row block)
  std::vector<float> blk(size_t(PW) * VW), t2(size_t(PW) * VW);
  // Takes VW rows at a time, starting at row C/2. Each block is transposed so the VW rows of one
  // column are contiguous, and the transforms then run on VW-wide columns.
  for (int r0 = 0; r0 < rows; r0 += VW) {
    const int r = C / 2 + r0;
    for (int j = 0; j < PW; ++j) {
      vf a = ld(first + size_t(j) * C + r);
      // With a second plane, the statistic is taken on the difference of the two.
      if (second) a = a - ld(second + size_t(j) * C + r);
      st(&blk[size_t(j) * VW], a);
    }
    analyze(blk.data(), VW, t2.data(), VW, PW, VW);
    analyze(t2.data(), VW, blk.data(), VW, PW / 2, VW); std::memcpy(t2.data(), blk.data(), sizeof(float) * size_t(PW / 2) * VW);
    analyze(t2.data(), VW, blk.data(), VW, PW / 4, VW);
    // blocks of 8 coefficients x 2 rows: row sums per lane, then pairs of lanes
    for (int k = 0; k + 8 <= PW; k += 8) {
      vf s = {};
      for (int i = 0; i < 8; ++i) { vf c = ld(&t2[size_t(k + i) * VW]); s = s + c * c; }
      for (int l = 0; l < VW; l += 2) {
        const float e = s[l] + s[l + 1];
        // e is the sum of 16 squares (8 coefficients x 2 rows), so e*0.0625 is their mean.
        // Example: e = 1600 gives sqrt(100) = 10, bin 40; the bin is capped at 8191.
        const int bin = std::min(int(std::sqrt(e * 0.0625f) * 4.0f), 8191);
        // Quarter index of column k; PW = 800 and k = 200 give 1.
        hist[(k * 4) / PW][bin] += 1;
      }
    }
  }
}

// ---- temporal: block-weighted kernel, all four bands
static void Temporal(Planes& p, const float* const* win, int nn, const float* centre, float sig2) {
  const int PW = p.PW, C = p.C;
  // With D the mean squared difference, u = max(0, 1 - max(0, D - 2σ²)/(5σ²)). For σ² = 1e4: D ≤
  // 2e4 gives u = 1, D = 4.5e4 gives 0.5, and D ≥ 7e4 gives 0.
  const vf inv = splat(1.0f / (5.0f * sig2)), sub = splat(2.0f * sig2), c16 = splat(0.0625f), one = splat(1.0f);
  // The 2*VW offset leaves room for the guard writes at index a-1.
  float* sq = p.sq.data() + 2 * VW;
  float* ringb = p.ring.data();
  const int bs[5] = {0, C / 8, C / 4, C / 2, C};
  for (int band = 0; band < 4; ++band) {
    const int s = bs[band], e = bs[band + 1], half = (e - s) / 2;
    auto tsum = [&](int k, int j, float* dst) {
      const float* pp = win[k] + size_t(j) * C; const float* x = centre + size_t(j) * C;
      // Squared difference between neighbour k and the centre, row by row, for this band.
      for (int r = s; r < e; r += VW) { vf t = ld(pp + r) - ld(x + r); st(sq + r, t * t); }
      for (int f = 0; f < 2; ++f) {
        const int a = s + f * half, b = a + half;
        // Saves the guard entries around each half, replicates the edge samples into them for the
        // four-row sums, then restores them so the other half and band are unaffected.
        float g0 = sq[a - 1], g1 = sq[b], g2 = sq[b + 1];
        sq[a - 1] = sq[a]; sq[b] = sq[b - 1]; sq[b + 1] = sq[b - 1];
        for (int r = a; r < b; r += VW) st(dst + r, (ld(sq + r - 1) + ld(sq + r)) + (ld(sq + r + 1) + ld(sq + r + 2)));
        sq[a - 1] = g0; sq[b] = g1; sq[b + 1] = g2;
      }
    };
    // Four column slots per neighbour, indexed by j & 3.
    auto slot = [&](int k, int j) { return ringb + (size_t(k) * 4 + size_t(j & 3)) * C; };
    // Primes columns 0 and 1; each step then fills j0+2 and j0+3 ahead of use.
    for (int k = 0; k < nn; ++k) { tsum(k, 0, slot(k, 0)); tsum(k, 1, slot(k, 1)); }
    for (int j0 = 0; j0 < PW; j0 += 2) {
      for (int k = 0; k < nn; ++k) {
        if (j0 + 2 < PW) tsum(k, j0 + 2, slot(k, j0 + 2));
        if (j0 + 3 < PW) tsum(k, j0 + 3, slot(k, j0 + 3));
      }
      // Clamps at the plane's first and last columns.
      const int jm = std::max(j0 - 1, 0), jp = std::min(j0 + 2, PW - 1);
      const float* x0 = centre + size_t(j0) * C; const float* x1 = x0 + C;
      for (int r = s; r < e; r += VW) {
        // Accumulators start from the centre sample with weight 1.
        vf n0 = ld(x0 + r), n1 = ld(x1 + r), d0 = one, d1 = one, q0 = one, q1 = one;
        for (int k = 0; k < nn; ++k) {
          vf D = (((ld(slot(k, jm) + r) + ld(slot(k, j0) + r)) + ld(slot(k, j0 + 1) + r)) + ld(slot(k, jp) + r)) * c16;
          vf u = vmax0(one - vmax0(D - sub) * inv);
          // Keeps the weight from each even row and shares it with the following odd row, giving
          // one weight per two-row block.
          vf w = dupeven(u * u);
          const float* pp = win[k] + size_t(j0) * C + r;
          // q sums the squared weights, so q/d² is the variance factor of the mean. The centre
          // plus one neighbour at weight 1 gives 2/4 = 0.5.
          n0 = n0 + w * ld(pp); n1 = n1 + w * ld(pp + C); d0 = d0 + w; d1 = d1 + w; vf w2 = w * w; q0 = q0 + w2; q1 = q1 + w2;
        }
        st(p.Y.data() + size_t(j0) * C + r, n0 / d0); st(p.Y.data() + size_t(j0 + 1) * C + r, n1 / d1);
        st(p.q.data() + size_t(j0) * C + r, q0 / (d0 * d0)); st(p.q.data() + size_t(j0 + 1) * C + r, q1 / (d1 * d1));
      }
    }
  }
}

// ---- temporal, variant: T straight from p and x, only at even rows (block rows),
// deinterleaved: each iteration covers 2 VW rows.
static inline vf evens(vf a, vf b) {
#if VW == 8
  // Even lanes of a followed by b; with VW = 4 the result is a0 a2 b0 b2.
  return __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
#else
  return __builtin_shufflevector(a, b, 0, 2, 4, 6);
#endif
}
static inline vf odds(vf a, vf b) {
#if VW == 8
  // Odd lanes of a followed by b; with VW = 4 the result is a1 a3 b1 b3.
  return __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
#else
  return __builtin_shufflevector(a, b, 1, 3, 5, 7);
#endif
}
static inline vf lo2(vf w) {  // w0 w0 w1 w1 ...
#if VW == 8
  return __builtin_shufflevector(w, w, 0, 0, 1, 1, 2, 2, 3, 3);
#else
  return __builtin_shufflevector(w, w, 0, 0, 1, 1);
#endif
}
// Upper half of w, each lane duplicated.
static inline vf hi2(vf w) {
#if VW == 8
  return __builtin_shufflevector(w, w, 4, 4, 5, 5, 6, 6, 7, 7);
#else
  return __builtin_shufflevector(w, w, 2, 2, 3, 3);
#endif
}
// Same weights as Temporal, but each column slot holds C/2 floats, one four-row sum per block row,
// computed straight from the neighbour and centre columns.
static void Temporal2(Planes& p, const float* const* win, int nn, const float* centre, float sig2) {
  const int PW = p.PW, C = p.C;
  const vf inv = splat(1.0f / (5.0f * sig2)), sub = splat(2.0f * sig2), c16 = splat(0.0625f), one = splat(1.0f);
  float* ringb = p.ring.data();  // per neighbour 4 columns of C/2 block-row sums
  const int half = C / 2;
  auto slot = [&](int k, int j) { return ringb + (size_t(k) * 4 + size_t(j & 3)) * half; };
  auto rsum = [&](int k, int j) {  // R4 at every block row of column j (all bands at once; clamps ignored)
    const float* pp = win[k] + size_t(j) * C; const float* x = centre + size_t(j) * C; float* dst = slot(k, j);
    // Each step covers 2*VW sample rows and stores VW block sums at dst + r/2.
    for (int r = 0; r < C; r += 2 * VW) {
      vf a = ld(pp + r) - ld(x + r), b = ld(pp + r + VW) - ld(x + r + VW);
      a = a * a; b = b * b;
      vf e = evens(a, b), o = odds(a, b);
      const int rr = r > 0 ? r - 2 * VW : r;  // previous odd row and next even row via neighbouring loads
      // Loads shifted back by one sample, so the odd lanes are rows 2i-1. At r = 0 there is no
      // shift.
      vf pa = ld(pp + r - (r > 0)) - ld(x + r - (r > 0)), pb = ld(pp + r + VW - (r > 0)) - ld(x + r + VW - (r > 0));
      pa = pa * pa; pb = pb * pb;
      vf om = odds(pa, pb);  // rows 2i-1
      (void)rr;
      // Loads shifted forward by two, so the even lanes are rows 2i+2.
      vf na = ld(pp + r + 2) - ld(x + r + 2), nb = ld(pp + r + VW + 2) - ld(x + r + VW + 2);
      na = na * na; nb = nb * nb;
      vf ep = evens(na, nb);  // rows 2i+2
      // Sum of rows 2i-1, 2i, 2i+1 and 2i+2 for each block row i.
      st(dst + r / 2, (om + e) + (o + ep));
    }
  };
  for (int k = 0; k < nn; ++k) { rsum(k, 0); rsum(k, 1); }
  for (int j0 = 0; j0 < PW; j0 += 2) {
    for (int k = 0; k < nn; ++k) { if (j0 + 2 < PW) rsum(k, j0 + 2); if (j0 + 3 < PW) rsum(k, j0 + 3); }
    const int jm = std::max(j0 - 1, 0), jp = std::min(j0 + 2, PW - 1);
    const float* x0 = centre + size_t(j0) * C; const float* x1 = x0 + C;
    // i counts block rows; r = 2i is the first sample row.
    for (int i = 0; i < half; i += VW) {  // VW block rows = 2 VW sample rows
      const int r = 2 * i;
      vf n0a = ld(x0 + r), n0b = ld(x0 + r + VW), n1a = ld(x1 + r), n1b = ld(x1 + r + VW);
      vf da = one, db = one, qa = one, qb = one;
      for (int k = 0; k < nn; ++k) {
        vf D = (((ld(slot(k, jm) + i) + ld(slot(k, j0) + i)) + ld(slot(k, j0 + 1) + i)) + ld(slot(k, jp) + i)) * c16;
        vf u = vmax0(one - vmax0(D - sub) * inv);
        // lo2 and hi2 spread VW block weights over 2*VW sample rows.
        vf w = u * u, wa = lo2(w), wb = hi2(w);
        const float* pp = win[k] + size_t(j0) * C + r;
        n0a = n0a + wa * ld(pp); n0b = n0b + wb * ld(pp + VW); n1a = n1a + wa * ld(pp + C); n1b = n1b + wb * ld(pp + C + VW);
        da = da + wa; db = db + wb; vf wa2 = wa * wa, wb2 = wb * wb; qa = qa + wa2; qb = qb + wb2;
      }
      float* o0 = p.Y.data() + size_t(j0) * C + r; float* o1 = o0 + C;
      st(o0, n0a / da); st(o0 + VW, n0b / db); st(o1, n1a / da); st(o1 + VW, n1b / db);
      float* q0 = p.q.data() + size_t(j0) * C + r; float* q1 = q0 + C;
      // Both columns of the pair share the weights, so they get the same q.
      st(q0, qa / (da * da)); st(q0 + VW, qb / (db * db)); st(q1, qa / (da * da)); st(q1 + VW, qb / (db * db));
    }
  }
}

// ---- chroma Lee: integer box sums (running, radius 4) of c and c^2, one component, within fields
static void Lee(const int16_t* c, int16_t* out, int w, int h) {
  // Window radius 4 gives 9 x 9 = 81 samples.
  const int r = 4;
  std::vector<int32_t> cs(w), cs2(w);  // column sums over the field window
  std::vector<int64_t> c2s(w);
  for (int f = 0; f < 2; ++f) {
    // Rows in field f; h = 481 gives 241 for f = 0 and 240 for f = 1.
    const int rows = (h - f + 1) / 2;
    std::fill(cs.begin(), cs.end(), 0); std::fill(c2s.begin(), c2s.end(), 0);
    // Clamping the row index repeats the field's edge rows for window rows past either end.
    auto row = [&](int i) { return c + size_t(f + 2 * std::clamp(i, 0, rows - 1)) * w; };
    // Primes the column sums with window rows -4..4 of the field.
    for (int i = -r; i <= r; ++i) for (int x = 0; x < w; ++x) { int v = row(i)[x]; cs[x] += v; c2s[x] += int64_t(v) * v; }
    for (int i = 0; i < rows; ++i) {
      int64_t s1 = 0, s2 = 0;
      // Window for x = 0: columns 0..4.
      for (int x = 0; x <= r; ++x) { s1 += cs[x]; s2 += c2s[x]; }
      const int16_t* in = row(i); int16_t* o = out + size_t(f + 2 * i) * w;
      for (int x = 0; x < w; ++x) {
        const double cnt = 81.0, mu = s1 / cnt, var = s2 / cnt - mu * mu, nv = 100.0;
        // Output is the mean when the variance is at most 100; otherwise mu + (var - 100)/var *
        // (in - mu). Example: mu = 10, var = 400, in = 30 gives 10 + 0.75 * 20 = 25.
        const double y = var > nv ? mu + (var - nv) / var * (in[x] - mu) : mu;
        o[x] = int16_t(std::nearbyint(y));
        // Slides the window: column x+5 enters and column x-4 leaves, each only when in range.
        const int xa = x - r, xb = x + r + 1;
        if (xb < w) { s1 += cs[xb]; s2 += c2s[xb]; }
        if (xa >= 0) { s1 -= cs[xa]; s2 -= c2s[xa]; }
      }
      // Moves the column sums down one row; rows i-4 and i+5 are clamped like the rest.
      const int16_t* leave = row(i - r); const int16_t* enter = row(i + r + 1);
      for (int x = 0; x < w; ++x) { cs[x] += enter[x] - leave[x]; c2s[x] += int64_t(enter[x]) * enter[x] - int64_t(leave[x]) * leave[x]; }
    }
  }
}

int main(int argc, char** argv) {
  // Arguments are PW, C, w, h in that order; a missing argument takes its default.
  const int PW = argc > 1 ? atoi(argv[1]) : 800, C = argc > 2 ? atoi(argv[2]) : 512;
  const int w = argc > 3 ? atoi(argv[3]) : 720, h = argc > 4 ? atoi(argv[4]) : 480;
  // Three frames each side, six neighbours.
  const int R = 3, nn = 2 * R;
  Planes p{PW, C, {}, {}, {}, {}, {}, {}, {}, {}};
  const size_t ps = size_t(PW) * C;
  p.plane.resize(ps); p.q.assign(ps, 0.3f); p.A.resize(ps); p.Q.resize(ps); p.Y.resize(ps); p.tmp.resize(ps);
  p.ring.resize(size_t(nn) * 4 * C); p.sq.resize(C + 4 * VW);
  // Index hash fills the plane with values in -1000..999.
  for (size_t i = 0; i < ps; ++i) p.plane[i] = float(int((i * 2654435761u) % 2000)) - 1000.f;
  std::vector<std::vector<float>> nb(nn, p.plane);
  // Each neighbour is the plane plus an index-based offset in -100..99.
  for (int k = 0; k < nn; ++k) for (size_t i = 0; i < ps; ++i) nb[k][i] += float(int((i * 40503u + k) % 200)) - 100.f;
  std::vector<const float*> win; for (auto& v : nb) win.push_back(v.data());
  std::vector<int16_t> chroma(size_t(w) * h), cout(size_t(w) * h);
  for (size_t i = 0; i < chroma.size(); ++i) chroma[i] = int16_t(int((i * 2654435761u) % 400) - 200);
  const float sig2[4] = {1e4f, 1e4f, 1e4f, 1e4f};
  // h = 480 gives 2 * (120 - 3) = 234; rounding down to a multiple of VW = 8 gives 232.
  const int validRows = 2 * ((h / 2) / 2 - 3);  // about the valid level-1 rows, both halves
  double best[5] = {1e9, 1e9, 1e9, 1e9, 1e9};
  // Adds 4*VW floats of padding beyond the nn*4*C ring.
  p.ring.resize(size_t(nn) * 4 * C + 4 * VW);
  // Each stage keeps its fastest of 25 runs.
  for (int it = 0; it < 25; ++it) {
    auto t = Clock::now(); SpatialPass(p, 0, sig2); best[0] = std::min(best[0], Ms(t));
    // One frame statistic and one pair statistic against the first neighbour.
    t = Clock::now(); Statistic(p, p.plane.data(), nullptr, validRows / VW * VW); Statistic(p, p.plane.data(), win[0], validRows / VW * VW); best[1] = std::min(best[1], Ms(t));
    t = Clock::now(); Temporal(p, win.data(), nn, p.plane.data(), 1e4f); best[2] = std::min(best[2], Ms(t));
    // Two calls time both chroma components; the same input is used for each.
    t = Clock::now(); Lee(chroma.data(), cout.data(), w, h); Lee(chroma.data(), cout.data(), w, h); best[3] = std::min(best[3], Ms(t));
    t = Clock::now(); Temporal2(p, win.data(), nn, p.plane.data(), 1e4f); best[4] = std::min(best[4], Ms(t));
  }
  // best[4], the deinterleaved form, is printed before best[3], the chroma time, to match the
  // format order.
  printf("VW=%d PW=%d C=%d (%dx%d): spatial pass %.3f ms (x shifts), estimator (frame + pair) %.3f ms, "
         "block temporal R=3 %.3f ms (deinterleaved form %.3f ms), chroma Lee (Cb+Cr, scalar) %.3f ms\n", VW, PW, C, w, h, best[0], best[1], best[2], best[4], best[3]);
}
