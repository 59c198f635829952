// Patch-weighted temporal mean of one band (scalar reference).
//
// A neighbour's weight comes from the mean squared difference to the centre
// over a 3 x 3 patch of the same band (3 rows of the field half, 3 columns),
// not from the sample's own difference: a weight that is a function of the
// sample's noise keeps the noise (it favours neighbours whose noise matches),
// while a patch distance is nearly independent of it. So the mean removes as
// much noise as its weights say, and noiseMap can tell the spatial step how
// much is left. Subtracting the distance of pure noise (2 sigma^2) first
// gives static areas full weight.
#include <algorithm>

#include "adaptive/adaptive_ref.h"

namespace noctavel::adaptive {

namespace {

// Vertical 3-sums of the squared differences of one column, band rows only.
void VerticalSums(const float* p, const float* x, int bandStart, int bandEnd, float* v) {
  const int half = (bandEnd - bandStart) / 2;
  for (int f = 0; f < 2; ++f) {
    const int a = bandStart + f * half;
    const int b = a + half;  // one past the half's last row
    for (int r = a; r < b; ++r) {
      const int rm = r > a ? r - 1 : a;
      const int rp = r + 1 < b ? r + 1 : b - 1;
      const float dm = p[rm] - x[rm];
      const float d0 = p[r] - x[r];
      const float dp = p[rp] - x[rp];
      v[r] = (dm * dm + d0 * d0) + dp * dp;
    }
  }
}

}  // namespace

void PatchTemporalBand(const float* const* window, int neighbours, const float* centre, float* out, float* noiseMap,
                       int planeWidth, int columnLength, int bandStart, int bandEnd, float sigma, float* vScratch) {
  const int PW = planeWidth;
  const size_t C = static_cast<size_t>(columnLength);
  const float s2 = sigma * sigma;
  const float sub = 2.0f * s2;
  const float inv = 1.0f / (kPatchKappa * s2);
  const float ninth = 1.0f / 9.0f;
  // vScratch: for neighbour k, three column slots of C floats; column j's sums
  // live in slot j mod 3.
  auto slot = [&](int k, int j) { return vScratch + (static_cast<size_t>(k) * 3 + static_cast<size_t>(j % 3)) * C; };

  for (int k = 0; k < neighbours; ++k) {
    VerticalSums(window[k], centre, bandStart, bandEnd, slot(k, 0));
    if (PW > 1) VerticalSums(window[k] + C, centre + C, bandStart, bandEnd, slot(k, 1));
  }
  for (int j = 0; j < PW; ++j) {
    if (j >= 1 && j + 1 < PW) {
      for (int k = 0; k < neighbours; ++k) {
        VerticalSums(window[k] + (j + 1) * C, centre + (j + 1) * C, bandStart, bandEnd, slot(k, j + 1));
      }
    }
    const int jm = j > 0 ? j - 1 : 0;
    const int jp = j + 1 < PW ? j + 1 : PW - 1;
    const float* x = centre + j * C;
    for (int r = bandStart; r < bandEnd; ++r) {
      float num = x[r];
      float den = 1.0f;
      float sumW2 = 1.0f;
      for (int k = 0; k < neighbours; ++k) {
        const float D = ((slot(k, jm)[r] + slot(k, j)[r]) + slot(k, jp)[r]) * ninth;
        const float excess = std::max(D - sub, 0.0f);
        const float u = std::max(1.0f - excess * inv, 0.0f);
        const float w = u * u;
        num = num + w * window[k][j * C + r];
        den = den + w;
        sumW2 = sumW2 + w * w;
      }
      out[j * C + r] = num / den;
      noiseMap[j * C + r] = sumW2 / (den * den);
    }
  }
}

}  // namespace noctavel::adaptive
