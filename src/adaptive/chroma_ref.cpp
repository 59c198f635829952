// The chroma of the adaptive mode (scalar references): the flat temporal
// means of the low band and the residual, and the local Wiener (Lee) filter
// that follows them.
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

// One pass's mean and weight of the value at `at` of its planes.
struct PassResult {
  int16_t mean, weight;
};

PassResult MeanOf(const ChromaMeanPass& pass, int count, size_t at) {
  const int u = pass.current[at];
  int sum = u;
  int n = 1;
  for (int k = 0; k < count; ++k) {
    const int v = pass.neighbours[k][at];
    if (u - pass.threshold < v && v < u + pass.threshold) {
      sum += v;
      n += 1;
    }
  }
  return {RoundToInt16((static_cast<float>(sum) / static_cast<float>(n)) * 4.0f),
          RoundToInt16(pass.weightScale / static_cast<float>(n))};
}

}  // namespace

void ChromaMean_Ref(int width, int height, int rowStride, int count, const ChromaMeanPass& low,
                    const ChromaMeanPass& residual, int16_t* means, int16_t* weights) {
  for (int y = 0; y < height; ++y) {
    for (int i = 0; i < 2 * width; ++i) {
      const PassResult l = MeanOf(low, count, static_cast<size_t>(y) * rowStride + i);
      const PassResult r = MeanOf(residual, count, static_cast<size_t>(y) * rowStride + i);
      const size_t out = static_cast<size_t>(y) * 2 * width + i;
      means[out] = Sat16(l.mean + r.mean);
      weights[out] = static_cast<int16_t>(l.weight + r.weight);
    }
  }
}

namespace {

// component 0: Cb, 1: Cr.
void LeeComponent(const int16_t* means, const int16_t* weights, float noiseScale, YcView out, int component,
                  int16_t chromaLimit, int32_t* scratch) {
  const int w = out.width;
  const int h = out.height;
  // The sums down each column of the current row's box: exact in int32
  // (|c| <= 4096, 81 values).
  int32_t* v1 = scratch;
  int32_t* v2 = v1 + w;
  int32_t* vg = v2 + w;
  auto at = [&](int x, int y) { return static_cast<size_t>(y) * 2 * w + 2 * x + component; };
  auto clamped = [&](int x, int y) { return std::clamp<int32_t>(means[at(x, y)], -4096, 4096); };
  for (int y = 0; y < h; ++y) {
    const int fieldRows = (h - (y & 1) + 1) / 2;
    const int i = y / 2;
    const int i0 = std::max(i - kLeeRadius, 0);
    const int i1 = std::min(i + kLeeRadius, fieldRows - 1);
    for (int x = 0; x < w; ++x) {
      v1[x] = v2[x] = vg[x] = 0;
      for (int ii = i0; ii <= i1; ++ii) {
        const int row = 2 * ii + (y & 1);
        const int32_t c = clamped(x, row);
        v1[x] += c;
        v2[x] += c * c;
        vg[x] += weights[at(x, row)];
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
      const float c = static_cast<float>(clamped(x, y));
      const float filtered = var > nv ? mu + ((var - nv) / var) * (c - mu) : mu;
      YcPixel& p = out.At(x, y);
      (component == 0 ? p.cb : p.cr) =
          std::clamp(RoundToInt16(filtered), static_cast<int16_t>(-chromaLimit), chromaLimit);
    }
  }
}

}  // namespace

void ChromaLee_Ref(const int16_t* means, const int16_t* weights, float noiseScale, YcView out, int16_t chromaLimit,
                   int32_t* scratch) {
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) out.At(x, y).y = 0;
  }
  for (int component = 0; component < 2; ++component) {
    LeeComponent(means, weights, noiseScale, out, component, chromaLimit, scratch);
  }
}

}  // namespace noctavel::adaptive
