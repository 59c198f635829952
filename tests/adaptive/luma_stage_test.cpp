// The luma stage: the decomposition of the whole luma against a plain
// column-by-column layout, and the temporal mean, which skips the blocks
// inside the planes' margins (copies of the edge columns) and copies their
// outputs: on planes laid out as the decomposition lays them out, it must
// give every column the bits the kernel gives over the whole plane, at every
// level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "adaptive/adaptive_kernels.h"
#include "adaptive/luma_stage.h"
#include "base/plane_geometry.h"
#include "base/yc_pixel.h"
#include "wavelet/d4_kernels.h"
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
    bool reference;  // the (slow) scalar reference too
  };
  // Frames narrower than the plane's floor (wide margins), the plug-in's
  // largest (margins of 40), one whose margin is not a multiple of 4, one
  // wider than the floor; no neighbours up to the most a window holds.
  const Case cases[] = {{48, 32, 2, 4.0f, true},    {720, 480, 3, 6.0f, false}, {704, 464, 8, 2.0f, false},
                        {1024, 64, 1, 9.0f, true}, {64, 16, 0, 3.0f, true},   {16, 16, 4, 5.0f, false}};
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
    // Each kernel against itself over the whole plane (the kernel tests hold
    // the variants to the reference).
    std::vector<std::pair<std::string, PatchTemporalPlaneFn>> kernels;
    if (c.reference) kernels.emplace_back("reference", PatchTemporalPlane_Ref);
    for (int level : test::RunnableLevels()) {
      kernels.emplace_back(test::LevelName(level), kSimdAdaptiveKernels.level[level].patchTemporalPlane);
    }
    std::vector<float> wantOut, wantMap, out, map;
    for (const auto& [name, kernel] : kernels) {
      wantOut.assign(n, 7.0f);
      wantMap.assign(n, 7.0f);
      out.assign(n, 7.0f);
      map.assign(n, 7.0f);
      kernel(window.data(), c.neighbours, centre.data(), wantOut.data(), wantMap.data(), g.planeWidth, g.columnLength,
             c.sigma, scratch.data());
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

// The plane laid out one column at a time, each level analysed from its own
// copy: the frame's column split into its two fields, each padded with its
// edge samples, three levels on the column's leading C, C/2, C/4 samples,
// and the margins copies of the edge columns.
std::vector<float> PlainWholeLuma(const D4Kernels& k, const PlaneGeometry& g, const std::vector<YcPixel>& frame) {
  const int C = g.columnLength;
  std::vector<float> plane(g.lumaPlaneFloats());
  std::vector<float> column(C), level(C);
  for (int x = 0; x < g.planeWidth; ++x) {
    const int fx = std::clamp(x - g.margin, 0, g.width - 1);
    for (int f = 0; f < 2; ++f) {
      for (int i = 0; i < g.fieldLength; ++i) {
        const int r = std::clamp(i - g.fieldPad, 0, g.fieldRows() - 1);
        column[f * g.fieldLength + i] = static_cast<float>(frame[size_t(2 * r + f) * g.width + fx].y);
      }
    }
    for (int n = C; n >= C / 4; n /= 2) {
      std::vector<float> in(column.begin(), column.begin() + n);
      k.d4Analyze(in.data(), n, level.data());
      std::copy(level.begin(), level.begin() + n, column.begin());
    }
    std::copy(column.begin(), column.end(), plane.begin() + size_t(x) * C);
  }
  return plane;
}

TEST(DecomposeWholeLuma, MatchesThePlainLayout) {
  struct Case {
    int width, height;
  };
  const Case cases[] = {{16, 16}, {48, 32}, {720, 480}, {1040, 96}};
  uint64_t salt = 500;
  for (const Case& c : cases) {
    Rng rng(salt++);
    const PlaneGeometry g = PlaneGeometryOf(c.width, c.height);
    std::vector<YcPixel> frame(size_t(c.width) * c.height);
    for (YcPixel& p : frame) p = YcPixel{static_cast<int16_t>(rng.Int(-32768, 32767)), 1, 2};
    const ConstYcView source{frame.data(), c.width, c.height, c.width};
    for (int level : test::RunnableLevels()) {
      // Each level's SIMD kernels give its references' bits.
      const std::vector<float> want = PlainWholeLuma(kReferenceKernels.level[level], g, frame);
      for (const KernelDispatch* table : {&kReferenceKernels, &kSimdKernels}) {
        const LoadLumaFn load = table == &kSimdKernels ? kSimdAdaptiveKernels.level[level].loadLuma
                                                       : kReferenceAdaptiveKernels.level[level].loadLuma;
        std::vector<float> plane(g.lumaPlaneFloats(), 7.0f), scratch(g.columnLength);
        DecomposeWholeLuma(table->level[level], load, g, source, plane.data(), scratch.data());
        int mismatches = 0;
        for (size_t i = 0; i < plane.size(); ++i) {
          if (BitsOfFloat(plane[i]) != BitsOfFloat(want[i]) && ++mismatches <= 5) {
            ADD_FAILURE() << test::LevelName(level) << (table == &kSimdKernels ? " SIMD" : " reference") << ", "
                          << c.width << "x" << c.height << ": column " << i / g.columnLength << ", row "
                          << i % g.columnLength << ": " << plane[i] << ", want " << want[i] << ", " << SeedText();
          }
        }
        EXPECT_EQ(mismatches, 0);
      }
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
