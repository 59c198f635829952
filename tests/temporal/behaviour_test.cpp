// Behaviour of the temporal kernels that a reader of their formulas could get
// wrong. Expectations come from the exact-arithmetic model or from a second
// run of the same kernel, never from recorded outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/test_random.h"
#include "temporal/temporal_kernels.h"
#include "temporal_model.h"
#include "temporal_test_util.h"

namespace noctavel::test {
namespace {

// Writes the same sample values into every column and every sample of a
// window: `values` lists the window positions in order, the centre last.
void FillUniform(PlaneSet& planes, const std::vector<float>& values) {
  for (int i = 0; i < static_cast<int>(values.size()); ++i)
    for (int c = 0; c < planes.columns(); ++c)
      for (int s = 0; s < kColumnLength; ++s) planes.at(i, c, s) = values[i];
}

// A neighbour at the threshold of the stage that would first let it count
// gets weight +0 and one beyond it too (a missing mask would weigh it by
// (t - d)^2 > 0): the output equals that of a window where the neighbour lies
// far away, bit for bit. Inside the threshold it counts. Where the boundary
// is T, x0 = 0 makes the pre-estimates exactly 0, so the final stage measures
// from exactly 0 as well.
TEST(TemporalBehaviour, NeighbourAtTheThresholdWeighsZero) {
  struct Case {
    const char* what;
    bool detail, anime;
    float centre;
    float others;       // offset of the other neighbours from the centre
    float boundaryInT;  // the boundary distance as a multiple of T
    float inside;       // distance of the neighbour inside; 0: just below the boundary
  };
  const float T = 8.0f;
  const float far = 1000.0f;
  // In anime mode a neighbour just inside U moves the estimate by too little
  // to show; one at U - 1 moves it, and with it the stage-B weights of the
  // other neighbours at x0 + 2.
  const Case cases[] = {
      {"coarse normal, distance T", false, false, 0.0f, far, 1.0f, 0.0f},
      {"detail normal, distance T (stage 1 and stage 2)", true, false, 0.0f, far, 1.0f, 0.0f},
      {"coarse anime, distance U", false, true, 20.0f, 2.0f, 1.5f, 11.0f},
      {"detail anime, distance U", true, true, 20.0f, 2.0f, 1.5f, 11.0f},
      {"detail anime, distance T: stage A counts it, the estimate is cored to 0, stage B does not", true, true,
       0.0f, far, 1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    for (int radius = 1; radius <= kMaxFrameRadius; ++radius) {
      const KernelId id{c.detail, c.anime, radius};
      for (int position = 0; position < 2 * radius; ++position) {
        for (float sign : {1.0f, -1.0f}) {
          const float bound = c.boundaryInT * T;
          auto run = [&](const TemporalKernels& table, float distance) {
            std::vector<float> values(id.WindowSize(), c.centre + c.others);
            values[2 * radius] = c.centre;
            values[position] = c.centre + sign * distance;
            PlaneSet planes(id.WindowSize(), 2);
            FillUniform(planes, values);
            std::vector<const float*> window = planes.Window();
            Guarded<float> out(static_cast<size_t>(planes.Samples()));
            RunKernel(table, id, 2, out.data(), window.data(), T, 3);
            // Column 1, first sample of the band written.
            return out[kColumnLength + (c.detail ? 64 : 0)];
          };
          for (const TemporalImplementation& impl : Implementations()) {
            const std::string where = std::string(c.what) + ", " + id.Name() + " (" + impl.name + "), position " +
                                      std::to_string(position) + ", sign " + std::to_string(sign);
            const float atBound = run(*impl.kernels, bound);
            const float farAway = run(*impl.kernels, far);
            const float inside = run(*impl.kernels, c.inside != 0.0f ? c.inside : std::nextafter(bound, 0.0f));
            EXPECT_EQ(BitsOfFloat(atBound), BitsOfFloat(farAway)) << where;
            EXPECT_NE(BitsOfFloat(inside), BitsOfFloat(farAway)) << where;
          }
        }
      }
    }
  }
}

// Scenarios whose result tells the right reading from a plausible wrong one.
// Each runs on a uniform window, so every sample of the band holds it.
TEST(TemporalBehaviour, TwoStageScenarios) {
  struct Case {
    const char* what;
    KernelId id;
    float T;
    std::vector<float> values;  // window positions, centre last
    // The result a wrong reading would give, from the model.
    double (*misreading)(const KernelId&, float, const ModelSample&);
  };
  const Case cases[] = {
      {"anime stage B measures from the estimate: neighbours 10.5 lie farther than T = 10 from x0 = 0 but within "
       "T of the estimate (about 2.8), so they count",
       {false, true, 4}, 10.0f, {10.5f, 10.5f, 10.5f, 10.5f, 10.5f, 10.5f, 10.5f, 10.5f, 0},
       [](const KernelId& id, float T, const ModelSample& in) { return ModelResult(id, T, in, in.x0); }},
      {"same for the detail anime member: neighbours 11.5 lie 5.5 > T = 5 from x0 = 6 but within T of the "
       "estimate (about 8, not cored)",
       {true, true, 4}, 5.0f, {11.5f, 11.5f, 11.5f, 11.5f, 11.5f, 11.5f, 11.5f, 11.5f, 6},
       [](const KernelId& id, float T, const ModelSample& in) { return ModelResult(id, T, in, in.x0); }},
      {"coring: the estimate (about 6.6, below 0.75 T at T = 10) becomes 0, so the neighbour -2.5 counts "
       "strongly and the neighbours 7 weakly",
       {true, true, 2}, 10.0f, {7, 7, -2.5f, 100, 7},
       [](const KernelId& id, float T, const ModelSample& in) {
         return ModelResult(id, T, in, ModelEstimate(id, T, in));
       }},
      {"normal detail stage 2 measures from the linear estimate, not from x0",
       {true, false, 1}, 4.0f, {3, 3, 0},
       [](const KernelId& id, float T, const ModelSample& in) { return ModelResult(id, T, in, in.x0); }},
  };
  for (const Case& c : cases) {
    const KernelId& id = c.id;
    ModelSample in;
    in.x0 = c.values[2 * id.radius];
    for (int k = 0; k < id.radius; ++k) {
      in.p[k] = c.values[2 * k];
      in.f[k] = c.values[2 * k + 1];
    }
    in.r = in.x0;
    const ModelBounds b = ModelExpect(id, c.T, in);
    ASSERT_TRUE(b.usable) << c.what;
    const double wrong = c.misreading(id, c.T, in);
    ASSERT_TRUE(wrong < b.lo - 0.1 || wrong > b.hi + 0.1) << "scenario does not separate the readings: " << c.what;

    PlaneSet planes(id.WindowSize(), 1);
    FillUniform(planes, c.values);
    std::vector<const float*> window = planes.Window();
    for (const TemporalImplementation& impl : Implementations()) {
      Guarded<float> out(static_cast<size_t>(planes.Samples()));
      RunKernel(*impl.kernels, id, 1, out.data(), window.data(), c.T, 3);
      const float y = out[id.detail ? 64 : 0];
      EXPECT_TRUE(y >= b.lo && y <= b.hi) << c.what << " (" << impl.name << "): " << y << " outside [" << b.lo << ", "
                                          << b.hi << "], the wrong reading gives " << wrong;
    }
  }
}

// In anime mode the running row carries the previous column's pre-estimate,
// not its result. Two equal columns: x0 = 0, all eight neighbours 10.5 (beyond
// T = 10, within U = 15), so column 0's estimate (about 2.8) and result (about
// 0.9) differ, and column 1's stage A sees one or the other as its running
// value.
TEST(TemporalBehaviour, AnimeRunningRowHoldsThePreEstimate) {
  const KernelId id{false, true, 4};
  const float T = 10.0f;
  const std::vector<float> values = {10.5f, 10.5f, 10.5f, 10.5f, 10.5f, 10.5f, 10.5f, 10.5f, 0.0f};
  ModelSample in;
  for (int k = 0; k < id.radius; ++k) in.p[k] = in.f[k] = values[2 * k];
  in.x0 = in.r = 0.0;
  const double a0 = ModelEstimate(id, T, in);
  const double y0 = ModelResult(id, T, in, a0);
  // Column 1, with the running value known to within the estimate's error.
  const double spread = std::ldexp(std::fabs(a0), -11) + std::ldexp(10.5, -18);
  in.r = a0 - spread;
  const ModelBounds low = ModelExpect(id, T, in);
  in.r = a0 + spread;
  const ModelBounds high = ModelExpect(id, T, in);
  ASSERT_TRUE(low.usable && high.usable);
  const double lo = std::min(low.lo, high.lo), hi = std::max(low.hi, high.hi);
  in.r = y0;
  const double wrong = ModelExpect(id, T, in).estimate;
  const double wrongResult = ModelResult(id, T, in, wrong);
  ASSERT_TRUE(wrongResult < lo - 0.1 || wrongResult > hi + 0.1);

  PlaneSet planes(id.WindowSize(), 2);
  FillUniform(planes, values);
  std::vector<const float*> window = planes.Window();
  for (const TemporalImplementation& impl : Implementations()) {
    Guarded<float> out(static_cast<size_t>(planes.Samples()));
    RunKernel(*impl.kernels, id, 2, out.data(), window.data(), T, 3);
    const float y1 = out[kColumnLength];
    EXPECT_TRUE(y1 >= lo && y1 <= hi) << impl.name << ": column 1 gives " << y1 << ", expected [" << lo << ", " << hi
                                      << "]; a running row holding the result gives " << wrongResult;
  }
}

// The results in the first image column depend on the margin columns to its
// left through the running row: starting at the first image column, where the
// running row would begin as x0, gives other values. The margins are copies of
// the first image column, as the decomposition lays them out.
TEST(TemporalBehaviour, RunningRowCarriesThroughTheMarginColumns) {
  const int margin = 5;
  const int columns = margin + 3;
  const float T = 16.0f;
  for (bool anime : {false, true}) {
    for (int radius = 1; radius <= kMaxFrameRadius; ++radius) {
      const KernelId id{false, anime, radius};
      Rng rng(7000 + radius + 10 * anime);
      PlaneSet planes(id.WindowSize(), columns);
      for (int s = 0; s < kColumnLength; ++s) {
        const float x0 = static_cast<float>(rng.Int(-500, 500));
        for (int c = 0; c < columns; ++c) {
          planes.at(2 * radius, c, s) = x0;
          // Neighbours within T/2 of x0: every one counts, so the mean moves.
          for (int i = 0; i < 2 * radius; ++i) planes.at(i, c, s) = x0 + static_cast<float>(rng.Int(1, 7));
        }
        for (int c = 0; c < margin; ++c)
          for (int i = 0; i <= 2 * radius; ++i) planes.at(i, c, s) = planes.at(i, margin, s);
      }
      std::vector<const float*> window = planes.Window();
      std::vector<const float*> imageOnly;
      for (const float* p : window) imageOnly.push_back(p + margin * kColumnLength);

      for (const TemporalImplementation& impl : Implementations()) {
        Guarded<float> whole(static_cast<size_t>(planes.Samples()));
        Guarded<float> image(static_cast<size_t>(planes.Samples()));
        RunKernel(*impl.kernels, id, columns, whole.data(), window.data(), T, 3);
        RunKernel(*impl.kernels, id, columns - margin, image.data(), imageOnly.data(), T, 3);
        int differing = 0;
        for (int s = 0; s < kColumnLength / 8; ++s)
          differing += whole[margin * kColumnLength + s] != image[s];
        EXPECT_EQ(differing, kColumnLength / 8) << id.Name() << " (" << impl.name << "), " << SeedText();
        // The margin columns hold the same values, yet their results differ
        // from one column to the next: the running row carries each result on.
        EXPECT_NE(whole[0], whole[kColumnLength]) << id.Name() << " (" << impl.name << ")";
      }
    }
  }
}

}  // namespace
}  // namespace noctavel::test
