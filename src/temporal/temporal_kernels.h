// Temporal shrinkage of the luma wavelet bands.
//
// A LumaPlane is PW columns of C float32 samples, column after column (4C
// bytes per column), every column 16-byte aligned (base/plane_geometry.h;
// PW = 800 and C = 512 up to 720 x 480):
//
//   samples    0 .. C/8-1    level-3 low band (the coarsest band)
//   samples  C/8 .. C/4-1    level-3 detail band
//   samples  C/4 .. C/2-1    level-2 detail band
//   samples  C/2 .. C-1      level-1 detail band (the finest)
//
// A FrameWindow is the ordered list of 2R + 1 LumaPlanes: positions 2k-2 and
// 2k-1 the past and future frame at distance k (k = 1 .. R), position 2R the
// current frame (the centre). Several positions may name the same plane.
//
// Arithmetic contract of every kernel: float32, every operation rounded on its
// own in the order written, no fused multiply-add, no reassociation, no flush
// to zero; a quotient is num * rcp(den) with the processor's reciprocal
// estimate, never a division. Scalar references use the scalar form of the same
// estimate, so scalar and SIMD agree bit for bit on one processor.
//
// Notation used by the kernels, for one sample: x0 the centre's sample, pk and
// fk the past and future samples at distance k, d(x, r) = |x - r| (sign bit
// cleared), Wq(t, d) = (t - d)^2 when d < t else +0, Wl(t, d) = t - d when
// d < t else +0 (comparisons are false for NaN, so a NaN distance weighs +0),
// U = 1.5 * T rounded once.
#pragma once

#include <cstdint>

#include "base/cpu_level.h"
#include "base/plane_geometry.h"

namespace noctavel {

// The longest coarse band a kernel meets, the length of the longest running row.
inline constexpr int kMaxCoarseSamples = kMaxColumnLength / 8;
inline constexpr int kMaxFrameRadius = 4;
inline constexpr int kMaxWindowSize = 2 * kMaxFrameRadius + 1;

// Writes samples 0 .. C/8-1 of columns 0 .. columns-1 of `out`, the columns
// columnLength (C) samples apart; C a multiple of 32, at most
// kMaxColumnLength. T > 0.
//
// Columns run left to right. The caller's C/8-sample running row (16-byte
// aligned) holds, for the first column, column 0 of the centre plane when the
// call starts the plane, else what the call for the columns before it left;
// each column reads it and leaves its own result (normal mode) or
// pre-estimate (anime mode) there for the next. It enters the previous stage
// as one more neighbour with factor 1 (threshold T, or U in anime stage A).
// The plane may so be done in strips of columns, left to right, with one row.
//   normal: y = (2^R T^2 x0 + sum_k 2^(R-k) (wp pk + wf fk) + wr r)
//             / (2^R T^2      + sum_k 2^(R-k) (wp + wf)       + wr), weights Wq(T, d(., x0))
//   anime:  A = (U^2 x0 + sum_k (wp pk + wf fk) + wr r) / (U^2 + ...), weights Wq(U, d(., x0))
//           y = (2^R T^2 x0 + sum_k 2^(R-k) (wp pk + wf fk)) / (...), weights Wq(T, d(., A))
// The powers of two come from doubling num and den after every pair but the
// last, so the rounding is that of the stepwise sums.
using CoarseBandKernelFn = void (*)(int columns, int columnLength, float* out, const float* const* window,
                                    float threshold, float* runningRow);
// Writes the band of `level` (samples C>>level .. 2(C>>level) - 1) of columns
// 0 .. columns-1 of `out`, the columns columnLength (C) samples apart. T > 0,
// level 1, 2 or 3. Samples are independent.
//   normal: A = (T x0 + sum_k (wp pk + wf fk)) / (T + ...), weights Wl(T, d(., x0))
//           y = (2^R T^2 x0 + sum_k 2^(R-k) (wp pk + wf fk)) / (...), weights Wq(T, d(., A))
//   anime:  A = (U^2 x0 + sum_k (wp pk + wf fk)) / (U^2 + ...), weights Wq(U, d(., x0));
//           A becomes +0 when |A| + |A| < U (coring);
//           y = (2 T^2 x0 + sum_k (wp pk + wf fk)) / (2 T^2 + ...), weights Wq(T, d(., A))
using DetailBandKernelFn = void (*)(int columns, int columnLength, float* out, const float* const* window,
                                    float threshold, int level);

// One processor level's kernels: the eight members of each family, indexed
// [anime][radius - 1].
struct TemporalKernels {
  CoarseBandKernelFn coarse[2][4];
  DetailBandKernelFn detail[2][4];
};

// The family's dispatch table, indexed by CpuLevel (entry 0 empty): levels 1
// and 2 the SSE kernels (there is no SSE3 form), level 3 the AVX2 kernels.
struct TemporalDispatch {
  TemporalKernels level[kCpuLevelCount];
};

extern const TemporalDispatch kSimdTemporalKernels;
// The scalar references at every level.
extern const TemporalDispatch kReferenceTemporalKernels;

// clang-format off
// SSE: packed single precision, aligned loads, streaming stores of the output.
template <int R> void CoarseBandKernel_SSE(int columns, int columnLength, float* out, const float* const* window, float threshold, float* runningRow);
template <int R> void CoarseBandAnimeKernel_SSE(int columns, int columnLength, float* out, const float* const* window, float threshold, float* runningRow);
template <int R> void DetailBandKernel_SSE(int columns, int columnLength, float* out, const float* const* window, float threshold, int level);
template <int R> void DetailBandAnimeKernel_SSE(int columns, int columnLength, float* out, const float* const* window, float threshold, int level);

// AVX2 (x86-64): the SSE arithmetic eight samples at a time, unaligned loads,
// ordinary stores.
template <int R> void CoarseBandKernel_AVX2(int columns, int columnLength, float* out, const float* const* window, float threshold, float* runningRow);
template <int R> void CoarseBandAnimeKernel_AVX2(int columns, int columnLength, float* out, const float* const* window, float threshold, float* runningRow);
template <int R> void DetailBandKernel_AVX2(int columns, int columnLength, float* out, const float* const* window, float threshold, int level);
template <int R> void DetailBandAnimeKernel_AVX2(int columns, int columnLength, float* out, const float* const* window, float threshold, int level);

// Scalar references, one sample at a time, the formulas written out.
template <int R> void CoarseBandKernel_Ref(int columns, int columnLength, float* out, const float* const* window, float threshold, float* runningRow);
template <int R> void CoarseBandAnimeKernel_Ref(int columns, int columnLength, float* out, const float* const* window, float threshold, float* runningRow);
template <int R> void DetailBandKernel_Ref(int columns, int columnLength, float* out, const float* const* window, float threshold, int level);
template <int R> void DetailBandAnimeKernel_Ref(int columns, int columnLength, float* out, const float* const* window, float threshold, int level);
// clang-format on

// Fills slots[0 .. 2R] with the cache slot that each FrameWindow position
// reads, for radius R and current frame F, and returns 2R + 1. The centre is
// slot F mod 10 (its tag is not examined). The past frame at distance k is
// frame |F - k| (mirrored about frame 0), the future frame F + k; either one
// is read from its slot when that slot's tag names it, else the centre stands
// in. Returns 0 and fills nothing for a radius outside 1..4 or a negative F.
int BuildFrameWindow(int radius, int currentFrame, const int32_t slotTags[10], int slots[kMaxWindowSize]);

// The planes of the FrameWindow (BuildFrameWindow) of frame currentFrame, in
// window order; returns their count, 0 for a radius outside 1..4.
int TemporalWindowPlanes(int radius, int currentFrame, const int32_t slotTags[10], float* const slotPlanes[10],
                         const float* window[kMaxWindowSize]);

// Sets a running row (C/8 floats) to column 0 of the window's centre plane,
// as a plane's first coarse-band column needs it.
void StartRunningRow(const PlaneGeometry& geometry, const float* const* window, int radius, float* runningRow);

// The plane columns a call shrinks: the coarse band of columns coarseFirst ..
// coarseEnd-1 and the detail bands of columns detailFirst .. detailEnd-1.
struct ShrinkRange {
  int coarseFirst, coarseEnd;
  int detailFirst, detailEnd;
};

// The four kernel calls of a frame over a range of plane columns: the
// coarse-band kernel (threshold `strength`) with the caller's running row,
// then the detail-band kernel for levels 3, 2, 1 with thresholds[2], [1],
// [0]. Consecutive ranges left to right, with one running row started by
// StartRunningRow, give the whole plane's results.
void ShrinkColumns(const TemporalKernels& kernels, const PlaneGeometry& geometry, int radius,
                   const float* const* window, float* outputPlane, const float thresholds[3], float strength,
                   bool anime, const ShrinkRange& range, float* runningRow);

// Builds the FrameWindow from the slot tags and runs the coarse-band kernel
// (threshold `strength`) and the detail-band kernel for levels 3, 2, 1 with
// thresholds[2], [1], [0], all over the PW columns of `geometry`, margins
// included. A radius outside 1..4 runs nothing.
void RunTemporalShrinkage(const TemporalKernels& kernels, const PlaneGeometry& geometry, int radius,
                          int currentFrame, float* outputPlane, float* const slotPlanes[10],
                          const int32_t slotTags[10], const float thresholds[3], float strength, bool anime);

}  // namespace noctavel
