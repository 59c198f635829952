// 2-D shrinkage of one segment of the luma plane after the temporal mean
// (scalar reference).
//
// The plane is already transformed vertically; a horizontal D4 along its rows
// completes a separable 2-D wavelet, in which a local Wiener gain removes what
// the temporal mean left. The noise left varies from place to place (static
// areas were averaged over the whole window, moving ones hardly at all), so
// the gain reads it from the temporal stage's noise map, brought to each
// coefficient's footprint by a 4-tap mean per level. The local Wiener gain's
// result then serves as the pilot of an empirical Wiener gain, which keeps
// strong coefficients closer to whole and takes weak ones further down than
// the local gain alone. Two horizontal shifts, averaged, remove most of the
// decimated transform's shift dependence.
#include <algorithm>
#include <cstddef>

#include "adaptive/adaptive_kernels.h"

namespace noctavel::adaptive {

namespace {

// The noise map of one row, brought to the coefficients of its three levels:
// q1 (n/2 values), q2 (n/4), q3 (n/8), each level periodic over its input.
void NoisePyramid(const float* q, int n, float* q1, float* q2, float* q3) {
  const float* in = q;
  float* outs[3] = {q1, q2, q3};
  int len = n;
  for (float* o : outs) {
    for (int i = 0; i < len / 2; ++i) {
      o[i] = ((in[2 * i] + in[2 * i + 1]) + (in[(2 * i + 2) % len] + in[(2 * i + 3) % len])) * 0.25f;
    }
    in = o;
    len /= 2;
  }
}

}  // namespace

void ShrinkSegment_Ref(const float* plane, const float* noiseMap, float* out, int planeWidth, int columnLength,
                       int start, int end, const float noise2[4], float* scratch) {
  const int PW = planeWidth;
  const size_t C = static_cast<size_t>(columnLength);
  const int rows = end - start;
  // Per shift, rows i - 1, i, i + 1 of its coefficients (row i at ring[s][i
  // mod 3]) and its shrunk coefficients of row i; the noise map of row i,
  // and a row to work in.
  float* ring[2][3];
  float* b[2];
  for (int s = 0; s < 2; ++s) {
    for (int r = 0; r < 3; ++r) ring[s][r] = scratch + (3 * s + r) * PW;
    b[s] = scratch + (6 + s) * PW;
  }
  float* q = scratch + 8 * PW;
  float* row = scratch + 9 * PW;
  float* tmp = scratch + 10 * PW;
  const float fifteenth = 1.0f / 15.0f;
  auto column = [&](int x, int s) { return static_cast<size_t>((x + s) % PW) * C; };
  auto analyse = [&](int s, int i) {
    float* a = ring[s][i % 3];
    for (int x = 0; x < PW; ++x) a[x] = plane[column(x, s) + static_cast<size_t>(start + i)];
    HorizontalAnalyze3(a, PW, tmp);
  };

  for (int s = 0; s < 2; ++s) analyse(s, 0);
  for (int i = 0; i < rows; ++i) {
    // Row i + 1 is read before row i is written: out may be the plane.
    if (i + 1 < rows) {
      for (int s = 0; s < 2; ++s) analyse(s, i + 1);
    }
    for (int s = 0; s < 2; ++s) {
      const float* above = ring[s][std::max(i - 1, 0) % 3];
      const float* here = ring[s][i % 3];
      const float* below = ring[s][std::min(i + 1, rows - 1) % 3];
      for (int x = 0; x < PW; ++x) row[x] = noiseMap[NoiseMapAt((x + s) % PW, start + i, columnLength)];
      float* q1 = tmp;
      float* q2 = q1 + PW / 2;
      float* q3 = q2 + PW / 4;
      NoisePyramid(row, PW, q1, q2, q3);
      for (int k = 0; k < PW; ++k) {
        if (k >= PW / 2) q[k] = q1[k - PW / 2];
        else if (k >= PW / 4) q[k] = q2[k - PW / 4];
        else if (k >= PW / 8) q[k] = q3[k - PW / 8];
        else q[k] = q3[k];
      }
      float* shrunk = b[s];
      for (int h = 0; h < 4; ++h) {
        const Subband band = HorizontalSubband(PW, h);
        const int k0 = band.start;
        const int k1 = band.start + band.length - 1;
        auto V = [&](int kk) {
          kk = std::clamp(kk, k0, k1);
          return (above[kk] * above[kk] + here[kk] * here[kk]) + below[kk] * below[kk];
        };
        for (int k = k0; k <= k1; ++k) {
          if (!(noise2[h] > 0.0f)) {
            shrunk[k] = here[k];
            continue;
          }
          const float m = ((((V(k - 2) + V(k - 1)) + V(k)) + V(k + 1)) + V(k + 2)) * fifteenth;
          const float s2 = noise2[h] * q[k];
          // The pilot p = c (m - s2) / m and the gain p^2 / (p^2 + s2 / 2),
          // both over m^2: one division.
          const float e = here[k] * (m > s2 ? m - s2 : 0.0f);
          const float ee = e * e;
          const float gain = ee > 0.0f ? ee / (ee + (s2 * 0.5f) * (m * m)) : 0.0f;
          shrunk[k] = here[k] * gain;
        }
      }
      HorizontalSynthesize3(shrunk, PW, tmp);
    }
    // Shift 1's sample x belongs to column x + 1.
    for (int x = 0; x < PW; ++x) {
      out[static_cast<size_t>(x) * C + static_cast<size_t>(start + i)] = (b[0][x] + b[1][(x + PW - 1) % PW]) * 0.5f;
    }
  }
}

}  // namespace noctavel::adaptive
