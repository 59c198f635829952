// The adaptive mode's kernels: the noise estimator's block statistic, the
// patch-weighted temporal mean, the 2-D shrinkage of the luma plane, and the
// chroma's flat temporal mean and local Wiener filter.
//
// Float arithmetic is float32, every operation rounded on its own in the
// order written (no contraction, no reassociation); divisions and square
// roots are the correctly rounded IEEE operations, never the processor's
// estimates, so every variant gives the reference's bits on every processor.
// max(a, b) is a > b ? a : b (so max(NaN, 0) = 0), as the maxps instruction.
//
// Plane layout (the LumaPlane of the decomposition, base/plane_geometry.h):
// planeWidth (PW) columns of columnLength (C) floats, column j at j * C. After
// the vertical transform the rows of a column are the vertical bands coarse
// [0, C/8), level 3 [C/8, C/4), level 2 [C/4, C/2), level 1 [C/2, C); each
// band's first half comes from field 0 and its second half from field 1. A
// "segment" is one such half: rows [start, end) of one field of one band.
// "Plane row r" is sample r of every column, PW values C apart; the
// horizontal transforms below run along plane rows, periodically over PW.
//
// The SIMD variants work on strips of kStripRows consecutive plane rows, one
// vector lane per row, so a plane column's samples are loaded as vectors and
// nothing needs transposing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/cpu_level.h"
#include "base/image_view.h"
#include "base/yc_pixel.h"

namespace noctavel::adaptive {

inline constexpr int kStripRows = 16;

// D4 low-pass taps: the float32 constants of the vertical transform.
inline constexpr float kH0 = 0x1.ee8dd4p-2f;
inline constexpr float kH1 = 0x1.ac4bdep-1f;
inline constexpr float kH2 = 0x1.cb0bfp-3f;
inline constexpr float kH3 = -0x1.0907dcp-3f;

inline float MaxPs(float a, float b) { return a > b ? a : b; }

// ---------------------------------------------------------------- horizontal D4
//
// Horizontal subbands of a plane row of n = PW values after three periodic
// analysis levels on n, n/2 and n/4 values: h = 0 low [0, n/8), 1 detail of
// level 3 [n/8, n/4), 2 level 2 [n/4, n/2), 3 level 1 [n/2, n).
//   analysis:  L[k] = (h0 a0 + h1 a1) + (h2 a2 + h3 a3),
//              H[k] = (h3 a0 - h2 a1) + (h1 a2 - h0 a3),  a_i = x[(2k + i) mod n]
//   synthesis: x[2k]   = ((h0 L[k] + h3 H[k]) + h2 L[k-1]) + h1 H[k-1],
//              x[2k+1] = ((h1 L[k] - h2 H[k]) + h3 L[k-1]) - h0 H[k-1],  L[-1] = L[half-1]
// "Shift s" rotates the row left by s before the analysis (element i is
// column (i + s) mod PW) and right by s after the synthesis.
struct Subband {
  int start, length, level;
};
Subband HorizontalSubband(int planeWidth, int h);

// The scalar forms on one row: n even, n >= 4 for one level; n a multiple of
// 8 for three (tmp: n floats).
void HorizontalAnalyzeLevel(const float* x, int n, float* dst);
void HorizontalSynthesizeLevel(const float* src, int half, float* x);
void HorizontalAnalyze3(float* x, int n, float* tmp);
void HorizontalSynthesize3(float* x, int n, float* tmp);

// ---------------------------------------------------------------- kernel types

// Where the noise estimator counts blocks in each horizontal subband h: from
// coefficient index first[h] of the subband, blocks[h] runs of 8 coefficients.
struct NoiseBlockLayout {
  int first[4];
  int blocks[4];
};
inline constexpr int kNoiseBins = 8192;
inline constexpr float kNoiseBinsPerUnit = 4.0f;

// The estimator's block statistic over plane rows rowStart .. rowStart +
// 2 rowPairs - 1, taken in pairs (rowStart + 2i, rowStart + 2i + 1):
//   - each row, across the PW columns (first - second when second is not
//     null, else first), is analysed at shift 0;
//   - each block of 8 coefficients of a subband in both rows of a pair gives
//     E = rowsum(first row) + rowsum(second row), rowsum = c0^2 + c1^2 + ...
//     + c7^2 summed left to right; rms = sqrt(E / 16);
//   - histogram[h * kNoiseBins + bin] counts it, bin = trunc(rms * 4), the
//     last bin taking everything above (and NaN).
// The histogram is added to, not cleared. PW a multiple of 8, >= 16;
// rowPairs >= 1. scratch: kNoiseScratchFloats(PW) floats.
using NoiseBlocksFn = void (*)(const float* first, const float* second, int planeWidth, int columnLength,
                               int rowStart, int rowPairs, const NoiseBlockLayout& layout, float* scratch,
                               uint32_t* histogram);

// The noise map the temporal mean leaves for the spatial shrinkage holds one
// value per block of 2 columns x 2 rows, the blocks the patch weights serve
// (every sample of a block has the same): column j, row r at
// NoiseMapAt(j, r, C), C even.
inline constexpr size_t NoiseMapAt(int column, int row, int columnLength) {
  return size_t(column / 2) * size_t(columnLength / 2) + size_t(row / 2);
}
inline constexpr size_t NoiseMapFloats(int planeWidth, int columnLength) {
  return size_t(planeWidth / 2) * size_t(columnLength / 2);
}

// Patch-weighted temporal mean of the segments [bandStart, bandStart + half)
// and [bandStart + half, bandEnd) (the band's two field halves, each of even
// length half >= kStripRows) of every column 0 .. PW-1.
// window: `neighbours` planes in FrameWindow order; centre: the current
// frame's plane; sigma: the luma noise (> 0). For each neighbour p, with x the
// centre, sq(j, r) = (p - x)^2 at column j, row r, rows clamped to the segment
// and columns to 0 .. PW-1:
//   T(r) = sq(r) + sq(r + 1);   R4(r) = T(r - 1) + T(r + 1);
//   Pc(m) = R4(2m - 1) + R4(2m) (in one row);
//   for a block of rows r, r + 1 (r = start + 2i) and columns 2b, 2b + 1:
//   D = (Pc(b) + Pc(b + 1)) * 0.0625;
//   u = max(1 - max(D - sub, 0) * inv, 0), w = u * u,
//   with s2 = sigma * sigma, sub = 2 * s2, inv = 1 / (kPatchKappa * s2).
// Per sample, neighbours in window order, from num = x, den = 1, sw = 1:
//   num = num + w * p; den = den + w; sw = sw + w * w.
// out = num / den; the block's noise map value sw / (den * den). PW even,
// bandStart even, neighbours <= 8. scratch: kTemporalScratchFloats(C) floats.
using PatchTemporalFn = void (*)(const float* const* window, int neighbours, const float* centre, float* out,
                                 float* noiseMap, int planeWidth, int columnLength, int bandStart, int bandEnd,
                                 float sigma, float* scratch);
inline constexpr float kPatchKappa = 5.0f;

// The patch-weighted temporal mean of a whole plane: PatchTemporalFn on the
// four bands [0, C/8), [C/8, C/4), [C/4, C/2), [C/2, C) in turn, so on the
// eight segments from PlaneSegmentStart(C, 0) = 0 to PlaneSegmentStart(C, 8)
// = C. C a multiple of 32, >= 16 * kStripRows.
using PatchTemporalPlaneFn = void (*)(const float* const* window, int neighbours, const float* centre, float* out,
                                      float* noiseMap, int planeWidth, int columnLength, float sigma,
                                      float* scratch);
inline constexpr int PlaneSegmentStart(int columnLength, int s) {
  constexpr int kStarts[9] = {0, 1, 2, 3, 4, 6, 8, 12, 16};  // in sixteenths of C
  return columnLength / 16 * kStarts[s];
}

// 2-D shrinkage of the segment [start, end) (start and end even, end - start
// >= kStripRows) into the same rows of `out`, which may be `plane` (no row is
// read after it is written), with q the noise map's value at each sample
// (NoiseMapAt). For each shift s = 0, 1:
//  1. every row r of the segment is analysed at shift s;
//  2. the noise map in the same layout: q1[i] = ((q[2i+s] + q[2i+s+1]) +
//     (q[2i+s+2] + q[2i+s+3])) * 0.25 (columns mod PW), q2 from q1 and q3
//     from q2 likewise (periodic over PW/2, PW/4); subband 3 reads q1, 2 q2,
//     1 and 0 q3, at the coefficient's index within its subband;
//  3. in each subband h with noise2[h] > 0, with s2 = noise2[h] * Q:
//     V(k) = (c^2(r-1) + c^2(r)) + c^2(r+1) (rows clamped to the segment),
//     m = ((((V(k-2) + V(k-1)) + V(k)) + V(k+1)) + V(k+2)) * (1 / 15.0f)
//     (indices clamped to the subband), all from the unshrunk coefficients;
//     e = c * (m - s2) when m > s2, else c * 0 (the pilot gain's numerator:
//     the pilot is p = e / m), ee = e * e, and c = c * (ee / (ee + (s2 *
//     0.5) * (m * m))) when ee > 0, else c * 0: the empirical Wiener gain
//     p^2 / (p^2 + s2 / 2) with both terms times m^2 (finite in float for
//     |c| < 2^20);
//  4. the row is synthesised and rotated back.
// out = (y0 + y1) * 0.5. PW a multiple of 8, >= 16. scratch:
// kShrinkScratchFloats(PW) floats.
using ShrinkSegmentFn = void (*)(const float* plane, const float* noiseMap, float* out, int planeWidth,
                                 int columnLength, int start, int end, const float noise2[4], float* scratch);

// The chroma planes of the adaptive mode hold Cb and Cr alone: two int16
// values per pixel, (cb, cr) side by side, "chroma rows" of 2 width values
// rowStride values apart (the mode's own form of the integer stage,
// IntegerChromaFn in wavelet/decompose.h, writes them in this layout).
//
// One plane's pass of the flat temporal mean: the current frame's plane, its
// `count` neighbours', the threshold T and the weight's scale.
struct ChromaMeanPass {
  const int16_t* current;
  const int16_t* const* neighbours;
  int threshold;
  float weightScale;
};

// The chroma's flat temporal mean of the low band and of the residual over a
// width x height image (width a multiple of 16). Per value (the Cb or the Cr
// of a pixel) and pass, from the current plane's value u and the
// neighbours' values v at the same place: S = u, N = 1; each v with u - T <
// v < u + T adds S += v, N += 1; the pass's mean is m = rint_even((float(S)
// / float(N)) * 4.0f) and its noise weight w = rint_even(weightScale /
// float(N)), each saturated to int16. Then
//   means   = m(low) + m(residual), saturated to int16,
//   weights = w(low) + w(residual), wrapping in int16,
// both in chroma rows of 2 width values, 2 width apart. The planes' values
// lie within -16383 .. 16383 (the integer stage's do: its low band within
// -8192 .. 8191, its residual, a quarter sample less the low band, within
// -16383 .. 16383), 0 <= T <= 16383 and 0 <= weightScale <= 16383, so no
// difference of two values and nothing else overflows; count <=
// kChromaMaxNeighbours.
using ChromaMeanFn = void (*)(int width, int height, int rowStride, int count, const ChromaMeanPass& low,
                              const ChromaMeanPass& residual, int16_t* means, int16_t* weights);
inline constexpr int kChromaMaxNeighbours = 8;

// The luma of `columns` columns (a multiple of 16) of a frame of `rows`
// rows (even; rows / 2 a multiple of 8), each frame column into a plane
// column: source points at the first column of the frame's row 0, rows
// `stride` pixels apart; plane columns are columnLength floats apart from
// `luma`. Within a column, field f (frame rows f, f + 2, ...) fills samples
// [f F, (f + 1) F), F = rows / 2 + 2 pad: pad copies of its first row, its
// rows in order, pad copies of its last row; each sample is float(y), which
// is exact. pad a multiple of 4, >= 4; columnLength >= 2 F.
using LoadLumaFn = void (*)(const YcPixel* source, ptrdiff_t stride, int rows, int columns, int pad,
                            int columnLength, float* luma);
inline constexpr int kLoadLumaColumns = 16;

// The chroma noise statistic's joint bins of `pixels` (Cb, Cr) pairs (two
// int16 values each, as in a chroma row): cells[i] = min(|cb|, 63) * 64 +
// min(|cr|, 63), |-32768| being 32768. pixels >= 1.
using JointChromaBinsFn = void (*)(const int16_t* pairs, int pixels, uint16_t* cells);
inline constexpr int kJointChromaBins = 64;

// Local Wiener (Lee) filter of the means (Cb and Cr, each on its own) into
// out (width x height pixels, luma 0), within each field (rows of one
// parity): for each pixel and component, over the box of 9 x 9 pixels of
// its field around it, cut at the image's edges (count pixels), with c =
// clamp(mean, -4096, 4096):
//   S1 = sum c, S2 = sum c^2, G = sum of the noise weights (exact integer
//   sums; weights as ChromaMeanFn leaves them);
//   inv = 1.0f / float(count); mu = float(S1) * inv; e2 = float(S2) * inv;
//   var = e2 - mu * mu; nv = (float(G) * inv) * noiseScale;
//   y = mu + ((var - nv) / var) * (c - mu) when var > nv, else mu;
//   the component becomes rint_even(y) saturated to int16, then clamped to
//   -chromaLimit .. chromaLimit (0 <= chromaLimit <= 32767).
// means and weights in chroma rows of 2 width values, 2 width apart. Weights
// 0 .. 32767, noiseScale finite and >= 0 (so the gain lies in 0 .. 1); width
// a multiple of 16 (as ChromaMeanFn's), height >= 1. scratch:
// kLeeScratchInts(width) int32 values.
using ChromaLeeFn = void (*)(const int16_t* means, const int16_t* weights, float noiseScale, YcView out,
                             int16_t chromaLimit, int32_t* scratch);

// White chroma noise of std s (in the residual plane's quarter units),
// through the tool's 4:2:0 to 4:4:4 conversion and the integer stage, leaves
// std kChromaLowPerNoise s in the low band and kChromaResidualPerNoise s in
// the residual.
inline constexpr double kChromaLowPerNoise = 0.4335;
inline constexpr double kChromaResidualPerNoise = 0.4512;

// The noise weights of the two passes: a pixel of the means keeps
// the noise variance sigma^2 (kChromaLowPerNoise^2 / nLow +
// kChromaResidualPerNoise^2 / nRes) of its low band's and its residual's
// means, which the two weights add up to, in units of sigma^2 / 65536.
inline constexpr float kLeeWeightLow = static_cast<float>(65536.0 * kChromaLowPerNoise * kChromaLowPerNoise);
inline constexpr float kLeeWeightResidual =
    static_cast<float>(65536.0 * kChromaResidualPerNoise * kChromaResidualPerNoise);
inline constexpr int kLeeRadius = 4;

// Scratch sizes (16-byte aligned blocks), the same for every variant.
inline constexpr size_t kNoiseScratchFloats(int planeWidth) { return size_t(kStripRows) * planeWidth * 3; }
// A row of the temporal kernels' scratch for a run of `rows` rows: the rows,
// three more and two vectors' worth, in whole 32-byte blocks.
inline constexpr size_t kTemporalStride(int rows) { return (size_t(rows) + 3 + 16 + 7) / 8 * 8; }
inline constexpr size_t kTemporalScratchFloats(int columnLength) { return 28 * kTemporalStride(columnLength); }
inline constexpr size_t kShrinkScratchFloats(int planeWidth) { return size_t(kStripRows) * planeWidth * 10 + 256; }
// Rows of sums, the box's sizes and a row of results, each 2 width values
// and padding.
inline constexpr size_t kLeeScratchInts(int width) { return 8 * (2 * size_t(width) + 64); }

// One processor level's kernels.
struct AdaptiveKernels {
  NoiseBlocksFn noiseBlocks;
  PatchTemporalFn patchTemporal;
  PatchTemporalPlaneFn patchTemporalPlane;
  ShrinkSegmentFn shrinkSegment;
  ChromaMeanFn chromaMean;
  ChromaLeeFn chromaLee;
  LoadLumaFn loadLuma;
  JointChromaBinsFn jointChromaBins;
};

// The family's dispatch table, indexed by CpuLevel (entry 0 empty): levels 1
// and 2 the SSE variants (SSE2 integer operations, the x86-64 baseline),
// level 3 the AVX2 variants.
struct AdaptiveDispatch {
  AdaptiveKernels level[kCpuLevelCount];
};
extern const AdaptiveDispatch kSimdAdaptiveKernels;
// The scalar references at every level.
extern const AdaptiveDispatch kReferenceAdaptiveKernels;

// SSE
void NoiseBlocks_SSE(const float* first, const float* second, int planeWidth, int columnLength, int rowStart,
                     int rowPairs, const NoiseBlockLayout& layout, float* scratch, uint32_t* histogram);
void PatchTemporal_SSE(const float* const* window, int neighbours, const float* centre, float* out, float* noiseMap,
                       int planeWidth, int columnLength, int bandStart, int bandEnd, float sigma, float* scratch);
void PatchTemporalPlane_SSE(const float* const* window, int neighbours, const float* centre, float* out,
                            float* noiseMap, int planeWidth, int columnLength, float sigma, float* scratch);
void ShrinkSegment_SSE(const float* plane, const float* noiseMap, float* out, int planeWidth, int columnLength,
                       int start, int end, const float noise2[4], float* scratch);
void ChromaMean_SSE(int width, int height, int rowStride, int count, const ChromaMeanPass& low,
                    const ChromaMeanPass& residual, int16_t* means, int16_t* weights);
void ChromaLee_SSE(const int16_t* means, const int16_t* weights, float noiseScale, YcView out,
                   int16_t chromaLimit, int32_t* scratch);
void LoadLuma_SSE(const YcPixel* source, ptrdiff_t stride, int rows, int columns, int pad, int columnLength,
                  float* luma);
void JointChromaBins_SSE(const int16_t* pairs, int pixels, uint16_t* cells);

// AVX2
void NoiseBlocks_AVX2(const float* first, const float* second, int planeWidth, int columnLength, int rowStart,
                      int rowPairs, const NoiseBlockLayout& layout, float* scratch, uint32_t* histogram);
void PatchTemporal_AVX2(const float* const* window, int neighbours, const float* centre, float* out, float* noiseMap,
                        int planeWidth, int columnLength, int bandStart, int bandEnd, float sigma, float* scratch);
void PatchTemporalPlane_AVX2(const float* const* window, int neighbours, const float* centre, float* out,
                            float* noiseMap, int planeWidth, int columnLength, float sigma, float* scratch);
void ShrinkSegment_AVX2(const float* plane, const float* noiseMap, float* out, int planeWidth, int columnLength,
                        int start, int end, const float noise2[4], float* scratch);
void ChromaMean_AVX2(int width, int height, int rowStride, int count, const ChromaMeanPass& low,
                     const ChromaMeanPass& residual, int16_t* means, int16_t* weights);
void ChromaLee_AVX2(const int16_t* means, const int16_t* weights, float noiseScale, YcView out,
                    int16_t chromaLimit, int32_t* scratch);
void LoadLuma_AVX2(const YcPixel* source, ptrdiff_t stride, int rows, int columns, int pad, int columnLength,
                   float* luma);
void JointChromaBins_AVX2(const int16_t* pairs, int pixels, uint16_t* cells);

// Scalar references, written from the formulas above one value at a time.
void NoiseBlocks_Ref(const float* first, const float* second, int planeWidth, int columnLength, int rowStart,
                     int rowPairs, const NoiseBlockLayout& layout, float* scratch, uint32_t* histogram);
void PatchTemporal_Ref(const float* const* window, int neighbours, const float* centre, float* out, float* noiseMap,
                       int planeWidth, int columnLength, int bandStart, int bandEnd, float sigma, float* scratch);
void PatchTemporalPlane_Ref(const float* const* window, int neighbours, const float* centre, float* out,
                            float* noiseMap, int planeWidth, int columnLength, float sigma, float* scratch);
void ShrinkSegment_Ref(const float* plane, const float* noiseMap, float* out, int planeWidth, int columnLength,
                       int start, int end, const float noise2[4], float* scratch);
void ChromaMean_Ref(int width, int height, int rowStride, int count, const ChromaMeanPass& low,
                    const ChromaMeanPass& residual, int16_t* means, int16_t* weights);
void ChromaLee_Ref(const int16_t* means, const int16_t* weights, float noiseScale, YcView out,
                   int16_t chromaLimit, int32_t* scratch);
void LoadLuma_Ref(const YcPixel* source, ptrdiff_t stride, int rows, int columns, int pad, int columnLength,
                  float* luma);
void JointChromaBins_Ref(const int16_t* pairs, int pixels, uint16_t* cells);

}  // namespace noctavel::adaptive
