/*
 * Builds the temporal window of a frame. LowBandNeighbourFrames lists the mirrored neighbour frame
 * numbers, and LowBandWindowRows turns the current frame and those neighbours into plane pointers
 * through slot = frame mod 10.
 */
#include "lowband/lowband_window.h"

namespace noctavel {

namespace {

int InClipOrCurrent(int frame, int t, int n) { return frame >= 0 && frame < n ? frame : t; }

}  // namespace

int LowBandNeighbourFrames(int t, int n, int radius, int frames[kLowBandMaxNeighbours]) {
  if (radius < 0) radius = 0;
  if (radius > kLowBandMaxRadius) radius = kLowBandMaxRadius;
  for (int k = 1; k <= radius; ++k) {
    // Example with t = 1, n = 3 and radius 2: k = 1 gives 0 and 2; k = 2 gives earlier 3 and later
    // -1, and both become 1 below.
    const int earlier = t - k < 0 ? t + k : t - k;
    const int later = t + k >= n ? t - k : t + k;
    frames[2 * k - 2] = InClipOrCurrent(earlier, t, n);
    frames[2 * k - 1] = InClipOrCurrent(later, t, n);
  }
  return 2 * radius;
}

int LowBandWindowRows(int t, int n, int radius, const YcPixel* const lowBandPlanes[10],
                      const YcPixel* const residualPlanes[10], LowBandRows& lowBand, LowBandRows& residual) {
  int frames[kLowBandMaxNeighbours];
  const int count = LowBandNeighbourFrames(t, n, radius, frames);
  // The empty braces value-initialise the neighbour array, so the entries from count on are null.
  lowBand = LowBandRows{lowBandPlanes[t % 10], {}};
  residual = LowBandRows{residualPlanes[t % 10], {}};
  for (int i = 0; i < count; ++i) {
    lowBand.neighbours[i] = lowBandPlanes[frames[i] % 10];
    residual.neighbours[i] = residualPlanes[frames[i] % 10];
  }
  return count;
}

}  // namespace noctavel
