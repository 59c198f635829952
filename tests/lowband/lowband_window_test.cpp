/*
 * Table test of LowBandNeighbourFrames: each case gives the current frame t, the clip length n,
 * the radius and the neighbours it expects, listed as t-1, t+1, t-2, t+2 and so on.
 */
#include <gtest/gtest.h>

#include <vector>

#include "lowband/lowband_window.h"

namespace noctavel {
namespace {

struct WindowCase {
  const char* what;
  int t, n, radius;
  // Holds two entries per step of the radius, so radius 0 expects an empty list.
  std::vector<int> frames;  // m_1, p_1, m_2, p_2, ...
};

TEST(LowBandNeighbourFrames, MirrorsAboutTheCurrentFrame) {
  const WindowCase cases[] = {
      {"middle", 10, 20, 4, {9, 11, 8, 12, 7, 13, 6, 14}},
      {"first frame, radius 3", 0, 20, 3, {1, 1, 2, 2, 3, 3}},
      {"frame 1, radius 2", 1, 20, 2, {0, 2, 3, 3}},
      {"last frame, radius 2", 19, 20, 2, {18, 18, 17, 17}},
      {"next to last, radius 3", 18, 20, 3, {17, 19, 16, 16, 15, 15}},
      {"radius 1", 5, 20, 1, {4, 6}},
      {"clip of exactly 2R frames", 0, 4, 2, {1, 1, 2, 2}},
      {"one-frame clip", 0, 1, 2, {0, 0, 0, 0}},
      {"two-frame clip, radius 3, frame 0", 0, 2, 3, {1, 1, 0, 0, 0, 0}},
      {"two-frame clip, radius 3, frame 1", 1, 2, 3, {0, 0, 1, 1, 1, 1}},
      {"three-frame clip, radius 4, middle", 1, 3, 4, {0, 2, 1, 1, 1, 1, 1, 1}},
      {"radius 0", 7, 20, 0, {}},
  };
  for (const WindowCase& c : cases) {
    int frames[kLowBandMaxNeighbours];
    // A neighbour outside 0..n-1 takes the frame the same distance on the other side of t, or t
    // itself when that is outside too: n=2, t=0, step 2 gives 0 both ways.
    const int count = LowBandNeighbourFrames(c.t, c.n, c.radius, frames);
    EXPECT_EQ(std::vector<int>(frames, frames + count), c.frames) << c.what;
  }
}

}  // namespace
}  // namespace noctavel
