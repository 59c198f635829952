// Design of the two 9-tap ringing filters.
//
// Each design is a truncated ideal low-pass filter (a sinc sampled at -4 .. 4)
// whose centre tap is 1 instead of 2f, normalised to unit sum. The band-pass
// filter is the difference of the designs for hi and lo.
//
// The arithmetic is IEEE double throughout, with the sine taken at extended
// precision and rounded to double, so the 32-bit build (x87) and the 64-bit
// build (SSE2) produce the same taps.
#include <cmath>
#include <cstdint>

#include "base/x87_precision.h"
#include "prefilter/ringing.h"

namespace noctavel {
namespace {

// Cycles per pixel of one cut-off unit, the double nearest to 1/1440: v = 720
// is the Nyquist frequency of a row.
constexpr double kCyclesPerUnit = 0.0006944444444444445;
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr int kCentre = 4;
constexpr int kTaps = 9;

// On the x87 unit GCC may keep a value in a register wider than its type even
// across a cast; a store to memory rounds it for certain. Elsewhere these are
// plain conversions.
double RoundToDouble(long double v) {
  volatile double rounded = static_cast<double>(v);
  return rounded;
}

float RoundToFloat(double v) {
  volatile float rounded = static_cast<float>(v);
  return rounded;
}

// The normalised taps of the design for cut-off value v, in double: tap 4 is
// 1 / S, taps 4 - k and 4 + k are t_k / S.
void DesignLowPass(int16_t v, double normalised[kTaps]) {
  double arguments[5] = {};
  {
    ScopedX87DoublePrecision doubles;
    const double f = v * kCyclesPerUnit;
    for (int k = 1; k <= 4; ++k) arguments[k] = (k * f) * kTwoPi;
  }
  double sines[5] = {};
  {
    ScopedX87ExtendedPrecision extended;
    for (int k = 1; k <= 4; ++k) sines[k] = RoundToDouble(std::sin(static_cast<long double>(arguments[k])));
  }
  ScopedX87DoublePrecision doubles;
  double t[5];
  t[0] = 1.0;
  double sum = 1.0;
  for (int k = 1; k <= 4; ++k) {
    t[k] = sines[k] / (k * kPi);
    sum = sum + 2.0 * t[k];
  }
  normalised[kCentre] = t[0] / sum;
  for (int k = 1; k <= 4; ++k) {
    const double tap = t[k] / sum;
    normalised[kCentre - k] = tap;
    normalised[kCentre + k] = tap;
  }
}

}  // namespace

void DesignRingingFilters(RingingTaps& taps, int lo, int hi, int lp) {
  double lowLo[kTaps];
  double lowHi[kTaps];
  double lowLp[kTaps];
  DesignLowPass(static_cast<int16_t>(lo), lowLo);
  DesignLowPass(static_cast<int16_t>(hi), lowHi);
  DesignLowPass(static_cast<int16_t>(lp), lowLp);

  ScopedX87DoublePrecision doubles;
  for (int i = 0; i < kTaps; ++i) {
    // The lo tap is rounded to float before the difference; the difference is
    // rounded once, so the band-pass keeps lo's rounding residue.
    const float a = RoundToFloat(lowLo[i]);
    taps.bandPass[i] = RoundToFloat(lowHi[i] - static_cast<double>(a));
    taps.lowPass[i] = RoundToFloat(lowLp[i]);
  }
}

}  // namespace noctavel
