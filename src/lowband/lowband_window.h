// The frames the low-band filter compares with the current one.
#pragma once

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

}  // namespace noctavel
