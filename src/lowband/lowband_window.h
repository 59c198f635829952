// The frames the low-band filter compares with the current one.
#pragma once

#include "base/yc_pixel.h"

namespace noctavel {

inline constexpr int kLowBandMaxRadius = 4;
inline constexpr int kLowBandMaxNeighbours = 2 * kLowBandMaxRadius;

// Fills frames with m_1, p_1, m_2, p_2, ..., m_R, p_R for current frame t of a
// clip of n frames and returns their count 2R. The window mirrors about the
// current frame at both ends: m_k = t - k, or t + k when t - k < 0;
// p_k = t + k, or t - k when t + k >= n. In a clip shorter than 2R frames a
// mirrored neighbour can still lie outside [0, n); the current frame stands in
// for it, since no cache slot holds such a frame. A radius outside
// 0 .. kLowBandMaxRadius is taken as the nearest end of that range.
int LowBandNeighbourFrames(int t, int n, int radius, int frames[kLowBandMaxNeighbours]);

// One plane kind of the window: the current frame's plane and its
// neighbours' planes, in the order of LowBandNeighbourFrames.
struct LowBandRows {
  const YcPixel* current;
  const YcPixel* neighbours[kLowBandMaxNeighbours];
};

// Fills the rows of the low-band and residual planes of the window of frame t
// (slot = frame mod 10) and returns the neighbour count.
int LowBandWindowRows(int t, int n, int radius, const YcPixel* const lowBandPlanes[10],
                      const YcPixel* const residualPlanes[10], LowBandRows& lowBand, LowBandRows& residual);

}  // namespace noctavel
