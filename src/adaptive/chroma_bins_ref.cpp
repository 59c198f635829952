// The chroma noise statistic's joint bins (scalar reference).
#include <algorithm>
#include <cstdlib>

#include "adaptive/adaptive_kernels.h"

namespace noctavel::adaptive {

// Each pixel's interleaved (Cb, Cr) pair becomes one row-major cell index: |Cb| picks the row and
// |Cr| the column, and both are clamped to the last bin.
void JointChromaBins_Ref(const int16_t* pairs, int pixels, uint16_t* cells) {
  for (int i = 0; i < pixels; ++i) {
    const int cb = std::min(std::abs(static_cast<int>(pairs[2 * i])), kJointChromaBins - 1);
    const int cr = std::min(std::abs(static_cast<int>(pairs[2 * i + 1])), kJointChromaBins - 1);
    // For example, with 64 bins the pair (2, -5) gives cell 2 * 64 + 5 = 133.
    cells[i] = static_cast<uint16_t>(cb * kJointChromaBins + cr);
  }
}

}  // namespace noctavel::adaptive
