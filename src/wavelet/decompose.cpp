// The float stage of the decomposition and the whole of DecomposeFrame.
//
// On the 32-bit build this file is compiled for SSE: it runs only once the
// processor level is known to be at least 1. It does no float arithmetic of
// its own (the conversion of 16-bit samples to float is exact); every float
// operation happens in the kernels passed in.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "wavelet/decompose.h"

namespace noctavel {

namespace {

// Columns loaded together: the rows of a field are read 16 pixels (96 bytes)
// at a time instead of one sample per row, and each column receives runs of
// eight samples.
constexpr int kLoadColumns = 16;
constexpr int kLoadRows = 8;

}  // namespace

void LoadFieldColumns(const YcPixel* residual, int planeStride, const PlaneGeometry& g, int x0, int x1, float* luma) {
  const int count = g.fieldRows();
  const int pad = g.fieldPad;
  const int c = g.columnLength;
  const ptrdiff_t fieldStep = 2 * static_cast<ptrdiff_t>(planeStride);
  for (int x = x0; x < x1; x += kLoadColumns) {
    const int columns = std::min(kLoadColumns, x1 - x);
    float* first = luma + static_cast<ptrdiff_t>(g.margin + x) * c;
    for (int f = 0; f < 2; ++f) {
      const YcPixel* rows = residual + f * static_cast<ptrdiff_t>(planeStride) + (x - x0);
      float* field = first + f * g.fieldLength + pad;
      for (int k = 0; k < count; k += kLoadRows) {
        // A tile of kLoadRows samples of each column: read row by row, written
        // column by column. 4 x a 16-bit value is exact in an int and a float.
        alignas(32) float tile[kLoadColumns][kLoadRows];
        for (int r = 0; r < kLoadRows; ++r) {
          const YcPixel* row = rows + (k + r) * fieldStep;
          for (int j = 0; j < columns; ++j) tile[j][r] = static_cast<float>(4 * row[j].y);
        }
        for (int j = 0; j < columns; ++j)
          std::memcpy(field + static_cast<ptrdiff_t>(j) * c + k, tile[j], sizeof tile[j]);
      }
      for (int j = 0; j < columns; ++j) {
        float* column = field + static_cast<ptrdiff_t>(j) * c;
        const float firstValue = column[0];
        const float lastValue = column[count - 1];
        for (int i = 1; i <= pad; ++i) {
          column[-i] = firstValue;
          column[count - 1 + i] = lastValue;
        }
      }
    }
  }
}

void DecomposeColumns(const D4Kernels& kernels, const PlaneGeometry& g, const YcPixel* residual, int residualStride,
                      float* luma, float* scratchRow, int x0, int x1) {
  const D4AnalyzeFn analyze = kernels.d4Analyze;
  const CopyFloatsFn copy = kernels.copyFloats;
  const int c = g.columnLength;
  LoadFieldColumns(residual, residualStride, g, x0, x1, luma);
  for (int x = x0; x < x1; ++x) {
    float* column = luma + static_cast<ptrdiff_t>(g.margin + x) * c;
    for (int n = c; n >= c / 4; n /= 2) {
      analyze(column, n, scratchRow);
      copy(column, scratchRow, n);
    }
  }
  if (x0 == 0) {
    const float* firstColumn = luma + static_cast<ptrdiff_t>(g.margin) * c;
    for (int m = 0; m < g.margin; ++m) copy(luma + static_cast<ptrdiff_t>(m) * c, firstColumn, c);
  }
  if (x1 == g.width) {
    const float* lastColumn = luma + static_cast<ptrdiff_t>(g.margin + g.width - 1) * c;
    for (int m = g.margin + g.width; m < g.planeWidth; ++m) copy(luma + static_cast<ptrdiff_t>(m) * c, lastColumn, c);
  }
}

void DecomposeFrame(const D4Kernels& kernels, IntegerStageFn integerStage, const PlaneGeometry& g,
                    const SlotPlanes& slot, const DecomposeScratch& scratch, ConstYcView source) {
  integerStage(source, 0, g.width, g.planeWidth, slot.lowBand, slot.residual, scratch.fieldRows[0],
               scratch.fieldRows[1]);
  DecomposeColumns(kernels, g, slot.residual, g.planeWidth, slot.luma, scratch.scratchRow, 0, g.width);
}

}  // namespace noctavel
