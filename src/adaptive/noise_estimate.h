// The adaptive mode's noise estimates: luma from block statistics of the
// level-1 vertical band, per horizontal subband, of a frame and of the
// difference of two consecutive frames; chroma from the residual's grouped
// MAD; both combined over the temporal window by medians.
//
// Why the level-1 vertical band: a field's rows are independent for the noise
// of tape and camera alike, so every vertical band carries the same noise per
// coefficient whatever its horizontal colour, and the finest band carries the
// least picture. The horizontal subbands then sample the noise's horizontal
// spectrum, which is what tells low-passed (tape) noise from white noise.
// Why a low quantile of block energies rather than a median of coefficients:
// in textured or moving pictures most coefficients carry some picture, but
// the quietest tenth of the blocks is noise alone; on pure noise the quantile
// is known (kBlockRmsQuantileOfUnitNoise), so the estimate stays unbiased.
// The frame term wins on moving pictures, the pair term on textured still
// ones; the window's medians keep the strength from flickering, and each
// frame's value is a function of the frames of its window alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "adaptive/adaptive_kernels.h"
#include "base/plane_geometry.h"

namespace noctavel::adaptive {

// YC units per 8-bit code: luma, chroma.
inline constexpr double kLumaPerCode = 1197.0 / 64.0;
inline constexpr double kChromaPerCode = 4681.0 / 256.0;

inline constexpr double kNoiseQuantile = 0.1;
// The 0.1 quantile of sqrt(chi^2_16 / 16): what the block statistic reads on
// Gaussian noise of unit std.
inline constexpr double kBlockRmsQuantileOfUnitNoise = 0.76286;
// The smallest luma noise the mode works with: 0.25 codes.
inline constexpr double kMinLumaSigma = 0.25 * kLumaPerCode;

// Where the statistic looks, so that no padding row or margin column enters:
// in each field half of the level-1 band (from C/2 + f C/4), the relative
// rows ceil(a/2) + 1 .. floor((a + h'/2)/2) - 2, in pairs from the first; in
// subband h (level l), the coefficients k whose support 2^l k .. 2^l k +
// 3 (2^l - 1) lies in the image columns P .. P + w' - 1, in runs of 8.
// Of the row pairs it takes runs of kNoiseRunPairs (a strip of the block
// kernel), starting with the first: for the difference of two frames every
// other run, about 5,600 blocks of a 720 x 480 frame, whose low quantile
// reads as all of them do to within the spread the window's medians leave;
// for a frame alone every fourth. The frame's statistic only decides where
// motion lifts the difference's, and reads as well from a quarter of the
// rows; the difference's, which textured clips lean on, does not.
inline constexpr int kNoiseRunPairs = kStripRows / 2;
inline constexpr int kFrameNoiseRunStride = 4;  // one run taken in this many
inline constexpr int kPairNoiseRunStride = 2;
struct NoiseRows {
  int start[2];  // first plane row of each field half
  int pairs;     // row pairs in each
};
NoiseRows NoiseRowsOf(const PlaneGeometry& g);
NoiseBlockLayout NoiseBlockLayoutOf(const PlaneGeometry& g);

// The statistic of a frame (second null) or of the difference first - second
// of two transformed planes: for each horizontal subband, the
// kNoiseQuantile quantile of the block RMS values / kBlockRmsQuantileOfUnitNoise
// (and / sqrt 2 for a difference): the noise std of the subband in YC units.
// histogram: 4 * kNoiseBins uint32; scratch: kNoiseScratchFloats(PW) floats.
void LumaNoiseStatistic(NoiseBlocksFn blocks, const float* first, const float* second, const PlaneGeometry& g,
                        float* scratch, uint32_t* histogram, double out[4]);

// The quantile q of the values in a histogram of `bins` bins of width
// 1 / binsPerUnit, interpolated linearly within its bin; 0 when it is empty.
double HistogramQuantile(const uint32_t* histogram, int bins, double binsPerUnit, double q);
// The same of a histogram whose counts add up to n.
double HistogramQuantileOfCount(const uint32_t* histogram, uint64_t n, int bins, double binsPerUnit, double q);

// The noise of a frame from the statistics of the frames of its window and
// of the pairs of consecutive frames inside it (any order):
//   sigma_h = min(median of the frame statistics, median of the pair
//   statistics), the pair term only when there is a pair (median = element
//   floor(n/2) of the sorted values); pixel = sqrt(sum_h f_h sigma_h^2),
//   f = (1/8, 1/8, 1/4, 1/2), the subbands' shares of the coefficients, at
//   least kMinLumaSigma. Double precision.
struct LumaNoise {
  double subband[4];  // YC units
  double pixel;       // YC units
};
LumaNoise CombineLumaNoise(const double (*frameStats)[4], int frames, const double (*pairStats)[4], int pairs);
// A given noise (8-bit codes), white: every subband and the pixel sigma.
LumaNoise LumaNoiseFromCodes(double sigmaCodes);

// Grouped MAD of int16 values v[y * stride + x * step], y in [y0, y1), x in
// [x0, x1): with k the bin of the median of |v| (element n/2), the median is
// interpolated as (k - 1/2) + (n/2 - count below k) / count_k (for k = 0:
// (n/2) / (2 count_0)), then / 0.6745. count: 4 x 4096 uint32 of scratch.
double GroupedMad(const int16_t* v, ptrdiff_t stride, ptrdiff_t step, int x0, int x1, int y0, int y1,
                  uint32_t* count);

// The chroma noise of a frame from its residual's chroma plane (pairs cb,
// cr per pixel, rows rowStride values apart; adaptive_kernels.h): the mean
// grouped MAD of Cb and Cr over the rows 2 .. h-3 that ChromaNoiseRow takes
// and columns 2 .. w-3, / kChromaResidualGmadPerNoise: the chroma noise std in
// the residual's (quarter) units. jointBins: the level's JointChromaBinsFn;
// count: 8 x 4096 uint32 of scratch.
double ChromaNoiseStatistic(JointChromaBinsFn jointBins, const int16_t* residual, int rowStride, int width,
                            int height, uint32_t* count);
// The rows the chroma statistic takes: one row of each field in every four
// of its rows, the second (y mod 8 = 2 or 3). Not every quarter of the rows
// reads alike: the conversion from 4:2:0 leaves the rows of a field in
// phases of unequal texture. This one's estimates agree with those of half
// the rows (y mod 4 < 2; median ratio 1.000 on the tuning clips, the
// textured ones nearer their true noise), where the first row of four reads
// 1.5 % higher.
constexpr bool ChromaNoiseRow(int y) { return (y & 7) == 2 || (y & 7) == 3; }
// The grouped MAD of the residual chroma per unit of white 4:2:0 chroma noise
// (through the tool's conversion and the integer stage).
inline constexpr double kChromaResidualGmadPerNoise = 0.3501;

// The chroma thresholds of the low band's and the residual's flat means:
// round(kChromaK * std of each per unit of noise * sigma).
inline constexpr double kChromaK = 4.0;
int ChromaThresholdLow(double sigmaQuarter);
int ChromaThresholdResidual(double sigmaQuarter);

}  // namespace noctavel::adaptive
