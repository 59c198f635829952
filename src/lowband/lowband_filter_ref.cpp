// Scalar reference of the low-band temporal filter, written from the formulas
// one operation at a time. Built with SSE scalar maths so that every float
// operation rounds to single precision, and with the scalar form of the
// reciprocal estimate that the SIMD code uses, so the two agree bit for bit
// on one processor.
#include <cstddef>
#include <cstdint>

#include "base/rcp_estimate.h"
#include "lowband/lowband_filter.h"
#include "lowband/lowband_window.h"

namespace noctavel {

namespace {

int16_t Sat16(int32_t v) {
  if (v < INT16_MIN) return INT16_MIN;
  if (v > INT16_MAX) return INT16_MAX;
  return static_cast<int16_t>(v);
}

// Round to nearest, ties to even; NaN and values outside [-2^31, 2^31) give
// INT32_MIN (the processor's "integer indefinite").
int32_t RoundNearestEvenToInt32(float x) {
  if (!(x >= -2147483648.0f && x < 2147483648.0f)) return INT32_MIN;
  const int32_t whole = static_cast<int32_t>(x);  // toward zero
  // Exact: below 2^24 whole is a float, above it x has no fraction.
  const float fraction = x - static_cast<float>(whole);
  const bool odd = (whole & 1) != 0;
  if (fraction > 0.5f || (fraction == 0.5f && odd)) return whole + 1;
  if (fraction < -0.5f || (fraction == -0.5f && odd)) return whole - 1;
  return whole;
}

struct Component {
  int16_t threshold;
  float gain;
};

// The thresholded temporal mean of one component, times its gain.
float ScaledMean(int16_t u, const int16_t* neighbours, int count, Component c) {
  const int16_t lo = Sat16(u - c.threshold);
  const int16_t hi = Sat16(u + c.threshold);
  int16_t sum = Sat16(u + u);
  int n = 2;
  for (int i = 0; i < count; ++i) {
    const int16_t v = neighbours[i];
    if (lo < v && v < hi) {
      sum = Sat16(sum + v);
      n += 1;
    }
  }
  const float mean = static_cast<float>(sum) * RcpEstimate(static_cast<float>(n));
  return mean * c.gain;
}

struct PassSettings {
  Component y, cb, cr;
  float hueSin, hueCos;
};

// One pixel of one pass: mean, gain, hue rotation, conversion.
void FilterPixel(const YcPixel& current, const YcPixel* const neighbours[], int count, ptrdiff_t offset,
                 const PassSettings& s, int16_t out[3]) {
  int16_t ny[kLowBandMaxNeighbours], ncb[kLowBandMaxNeighbours], ncr[kLowBandMaxNeighbours];
  for (int i = 0; i < count; ++i) {
    ny[i] = neighbours[i][offset].y;
    ncb[i] = neighbours[i][offset].cb;
    ncr[i] = neighbours[i][offset].cr;
  }
  const float aY = ScaledMean(current.y, ny, count, s.y);
  const float aCb = ScaledMean(current.cb, ncb, count, s.cb);
  const float aCr = ScaledMean(current.cr, ncr, count, s.cr);
  const float negSin = -s.hueSin;
  const float yOut = aY * 1.0f + aY * 0.0f;
  const float cbOut = aCb * s.hueCos + aCr * negSin;
  const float crOut = aCr * s.hueCos + aCb * s.hueSin;
  out[0] = LowBandConvert_Ref(yOut);
  out[1] = LowBandConvert_Ref(cbOut);
  out[2] = LowBandConvert_Ref(crOut);
}

}  // namespace

int16_t LowBandConvert_Ref(float x) { return Sat16(RoundNearestEvenToInt32(x)); }

void LowBandTemporalFilter_Ref(int radius, int frame, int frameCount, YcView temp, int planeStride,
                               const YcPixel* const lowBandPlanes[10], const YcPixel* const residualPlanes[10],
                               int lumaThreshold, int chromaThreshold, float lumaGain, float cbGain, float crGain,
                               float hueSin, float hueCos) {
  const int t = frame;
  int frames[kLowBandMaxNeighbours];
  const int count = LowBandNeighbourFrames(t, frameCount, radius, frames);
  const int16_t ty = static_cast<int16_t>(lumaThreshold);
  const int16_t tc = static_cast<int16_t>(chromaThreshold);

  const PassSettings lowBandPass{{ty, lumaGain}, {tc, cbGain}, {tc, crGain}, hueSin, hueCos};
  const PassSettings residualPass{{ty, 0.0f}, {tc, cbGain}, {tc, crGain}, hueSin, hueCos};

  const YcPixel* lowNeighbours[kLowBandMaxNeighbours];
  const YcPixel* resNeighbours[kLowBandMaxNeighbours];
  for (int i = 0; i < count; ++i) {
    lowNeighbours[i] = lowBandPlanes[frames[i] % 10];
    resNeighbours[i] = residualPlanes[frames[i] % 10];
  }
  const YcPixel* lowCurrent = lowBandPlanes[t % 10];
  const YcPixel* resCurrent = residualPlanes[t % 10];

  // Low-band pass: writes the temporary image.
  for (int y = 0; y < temp.height; ++y) {
    for (int x = 0; x < temp.width; ++x) {
      const ptrdiff_t offset = static_cast<ptrdiff_t>(y) * planeStride + x;
      int16_t v[3];
      FilterPixel(lowCurrent[offset], lowNeighbours, count, offset, lowBandPass, v);
      YcPixel& out = temp.At(x, y);
      out.y = v[0];
      out.cb = v[1];
      out.cr = v[2];
    }
  }
  // Residual pass: adds to what the low-band pass stored.
  for (int y = 0; y < temp.height; ++y) {
    for (int x = 0; x < temp.width; ++x) {
      const ptrdiff_t offset = static_cast<ptrdiff_t>(y) * planeStride + x;
      int16_t v[3];
      FilterPixel(resCurrent[offset], resNeighbours, count, offset, residualPass, v);
      YcPixel& out = temp.At(x, y);
      out.y = Sat16(out.y + v[0]);
      out.cb = Sat16(out.cb + v[1]);
      out.cr = Sat16(out.cr + v[2]);
    }
  }
}

}  // namespace noctavel
