// The noise estimator's block statistic (scalar reference): one row at a
// time, the row sums of a pair's first row kept until its second row comes.
#include <cmath>

#include "adaptive/adaptive_kernels.h"

namespace noctavel::adaptive {

namespace {

// trunc(rms * 4), the last bin taking everything above it (and NaN).
int NoiseBin(float energy) {
  const float rms = std::sqrt(energy / 16.0f);
  const float scaled = rms * kNoiseBinsPerUnit;
  return scaled < static_cast<float>(kNoiseBins - 1) ? static_cast<int>(scaled) : kNoiseBins - 1;
}

}  // namespace

void NoiseBlocks_Ref(const float* first, const float* second, int planeWidth, int columnLength, int rowStart,
                     int rowPairs, const NoiseBlockLayout& layout, float* scratch, uint32_t* histogram) {
  const int PW = planeWidth;
  const size_t C = static_cast<size_t>(columnLength);
  float* row = scratch;
  float* tmp = scratch + PW;
  float* firstRowSums = scratch + 2 * PW;  // by subband block, at most PW / 8 of them
  for (int i = 0; i < rowPairs; ++i) {
    for (int pairRow = 0; pairRow < 2; ++pairRow) {
      const size_t r = static_cast<size_t>(rowStart + 2 * i + pairRow);
      for (int c = 0; c < PW; ++c) row[c] = second != nullptr ? first[c * C + r] - second[c * C + r] : first[c * C + r];
      HorizontalAnalyze3(row, PW, tmp);
      int block = 0;
      for (int h = 0; h < 4; ++h) {
        const Subband band = HorizontalSubband(PW, h);
        for (int b = 0; b < layout.blocks[h]; ++b, ++block) {
          const float* c = row + band.start + layout.first[h] + 8 * b;
          float sum = c[0] * c[0];
          for (int k = 1; k < 8; ++k) sum = sum + c[k] * c[k];
          if (pairRow == 0) {
            firstRowSums[block] = sum;
          } else {
            histogram[static_cast<size_t>(h) * kNoiseBins + NoiseBin(firstRowSums[block] + sum)] += 1;
          }
        }
      }
    }
  }
}

}  // namespace noctavel::adaptive
