// The float stage of the decomposition and the whole of DecomposeFrame.
//
// On the 32-bit build this file is compiled for SSE (for the non-temporal
// prefetch): it runs only once the processor level is known to be at least 1.
// It does no float arithmetic of its own; every float operation happens in the
// kernels passed in.
#include <xmmintrin.h>

#include <cstddef>

#include "wavelet/decompose.h"

namespace noctavel {

void LoadFieldColumn(const YcPixel* first, int count, int pad, int step, float* dst) {
  // Samples four at a time; the next group's rows are fetched past the caches
  // (each sample lies on its own row, two plane rows apart).
  constexpr int kGroup = 4;
  for (int k = 0; k < count; k += kGroup) {
    if (k + kGroup < count) {
      for (int j = kGroup; j < 2 * kGroup; ++j) {
        _mm_prefetch(reinterpret_cast<const char*>(first + (k + j) * step), _MM_HINT_NTA);
      }
    }
    for (int j = 0; j < kGroup; ++j) {
      // 4 x a 16-bit value is exact in an int and in a float.
      dst[pad + k + j] = static_cast<float>(4 * first[(k + j) * step].y);
    }
  }
  const float firstValue = dst[pad];
  const float lastValue = dst[pad + count - 1];
  for (int i = 0; i < pad; ++i) {
    dst[i] = firstValue;
    dst[pad + count + i] = lastValue;
  }
}

void DecomposeFrame(const D4Kernels& kernels, IntegerStageFn integerStage, const PlaneGeometry& g,
                    const SlotPlanes& slot, const DecomposeScratch& scratch, ConstYcView source) {
  integerStage(source, g.planeWidth, slot.lowBand, slot.residual, scratch.fieldRows[0], scratch.fieldRows[1]);

  const D4AnalyzeFn analyze = kernels.d4Analyze;
  const CopyFloatsFn copy = kernels.copyFloats;
  const int w = g.width;
  const int c = g.columnLength;
  const int fieldStep = 2 * g.planeWidth;  // residual pixels between rows of one field

  float* const imageColumns = slot.luma + static_cast<ptrdiff_t>(g.margin) * c;
  for (int x = 0; x < w; ++x) {
    float* column = imageColumns + static_cast<ptrdiff_t>(x) * c;
    LoadFieldColumn(slot.residual + x, g.fieldRows(), g.fieldPad, fieldStep, column);
    LoadFieldColumn(slot.residual + g.planeWidth + x, g.fieldRows(), g.fieldPad, fieldStep, column + g.fieldLength);
    for (int n = c; n >= c / 4; n /= 2) {
      analyze(column, n, scratch.scratchRow);
      copy(column, scratch.scratchRow, n);
    }
    if (x == 0) {
      for (int m = 0; m < g.margin; ++m) copy(slot.luma + static_cast<ptrdiff_t>(m) * c, column, c);
    }
  }
  const float* lastColumn = imageColumns + static_cast<ptrdiff_t>(w - 1) * c;
  for (int m = g.margin + w; m < g.planeWidth; ++m) copy(slot.luma + static_cast<ptrdiff_t>(m) * c, lastColumn, c);
}

}  // namespace noctavel
