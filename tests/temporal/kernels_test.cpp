// Every SIMD temporal kernel of every level against its scalar reference, bit
// for bit, on random planes: ordinary values, samples at exactly T and U from x0 or from
// a zero pre-estimate, ±0, denormals, huge values and NaN.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <vector>

#include "support/test_random.h"
#include "temporal/temporal_kernels.h"
#include "temporal_test_util.h"

namespace noctavel::test {
namespace {

constexpr uint32_t kUntouched = 0x7FE5A5A5;  // a NaN pattern no kernel produces from these inputs

// Fills the window planes one sample index at a time, choosing per sample one
// of several regimes so every column mixes them. T is a multiple of 1/16 in
// the ordinary regimes, so x0 ± T and x0 ± U are exact.
void FillWindow(Rng& rng, PlaneSet& planes, int windowSize, float T) {
  const float U = 1.5f * T;
  const int centre = windowSize - 1;
  for (int c = 0; c < planes.columns(); ++c) {
    for (int s = 0; s < planes.columnLength(); ++s) {
      const int regime = rng.Int(0, 9);
      float x0;
      switch (regime) {
        case 0: x0 = 0.0f; break;
        case 1: x0 = rng.MixedFloat(); break;
        default: x0 = static_cast<float>(rng.Int(-4096, 4096)); break;
      }
      planes.at(centre, c, s) = x0;
      for (int i = 0; i < centre; ++i) {
        float v;
        switch (rng.Int(0, 11)) {
          case 0: v = x0 + T; break;
          case 1: v = x0 - T; break;
          case 2: v = x0 + U; break;
          case 3: v = x0 - U; break;
          case 4: v = x0; break;
          case 5: v = rng.MixedFloat(); break;
          case 6: v = std::nextafter(x0 + T, x0); break;  // just inside T
          default: v = x0 + rng.Uniform(-2.0f * U, 2.0f * U); break;
        }
        if (regime == 1) v = rng.MixedFloat();
        planes.at(i, c, s) = v;
      }
    }
  }
  // A few NaN samples, quiet and signalling, anywhere in the window.
  const int nanCount = 1 + planes.columns() / 4;
  for (int n = 0; n < nanCount; ++n) {
    const float nan = rng.Int(0, 1) ? std::numeric_limits<float>::quiet_NaN() : FloatFromBits(0x7F800001u);
    planes.at(rng.Int(0, centre), rng.Int(0, planes.columns() - 1), rng.Int(0, planes.columnLength() - 1)) = nan;
  }
}

void CheckAgainstReference(int cpuLevel, const KernelId& id, int columns, float T, int level, uint64_t salt,
                           int columnLength = kColumnLength) {
  Rng rng(salt);
  PlaneSet planes(id.WindowSize(), std::max(columns, 1), columnLength);
  FillWindow(rng, planes, id.WindowSize(), T);
  const std::vector<const float*> window = planes.Window();

  const size_t samples = static_cast<size_t>(planes.Samples());
  Guarded<float> simd(samples);
  Guarded<float> ref(samples);
  for (size_t i = 0; i < samples; ++i) simd[i] = ref[i] = FloatFromBits(kUntouched);

  RunKernel(kSimdTemporalKernels.level[cpuLevel], id, columns, simd.data(), window.data(), T, level, columnLength);
  RunKernel(kReferenceTemporalKernels.level[cpuLevel], id, columns, ref.data(), window.data(), T, level, columnLength);

  const std::string simdName = LevelName(cpuLevel);
  std::ostringstream where;
  where << id.Name() << " (" << simdName << " vs reference), columns " << columns << " of " << columnLength << ", T "
        << T;
  if (id.detail) where << ", level " << level;
  where << ", " << SeedText();
  ASSERT_TRUE(simd.GuardsIntact()) << "output guard overwritten: " << where.str();
  ASSERT_TRUE(planes.GuardsIntact()) << "input guard overwritten: " << where.str();

  int first, end;
  WrittenRange(id, level, columnLength, &first, &end);
  int mismatches = 0;
  for (int c = 0; c < planes.columns(); ++c) {
    for (int s = 0; s < columnLength; ++s) {
      const size_t i = static_cast<size_t>(c) * columnLength + s;
      const bool written = c < columns && s >= first && s < end;
      if (!written) {
        ASSERT_EQ(BitsOfFloat(simd[i]), kUntouched)
            << simdName << " wrote outside its band at column " << c << " sample " << s << ": " << where.str();
        ASSERT_EQ(BitsOfFloat(ref[i]), kUntouched) << "reference wrote outside its band at column " << c
                                                    << " sample " << s << ": " << where.str();
        continue;
      }
      if (!SameFloat(simd[i], ref[i]) && ++mismatches <= 5) {
        ADD_FAILURE() << where.str() << ": column " << c << " sample " << s << ": " << simdName << " " << simd[i]
                      << " (0x" << std::hex << BitsOfFloat(simd[i]) << "), reference " << ref[i] << " (0x"
                      << BitsOfFloat(ref[i]) << std::dec << ")";
      }
    }
  }
  EXPECT_EQ(mismatches, 0) << where.str();
}

class TemporalKernelsAtLevel : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { NOCTAVEL_SKIP_UNLESS_RUNNABLE(GetParam()); }
};

TEST_P(TemporalKernelsAtLevel, MatchReferenceBitForBit) {
  struct Size {
    int columns;
    float T;
  };
  // Column counts reach one column, odd counts and the full plane; the
  // thresholds run from tiny (T * T a denormal) to large.
  const Size sizes[] = {{0, 8.0f}, {1, 8.0f}, {3, 0.1f}, {8, 37.5f}, {17, 1e-21f}, {40, 2.0625f}, {40, 3000.0f}};
  uint64_t salt = 1;
  for (const KernelId& id : AllKernels()) {
    for (int level : {3, 2, 1}) {
      if (!id.detail && level != 3) continue;
      for (const Size& size : sizes) CheckAgainstReference(GetParam(), id, size.columns, size.T, level, salt++);
    }
  }
}

TEST_P(TemporalKernelsAtLevel, MatchReferenceOnFullPlane) {
  uint64_t salt = 1000;
  for (const KernelId& id : AllKernels()) {
    const int level = 1 + static_cast<int>(salt % 3);
    CheckAgainstReference(GetParam(), id, 800, 12.25f, level, salt++);
  }
}

// Longer columns (frames beyond 480 lines): C = 544, 608, 1120 and the longest
// an engine meets, whose coarse band fills the kernels' running row.
TEST_P(TemporalKernelsAtLevel, MatchReferenceOnLongColumns) {
  uint64_t salt = 2000;
  for (int columnLength : {544, 608, 1120, kMaxColumnLength}) {
    for (const KernelId& id : AllKernels()) {
      for (int level : {3, 2, 1}) {
        if (!id.detail && level != 3) continue;
        CheckAgainstReference(GetParam(), id, 5, 6.5f, level, salt++, columnLength);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, TemporalKernelsAtLevel, ::testing::ValuesIn(BuiltLevels()), LevelParamName);

// The tables hold SIMD code in one and the references in the other, member
// for member: a swapped entry would make the comparisons above vacuous. Level
// 0 runs no kernel.
TEST(TemporalKernels, TablesHoldDistinctImplementations) {
  for (int level : BuiltLevels()) {
    const TemporalKernels& simd = kSimdTemporalKernels.level[level];
    const TemporalKernels& reference = kReferenceTemporalKernels.level[level];
    for (const KernelId& id : AllKernels()) {
      const void* s = id.detail ? reinterpret_cast<const void*>(simd.detail[id.anime][id.radius - 1])
                                : reinterpret_cast<const void*>(simd.coarse[id.anime][id.radius - 1]);
      const void* r = id.detail ? reinterpret_cast<const void*>(reference.detail[id.anime][id.radius - 1])
                                : reinterpret_cast<const void*>(reference.coarse[id.anime][id.radius - 1]);
      EXPECT_NE(s, nullptr) << id.Name() << " level " << level;
      EXPECT_NE(s, r) << id.Name() << " level " << level;
    }
  }
  EXPECT_EQ(kSimdTemporalKernels.level[0].coarse[0][0], nullptr);
}

}  // namespace
}  // namespace noctavel::test
