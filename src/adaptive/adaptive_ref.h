// Scalar references of the adaptive mode's own pieces: the luma load of the
// decomposition, the noise estimator, the patch-weighted temporal mean, the
// 2-D shrinkage of the luma plane and the chroma steps.
//
// Every function takes plain pointers, strides and sizes, never the host's
// records, so the SIMD forms and the per-frame driver can be built on them.
// Float arithmetic is float32 with every operation rounded on its own, in the
// order written in each contract (build without contraction or fast-math);
// divisions are true IEEE divisions, so the results are the same on every
// processor. Where double precision is used it is said so.
//
// Plane layout (the LumaPlane of the decomposition, at any frame size):
//   planeWidth (PW) columns of columnLength (C) floats, column j at j * C.
//   Column j holds field 0 in [0, C/2) and field 1 in [C/2, C) before the
//   vertical transform; after it the bands coarse [0, C/8), level 3
//   [C/8, C/4), level 2 [C/4, C/2), level 1 [C/2, C), each band's first half
//   mostly from field 0 and its second half from field 1.
//   Image column x is plane column P + x; columns 0 .. P-1 repeat column P
//   and columns P + w .. PW-1 repeat column P + w - 1.
#pragma once

#include <cstddef>
#include <cstdint>

namespace noctavel::adaptive {

// The geometry values the pieces need (see the plane geometry of the base
// layer): PW, P, C, a of the extended frame w x h.
struct PlaneShape {
  int planeWidth;    // PW, a multiple of 16
  int firstColumn;   // P, the first image column
  int columnLength;  // C = 2F, a multiple of 32
  int fieldPad;      // a, padding samples at each end of a field half
  int width;         // w', the extended image width (multiple of 16)
  int height;        // h', the extended image height (multiple of 16)
};

// D4 low-pass taps, the same float32 constants as the vertical transform.
inline constexpr float kD4[4] = {0.48296291f, 0.83651632f, 0.22414386f, -0.12940952f};

// Luma YC units per 8-bit code, chroma YC units per 8-bit code.
inline constexpr double kLumaPerCode = 1197.0 / 64.0;
inline constexpr double kChromaPerCode = 4681.0 / 256.0;

// ---------------------------------------------------------------- load

// The adaptive mode puts the whole luma, not the residual, into the plane:
// writes one field half of a column, `pad` copies of the first sample, the
// `count` samples y[0], y[step], ..., y[(count-1) * step] as floats, `pad`
// copies of the last. (Exact: every int16 is a float.)
void LoadLumaFieldColumn(const int16_t* y, ptrdiff_t step, int count, int pad, float* dst);

// ---------------------------------------------------------------- horizontal D4

// One periodic D4 analysis level along a row of n values (n even, >= 4):
// L[k] = (h0 a0 + h1 a1) + (h2 a2 + h3 a3), H[k] = (h3 a0 - h2 a1) + (h1 a2 - h0 a3),
// a_i = x[(2k + i) mod n]; dst[k] = L[k], dst[n/2 + k] = H[k].
void HorizontalAnalyzeLevel(const float* x, int n, float* dst);
// Its inverse, with one grouping for every output (L = src[0 .. half-1],
// H = src[half .. 2 half - 1], index -1 meaning half - 1):
// x[2k] = ((h0 L[k] + h3 H[k]) + h2 L[k-1]) + h1 H[k-1],
// x[2k+1] = ((h1 L[k] - h2 H[k]) + h3 L[k-1]) - h0 H[k-1].
void HorizontalSynthesizeLevel(const float* src, int half, float* x);
// Three nested levels on n values (n a multiple of 8): subbands
// low [0, n/8), d3 [n/8, n/4), d2 [n/4, n/2), d1 [n/2, n). tmp holds n floats.
void HorizontalAnalyze3(float* x, int n, float* tmp);
void HorizontalSynthesize3(float* x, int n, float* tmp);

// ---------------------------------------------------------------- noise estimate

// Horizontal subbands h = 0 (low), 1 (d3), 2 (d2), 3 (d1): start, length, level.
struct Subband {
  int start, length, level;
};
Subband HorizontalSubband(int planeWidth, int h);

// Noise statistic of one frame (second == nullptr) or of the difference of two
// frames, from the level-1 vertical band of transformed planes:
//  - every row r of that band whose support lies in image rows (per field half
//    j = ceil(a/2) + 1 .. floor((a + h/2)/2) - 2 from the half's start) is
//    taken across all PW columns (first - second when second is given), then
//    HorizontalAnalyze3;
//  - in each subband h, blocks of 2 consecutive such rows (of one field half,
//    from its first valid row) x 8 consecutive coefficients (from the first
//    index k with 2^l k >= P, up to the last with 2^l k + 3 (2^l - 1) <= P + w - 1)
//    give E = rowsum(r) + rowsum(r+1), rowsum = sum of c^2 over the 8 in order;
//  - rms = sqrt(E / 16) goes into a histogram of kNoiseBins bins of width
//    1 / kNoiseBinsPerUnit YC units (the last bin takes everything above);
//  - out[h] = the kNoiseQuantile quantile of rms (interpolated within its bin,
//    double precision) / kBlockRmsQuantileOfUnitNoise, and for a difference
//    also / sqrt 2: an estimate of the noise std of subband h in YC units.
// rowScratch holds 3 * PW floats; histogram holds 4 * kNoiseBins uint32.
void LumaNoiseStatistic(const float* first, const float* second, const PlaneShape& shape, float* rowScratch,
                        uint32_t* histogram, double out[4]);

inline constexpr int kNoiseBins = 8192;
inline constexpr double kNoiseBinsPerUnit = 4.0;
inline constexpr double kNoiseQuantile = 0.1;
// The 0.1 quantile of sqrt(chi^2_16 / 16): what the statistic reads, block by
// block, on Gaussian noise of unit std.
inline constexpr double kBlockRmsQuantileOfUnitNoise = 0.76286;

// The quantile q of the values in a histogram of `bins` bins of width
// 1 / binsPerUnit, interpolated linearly within the bin; 0 when it is empty.
double HistogramQuantile(const uint32_t* histogram, int bins, double binsPerUnit, double q);

// The noise of frame t from the statistics of the frames of its window
// (frames t-R .. t+R inside the clip, in any order) and of the pairs (d, d+1)
// inside that window:
//  sigma_h = min(median of the frame statistics, median of the pair statistics)
//  (the pair term only when there is at least one pair); median = element
//  floor(n/2) of the sorted values. All in double.
//  pixelSigma = sqrt(sum_h f_h sigma_h^2), f = (1/8, 1/8, 1/4, 1/2) (the
//  subbands' shares of the coefficients), at least kMinLumaSigma.
struct LumaNoise {
  double subband[4];  // YC units
  double pixel;       // YC units; / kLumaPerCode for 8-bit codes
};
LumaNoise CombineLumaNoise(const double (*frameStats)[4], int frames, const double (*pairStats)[4], int pairs);
// --noise SIGMA (8-bit codes): every subband and the pixel sigma from it.
LumaNoise LumaNoiseFromCodes(double sigmaCodes);
inline constexpr double kMinLumaSigma = 0.25 * kLumaPerCode;

// ---------------------------------------------------------------- temporal

// Patch-weighted temporal mean of band rows [bandStart, bandEnd) of every
// column j = 0 .. PW-1 (the band's halves are its field halves; each half has
// an even number of rows, PW is even). window: `neighbours` planes in
// FrameWindow order (past 1, future 1, past 2, ...); centre: the current
// frame's plane; sigma: the luma noise in YC units (> 0).
// Blocks of 2 rows (a + 2i, a + 2i + 1 of a half starting at a) x 2 columns
// (2jb, 2jb + 1) share one weight per neighbour p, with x the centre:
//   R4(j) = ((sq(a+2i-1) + sq(a+2i)) + sq(a+2i+1)) + sq(a+2i+2) in column j,
//           sq = (p - x)^2, rows outside the half replaced by its first/last;
//   D = (((R4(2jb-1) + R4(2jb)) + R4(2jb+1)) + R4(2jb+2)) * 0.0625, columns
//       outside 0 .. PW-1 replaced by the first/last;
//   u = max(1 - max(D - sub, 0) * inv, 0), w = u * u, with s2 = sigma * sigma,
//   sub = 2 * s2 (D of pure noise), inv = 1 / (kPatchKappa * s2).
// Per sample, neighbours in window order, from num = x, den = 1, sumW2 = 1:
//   num = num + w * p; den = den + w; sumW2 = sumW2 + w * w.
// out = num / den; noiseMap = sumW2 / (den * den), the variance of the mean
// relative to one frame's noise if the weights were independent of it.
// scratch holds PW * C floats.
void PatchTemporalBand(const float* const* window, int neighbours, const float* centre, float* out, float* noiseMap,
                       int planeWidth, int columnLength, int bandStart, int bandEnd, float sigma, float* scratch);
inline constexpr float kPatchKappa = 5.0f;

// ---------------------------------------------------------------- spatial

// 2-D shrinkage of the temporal output plane, in place. For each shift s of
// kSpatialShifts (0, 1):
//  1. every plane row r (0 .. C-1), rotated left by s over the PW columns, is
//     analysed by HorizontalAnalyze3;
//  2. the noise map in the same layout: q1[i] = ((q[2i+s] + q[2i+s+1]) +
//     (q[2i+s+2] + q[2i+s+3])) * 0.25 (columns mod PW), q2 from q1 and q3 from
//     q2 likewise (periodic over PW/2 and PW/4); subband d1 takes q1, d2 q2, d3
//     and low q3;
//  3. in every (vertical band v, subband h) but (coarse, low): with
//     n2 = (sigma_h * sigma_h) * kWienerBeta (float) and s2 = n2 * Q,
//     m = ((((V(k-2) + V(k-1)) + V(k)) + V(k+1)) + V(k+2)) * (1/15),
//     V(k) = (c^2(r-) + c^2(r)) + c^2(r+), k+-i clamped to the subband,
//     r+-1 clamped to r's field half of band v;
//     c = c * ((m - s2) / m) when m > s2, else 0 (as c * 0);
//  4. synthesis of every row, rotated right by s.
// The result is (y_0 + y_1) * 0.5. sigma: the four subband sigmas (YC units).
// scratch holds 4 * PW * C + 2 * PW floats.
void SpatialShrinkLuma(float* plane, const float* noiseMap, int planeWidth, int columnLength, const float sigma[4],
                       float* scratch);
inline constexpr float kWienerBeta = 2.0f;
inline constexpr int kSpatialShifts = 2;

// ---------------------------------------------------------------- chroma

// Grouped MAD of int16 values v[y * stride + x] for y in [y0, y1), x in [x0, x1):
// the median bin k of |v| interpolated as (k - 1/2) + (n/2 - count below k) / count_k
// (for k = 0: (n/2) / (2 count_0)), / 0.6745. Double precision.
double GroupedMad(const int16_t* v, ptrdiff_t stride, ptrdiff_t elementStep, int x0, int x1, int y0, int y1);

// Chroma noise of one frame from its ResidualPlane (YcPixel rows of `stride`
// pixels): the mean of the grouped MADs of Cb and Cr over rows 2 .. h-3,
// columns 2 .. w-3, divided by kChromaResidualGmadPerNoise. Quarter YC units of
// the chroma noise.
double ChromaNoiseStatistic(const int16_t* residualYcc, ptrdiff_t stridePixels, int w, int h);
// Through the tool's 4:2:0 to 4:4:4 conversion and the integer stage, white
// chroma noise of std s (quarter units) gives: low band std kChromaLowPerNoise s,
// residual std kChromaResidualPerNoise s, residual grouped MAD kChromaResidualGmadPerNoise s.
inline constexpr double kChromaLowPerNoise = 0.4335;
inline constexpr double kChromaResidualPerNoise = 0.4512;
inline constexpr double kChromaResidualGmadPerNoise = 0.3501;
inline constexpr double kChromaK = 4.0;

// The thresholds of the low band (pass 0) and residual (pass 1) chroma means.
int ChromaThresholdLow(double sigmaQuarter);
int ChromaThresholdResidual(double sigmaQuarter);

// The flat thresholded mean of one int16 component: u and its neighbours
// (count of them), those strictly within (u - T, u + T) counted, the centre
// once; mean = float(S) / float(N) (true division), times gain, rounded to
// nearest even and saturated. Also returns N.
int16_t FlatMean(int16_t u, const int16_t* neighbours, int count, int threshold, float gain, int* n);

// Local Wiener (Lee) of one full-scale chroma component of a w x h image
// (int16 at y * stride + x * elementStep), in place, within each field (rows of
// one parity). For each pixel, over the box of (2 r + 1) x (2 r + 1) pixels of
// its field around it, cut at the image's edges (r = kChromaBoxRadius; count
// pixels), from exact integer sums S1 = sum c, S2 = sum c^2, SL = sum 2520 / nLow,
// SR = sum 2520 / nRes (nLow, nRes: the counts of the two temporal means at
// each pixel, 1 .. 9; 2520 is divisible by every one), in double precision:
//   mu = S1 / count; var = S2 / count - mu * mu;
//   nv = ((kChromaLowPerNoise^2 * SL + kChromaResidualPerNoise^2 * SR) / (2520 * count))
//        * (16 * sigma^2 * kChromaBeta)   (sigma: chroma noise, quarter units);
//   c = rint_even(mu + ((var - nv) / var) * (c - mu)) when var > nv, else rint_even(mu);
// saturated to int16. nLow, nRes: w x h bytes, row-major. scratch: 4 * (w + 1) * (h/2 + 2) int64.
void ChromaLee(int16_t* c, ptrdiff_t stride, ptrdiff_t elementStep, int w, int h, const uint8_t* nLow,
               const uint8_t* nRes, double sigmaQuarter, int64_t* scratch);
inline constexpr int kChromaBoxRadius = 4;
inline constexpr double kChromaBeta = 2.0;

}  // namespace noctavel::adaptive
