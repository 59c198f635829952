// The chroma of the adaptive mode (scalar references): the flat temporal mean
// of one pass, and the local Wiener (Lee) filter that follows the two passes.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "adaptive/adaptive_kernels.h"

namespace noctavel::adaptive {

namespace {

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

void ChromaMean_Ref(int width, int height, int planeStride, const YcPixel* current, const YcPixel* const* neighbours,
                    int count, int threshold, float weightScale, bool accumulate, YcView temp, int16_t* weights) {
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
        int16_t& weight = weights[3 * (static_cast<size_t>(y) * width + x) + c];
        const int16_t w = RoundToInt16(weightScale / static_cast<float>(n));
        weight = accumulate ? static_cast<int16_t>(weight + w) : w;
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

namespace {

void LeeComponent(YcView temp, int component, const int16_t* weights, float noiseScale, int32_t* scratch) {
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
        vg[x] += weights[3 * at + component];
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

}  // namespace

void ChromaLee_Ref(YcView temp, const int16_t* weights, float noiseScale, int32_t* scratch) {
  for (int component = 1; component <= 2; ++component) LeeComponent(temp, component, weights, noiseScale, scratch);
}

}  // namespace noctavel::adaptive
