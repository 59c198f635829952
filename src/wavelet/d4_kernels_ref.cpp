// Scalar references of the six kernels: each formula written out operation by
// operation, indices wrapped with a modulo. They define the bits the SIMD
// variants must return, so they are compiled without contraction and with
// single-precision scalar arithmetic (never x87 extended precision for
// float). The double-precision outputs are evaluated one product and one sum
// at a time in the order written; on i686 that is x87 code, run with the
// precision control at 53 bits so that it rounds as IEEE double.
#include <cmath>
#include <cstring>

#include "base/x87_precision.h"
#include "wavelet/d4_kernels.h"

namespace noctavel {

namespace {

constexpr float h0 = kD4H0;
constexpr float h1 = kD4H1;
constexpr float h2 = kD4H2;
constexpr float h3 = kD4H3;

constexpr double d0 = kD4H0;
constexpr double d1 = kD4H1;
constexpr double d2 = kD4H2;
constexpr double d3 = kD4H3;

int Wrap(int i, int n) { return ((i % n) + n) % n; }

// The four odd-phase outputs at the end of the band, in double precision.
void AnalyzeLowOddTail(const float* x, int n, float* y) {
  ScopedX87DoublePrecision doublePrecision;
  const int m = n / 2;
  const double xn1 = x[n - 1], xn2 = x[n - 2], xn3 = x[n - 3], xn4 = x[n - 4];
  const double xn5 = x[n - 5], xn6 = x[n - 6], xn7 = x[n - 7];
  const double x0 = x[0], x1 = x[1], x2 = x[2];
  double s;
  s = d3 * xn4;
  s = s + d1 * xn6;
  s = s + d2 * xn5;
  s = s + d0 * xn7;
  y[m - 4] = static_cast<float>(s);
  s = d3 * xn2;
  s = s + d1 * xn4;
  s = s + d2 * xn3;
  s = s + d0 * xn5;
  y[m - 3] = static_cast<float>(s);
  s = d1 * xn2;
  s = s + d2 * xn1;
  s = s + d0 * xn3;
  s = s + d3 * x0;
  y[m - 2] = static_cast<float>(s);
  s = d3 * x2;
  s = s + d2 * x1;
  s = s + d0 * xn1;
  s = s + d1 * x0;
  y[m - 1] = static_cast<float>(s);
}

}  // namespace

void D4Analyze_RefSSE(const float* src, int n, float* dst) {
  const int m = n / 2;
  for (int k = 0; k < m; ++k) {
    const float a0 = src[Wrap(2 * k, n)];
    const float a1 = src[Wrap(2 * k + 1, n)];
    const float a2 = src[Wrap(2 * k + 2, n)];
    const float a3 = src[Wrap(2 * k + 3, n)];
    float l = h0 * a0 + h1 * a1;
    l = l + h2 * a2;
    l = l + h3 * a3;
    float h = h3 * a0 - h2 * a1;
    h = h - h0 * a3;
    h = h + h1 * a2;
    dst[k] = l;
    dst[m + k] = h;
  }
}

void D4Analyze_RefSSE3(const float* src, int n, float* dst) {
  const int m = n / 2;
  for (int k = 0; k < m; ++k) {
    const float a0 = src[Wrap(2 * k, n)];
    const float a1 = src[Wrap(2 * k + 1, n)];
    const float a2 = src[Wrap(2 * k + 2, n)];
    const float a3 = src[Wrap(2 * k + 3, n)];
    const float l01 = h0 * a0 + h1 * a1;
    const float l23 = h2 * a2 + h3 * a3;
    const float h01 = h3 * a0 - h2 * a1;
    const float h23 = h1 * a2 - h0 * a3;
    dst[k] = l01 + l23;
    dst[m + k] = h01 + h23;
  }
}

void D4Synthesize_Ref(const float* src, int half, float* dst) {
  const float* L = src;
  const float* H = src + half;
  for (int k = 0; k < half; ++k) {
    const float lk = L[k], lp = L[Wrap(k - 1, half)];
    const float hk = H[k], hp = H[Wrap(k - 1, half)];
    float e, o;
    if (k < 2) {
      e = h0 * lk + h2 * lp;
      e = e + h3 * hk;
      e = e + h1 * hp;
      o = h1 * lk + h3 * lp;
      o = o - h2 * hk;
      o = o - h0 * hp;
    } else {
      e = h0 * lk + h3 * hk;
      e = e + h2 * lp;
      e = e + h1 * hp;
      o = h1 * lk - h2 * hk;
      o = o + h3 * lp;
      o = o - h0 * hp;
    }
    dst[2 * k] = e;
    dst[2 * k + 1] = o;
  }
}

void D4AnalyzeLowOdd_RefSSE(const float* src, int n, float* dst) {
  const int m = n / 2;
  for (int k = 0; k < m - 4; ++k) {
    float y = h0 * src[2 * k + 1] + h1 * src[2 * k + 2];
    y = y + h2 * src[2 * k + 3];
    y = y + h3 * src[2 * k + 4];
    dst[k] = y;
  }
  AnalyzeLowOddTail(src, n, dst);
}

void D4AnalyzeLowOdd_RefSSE3(const float* src, int n, float* dst) {
  const int m = n / 2;
  for (int k = 0; k < m - 4; ++k) {
    const float y01 = h0 * src[2 * k + 1] + h1 * src[2 * k + 2];
    const float y23 = h2 * src[2 * k + 3] + h3 * src[2 * k + 4];
    dst[k] = y01 + y23;
  }
  AnalyzeLowOddTail(src, n, dst);
}

void D4SynthesizeLowOdd_Ref(const float* src, int n, float* dst) {
  ScopedX87DoublePrecision doublePrecision;
  const int len = 2 * n;
  for (int k = 0; k < n; ++k) {
    const float yk = src[k], yp = src[Wrap(k - 1, n)];
    const int odd = 2 * k + 1;
    const int even = Wrap(2 * k + 2, len);
    if (odd < 4 || odd >= len - 4) {
      const double p = d0 * static_cast<double>(yk);
      const double q = d2 * static_cast<double>(yp);
      dst[odd] = static_cast<float>(p + q);
    } else {
      dst[odd] = h0 * yk + h2 * yp;
    }
    if (even < 4 || even >= len - 4) {
      const double p = d1 * static_cast<double>(yk);
      const double q = d3 * static_cast<double>(yp);
      dst[even] = static_cast<float>(p + q);
    } else {
      dst[even] = h1 * yk + h3 * yp;
    }
  }
}

// The formula asks for the 16-bit saturation of the truncated value, so every
// value above 32767 (up to +infinity) gives 32767 and every value below
// -32768 gives -32768; a NaN gives -32768.
void ScaleToInt16_Ref(int count, int16_t* dst, const float* src, float gain, float offset) {
  for (int i = 0; i < count; ++i) {
    const float p = src[i] * gain;
    const float v = p + offset;
    int16_t r;
    if (std::isnan(v)) {
      r = -32768;
    } else if (v >= 32767.0f) {
      r = 32767;
    } else if (v <= -32768.0f) {
      r = -32768;
    } else {
      r = static_cast<int16_t>(static_cast<int32_t>(v));
    }
    dst[i] = r;
  }
}

// A byte copy: a float load and store through the x87 unit would quiet a
// signalling NaN.
void CopyFloats_Ref(float* dst, const float* src, int n) {
  std::memcpy(dst, src, static_cast<size_t>(n) * sizeof(float));
}

}  // namespace noctavel
