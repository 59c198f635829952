// The adaptive kernels at every processor level against their scalar
// references, bit for bit, on random inputs: every shape the contracts allow
// near their edges (smallest plane widths and segments, lengths that are not
// a multiple of the vector width, single-row images), values from zero and
// denormals up to the ends of their ranges. Outputs sit in guarded buffers so
// a write past either end shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "adaptive/adaptive_kernels.h"
#include "adaptive/noise_estimate.h"
#include "base/plane_geometry.h"
#include "support/cpu_levels.h"
#include "support/test_random.h"

namespace noctavel::adaptive {
namespace {

using test::BitsOfFloat;
using test::Guarded;
using test::LevelName;
using test::LevelParamName;
using test::Rng;
using test::SeedText;

// Same bits, or both NaN (a NaN's payload may follow the operand order the
// compiler picked for the reference).
bool SameFloat(float a, float b) { return BitsOfFloat(a) == BitsOfFloat(b) || (std::isnan(a) && std::isnan(b)); }

// Counts mismatching floats, reporting the first few.
int CompareFloats(const float* simd, const float* ref, size_t n, const std::string& where) {
  int mismatches = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!SameFloat(simd[i], ref[i]) && ++mismatches <= 5) {
      ADD_FAILURE() << where << ": element " << i << ": SIMD " << simd[i] << " (0x" << std::hex << BitsOfFloat(simd[i])
                    << "), reference " << ref[i] << " (0x" << BitsOfFloat(ref[i]) << std::dec << ")";
    }
  }
  return mismatches;
}

// Noise-like samples of scale `sigma`, with exact zeros, denormals and rare
// large values mixed in.
float Sample(Rng& rng, float sigma) {
  const int kind = rng.Int(0, 63);
  if (kind == 0) return 0.0f;
  if (kind == 1) return test::FloatFromBits(rng.Bits() & 0x807FFFFFu);  // a denormal of either sign
  if (kind == 2) return rng.Uniform(-20000.0f, 20000.0f);
  return rng.Uniform(-3.0f * sigma, 3.0f * sigma);
}

std::vector<float> RandomPlane(Rng& rng, size_t n, float sigma) {
  std::vector<float> v(n);
  for (float& x : v) x = Sample(rng, sigma);
  return v;
}

class AdaptiveKernelsAtLevel : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { NOCTAVEL_SKIP_UNLESS_RUNNABLE(GetParam()); }
  const AdaptiveKernels& Simd() const { return kSimdAdaptiveKernels.level[GetParam()]; }
  const AdaptiveKernels& Ref() const { return kReferenceAdaptiveKernels.level[GetParam()]; }
};

// ---------------------------------------------------------------- noise blocks

TEST_P(AdaptiveKernelsAtLevel, NoiseBlocksMatchReference) {
  struct Case {
    int planeWidth, rowPairs;
    bool difference, nan;
    int frameWidth;  // the blocks of a frame of this width (whose analysis needs part of each row), or 0: random
  };
  // Row pairs from one to past two strips; the smallest plane width, widths
  // whose subbands are not a multiple of 8 long, and a frame's; blocks from
  // near the rows' start to their end (where the analysis wraps around), and
  // the blocks of frames narrower and wider than the plane's floor.
  const Case cases[] = {{16, 1, false, false, 0},   {24, 3, true, false, 0},    {40, 8, false, true, 0},
                        {64, 9, true, false, 0},    {104, 20, false, false, 0}, {800, 13, true, true, 0},
                        {800, 9, true, true, 720},  {800, 3, false, false, 48}, {1120, 8, true, false, 1040}};
  uint64_t salt = 1;
  for (const Case& c : cases) {
    Rng rng(salt++);
    const int C = 2 * (2 * c.rowPairs + 8);
    const int rowStart = rng.Int(0, 8);
    std::vector<float> first = RandomPlane(rng, size_t(c.planeWidth) * C, rng.Uniform(0.5f, 30.0f));
    std::vector<float> second = RandomPlane(rng, size_t(c.planeWidth) * C, 5.0f);
    if (c.nan) first[size_t(rng.Int(0, c.planeWidth - 1)) * C + rowStart + 1] = std::nanf("");
    NoiseBlockLayout layout{};
    for (int h = 0; h < 4; ++h) {
      const int length = HorizontalSubband(c.planeWidth, h).length;
      layout.first[h] = rng.Int(0, length % 8 + (length >= 16 ? 4 : 0));
      layout.blocks[h] = (length - layout.first[h]) / 8;
    }
    if (c.frameWidth > 0) {
      const PlaneGeometry g = PlaneGeometryOf(c.frameWidth, 32);
      ASSERT_EQ(g.planeWidth, c.planeWidth);
      layout = NoiseBlockLayoutOf(g);
    }
    std::vector<uint32_t> histSimd(4 * kNoiseBins), histRef(4 * kNoiseBins);
    for (uint32_t& v : histSimd) v = rng.Bits() % 3;  // added to, not cleared
    histRef = histSimd;
    Guarded<float> scratch(kNoiseScratchFloats(c.planeWidth));
    const float* sec = c.difference ? second.data() : nullptr;
    Simd().noiseBlocks(first.data(), sec, c.planeWidth, C, rowStart, c.rowPairs, layout, scratch.data(),
                       histSimd.data());
    ASSERT_TRUE(scratch.GuardsIntact()) << "scratch overrun, PW " << c.planeWidth << ", " << SeedText();
    const std::vector<uint32_t> before = histRef;
    Ref().noiseBlocks(first.data(), sec, c.planeWidth, C, rowStart, c.rowPairs, layout, scratch.data(),
                      histRef.data());
    // Every block of every row pair counts once (the estimator takes the
    // counts' total from the layout).
    for (int h = 0; h < 4; ++h) {
      uint64_t added = 0;
      for (int bin = 0; bin < kNoiseBins; ++bin) {
        const size_t i = size_t(h) * kNoiseBins + bin;
        added += histRef[i] - before[i];
      }
      EXPECT_EQ(added, uint64_t(c.rowPairs) * layout.blocks[h]) << "PW " << c.planeWidth << ", subband " << h;
    }
    for (int h = 0; h < 4; ++h) {
      for (int bin = 0; bin < kNoiseBins; ++bin) {
        const size_t i = size_t(h) * kNoiseBins + bin;
        ASSERT_EQ(histSimd[i], histRef[i]) << LevelName(GetParam()) << ": PW " << c.planeWidth << ", row pairs "
                                           << c.rowPairs << ", subband " << h << ", bin " << bin << ", "
                                           << SeedText();
      }
    }
  }
}

// ---------------------------------------------------------------- patch temporal

// A centre plane of `n` samples with noise `sigma` and its neighbours:
// close to it (full weights), far (none) and between, in turn.
struct PatchWindow {
  std::vector<float> centre;
  std::vector<std::vector<float>> planes;
  std::vector<const float*> window;
};

PatchWindow MakePatchWindow(Rng& rng, size_t n, int neighbours, float sigma) {
  PatchWindow w;
  w.centre = RandomPlane(rng, n, sigma);
  for (int k = 0; k < neighbours; ++k) {
    std::vector<float> p(n);
    const float spread = sigma * static_cast<float>(k % 3) * 2.0f;
    for (size_t i = 0; i < n; ++i) p[i] = w.centre[i] + Sample(rng, std::max(spread, 1e-3f));
    w.planes.push_back(std::move(p));
  }
  for (const auto& p : w.planes) w.window.push_back(p.data());
  return w;
}

// A patch kernel, `run` on a table's kernel with its mean and noise-map
// outputs and scratch for columns of length C, as the level's variant and as
// the reference: guarded outputs that start alike, compared bit for bit.
template <typename Run>
void ExpectVariantMatches(const AdaptiveKernels& simd, const AdaptiveKernels& ref, size_t n, int C,
                          const std::string& where, Run run) {
  Guarded<float> outSimd(n), mapSimd(n), outRef(n), mapRef(n);
  for (size_t i = 0; i < n; ++i) outSimd[i] = mapSimd[i] = outRef[i] = mapRef[i] = 7.0f;
  Guarded<float> scratch(kTemporalScratchFloats(C));
  run(simd, outSimd.data(), mapSimd.data(), scratch.data());
  ASSERT_TRUE(scratch.GuardsIntact()) << "scratch overrun: " << where;
  ASSERT_TRUE(outSimd.GuardsIntact() && mapSimd.GuardsIntact()) << "output overrun: " << where;
  run(ref, outRef.data(), mapRef.data(), scratch.data());
  EXPECT_EQ(CompareFloats(outSimd.data(), outRef.data(), n, where + ", out"), 0);
  EXPECT_EQ(CompareFloats(mapSimd.data(), mapRef.data(), n, where + ", noise map"), 0);
}

TEST_P(AdaptiveKernelsAtLevel, PatchTemporalMatchesReference) {
  struct Case {
    int planeWidth, half, neighbours;
    float sigma;
  };
  // Halves of 16 (one strip) and of lengths that leave 2, 4 and 6 rows past
  // the last whole vector; one of several strips, whose blocks away from
  // both ends read the rows beyond them unclamped; no neighbours up to the
  // most a window holds; sigma from tiny (s2 a denormal's neighbourhood) to
  // large.
  const Case cases[] = {{16, 16, 1, 3.0f},   {18, 18, 2, 0.5f},   {24, 22, 8, 12.0f}, {40, 30, 0, 4.0f},
                        {34, 20, 4, 1e-19f}, {64, 26, 6, 300.0f}, {800, 24, 2, 6.0f}, {20, 50, 3, 5.0f}};
  uint64_t salt = 100;
  for (const Case& c : cases) {
    Rng rng(salt++);
    const int bandStart = 2 * rng.Int(0, 4);
    const int C = bandStart + 2 * c.half + 6;
    const size_t n = size_t(c.planeWidth) * C;
    const PatchWindow w = MakePatchWindow(rng, n, c.neighbours, c.sigma);
    std::ostringstream where;
    where << LevelName(GetParam()) << " patch temporal, PW " << c.planeWidth << ", half " << c.half << ", neighbours "
          << c.neighbours << ", sigma " << c.sigma << ", " << SeedText();
    ExpectVariantMatches(Simd(), Ref(), n, C, where.str(), [&](const AdaptiveKernels& k, float* out, float* map, float* scratch) {
      k.patchTemporal(w.window.data(), c.neighbours, w.centre.data(), out, map, c.planeWidth, C, bandStart,
                      bandStart + 2 * c.half, c.sigma, scratch);
    });
  }
}

// The whole-plane form runs the eight segments down each column in one pass:
// it must match the band reference run on each band, including the rows at
// every segment's edges, where the patch clamps.
TEST_P(AdaptiveKernelsAtLevel, PatchTemporalPlaneMatchesReference) {
  struct Case {
    int planeWidth, columnLength, neighbours;
    float sigma;
  };
  // The shortest column (coarse segments of one strip), a frame's column,
  // one band-half not a multiple of the vector width (C 288: 18-row coarse
  // halves); no neighbours up to the most a window holds; tiny to large sigma.
  const Case cases[] = {{16, 256, 1, 3.0f},   {18, 288, 8, 1e-19f}, {24, 256, 0, 4.0f},
                        {34, 288, 4, 300.0f}, {800, 512, 6, 6.0f}};
  uint64_t salt = 150;
  for (const Case& c : cases) {
    Rng rng(salt++);
    const int C = c.columnLength;
    const size_t n = size_t(c.planeWidth) * C;
    const PatchWindow w = MakePatchWindow(rng, n, c.neighbours, c.sigma);
    std::ostringstream where;
    where << LevelName(GetParam()) << " patch temporal plane, PW " << c.planeWidth << ", C " << C << ", neighbours "
          << c.neighbours << ", sigma " << c.sigma << ", " << SeedText();
    ExpectVariantMatches(Simd(), Ref(), n, C, where.str(), [&](const AdaptiveKernels& k, float* out, float* map, float* scratch) {
      k.patchTemporalPlane(w.window.data(), c.neighbours, w.centre.data(), out, map, c.planeWidth, C, c.sigma,
                           scratch);
    });
  }
}

// ---------------------------------------------------------------- 2-D shrinkage

TEST_P(AdaptiveKernelsAtLevel, ShrinkSegmentMatchesReference) {
  struct Case {
    int planeWidth, rows;
    float noise2[4];
    bool wholeColumn;  // the segment is the whole column: no plane row outside it
  };
  // One strip exactly, one row pair more, whole numbers of strips (2, 3, 5:
  // the rows carried from strip to strip), lengths that end in a short
  // strip overlapping the one before; a subband left alone (noise 0), and
  // noise from tiny to far above the signal. Plane widths from the smallest
  // up to a frame's, with subbands of odd lengths (PW 24, 40, 72, 104).
  const Case cases[] = {{16, 16, {1.0f, 2.0f, 3.0f, 4.0f}, false},    {24, 18, {0.0f, 5.0f, 0.0f, 9.0f}, false},
                        {40, 30, {30.0f, 1e-30f, 8.0f, 2.0f}, false}, {64, 46, {4.0f, 4.0f, 4.0f, 4.0f}, false},
                        {48, 60, {1e6f, 1e6f, 0.5f, 0.0f}, false},    {800, 22, {2.0f, 3.0f, 5.0f, 7.0f}, false},
                        {16, 32, {2.0f, 2.0f, 2.0f, 2.0f}, false},    {72, 48, {0.0f, 3.0f, 6.0f, 1.0f}, false},
                        {104, 80, {5.0f, 0.0f, 1.0f, 20.0f}, false},  {40, 16, {1.0f, 1.0f, 1.0f, 1.0f}, true},
                        {24, 34, {3.0f, 3.0f, 3.0f, 3.0f}, true},     {800, 64, {2.0f, 3.0f, 5.0f, 7.0f}, true}};
  uint64_t salt = 200;
  for (const Case& c : cases) {
    Rng rng(salt++);
    const int start = c.wholeColumn ? 0 : 2 * rng.Int(0, 2);
    const int C = c.wholeColumn ? c.rows : start + c.rows + 2 * rng.Int(0, 2);
    const size_t n = size_t(c.planeWidth) * C;
    std::vector<float> plane = RandomPlane(rng, n, 6.0f);
    std::vector<float> noiseMap(NoiseMapFloats(c.planeWidth, C));
    for (float& q : noiseMap) q = rng.Int(0, 15) == 0 ? 0.0f : rng.Uniform(0.05f, 1.0f);
    Guarded<float> outSimd(n), outRef(n);
    for (size_t i = 0; i < n; ++i) outSimd[i] = outRef[i] = -3.0f;
    Guarded<float> scratch(kShrinkScratchFloats(c.planeWidth));
    Simd().shrinkSegment(plane.data(), noiseMap.data(), outSimd.data(), c.planeWidth, C, start, start + c.rows,
                         c.noise2, scratch.data());
    std::ostringstream where;
    where << LevelName(GetParam()) << " shrink segment, PW " << c.planeWidth << ", rows " << start << " .. "
          << start + c.rows << " of " << C << ", " << SeedText();
    ASSERT_TRUE(scratch.GuardsIntact()) << "scratch overrun: " << where.str();
    ASSERT_TRUE(outSimd.GuardsIntact()) << "output overrun: " << where.str();
    Ref().shrinkSegment(plane.data(), noiseMap.data(), outRef.data(), c.planeWidth, C, start, start + c.rows, c.noise2,
                        scratch.data());
    EXPECT_EQ(CompareFloats(outSimd.data(), outRef.data(), n, where.str()), 0);
    // In place, as the engine runs it: the segment's rows as above, the
    // other rows untouched.
    std::vector<float> expected = plane;
    for (int j = 0; j < c.planeWidth; ++j) {
      for (int r = start; r < start + c.rows; ++r) expected[size_t(j) * C + r] = outRef[size_t(j) * C + r];
    }
    for (const AdaptiveKernels* kernels : {&Simd(), &Ref()}) {
      Guarded<float> inPlace(n);
      std::copy(plane.begin(), plane.end(), inPlace.data());
      kernels->shrinkSegment(inPlace.data(), noiseMap.data(), inPlace.data(), c.planeWidth, C, start, start + c.rows,
                             c.noise2, scratch.data());
      const std::string which = where.str() + (kernels == &Simd() ? ", SIMD" : ", reference") + " in place";
      ASSERT_TRUE(inPlace.GuardsIntact()) << "output overrun: " << which;
      EXPECT_EQ(CompareFloats(inPlace.data(), expected.data(), n, which), 0);
    }
  }
}

// ---------------------------------------------------------------- chroma

// YC pixels within the integer stage's range, the ends of it included.
int16_t ChromaValue(Rng& rng, int centre, int spread) {
  switch (rng.Int(0, 31)) {
    case 0: return -16383;
    case 1: return 16383;
    default: return static_cast<int16_t>(std::clamp(centre + rng.Int(-spread, spread), -16383, 16383));
  }
}

// Compares int16 outputs, reporting the first few mismatches.
int CompareShorts(const int16_t* simd, const int16_t* ref, size_t n, const std::string& where) {
  int mismatches = 0;
  for (size_t i = 0; i < n; ++i) {
    if (simd[i] != ref[i] && ++mismatches <= 5) {
      ADD_FAILURE() << where << ": value " << i << ": SIMD " << simd[i] << ", reference " << ref[i];
    }
  }
  return mismatches;
}

TEST_P(AdaptiveKernelsAtLevel, ChromaMeanMatchesReference) {
  struct Case {
    int width, height, count, lowThreshold, residualThreshold;
  };
  // Both vector widths' phases on the chroma rows (widths 16, 32, 48), one
  // row, no neighbours to the most a window holds; thresholds 0 (nothing
  // taken) and 1 (only equal values), the largest whose taken differences
  // still sum within int16 for the count (count (T - 1) <= 32767: 4682 with
  // 7 neighbours, 4096 with 8) and one past it, up to 16383; sums that
  // saturate when the two passes add (values at +-16383 with every
  // neighbour equal), and differences that sum to the most the threshold
  // lets through.
  const Case cases[] = {{16, 1, 1, 40, 0},      {32, 3, 8, 16383, 1},  {48, 4, 0, 100, 16383},
                        {16, 5, 4, 0, 0},        {64, 2, 6, 2000, 300}, {720, 3, 8, 300, 30},
                        {32, 2, 7, 4683, 4682},  {48, 3, 8, 4097, 4096}, {16, 6, 3, 1, 16383},
                        {80, 1, 2, 16383, 16383}};
  uint64_t salt = 300;
  for (const Case& c : cases) {
    Rng rng(salt++);
    const int stride = 2 * c.width + 16 * rng.Int(0, 2);
    const size_t planeValues = size_t(stride) * c.height;
    // Values near the current plane's (or anywhere, or at the range's ends,
    // or equal to the current value).
    auto fill = [&](std::vector<int16_t>& plane, const std::vector<int16_t>* near, int threshold) {
      plane.resize(planeValues);
      for (size_t i = 0; i < planeValues; ++i) {
        const int kind = rng.Int(0, 7);
        if (near != nullptr && kind == 0) {
          plane[i] = (*near)[i];
        } else {
          const int spread = near == nullptr || kind == 1 ? 16383 : 2 * threshold + 2;
          plane[i] = ChromaValue(rng, near ? (*near)[i] : 0, spread);
        }
      }
    };
    struct Planes {
      std::vector<int16_t> current;
      std::vector<std::vector<int16_t>> others;
      std::vector<const int16_t*> neighbours;
    };
    auto planesFor = [&](int threshold) {
      Planes p;
      fill(p.current, nullptr, threshold);
      p.others.resize(c.count);
      for (auto& o : p.others) {
        fill(o, &p.current, threshold);
        p.neighbours.push_back(o.data());
      }
      return p;
    };
    Planes low = planesFor(c.lowThreshold), residual = planesFor(c.residualThreshold);
    // A saturating sum: both passes' current values at +16383 or -16383
    // with every neighbour equal, in one pixel of the first row.
    const int16_t end = rng.Int(0, 1) != 0 ? 16383 : -16383;
    for (Planes* p : {&low, &residual}) {
      p->current[2] = end;
      for (auto& o : p->others) o[2] = end;
    }
    // Every neighbour T - 1 above the current value (and below, in the
    // next value): the largest sums of differences the threshold takes.
    for (Planes* p : {&low, &residual}) {
      const int t = p == &low ? c.lowThreshold : c.residualThreshold;
      p->current[3] = -8000;
      p->current[4] = 8000;
      for (auto& o : p->others) {
        o[3] = static_cast<int16_t>(std::min(-8000 + t - 1, 16383));
        o[4] = static_cast<int16_t>(std::max(8000 - t + 1, -16383));
      }
    }
    const ChromaMeanPass lowPass{low.current.data(), low.neighbours.data(), c.lowThreshold, kLeeWeightLow};
    const ChromaMeanPass residualPass{residual.current.data(), residual.neighbours.data(), c.residualThreshold,
                                      kLeeWeightResidual};
    const size_t values = size_t(2) * c.width * c.height;
    Guarded<int16_t> meansSimd(values), meansRef(values), weightsSimd(values), weightsRef(values);
    Simd().chromaMean(c.width, c.height, stride, c.count, lowPass, residualPass, meansSimd.data(),
                      weightsSimd.data());
    Ref().chromaMean(c.width, c.height, stride, c.count, lowPass, residualPass, meansRef.data(), weightsRef.data());
    std::ostringstream where;
    where << LevelName(GetParam()) << " chroma mean, " << c.width << "x" << c.height << ", " << c.count
          << " neighbours, T " << c.lowThreshold << " / " << c.residualThreshold << ", " << SeedText();
    ASSERT_TRUE(meansSimd.GuardsIntact() && weightsSimd.GuardsIntact()) << "output overrun: " << where.str();
    EXPECT_EQ(meansRef[2], end > 0 ? 32767 : -32768) << "the fixture's saturating sum: " << where.str();
    EXPECT_EQ(CompareShorts(meansSimd.data(), meansRef.data(), values, where.str() + ", means"), 0);
    EXPECT_EQ(CompareShorts(weightsSimd.data(), weightsRef.data(), values, where.str() + ", weights"), 0);
  }
}

// Every sum S and count N a mean can have (|S| <= 16383 N, N = 1 .. count
// + 1), each in a value of its own: u = floor(S / N) and N - 1 taken
// neighbours, S - N u of them u + 1, the rest T away, just not taken (the
// int32 sums, T = 16383). The variants form S from u, N and the
// differences, and may divide differently when N stays within 8 (a window
// of 7 neighbours) than past it; each S and N must give the reference's
// mean and weight.
TEST_P(AdaptiveKernelsAtLevel, ChromaMeanOfEverySumAndCount) {
  constexpr int kWidth = 1024;
  for (const int count : {kChromaMaxNeighbours - 1, kChromaMaxNeighbours}) {
    std::vector<int16_t> current;
    std::vector<std::vector<int16_t>> others(count);
    for (int n = 1; n <= count + 1; ++n) {
      for (int sum = -16383 * n; sum <= 16383 * n; ++sum) {
        const int u = sum >= 0 ? sum / n : -((-sum + n - 1) / n);
        const int rest = sum - n * u;
        current.push_back(static_cast<int16_t>(u));
        for (int k = 0; k < count; ++k) {
          const int v = k < n - 1 ? u + (k < rest ? 1 : 0) : u >= 0 ? u - 16383 : u + 16383;
          others[k].push_back(static_cast<int16_t>(v));
        }
      }
    }
    const int height = static_cast<int>((current.size() + 2 * kWidth - 1) / (2 * kWidth));
    const size_t values = size_t(2) * kWidth * height;
    current.resize(values, 0);
    std::vector<const int16_t*> neighbours;
    for (auto& o : others) {
      o.resize(values, 0);
      neighbours.push_back(o.data());
    }
    // The residual's pass adds 0 (a zero plane, nothing taken).
    const std::vector<int16_t> zeros(values, 0);
    const std::vector<const int16_t*> zeroNeighbours(count, zeros.data());
    const ChromaMeanPass low{current.data(), neighbours.data(), 16383, kLeeWeightLow};
    const ChromaMeanPass residual{zeros.data(), zeroNeighbours.data(), 0, kLeeWeightResidual};
    std::vector<int16_t> meansSimd(values), meansRef(values), weightsSimd(values), weightsRef(values);
    Simd().chromaMean(kWidth, height, 2 * kWidth, count, low, residual, meansSimd.data(), weightsSimd.data());
    Ref().chromaMean(kWidth, height, 2 * kWidth, count, low, residual, meansRef.data(), weightsRef.data());
    const std::string where =
        LevelName(GetParam()) + std::string(" chroma mean of every S and N, ") + std::to_string(count) + " neighbours";
    EXPECT_EQ(CompareShorts(meansSimd.data(), meansRef.data(), values, where + ", means"), 0);
    EXPECT_EQ(CompareShorts(weightsSimd.data(), weightsRef.data(), values, where + ", weights"), 0);
  }
}

TEST_P(AdaptiveKernelsAtLevel, ChromaLeeMatchesReference) {
  struct Case {
    int width, height;
    float noiseScale;
    int spread;  // of the values around a random level
    int16_t limit;  // the output's clamp
  };
  // One and two rows (a field of one row each), boxes cut on every side,
  // fields of unequal length, no noise (the gain 1 where var > 0), noise
  // above every variance (the mean everywhere), values past the clamp (on a
  // wide row, where the sums of c^2 along it pass the int32 range many
  // times over). The output's clamp: the output's own (2046, which values
  // past +-4096 and the levels of +-2000 reach), none, everything to 0, and
  // a limit inside the values' spread.
  const Case cases[] = {{16, 1, 2.0f, 400, 32767},      {32, 2, 0.0f, 50, 2046},       {48, 3, 0.01f, 4000, 2046},
                        {16, 9, 1e9f, 20, 0},           {64, 17, 0.5f, 30000, 2046},   {32, 10, 0.003f, 300, 150},
                        {720, 12, 0.02f, 1000, 32767},  {720, 19, 0.05f, 30000, 2046}};
  uint64_t salt = 400;
  for (const Case& c : cases) {
    Rng rng(salt++);
    const size_t pixels = size_t(c.width) * c.height;
    const int level = rng.Int(-2000, 2000);
    std::vector<int16_t> means(2 * pixels), weights(2 * pixels);
    for (int16_t& m : means) m = static_cast<int16_t>(std::clamp(level + rng.Int(-c.spread, c.spread), -32768, 32767));
    for (int16_t& w : weights) w = static_cast<int16_t>(rng.Int(0, 7) == 0 ? rng.Int(0, 32767) : rng.Int(2000, 26000));
    // temp starts as anything: the filter writes every value of it.
    Guarded<YcPixel> tempSimd(pixels), tempRef(pixels);
    for (size_t i = 0; i < pixels; ++i) {
      tempSimd[i] = {static_cast<int16_t>(rng.Bits()), static_cast<int16_t>(rng.Bits()),
                     static_cast<int16_t>(rng.Bits())};
      tempRef[i] = {static_cast<int16_t>(rng.Bits()), static_cast<int16_t>(rng.Bits()),
                    static_cast<int16_t>(rng.Bits())};
    }
    Guarded<int32_t> scratch(kLeeScratchInts(c.width));
    const YcView viewSimd{tempSimd.data(), c.width, c.height, c.width};
    const YcView viewRef{tempRef.data(), c.width, c.height, c.width};
    Simd().chromaLee(means.data(), weights.data(), c.noiseScale, viewSimd, c.limit, scratch.data());
    std::ostringstream where;
    where << LevelName(GetParam()) << " chroma Lee, " << c.width << "x" << c.height << ", noise scale " << c.noiseScale
          << ", limit " << c.limit << ", " << SeedText();
    ASSERT_TRUE(scratch.GuardsIntact()) << "scratch overrun: " << where.str();
    ASSERT_TRUE(tempSimd.GuardsIntact()) << "image overrun: " << where.str();
    Ref().chromaLee(means.data(), weights.data(), c.noiseScale, viewRef, c.limit, scratch.data());
    ASSERT_TRUE(scratch.GuardsIntact()) << "reference scratch overrun: " << where.str();
    int mismatches = 0;
    for (size_t i = 0; i < pixels; ++i) {
      const YcPixel& s = tempSimd[i];
      const YcPixel& r = tempRef[i];
      EXPECT_EQ(r.y, 0) << where.str();
      if ((s.y != r.y || s.cb != r.cb || s.cr != r.cr) && ++mismatches <= 5) {
        ADD_FAILURE() << where.str() << ": pixel " << i % c.width << "," << i / c.width << ": SIMD (" << s.y << ","
                      << s.cb << "," << s.cr << "), reference (" << r.y << "," << r.cb << "," << r.cr << ")";
      }
    }
    EXPECT_EQ(mismatches, 0) << where.str();
  }
}

TEST_P(AdaptiveKernelsAtLevel, LoadLumaMatchesReference) {
  struct Case {
    int rows, columns, pad, extraSamples;  // samples past the two fields in each column
    int x0, stride;                        // the run's first column and the source's row stride
  };
  // The smallest frame (fields of 8 rows), the extended sizes of odd frames
  // (37 x 21 and 200 x 120 raised to 48 x 32 and 208 x 128), a run in the
  // middle of wider rows, the plug-in's largest frame, pads from 4 to 24,
  // columns longer than their fields. The runs end at the last pixel of the
  // source, so a read past them shows.
  const Case cases[] = {{16, 16, 4, 0, 0, 16},      {32, 48, 8, 16, 0, 48},   {128, 208, 12, 0, 0, 208},
                        {48, 32, 24, 8, 64, 96},    {480, 720, 8, 0, 0, 720}, {16, 16, 8, 32, 5, 21}};
  uint64_t salt = 600;
  for (const Case& c : cases) {
    Rng rng(salt++);
    // Any int16 luma, the extremes among them, and chroma that must not leak in.
    std::vector<YcPixel> source(size_t(c.rows - 1) * c.stride + c.x0 + c.columns);
    for (YcPixel& p : source) {
      const int kind = rng.Int(0, 15);
      const int16_t y = kind == 0 ? int16_t{-32768} : kind == 1 ? int16_t{32767} : static_cast<int16_t>(rng.Bits());
      p = {y, static_cast<int16_t>(rng.Bits()), static_cast<int16_t>(rng.Bits())};
    }
    const int columnLength = c.rows + 4 * c.pad + c.extraSamples;
    const size_t n = size_t(c.columns) * columnLength;
    Guarded<float> lumaSimd(n), lumaRef(n);
    for (size_t i = 0; i < n; ++i) lumaSimd[i] = lumaRef[i] = rng.Uniform(-1.0f, 1.0f);  // kept past the fields
    Simd().loadLuma(source.data() + c.x0, c.stride, c.rows, c.columns, c.pad, columnLength, lumaSimd.data());
    Ref().loadLuma(source.data() + c.x0, c.stride, c.rows, c.columns, c.pad, columnLength, lumaRef.data());
    std::ostringstream where;
    where << LevelName(GetParam()) << " luma load, " << c.columns << " columns of " << c.rows << " rows, pad "
          << c.pad << ", " << SeedText();
    ASSERT_TRUE(lumaSimd.GuardsIntact()) << "output overrun: " << where.str();
    EXPECT_EQ(CompareFloats(lumaSimd.data(), lumaRef.data(), n, where.str()), 0);
  }
}

TEST_P(AdaptiveKernelsAtLevel, JointChromaBinsMatchReference) {
  // Fewer pixels than a vector, a vector's and one more, a chroma row's;
  // values near zero, about the last bin (62 .. 64) and the int16 ends.
  const int sizes[] = {1, 7, 8, 9, 16, 17, 33, 716};
  uint64_t salt = 650;
  for (int pixels : sizes) {
    Rng rng(salt++);
    std::vector<int16_t> pairs(2 * size_t(pixels));  // exact size: a read past it shows
    for (int16_t& v : pairs) {
      const int kind = rng.Int(0, 7);
      v = kind == 0   ? int16_t{-32768}
          : kind == 1 ? int16_t{32767}
          : kind == 2 ? static_cast<int16_t>(rng.Int(-64, 64))
          : kind == 3 ? static_cast<int16_t>(rng.Bits())
                      : static_cast<int16_t>(rng.Int(-80, 80));
    }
    Guarded<uint16_t> cellsSimd(pixels), cellsRef(pixels);
    Simd().jointChromaBins(pairs.data(), pixels, cellsSimd.data());
    Ref().jointChromaBins(pairs.data(), pixels, cellsRef.data());
    std::ostringstream where;
    where << LevelName(GetParam()) << " joint chroma bins, " << pixels << " pixels, " << SeedText();
    ASSERT_TRUE(cellsSimd.GuardsIntact()) << "output overrun: " << where.str();
    for (int i = 0; i < pixels; ++i) {
      ASSERT_EQ(cellsSimd[i], cellsRef[i]) << where.str() << ": pixel " << i << " (" << pairs[2 * i] << ", "
                                           << pairs[2 * i + 1] << ")";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, AdaptiveKernelsAtLevel, ::testing::ValuesIn(test::BuiltLevels()), LevelParamName);

// The SIMD table must hold SIMD code: an entry left on its reference would
// make every comparison above pass without testing anything.
TEST(AdaptiveKernels, SimdTableHoldsNoReference) {
  for (int level = 1; level < kCpuLevelCount; ++level) {
    const AdaptiveKernels& s = kSimdAdaptiveKernels.level[level];
    const AdaptiveKernels& r = kReferenceAdaptiveKernels.level[level];
    EXPECT_NE(s.noiseBlocks, r.noiseBlocks) << "level " << level;
    EXPECT_NE(s.patchTemporal, r.patchTemporal) << "level " << level;
    EXPECT_NE(s.patchTemporalPlane, r.patchTemporalPlane) << "level " << level;
    EXPECT_NE(s.shrinkSegment, r.shrinkSegment) << "level " << level;
    EXPECT_NE(s.chromaMean, r.chromaMean) << "level " << level;
    EXPECT_NE(s.chromaLee, r.chromaLee) << "level " << level;
    EXPECT_NE(s.loadLuma, r.loadLuma) << "level " << level;
    EXPECT_NE(s.jointChromaBins, r.jointChromaBins) << "level " << level;
  }
}

}  // namespace
}  // namespace noctavel::adaptive
