// Every member, SSE and reference, against the closed form of its result in
// exact arithmetic, within the reciprocal estimate's error.
#include <gtest/gtest.h>

#include <vector>

#include "support/test_random.h"
#include "temporal/temporal_kernels.h"
#include "temporal_model.h"
#include "temporal_test_util.h"

namespace noctavel::test {
namespace {

// Small integers keep every distance from x0 exact and clear of the
// thresholds, whose fractions are .25, .5 and .75 (and so are U's).
void FillGrid(Rng& rng, PlaneSet& planes, int windowSize) {
  const int centre = windowSize - 1;
  for (int c = 0; c < planes.columns(); ++c) {
    for (int s = 0; s < kColumnLength; ++s) {
      const int x0 = rng.Int(-12, 12);
      planes.at(centre, c, s) = static_cast<float>(x0);
      for (int i = 0; i < centre; ++i)
        planes.at(i, c, s) = static_cast<float>(rng.Int(0, 3) == 0 ? x0 : x0 + rng.Int(-16, 16));
    }
  }
}

ModelSample SampleAt(PlaneSet& planes, const KernelId& id, int column, int s) {
  ModelSample in;
  in.x0 = planes.at(2 * id.radius, column, s);
  for (int k = 0; k < id.radius; ++k) {
    in.p[k] = planes.at(2 * k, column, s);
    in.f[k] = planes.at(2 * k + 1, column, s);
  }
  in.r = in.x0;
  return in;
}

TEST(TemporalKernels, ResultsFollowTheClosedForms) {
  const float thresholds[] = {4.25f, 6.5f, 9.75f};
  uint64_t salt = 5000;
  for (const KernelId& id : AllKernels()) {
    for (int ti = 0; ti < 3; ++ti) {
      const float T = thresholds[ti];
      const int level = 1 + ti;
      // Two columns for the coarse normal member: the second one's running
      // value is the first one's result, which the model reads back from the
      // output. The anime running value (a pre-estimate) is not visible, so
      // that member is checked on column 0 alone.
      const int columns = (!id.detail && id.anime) ? 1 : 2;
      Rng rng(salt++);
      PlaneSet planes(id.WindowSize(), columns);
      FillGrid(rng, planes, id.WindowSize());
      const std::vector<const float*> window = planes.Window();
      Guarded<float> out(static_cast<size_t>(planes.Samples()));

      for (const TemporalImplementation& implementation : Implementations()) {
        const std::string& impl = implementation.name;
        RunKernel(*implementation.kernels, id, columns, out.data(), window.data(), T, level);
        int first, end;
        WrittenRange(id, level, kColumnLength, &first, &end);
        int checked = 0, total = 0, failures = 0;
        for (int c = 0; c < columns; ++c) {
          for (int s = first; s < end; ++s) {
            ModelSample in = SampleAt(planes, id, c, s);
            if (c > 0) in.r = out[(c - 1) * kColumnLength + s];
            const ModelBounds b = ModelExpect(id, T, in);
            ++total;
            if (!b.usable) continue;
            ++checked;
            const float y = out[c * kColumnLength + s];
            if (!(y >= b.lo && y <= b.hi) && ++failures <= 5)
              ADD_FAILURE() << id.Name() << " (" << impl << "), T " << T << ", level " << level << ", column " << c
                            << " sample " << s << ": " << y << " outside [" << b.lo << ", " << b.hi
                            << "], estimate " << b.estimate << ", " << SeedText();
          }
        }
        // Near-threshold samples are rare with these inputs; most must count.
        EXPECT_GE(checked * 10, total * 9) << id.Name() << " (" << impl << "), T " << T;
      }
    }
  }
}

}  // namespace
}  // namespace noctavel::test
