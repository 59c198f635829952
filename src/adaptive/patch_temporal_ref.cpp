// Patch-weighted temporal mean of one band (scalar reference).
//
// A neighbour's weight comes from the mean squared difference to the centre
// over a patch, not from the sample's own difference: a weight that is a
// function of the sample's noise keeps the noise (it favours neighbours whose
// noise matches the centre's), while a patch distance is nearly independent
// of it. So the mean removes as much noise as its weights say, and the noise
// map can tell the spatial step how much is left. Subtracting the distance of
// pure noise (2 sigma^2) first gives static areas full weight.
//
// One weight serves a block of 2 rows x 2 columns, from the 4 x 4 samples
// around it: as good as a weight per sample on the tuning clips, at a quarter
// of the weight arithmetic.
#include <algorithm>
#include <cstddef>

#include "adaptive/adaptive_kernels.h"

namespace noctavel::adaptive {

void PatchTemporal_Ref(const float* const* window, int neighbours, const float* centre, float* out, float* noiseMap,
                       int planeWidth, int columnLength, int bandStart, int bandEnd, float sigma, float* /*scratch*/) {
  const int PW = planeWidth;
  const size_t C = static_cast<size_t>(columnLength);
  const int half = (bandEnd - bandStart) / 2;
  const float s2 = sigma * sigma;
  const float sub = 2.0f * s2;
  const float inv = 1.0f / (kPatchKappa * s2);
  auto at = [C](int j, int r) { return static_cast<size_t>(j) * C + static_cast<size_t>(r); };

  for (int f = 0; f < 2; ++f) {
    const int start = bandStart + f * half;
    const int end = start + half;
    // The weight of neighbour p for the block of rows r, r + 1 and columns
    // 2b, 2b + 1.
    auto weight = [&](const float* p, int b, int r) {
      auto sq = [&](int j, int rr) {
        j = std::clamp(j, 0, PW - 1);
        rr = std::clamp(rr, start, end - 1);
        const float d = p[at(j, rr)] - centre[at(j, rr)];
        return d * d;
      };
      auto T = [&](int j, int rr) { return sq(j, rr) + sq(j, rr + 1); };
      auto R4 = [&](int j) { return T(j, r - 1) + T(j, r + 1); };
      auto Pc = [&](int m) { return R4(2 * m - 1) + R4(2 * m); };
      const float D = (Pc(b) + Pc(b + 1)) * 0.0625f;
      const float excess = MaxPs(D - sub, 0.0f);
      const float u = MaxPs(1.0f - excess * inv, 0.0f);
      return u * u;
    };
    for (int j = 0; j < PW; ++j) {
      for (int r = start; r < end; ++r) {
        const size_t i = at(j, r);
        float num = centre[i];
        float den = 1.0f;
        float sw = 1.0f;
        for (int k = 0; k < neighbours; ++k) {
          const float w = weight(window[k], j / 2, start + (r - start) / 2 * 2);
          num = num + w * window[k][i];
          den = den + w;
          sw = sw + w * w;
        }
        out[i] = num / den;
        noiseMap[NoiseMapAt(j, r, columnLength)] = sw / (den * den);
      }
    }
  }
}

void PatchTemporalPlane_Ref(const float* const* window, int neighbours, const float* centre, float* out,
                            float* noiseMap, int planeWidth, int columnLength, float sigma, float* scratch) {
  for (int band = 0; band < 4; ++band) {
    PatchTemporal_Ref(window, neighbours, centre, out, noiseMap, planeWidth, columnLength,
                      PlaneSegmentStart(columnLength, 2 * band), PlaneSegmentStart(columnLength, 2 * band + 2), sigma,
                      scratch);
  }
}

}  // namespace noctavel::adaptive
