// The luma stage's temporal mean skips the blocks inside the planes' margins
// (copies of the edge columns) and copies their outputs: on planes laid out
// as the decomposition lays them out, it must give every column the bits the
// kernel gives over the whole plane, at every level.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "adaptive/adaptive_kernels.h"
#include "adaptive/luma_stage.h"
#include "base/plane_geometry.h"
#include "support/cpu_levels.h"
#include "support/test_random.h"

namespace noctavel::adaptive {
namespace {

using test::BitsOfFloat;
using test::Rng;
using test::SeedText;

// Random columns within the frame, each margin column a copy of the nearest
// edge column, as DecomposeWholeLuma leaves them.
void FillWithMargins(Rng& rng, const PlaneGeometry& g, const std::vector<float>* like, float spread,
                     std::vector<float>& plane) {
  const size_t C = static_cast<size_t>(g.columnLength);
  plane.assign(g.lumaPlaneFloats(), 0.0f);
  for (int j = g.margin; j < g.margin + g.width; ++j) {
    for (size_t r = 0; r < C; ++r) {
      const size_t i = j * C + r;
      plane[i] = (like != nullptr ? (*like)[i] : 0.0f) + rng.Uniform(-spread, spread);
    }
  }
  for (int j = 0; j < g.planeWidth; ++j) {
    const int from = j < g.margin ? g.margin : g.margin + g.width - 1;
    if (j < g.margin || j >= g.margin + g.width) std::memcpy(&plane[j * C], &plane[from * C], C * sizeof(float));
  }
}

TEST(RunPatchTemporal, MarginSkipGivesTheWholePlanesBits) {
  struct Case {
    int width, height, neighbours;
    float sigma;
  };
  // Frames narrower than the plane's floor (wide margins), the plug-in's
  // largest (margins of 40), one whose margin is not a multiple of 4, one
  // wider than the floor; no neighbours up to the most a window holds.
  const Case cases[] = {{48, 32, 2, 4.0f}, {720, 480, 3, 6.0f}, {704, 464, 8, 2.0f},
                        {1024, 64, 1, 9.0f}, {64, 16, 0, 3.0f}, {16, 16, 4, 5.0f}};
  uint64_t salt = 400;
  for (const Case& c : cases) {
    Rng rng(salt++);
    const PlaneGeometry g = PlaneGeometryOf(c.width, c.height);
    const size_t n = g.lumaPlaneFloats();
    std::vector<float> centre;
    FillWithMargins(rng, g, nullptr, 200.0f, centre);
    std::vector<std::vector<float>> planes(c.neighbours);
    std::vector<const float*> window;
    for (int k = 0; k < c.neighbours; ++k) {
      // Neighbours from close to far, so that weights take every value.
      FillWithMargins(rng, g, &centre, c.sigma * static_cast<float>(1 + k % 4), planes[k]);
      window.push_back(planes[k].data());
    }
    std::vector<float> scratch(kTemporalScratchFloats(g.columnLength));
    std::vector<float> wantOut(n, 7.0f), wantMap(n, 7.0f);
    PatchTemporalPlane_Ref(window.data(), c.neighbours, centre.data(), wantOut.data(), wantMap.data(), g.planeWidth,
                           g.columnLength, c.sigma, scratch.data());
    std::vector<std::pair<std::string, PatchTemporalPlaneFn>> kernels = {{"reference", PatchTemporalPlane_Ref}};
    for (int level : test::RunnableLevels()) {
      kernels.emplace_back(test::LevelName(level), kSimdAdaptiveKernels.level[level].patchTemporalPlane);
    }
    for (const auto& [name, kernel] : kernels) {
      std::vector<float> out(n, 7.0f), map(n, 7.0f);
      RunPatchTemporal(kernel, g, window.data(), c.neighbours, centre.data(), out.data(), map.data(), c.sigma,
                       scratch.data());
      std::ostringstream where;
      where << name << ", " << c.width << "x" << c.height << ", neighbours " << c.neighbours << ", " << SeedText();
      int mismatches = 0;
      for (size_t i = 0; i < n; ++i) {
        const bool same = BitsOfFloat(out[i]) == BitsOfFloat(wantOut[i]) && BitsOfFloat(map[i]) == BitsOfFloat(wantMap[i]);
        if (!same && ++mismatches <= 5) {
          ADD_FAILURE() << where.str() << ": column " << i / g.columnLength << ", row " << i % g.columnLength
                        << ": out " << out[i] << " / " << wantOut[i] << ", noise map " << map[i] << " / "
                        << wantMap[i];
        }
      }
      EXPECT_EQ(mismatches, 0) << where.str();
    }
  }
}

// The skipped range keeps the whole frame and its patches, and leaves
// margins outside it only where a block of copies is left to copy from.
TEST(MarginSkipOf, RangeOfSomeLayouts) {
  struct Case {
    int width, height, first, end;
  };
  const Case cases[] = {{720, 480, 38, 762}, {704, 464, 46, 754}, {48, 32, 374, 426}, {1024, 64, 38, 1066}};
  for (const Case& c : cases) {
    const MarginSkip m = MarginSkipOf(PlaneGeometryOf(c.width, c.height));
    EXPECT_EQ(m.first, c.first) << c.width << "x" << c.height;
    EXPECT_EQ(m.end, c.end) << c.width << "x" << c.height;
  }
}

}  // namespace
}  // namespace noctavel::adaptive
