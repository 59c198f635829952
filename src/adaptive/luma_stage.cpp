#include "adaptive/luma_stage.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace noctavel::adaptive {

void DecomposeWholeLuma(const D4Kernels& kernels, LoadLumaFn load, const PlaneGeometry& g, ConstYcView source,
                        float* luma, float* scratchRow) {
  const int c = g.columnLength;
  // Each run of columns is analysed right after its load, while it is still
  // in the cache. The levels go column -> scratch -> column -> scratch, so
  // only the first level's high band and the last level's output are copied.
  for (int x = 0; x < g.width; x += kLoadLumaColumns) {
    load(source.Row(0) + x, source.stride, g.height, kLoadLumaColumns, g.fieldPad, c,
         luma + static_cast<ptrdiff_t>(g.margin + x) * c);
    for (int j = x; j < x + kLoadLumaColumns; ++j) {
      float* column = luma + static_cast<ptrdiff_t>(g.margin + j) * c;
      kernels.d4Analyze(column, c, scratchRow);
      kernels.copyFloats(column + c / 2, scratchRow + c / 2, c / 2);
      kernels.d4Analyze(scratchRow, c / 2, column);
      kernels.d4Analyze(column, c / 4, scratchRow);
      kernels.copyFloats(column, scratchRow, c / 4);
    }
  }
  const float* firstColumn = luma + static_cast<ptrdiff_t>(g.margin) * c;
  const float* lastColumn = luma + static_cast<ptrdiff_t>(g.margin + g.width - 1) * c;
  for (int m = 0; m < g.margin; ++m) kernels.copyFloats(luma + static_cast<ptrdiff_t>(m) * c, firstColumn, c);
  for (int m = g.margin + g.width; m < g.planeWidth; ++m) {
    kernels.copyFloats(luma + static_cast<ptrdiff_t>(m) * c, lastColumn, c);
  }
}

double PatchSigma(double pixelSigma) {
  const double codes = pixelSigma / kLumaPerCode;
  if (codes >= kFullPatchFromCodes) return pixelSigma;
  if (codes <= kStrictPatchBelowCodes) return pixelSigma * kStrictPatchScale;
  const double along = (codes - kStrictPatchBelowCodes) / (kFullPatchFromCodes - kStrictPatchBelowCodes);
  return pixelSigma * (kStrictPatchScale + (1.0 - kStrictPatchScale) * along);
}

MarginSkip MarginSkipOf(const PlaneGeometry& g) {
  // Columns 0 .. P hold the same values in every plane, and so do columns
  // P + w' - 1 .. PW - 1. A block of columns 2b, 2b + 1 reads columns 2b - 1
  // .. 2b + 2: the blocks wholly within a run of equal columns all take the
  // same weights and give the same outputs. The kernel runs from the last
  // such block on the left to the first on the right; there, its clamping at
  // its own first and last column reads a column equal to the one the full
  // plane has beyond it, so its running state matches the full sweep's.
  MarginSkip m;
  const int lastReal = g.margin + g.width - 1;
  m.first = std::max(0, g.margin - 2) & ~1;
  m.end = std::min(g.planeWidth, (lastReal + 4) & ~1);
  return m;
}

void RunPatchTemporal(PatchTemporalPlaneFn kernel, const PlaneGeometry& g, const float* const* window,
                      int neighbours, const float* centre, float* out, float* noiseMap, float sigma, float* scratch) {
  const MarginSkip m = MarginSkipOf(g);
  const ptrdiff_t c = g.columnLength;
  const ptrdiff_t offset = m.first * c;
  const float* shifted[kMaxPatchNeighbours];
  for (int k = 0; k < neighbours; ++k) shifted[k] = window[k] + offset;
  float* const map = noiseMap + NoiseMapAt(m.first, 0, g.columnLength);
  kernel(shifted, neighbours, centre + offset, out + offset, map, m.end - m.first, g.columnLength, sigma, scratch);
  // The columns left out: copies of the first and last the kernel gave, in
  // the plane and (m.first and m.end even) in the noise map's pairs.
  const size_t bytes = static_cast<size_t>(c) * sizeof(float);
  for (int j = 0; j < m.first; ++j) std::memcpy(out + j * c, out + offset, bytes);
  for (int j = m.end; j < g.planeWidth; ++j) std::memcpy(out + j * c, out + (m.end - 1) * c, bytes);
  const ptrdiff_t pair = c / 2;
  const size_t pairBytes = static_cast<size_t>(pair) * sizeof(float);
  for (int b = 0; b < m.first / 2; ++b) std::memcpy(noiseMap + b * pair, map, pairBytes);
  const float* lastPair = noiseMap + (m.end / 2 - 1) * pair;
  for (int b = m.end / 2; b < g.planeWidth / 2; ++b) std::memcpy(noiseMap + b * pair, lastPair, pairBytes);
}

void RunSpatialShrink(ShrinkSegmentFn kernel, const PlaneGeometry& g, const float* plane, const float* noiseMap,
                      float* out, const LumaNoise& noise, float* scratch) {
  const int C = g.columnLength;
  const int bands[5] = {0, C / 8, C / 4, C / 2, C};
  float noise2[4];
  for (int h = 0; h < 4; ++h) {
    const float s = static_cast<float>(noise.subband[h]);
    noise2[h] = (s * s) * kWienerBeta;
  }
  for (int b = 0; b < 4; ++b) {
    float bandNoise[4] = {noise2[0], noise2[1], noise2[2], noise2[3]};
    if (b == 0) bandNoise[0] = 0.0f;  // (coarse, low): the level
    const int half = (bands[b + 1] - bands[b]) / 2;
    for (int f = 0; f < 2; ++f) {
      const int start = bands[b] + f * half;
      kernel(plane, noiseMap, out, g.planeWidth, C, start, start + half, bandNoise, scratch);
    }
  }
}

}  // namespace noctavel::adaptive
