// The load of the frame's luma into plane columns (scalar reference): one
// sample at a time, each field's padding rows clamped to its edge rows.
#include <algorithm>
#include <cstddef>

#include "adaptive/adaptive_kernels.h"

namespace noctavel::adaptive {

void LoadLuma_Ref(const YcPixel* source, ptrdiff_t stride, int rows, int columns, int pad, int columnLength,
                  float* luma) {
  const int fieldRows = rows / 2;
  const int fieldLength = fieldRows + 2 * pad;
  for (int j = 0; j < columns; ++j) {
    float* column = luma + static_cast<ptrdiff_t>(j) * columnLength;
    for (int f = 0; f < 2; ++f) {
      for (int i = 0; i < fieldLength; ++i) {
        const int r = std::clamp(i - pad, 0, fieldRows - 1);
        column[f * fieldLength + i] = static_cast<float>(source[(2 * r + f) * stride + j].y);
      }
    }
  }
}

}  // namespace noctavel::adaptive
