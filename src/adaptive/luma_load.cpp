// The adaptive mode's luma load: the whole luma of one field of one image
// column, padded at both ends, as floats.
#include "adaptive/adaptive_ref.h"

namespace noctavel::adaptive {

void LoadLumaFieldColumn(const int16_t* y, ptrdiff_t step, int count, int pad, float* dst) {
  for (int k = 0; k < count; ++k) dst[pad + k] = static_cast<float>(y[k * step]);
  const float first = dst[pad];
  const float last = dst[pad + count - 1];
  for (int i = 0; i < pad; ++i) {
    dst[i] = first;
    dst[pad + count + i] = last;
  }
}

}  // namespace noctavel::adaptive
