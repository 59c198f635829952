// Ringing reduction of the luma rows of a source frame.
//
// Per row, with X the row as read:
//   Z[j] = Lf = float(sum_m lowPass[m] * X[j-4+m])  where |float(X[j] - Lf)| > level,
//   Z[j] = X[j]                                      elsewhere (and at the ends),
//   Y[j] = low16(trunc(X[j] - sum_m bandPass[m] * Z[j-4+m]))   for 4 <= j <= w-5.
// Near a strong excursion the row is replaced by its low-pass before the band
// is measured, so edges keep their own high frequencies.
//
// Sums run in double in tap order; each product of two floats is exact in
// double. Both passes read the row copies only, so the image is written as the
// row is processed.
#include <cmath>

#include "base/truncate16.h"
#include "base/x87_precision.h"
#include "prefilter/ringing.h"

namespace noctavel {
namespace {

constexpr int kHalfTaps = 4;

}  // namespace

void ReduceRinging(const RingingTaps& taps, YcView image, float level, float* rowX, float* rowZ) {
  const int w = image.width;
  const int h = image.height;

  // On the x87 unit (32-bit build) the double sums must round like IEEE double.
  ScopedX87DoublePrecision doubles;
  float* const x = rowX;
  float* const z = rowZ;
  for (int y = 0; y < h; ++y) {
    YcPixel* row = image.Row(y);
    for (int i = 0; i < w; ++i) {
      x[i] = static_cast<float>(row[i].y);
      z[i] = x[i];
    }
    for (int j = kHalfTaps; j < w - kHalfTaps; ++j) {
      const float* window = x + (j - kHalfTaps);
      double sum = static_cast<double>(taps.lowPass[0]) * window[0];
      for (int m = 1; m < 2 * kHalfTaps + 1; ++m) sum = sum + static_cast<double>(taps.lowPass[m]) * window[m];
      const float lowPass = static_cast<float>(sum);
      // float(X[j] - Lf): a float subtraction rounds exactly like the double
      // difference rounded to float (double carries more than 2 x 24 + 2 bits).
      const float deviation = x[j] - lowPass;
      if (std::fabs(deviation) > level) z[j] = lowPass;
    }
    for (int j = kHalfTaps; j < w - kHalfTaps; ++j) {
      const float* window = z + (j - kHalfTaps);
      double band = static_cast<double>(taps.bandPass[0]) * window[0];
      for (int m = 1; m < 2 * kHalfTaps + 1; ++m) band = band + static_cast<double>(taps.bandPass[m]) * window[m];
      // |X| <= 32768, and for every setting of the track bars the absolute tap
      // sums stay below 1.2 (band-pass) and 1.3 (low-pass), so
      // |r| < 32768 x (1 + 1.2 x 1.3) < 2^17: the conversion stays inside int32.
      row[j].y = TruncateToLow16(static_cast<double>(x[j]) - band);
    }
  }
}

}  // namespace noctavel
