// The chroma of the adaptive mode (scalar references): the flat temporal mean
// of one pass, and the local Wiener (Lee) filter that follows the two passes.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "adaptive/adaptive_kernels.h"

namespace noctavel::adaptive {

namespace {

constexpr std::array<std::array<int32_t, 9>, 9> LeeNoiseWeights() {
  std::array<std::array<int32_t, 9>, 9> t{};
  const double low = kChromaLowPerNoise * kChromaLowPerNoise;
  const double res = kChromaResidualPerNoise * kChromaResidualPerNoise;
  for (int a = 1; a <= 9; ++a) {
    for (int b = 1; b <= 9; ++b) t[a - 1][b - 1] = static_cast<int32_t>(65536.0 * (low / a + res / b) + 0.5);
  }
  return t;
}
constexpr auto kWeights = LeeNoiseWeights();

int16_t Sat16(float v) {
  if (v < -32768.0f) return -32768;
  if (v > 32767.0f) return 32767;
  return static_cast<int16_t>(v);
}

int16_t Sat16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

// Round to nearest, ties to even (the rounding mode is never changed), then
// saturate: what cvtps2dq followed by packssdw gives, where NaN and values
// outside the int32 range convert to INT32_MIN.
int16_t RoundToInt16(float v) {
  if (!(v >= -2147483648.0f && v < 2147483648.0f)) return -32768;
  return Sat16(std::nearbyint(v));
}

int16_t& Component(YcPixel& p, int c) { return c == 0 ? p.y : c == 1 ? p.cb : p.cr; }
int16_t Component(const YcPixel& p, int c) { return c == 0 ? p.y : c == 1 ? p.cb : p.cr; }

}  // namespace

const int32_t kLeeNoiseWeight[9][9] = {
    {kWeights[0][0], kWeights[0][1], kWeights[0][2], kWeights[0][3], kWeights[0][4], kWeights[0][5], kWeights[0][6], kWeights[0][7], kWeights[0][8]},
    {kWeights[1][0], kWeights[1][1], kWeights[1][2], kWeights[1][3], kWeights[1][4], kWeights[1][5], kWeights[1][6], kWeights[1][7], kWeights[1][8]},
    {kWeights[2][0], kWeights[2][1], kWeights[2][2], kWeights[2][3], kWeights[2][4], kWeights[2][5], kWeights[2][6], kWeights[2][7], kWeights[2][8]},
    {kWeights[3][0], kWeights[3][1], kWeights[3][2], kWeights[3][3], kWeights[3][4], kWeights[3][5], kWeights[3][6], kWeights[3][7], kWeights[3][8]},
    {kWeights[4][0], kWeights[4][1], kWeights[4][2], kWeights[4][3], kWeights[4][4], kWeights[4][5], kWeights[4][6], kWeights[4][7], kWeights[4][8]},
    {kWeights[5][0], kWeights[5][1], kWeights[5][2], kWeights[5][3], kWeights[5][4], kWeights[5][5], kWeights[5][6], kWeights[5][7], kWeights[5][8]},
    {kWeights[6][0], kWeights[6][1], kWeights[6][2], kWeights[6][3], kWeights[6][4], kWeights[6][5], kWeights[6][6], kWeights[6][7], kWeights[6][8]},
    {kWeights[7][0], kWeights[7][1], kWeights[7][2], kWeights[7][3], kWeights[7][4], kWeights[7][5], kWeights[7][6], kWeights[7][7], kWeights[7][8]},
    {kWeights[8][0], kWeights[8][1], kWeights[8][2], kWeights[8][3], kWeights[8][4], kWeights[8][5], kWeights[8][6], kWeights[8][7], kWeights[8][8]},
};

void ChromaMean_Ref(int width, int height, int planeStride, const YcPixel* current, const YcPixel* const* neighbours,
                    int count, int threshold, bool accumulate, YcView temp, uint8_t* counts) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t at = static_cast<size_t>(y) * planeStride + x;
      YcPixel& out = temp.At(x, y);
      for (int c = 0; c < 3; ++c) {
        const int u = Component(current[at], c);
        int sum = u;
        int n = 1;
        for (int k = 0; k < count; ++k) {
          const int v = Component(neighbours[k][at], c);
          if (u - threshold < v && v < u + threshold) {
            sum += v;
            n += 1;
          }
        }
        counts[3 * (static_cast<size_t>(y) * width + x) + c] = static_cast<uint8_t>(n);
        const int16_t result = RoundToInt16((static_cast<float>(sum) / static_cast<float>(n)) * 4.0f);
        if (c == 0) {
          if (!accumulate) out.y = 0;
        } else {
          Component(out, c) = accumulate ? Sat16(Component(out, c) + result) : result;
        }
      }
    }
  }
}

void ChromaLee_Ref(YcView temp, int component, const uint8_t* countsLow, const uint8_t* countsRes, float noiseScale,
                   int32_t* scratch) {
  const int w = temp.width;
  const int h = temp.height;
  // The values before any change (clamped), then the sums down each column of
  // the current row's box: exact in int32 (|c| <= 4096, 81 values).
  int32_t* before = scratch;
  int32_t* v1 = before + static_cast<size_t>(w) * h;
  int32_t* v2 = v1 + w;
  int32_t* vg = v2 + w;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      before[static_cast<size_t>(y) * w + x] = std::clamp<int32_t>(Component(temp.At(x, y), component), -4096, 4096);
    }
  }
  for (int y = 0; y < h; ++y) {
    const int fieldRows = (h - (y & 1) + 1) / 2;
    const int i = y / 2;
    const int i0 = std::max(i - kLeeRadius, 0);
    const int i1 = std::min(i + kLeeRadius, fieldRows - 1);
    for (int x = 0; x < w; ++x) {
      v1[x] = v2[x] = vg[x] = 0;
      for (int ii = i0; ii <= i1; ++ii) {
        const size_t at = static_cast<size_t>(2 * ii + (y & 1)) * w + x;
        const int32_t c = before[at];
        v1[x] += c;
        v2[x] += c * c;
        vg[x] += kLeeNoiseWeight[countsLow[3 * at + component] - 1][countsRes[3 * at + component] - 1];
      }
    }
    for (int x = 0; x < w; ++x) {
      const int x0 = std::max(x - kLeeRadius, 0);
      const int x1 = std::min(x + kLeeRadius, w - 1);
      int32_t s1 = 0, s2 = 0, g = 0;
      for (int xx = x0; xx <= x1; ++xx) {
        s1 += v1[xx];
        s2 += v2[xx];
        g += vg[xx];
      }
      const float inv = 1.0f / static_cast<float>((i1 - i0 + 1) * (x1 - x0 + 1));
      const float mu = static_cast<float>(s1) * inv;
      const float e2 = static_cast<float>(s2) * inv;
      const float var = e2 - mu * mu;
      const float nv = (static_cast<float>(g) * inv) * noiseScale;
      const float c = static_cast<float>(before[static_cast<size_t>(y) * w + x]);
      const float out = var > nv ? mu + ((var - nv) / var) * (c - mu) : mu;
      Component(temp.At(x, y), component) = RoundToInt16(out);
    }
  }
}

}  // namespace noctavel::adaptive
