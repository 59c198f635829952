// 2-D shrinkage of the luma plane after the temporal mean (scalar reference).
//
// The plane is already transformed vertically; a horizontal D4 along its rows
// completes a separable 2-D wavelet, in which a local Wiener gain removes what
// the temporal mean left. The noise left varies from place to place (static
// areas were averaged over the whole window, moving ones hardly at all), so
// the gain reads it from the temporal stage's noise map, brought to each
// coefficient's footprint by a 4-tap mean per level. Two horizontal shifts,
// averaged, remove most of the decimated transform's shift dependence.
// The (coarse, low) subband, which holds every level, is never changed.
#include <cstring>

#include "adaptive/adaptive_ref.h"

namespace noctavel::adaptive {

namespace {

// Rows [start, end) of vertical band v.
void VerticalBand(int C, int v, int* start, int* end) {
  static constexpr int kFrom[4] = {0, 1, 2, 4};
  static constexpr int kTo[4] = {1, 2, 4, 8};
  *start = C / 8 * kFrom[v];
  *end = C / 8 * kTo[v];
}

// q pyramid of one row (n = PW): level 1 into q1 (n/2), level 2 into q2 (n/4),
// level 3 into q3 (n/8), each periodic over its input.
void QPyramid(const float* q, int n, float* q1, float* q2, float* q3) {
  const float quarter = 0.25f;
  const float* in = q;
  float* outs[3] = {q1, q2, q3};
  int len = n;
  for (int l = 0; l < 3; ++l) {
    float* o = outs[l];
    for (int i = 0; i < len / 2; ++i) {
      const float a0 = in[2 * i];
      const float a1 = in[2 * i + 1];
      const float a2 = in[(2 * i + 2) % len];
      const float a3 = in[(2 * i + 3) % len];
      o[i] = ((a0 + a1) + (a2 + a3)) * quarter;
    }
    in = o;
    len /= 2;
  }
}

}  // namespace

void SpatialShrinkLuma(float* plane, const float* noiseMap, int planeWidth, int columnLength, const float sigma[4],
                       float* scratch) {
  const int PW = planeWidth;
  const int C = columnLength;
  const size_t planeSize = static_cast<size_t>(PW) * C;
  float* A = scratch;                  // coefficients, coefficient k of row r at k * C + r
  float* E = A + planeSize;            // their squares, before shrinkage
  float* Q = E + planeSize;            // noise map in the same layout
  float* Y = Q + planeSize;            // sum of the shifts' results
  float* row = Y + planeSize;          // PW floats
  float* tmp = row + PW;               // PW floats
  std::memset(Y, 0, sizeof(float) * planeSize);
  const float fifteenth = 1.0f / 15.0f;

  for (int s = 0; s < kSpatialShifts; ++s) {
    // 1, 2: analysis and the noise map of every row.
    for (int r = 0; r < C; ++r) {
      for (int i = 0; i < PW; ++i) row[i] = plane[static_cast<size_t>((i + s) % PW) * C + r];
      HorizontalAnalyze3(row, PW, tmp);
      for (int k = 0; k < PW; ++k) A[static_cast<size_t>(k) * C + r] = row[k];
      for (int i = 0; i < PW; ++i) row[i] = noiseMap[static_cast<size_t>((i + s) % PW) * C + r];
      float* q1 = tmp;
      float* q2 = tmp + PW / 2;
      float* q3 = tmp + PW / 2 + PW / 4;
      QPyramid(row, PW, q1, q2, q3);
      for (int k = 0; k < PW; ++k) {
        float q;
        if (k >= PW / 2) q = q1[k - PW / 2];
        else if (k >= PW / 4) q = q2[k - PW / 4];
        else if (k >= PW / 8) q = q3[k - PW / 8];
        else q = q3[k];
        Q[static_cast<size_t>(k) * C + r] = q;
      }
    }
    for (size_t i = 0; i < planeSize; ++i) E[i] = A[i] * A[i];

    // 3: the local Wiener gain in every subband but (coarse, low).
    for (int v = 0; v < 4; ++v) {
      int vs, ve;
      VerticalBand(C, v, &vs, &ve);
      const int half = (ve - vs) / 2;
      for (int h = 0; h < 4; ++h) {
        if (v == 0 && h == 0) continue;
        const Subband b = HorizontalSubband(PW, h);
        const float n2 = (sigma[h] * sigma[h]) * kWienerBeta;
        const int k0 = b.start;
        const int k1 = b.start + b.length - 1;
        for (int k = k0; k <= k1; ++k) {
          for (int f = 0; f < 2; ++f) {
            const int ra = vs + f * half;
            const int rb = ra + half - 1;
            for (int r = ra; r <= rb; ++r) {
              const int rm = r > ra ? r - 1 : ra;
              const int rp = r < rb ? r + 1 : rb;
              auto V = [&](int kk) {
                const int kc = kk < k0 ? k0 : (kk > k1 ? k1 : kk);
                const float* e = E + static_cast<size_t>(kc) * C;
                return (e[rm] + e[r]) + e[rp];
              };
              const float m = ((((V(k - 2) + V(k - 1)) + V(k)) + V(k + 1)) + V(k + 2)) * fifteenth;
              const size_t at = static_cast<size_t>(k) * C + r;
              const float s2 = n2 * Q[at];
              const float gain = m > s2 ? (m - s2) / m : 0.0f;
              A[at] = A[at] * gain;
            }
          }
        }
      }
    }

    // 4: synthesis, rotated back, summed.
    for (int r = 0; r < C; ++r) {
      for (int k = 0; k < PW; ++k) row[k] = A[static_cast<size_t>(k) * C + r];
      HorizontalSynthesize3(row, PW, tmp);
      for (int i = 0; i < PW; ++i) {
        float& y = Y[static_cast<size_t>((i + s) % PW) * C + r];
        y = y + row[i];
      }
    }
  }
  const float share = 1.0f / kSpatialShifts;
  for (size_t i = 0; i < planeSize; ++i) plane[i] = Y[i] * share;
}

}  // namespace noctavel::adaptive
