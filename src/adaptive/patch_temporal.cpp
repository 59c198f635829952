// Patch-weighted temporal mean of one band (scalar reference).
//
// A neighbour's weight comes from the mean squared difference to the centre
// over a patch, not from the sample's own difference: a weight that is a
// function of the sample's noise keeps the noise (it favours neighbours whose
// noise matches), while a patch distance is nearly independent of it. So the
// mean removes as much noise as its weights say, and noiseMap can tell the
// spatial step how much is left. Subtracting the distance of pure noise
// (2 sigma^2) first gives static areas full weight.
//
// One weight serves a block of 2 rows x 2 columns, from the 4 x 4 samples
// around it: as good as a weight per sample on the tuning clips, at a quarter
// of the weight arithmetic.
#include <algorithm>

#include "adaptive/adaptive_ref.h"

namespace noctavel::adaptive {

void PatchTemporalBand(const float* const* window, int neighbours, const float* centre, float* out, float* noiseMap,
                       int planeWidth, int columnLength, int bandStart, int bandEnd, float sigma, float* scratch) {
  const int PW = planeWidth;
  const size_t C = static_cast<size_t>(columnLength);
  const int bandLength = bandEnd - bandStart;
  const int half = bandLength / 2;
  const int pairsPerHalf = half / 2;
  const int blockRows = 2 * pairsPerHalf;  // = bandLength / 2
  const float s2 = sigma * sigma;
  const float sub = 2.0f * s2;
  const float inv = 1.0f / (kPatchKappa * s2);
  const float sixteenth = 0.0625f;

  // R4(j)[i]: squared differences summed over the 4 rows of block row i
  // (its 2 rows and one on each side, cut at the field half) in column j.
  float* rowSums = scratch;
  float* den = scratch + static_cast<size_t>(PW) * blockRows;  // per sample, band rows only
  auto R4 = [&](int j) { return rowSums + static_cast<size_t>(j) * blockRows; };
  auto Den = [&](int j, int r) -> float& { return den[static_cast<size_t>(j) * bandLength + (r - bandStart)]; };

  // num accumulates in out and sumW2 in noiseMap; every sample starts with
  // the centre at weight 1.
  for (int j = 0; j < PW; ++j) {
    for (int r = bandStart; r < bandEnd; ++r) {
      out[j * C + r] = centre[j * C + r];
      noiseMap[j * C + r] = 1.0f;
      Den(j, r) = 1.0f;
    }
  }
  for (int k = 0; k < neighbours; ++k) {
    const float* p = window[k];
    for (int j = 0; j < PW; ++j) {
      const float* pc = p + j * C;
      const float* xc = centre + j * C;
      for (int f = 0; f < 2; ++f) {
        const int a = bandStart + f * half;
        const int last = a + half - 1;
        for (int ip = 0; ip < pairsPerHalf; ++ip) {
          const int r0 = a + 2 * ip;
          const int rm = r0 > a ? r0 - 1 : a;
          const int rp = r0 + 2 <= last ? r0 + 2 : last;
          const float dm = pc[rm] - xc[rm];
          const float d0 = pc[r0] - xc[r0];
          const float d1 = pc[r0 + 1] - xc[r0 + 1];
          const float dp = pc[rp] - xc[rp];
          R4(j)[f * pairsPerHalf + ip] = ((dm * dm + d0 * d0) + d1 * d1) + dp * dp;
        }
      }
    }
    for (int j0 = 0; j0 < PW; j0 += 2) {
      const int jm = j0 > 0 ? j0 - 1 : 0;
      const int jp = j0 + 2 < PW ? j0 + 2 : PW - 1;
      for (int i = 0; i < blockRows; ++i) {
        const float D = (((R4(jm)[i] + R4(j0)[i]) + R4(j0 + 1)[i]) + R4(jp)[i]) * sixteenth;
        const float excess = std::max(D - sub, 0.0f);
        const float u = std::max(1.0f - excess * inv, 0.0f);
        const float w = u * u;
        const int r0 = bandStart + (i / pairsPerHalf) * half + 2 * (i % pairsPerHalf);
        for (int j = j0; j < j0 + 2; ++j) {
          for (int r = r0; r < r0 + 2; ++r) {
            const size_t at = static_cast<size_t>(j) * C + r;
            out[at] = out[at] + w * p[at];
            Den(j, r) = Den(j, r) + w;
            noiseMap[at] = noiseMap[at] + w * w;
          }
        }
      }
    }
  }
  for (int j = 0; j < PW; ++j) {
    for (int r = bandStart; r < bandEnd; ++r) {
      const size_t at = static_cast<size_t>(j) * C + r;
      const float dn = Den(j, r);
      out[at] = out[at] / dn;
      noiseMap[at] = noiseMap[at] / (dn * dn);
    }
  }
}

}  // namespace noctavel::adaptive
