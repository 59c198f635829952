// Every variant of the six D4 kernels against its scalar reference, bit for
// bit, at every legal size up to 1024 on seeded random inputs, with guard
// zones around source and destination; and the properties of the transform
// that the references alone do not show (wrap-around, round trips, constant
// input, the conversion's saturation).
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "support/cpu_levels.h"
#include "support/test_random.h"
#include "wavelet/d4_kernels.h"

namespace noctavel {
namespace {

using test::BitsOfFloat;
using test::FloatFromBits;
using test::Guarded;
using test::Rng;
using test::SeedText;

constexpr int kMaxSize = 1024;
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

using test::BuiltLevels;
using test::LevelName;

// Tests of one processor level's kernels; a level this processor lacks is
// skipped (the 32-bit tests run on emulated processors of every level).
class D4AtLevel : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { NOCTAVEL_SKIP_UNLESS_RUNNABLE(GetParam()); }
  int level() const { return GetParam(); }
  const D4Kernels& simd() const { return kSimdKernels.level[GetParam()]; }
  const D4Kernels& ref() const { return kReferenceKernels.level[GetParam()]; }
};

std::string Hex(float f) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%g (0x%08X)", static_cast<double>(f), BitsOfFloat(f));
  return buf;
}

// ---------------------------------------------------------------------------
// Input patterns

enum class Fill { kMixed, kPixel, kExtreme, kDenormal };

const char* FillName(Fill f) {
  switch (f) {
    case Fill::kMixed: return "mixed";
    case Fill::kPixel: return "pixel";
    case Fill::kExtreme: return "extreme";
    case Fill::kDenormal: return "denormal";
  }
  return "?";
}

constexpr Fill kFills[] = {Fill::kMixed, Fill::kPixel, Fill::kExtreme, Fill::kDenormal};

float Draw(Rng& rng, Fill fill) {
  switch (fill) {
    case Fill::kMixed:
      return rng.MixedFloat();
    case Fill::kPixel:
      return static_cast<float>(rng.Int(-32768, 32767));
    case Fill::kExtreme: {
      // Overflow to infinity and inf - inf inside the sums, underflow to
      // denormals and zeros of either sign.
      static const float values[] = {FLT_MAX, -FLT_MAX, 1e38f, -1e38f, FLT_MIN, -FLT_MIN,
                                     std::numeric_limits<float>::denorm_min(), -std::numeric_limits<float>::denorm_min(),
                                     0.0f, -0.0f, 1.0f, -1.0f, 32767.0f, -32768.0f};
      return values[rng.Int(0, static_cast<int>(std::size(values)) - 1)];
    }
    case Fill::kDenormal:
      return FloatFromBits((rng.Bits() & 0x007FFFFFu) | (rng.Bits() & 0x80000000u));
  }
  return 0.0f;
}

// The first element whose bits differ, or -1.
template <typename T>
int FirstDifference(const T* a, const T* b, int count) {
  for (int i = 0; i < count; ++i)
    if (std::memcmp(a + i, b + i, sizeof(T)) != 0) return i;
  return -1;
}

// A 16-byte aligned heap array of exactly n floats: under AddressSanitizer a
// read past either end is reported, which the guard zones cannot show.
class ExactFloats {
 public:
  explicit ExactFloats(const std::vector<float>& values)
      : data_(static_cast<float*>(::operator new(values.size() * sizeof(float), std::align_val_t{16}))) {
    std::memcpy(data_, values.data(), values.size() * sizeof(float));
  }
  ~ExactFloats() { ::operator delete(data_, std::align_val_t{16}); }
  ExactFloats(const ExactFloats&) = delete;
  ExactFloats& operator=(const ExactFloats&) = delete;
  const float* data() const { return data_; }

 private:
  float* data_;
};

// ---------------------------------------------------------------------------
// The four transform kernels share the signature (source, size, destination).

using TransformFn = void (*)(const float*, int, float*);

struct TransformKind {
  const char* kernel;
  TransformFn D4Kernels::*member;
  int minSize;  // legal sizes: minSize, minSize + step, ... up to kMaxSize
  int step;
  int srcPerSize;        // source floats per unit of size
  int dstHalvesPerSize;  // destination floats per unit of size, in halves
};

const TransformKind kTransformKinds[] = {
    {"D4Analyze", &D4Kernels::d4Analyze, 16, 8, 1, 2},
    {"D4Synthesize", &D4Kernels::d4Synthesize, 8, 4, 2, 4},
    {"D4AnalyzeLowOdd", &D4Kernels::d4AnalyzeLowOdd, 16, 8, 1, 1},
    {"D4SynthesizeLowOdd", &D4Kernels::d4SynthesizeLowOdd, 8, 4, 1, 4},
};

class TransformMatchesReference : public ::testing::TestWithParam<std::tuple<TransformKind, int>> {};

TEST_P(TransformMatchesReference, BitExactAtEveryLegalSize) {
  const auto& [c, level] = GetParam();
  NOCTAVEL_SKIP_UNLESS_RUNNABLE(level);
  const TransformFn simd = kSimdKernels.level[level].*c.member;
  const TransformFn ref = kReferenceKernels.level[level].*c.member;
  Rng rng(std::hash<std::string>{}(std::string(c.kernel) + LevelName(level)));
  for (Fill fill : kFills) {
    for (int size = c.minSize; size <= kMaxSize; size += c.step) {
      const int srcCount = size * c.srcPerSize;
      const int dstCount = size * c.dstHalvesPerSize / 2;
      Guarded<float> src(srcCount), got(dstCount);
      std::vector<float> want(dstCount);
      for (int i = 0; i < srcCount; ++i) src[i] = Draw(rng, fill);
      const std::vector<float> original(src.data(), src.data() + srcCount);

      simd(src.data(), size, got.data());
      ref(original.data(), size, want.data());
      std::vector<float> again(dstCount);
      simd(ExactFloats(original).data(), size, again.data());

      const std::string where = std::string(c.kernel) + " " + LevelName(level) + " size " + std::to_string(size) +
                                " input " + FillName(fill) + " " + SeedText();
      const int bad = FirstDifference(got.data(), want.data(), dstCount);
      ASSERT_EQ(bad, -1) << where << ": output " << bad << " is " << Hex(got[bad]) << ", reference "
                         << Hex(want[bad]);
      ASSERT_TRUE(got.GuardsIntact()) << where << ": wrote outside the destination";
      ASSERT_TRUE(src.GuardsIntact()) << where << ": wrote around the source";
      ASSERT_EQ(FirstDifference(src.data(), original.data(), srcCount), -1) << where << ": changed its source";
      ASSERT_EQ(FirstDifference(again.data(), want.data(), dstCount), -1) << where << ": differs on a second call";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(D4, TransformMatchesReference,
                         ::testing::Combine(::testing::ValuesIn(kTransformKinds), ::testing::ValuesIn(BuiltLevels())),
                         [](const ::testing::TestParamInfo<std::tuple<TransformKind, int>>& info) {
                           return std::string(std::get<0>(info.param).kernel) + "_" +
                                  LevelName(std::get<1>(info.param));
                         });

// ---------------------------------------------------------------------------
// ScaleToInt16 and CopyFloats

struct ScaleCase {
  std::string variant;
  ScaleToInt16Fn fn;
};

// Values that reach every branch of the conversion: NaNs of any payload,
// infinities, both sides of each saturation bound, beyond the int32 range.
float DrawScaleInput(Rng& rng) {
  switch (rng.Int(0, 9)) {
    case 0: return FloatFromBits(0x7F800001u | (rng.Bits() & 0x807FFFFFu));  // NaN, quiet or signalling
    case 1: return rng.Int(0, 1) ? kInf : -kInf;
    case 2: return rng.Uniform(-1e12f, 1e12f);
    case 3: return rng.Uniform(32766.0f, 32769.0f) * (rng.Int(0, 1) ? 1.0f : -1.0f);
    case 4: return static_cast<float>(rng.Int(-40000, 40000)) + 0.5f;
    default: return rng.MixedFloat();
  }
}

TEST_P(D4AtLevel, ScaleToInt16BitExactAtEveryLegalSize) {
  const float gains[] = {1.0f, -1.0f, 0.25f, 7.5f, 1e-3f, 1e6f, 0.0f, -0.0f, FLT_MIN / 4, kInf, kNaN};
  const float offsets[] = {0.0f, 0.5f, -0.5f, 4096.5f, -1e9f, 3e9f, kNaN};
  const ScaleCase c{LevelName(level()), simd().scaleToInt16};
  Rng rng(10 + level());
  for (int count = 8; count <= kMaxSize; count += 8) {
    const float gain = rng.Int(0, 1) ? gains[rng.Int(0, std::size(gains) - 1)] : rng.Uniform(-8.0f, 8.0f);
    const float offset = rng.Int(0, 1) ? offsets[rng.Int(0, std::size(offsets) - 1)] : rng.Uniform(-4096.0f, 4096.0f);
    Guarded<float> src(count);
    Guarded<int16_t> got(count);
    std::vector<int16_t> want(count);
    for (int i = 0; i < count; ++i) src[i] = DrawScaleInput(rng);
    const std::vector<float> original(src.data(), src.data() + count);

    c.fn(count, got.data(), src.data(), gain, offset);
    ScaleToInt16_Ref(count, want.data(), original.data(), gain, offset);

    const std::string where = "ScaleToInt16 " + c.variant + " count " + std::to_string(count) + " gain " + Hex(gain) +
                              " offset " + Hex(offset) + " " + SeedText();
    const int bad = FirstDifference(got.data(), want.data(), count);
    ASSERT_EQ(bad, -1) << where << ": output " << bad << " from " << Hex(original[bad]) << " is " << got[bad]
                       << ", reference " << want[bad];
    ASSERT_TRUE(got.GuardsIntact()) << where << ": wrote outside the destination";
    ASSERT_TRUE(src.GuardsIntact()) << where << ": wrote around the source";
    ASSERT_EQ(FirstDifference(src.data(), original.data(), count), -1) << where << ": changed its source";
  }
}

// Truncation toward zero after the rounding offset, 16-bit saturation, NaN to
// the bottom. Values beyond the int32 range saturate by their sign like any
// other value above 32767 or below -32768.
TEST_P(D4AtLevel, ScaleToInt16ConvertsTruncatesAndSaturates) {
  struct Example {
    float in, gain, offset;
    int16_t out;
  };
  const Example examples[] = {
      {2.4f, 1.0f, 0.5f, 2},          {2.5f, 1.0f, 0.5f, 3},          {-2.4f, 1.0f, 0.5f, -1},
      {-3.0f, 1.0f, 0.5f, -2},        {40000.0f, 1.0f, 0.5f, 32767},  {-40000.0f, 1.0f, 0.5f, -32768},
      {32766.9f, 1.0f, 0.0f, 32766},  {32767.9f, 1.0f, 0.0f, 32767},  {-32768.9f, 1.0f, 0.0f, -32768},
      {-32767.9f, 1.0f, 0.0f, -32767}, {3e9f, 1.0f, 0.0f, 32767},      {-3e9f, 1.0f, 0.0f, -32768},
      {kInf, 1.0f, 0.0f, 32767},      {-kInf, 1.0f, 0.0f, -32768},    {kNaN, 1.0f, 0.5f, -32768},
      {-kNaN, 1.0f, 0.5f, -32768},    {kInf, 0.0f, 0.0f, -32768},      // inf * 0 is NaN
      {1000.0f, 2.0f, -0.75f, 1999},   {-0.0f, 1.0f, 0.0f, 0},         {0.9999f, 1.0f, 0.0f, 0},
      {100.0f, 1e30f, 0.0f, 32767},   {-7.0f, 0.5f, 0.5f, -3},
  };
  // Each example sits in every lane position once, among neighbours that
  // convert to 0, so a lane mix-up in the pack shows.
  const ScaleCase cases[] = {{LevelName(level()), simd().scaleToInt16}, {"Ref", ref().scaleToInt16}};
  for (const ScaleCase& c : cases) {
    for (const Example& ex : examples) {
      for (int lane = 0; lane < 8; ++lane) {
        Guarded<float> src(8);
        Guarded<int16_t> dst(8);
        for (int i = 0; i < 8; ++i) src[i] = 0.0f;
        src[lane] = ex.in;
        // The neighbours' value 0 * gain + offset converts to trunc(offset).
        c.fn(8, dst.data(), src.data(), ex.gain, ex.offset);
        EXPECT_EQ(dst[lane], ex.out) << "ScaleToInt16 " << c.variant << " lane " << lane << " input " << Hex(ex.in)
                                     << " gain " << ex.gain << " offset " << ex.offset;
        for (int i = 0; i < 8; ++i) {
          if (i == lane) continue;
          EXPECT_EQ(dst[i], static_cast<int16_t>(ex.offset)) << "ScaleToInt16 " << c.variant << " neighbour " << i;
        }
        EXPECT_TRUE(dst.GuardsIntact()) << "ScaleToInt16 " << c.variant;
      }
    }
  }
}

// The conversion uses MMX registers on i686, which share the x87 register
// file: without the closing emms, the next x87 operation gives a NaN.
TEST_P(D4AtLevel, ScaleToInt16LeavesTheX87UnitUsable) {
  const ScaleCase cases[] = {{LevelName(level()), simd().scaleToInt16}, {"Ref", ref().scaleToInt16}};
  for (const ScaleCase& c : cases) {
    Guarded<float> src(8);
    Guarded<int16_t> dst(8);
    for (int i = 0; i < 8; ++i) src[i] = static_cast<float>(i);
    c.fn(8, dst.data(), src.data(), 1.0f, 0.5f);
    volatile long double a = 1.5L;
    volatile long double b = 2.25L;
    EXPECT_EQ(a * b, 3.375L) << "ScaleToInt16 " << c.variant;
  }
}

TEST_P(D4AtLevel, CopyFloatsCopiesEveryBitPatternAtEveryLegalSize) {
  const CopyFloatsFn variants[] = {simd().copyFloats, ref().copyFloats};
  const std::string names[] = {LevelName(level()), "Ref"};
  Rng rng(3);
  for (int v = 0; v < 2; ++v) {
    for (int n = 8; n <= kMaxSize; n += 8) {
      Guarded<float> src(n), dst(n);
      for (int i = 0; i < n; ++i) src[i] = FloatFromBits(rng.Bits());  // any pattern, signalling NaNs included
      variants[v](dst.data(), src.data(), n);
      const std::string where = "CopyFloats " + names[v] + " n " + std::to_string(n) + " " + SeedText();
      ASSERT_EQ(FirstDifference(dst.data(), src.data(), n), -1) << where;
      ASSERT_TRUE(dst.GuardsIntact()) << where;
      ASSERT_TRUE(src.GuardsIntact()) << where;
    }
  }
}

// ---------------------------------------------------------------------------
// Properties of the transform, for every variant

struct AnalyzeVariant {
  std::string name;
  D4AnalyzeFn fn;
};
// The level's kernel and its reference.
std::vector<AnalyzeVariant> AnalyzeVariants(int level) {
  return {{LevelName(level), kSimdKernels.level[level].d4Analyze},
          {"Ref" + LevelName(level), kReferenceKernels.level[level].d4Analyze}};
}

// The filter reads x[2k .. 2k+3] with indices modulo n: a lone sample at
// index 0 reaches k = 0 through its first tap and k = 7 through the wrap, and
// no other coefficient.
TEST_P(D4AtLevel, D4AnalyzeSingleSampleAtIndexZeroReachesTheLastCoefficientThroughTheWrap) {
  for (const AnalyzeVariant& v : AnalyzeVariants(level())) {
    Guarded<float> src(16), dst(16);
    for (int i = 0; i < 16; ++i) src[i] = 0.0f;
    src[0] = 1.0f;
    v.fn(src.data(), 16, dst.data());
    for (int k = 0; k < 8; ++k) {
      const float low = k == 0 ? kD4H0 : k == 7 ? kD4H2 : 0.0f;
      const float high = k == 0 ? kD4H3 : k == 7 ? kD4H1 : 0.0f;
      EXPECT_EQ(dst[k], low) << v.name << " L[" << k << "]";
      EXPECT_EQ(dst[8 + k], high) << v.name << " H[" << k << "]";
    }
    EXPECT_TRUE(dst.GuardsIntact()) << v.name;
  }
}

// A constant v gives L = (h0 + h1 + h2 + h3) v to within the rounding of
// three sums and four products, and a high band within rounding of zero.
TEST_P(D4AtLevel, D4AnalyzeConstantSignalGivesScaledLowBandAndNoHighBand) {
  const double tapSum = static_cast<double>(kD4H0) + kD4H1 + kD4H2 + kD4H3;
  const float values[] = {1.0f, -3.25f, 4095.0f, 1e-20f, -3e30f};
  const int sizes[] = {16, 24, 128, 512};
  for (const AnalyzeVariant& v : AnalyzeVariants(level())) {
    for (float value : values) {
      for (int n : sizes) {
        Guarded<float> src(n), dst(n);
        for (int i = 0; i < n; ++i) src[i] = value;
        v.fn(src.data(), n, dst.data());
        const double want = tapSum * value;
        const double bound = 8 * std::fabs(value) * FLT_EPSILON;
        for (int k = 0; k < n / 2; ++k) {
          ASSERT_NEAR(dst[k], want, bound) << v.name << " n " << n << " value " << value << " L[" << k << "]";
          ASSERT_NEAR(dst[n / 2 + k], 0.0, bound) << v.name << " n " << n << " value " << value << " H[" << k << "]";
        }
      }
    }
  }
}

float MaxAbs(const float* x, int n) {
  float m = 0.0f;
  for (int i = 0; i < n; ++i) m = std::fmax(m, std::fabs(x[i]));
  return m;
}

// Synthesis inverts analysis up to the rounding of the taps and of the
// arithmetic: a few units in the last place of the largest sample (at most 6
// seen over 100 000 random signals; the bound is 8).
TEST_P(D4AtLevel, SynthesisOfAnalysisReturnsTheInput) {
  Rng rng(4);
  for (int n = 16; n <= kMaxSize; n += 8) {
    Guarded<float> x(n), bands(n), back(n);
    for (int i = 0; i < n; ++i) x[i] = rng.Uniform(-4096.0f, 4096.0f);
    simd().d4Analyze(x.data(), n, bands.data());
    simd().d4Synthesize(bands.data(), n / 2, back.data());
    const float ulp = std::nextafter(MaxAbs(x.data(), n), kInf) - MaxAbs(x.data(), n);
    for (int i = 0; i < n; ++i)
      ASSERT_NEAR(back[i], x[i], 8 * ulp) << LevelName(level()) << " n " << n << " sample " << i << " " << SeedText();
  }
}

// The odd-phase pair: the analysis rows are orthonormal, so analysis of the
// synthesis (its adjoint) returns the coefficients to within float rounding
// (at most 3 units in the last place of the largest seen; the bound is 6).
TEST_P(D4AtLevel, OddPhaseAnalysisOfSynthesisReturnsTheInput) {
  Rng rng(5);
  for (int n = 8; n <= kMaxSize / 2; n += 4) {
    Guarded<float> y(n), x(2 * n), back(n);
    for (int i = 0; i < n; ++i) y[i] = rng.Uniform(-4096.0f, 4096.0f);
    simd().d4SynthesizeLowOdd(y.data(), n, x.data());
    simd().d4AnalyzeLowOdd(x.data(), 2 * n, back.data());
    const float ulp = std::nextafter(MaxAbs(y.data(), n), kInf) - MaxAbs(y.data(), n);
    for (int i = 0; i < n; ++i)
      ASSERT_NEAR(back[i], y[i], 6 * ulp)
          << LevelName(level()) << " n " << n << " coefficient " << i << " " << SeedText();
  }
}

// This file may be built without SSE (the 32-bit tests): the control
// register is read by a function of its own that may use it.
__attribute__((target("sse"))) unsigned Mxcsr() { return _mm_getcsr(); }

// Denormal inputs give denormal outputs: nothing in the process may set
// flush-to-zero or denormals-are-zero, or the bit-exact comparisons above
// would agree on flushed values.
TEST_P(D4AtLevel, DenormalsAreNotFlushed) {
  EXPECT_EQ(Mxcsr() & 0x8040u, 0u) << "flush-to-zero or denormals-are-zero is set";
  const float tiny = FloatFromBits(0x00200000u);  // 2^-129
  for (const AnalyzeVariant& v : AnalyzeVariants(level())) {
    Guarded<float> src(16), dst(16);
    for (int i = 0; i < 16; ++i) src[i] = 0.0f;
    src[0] = tiny;
    v.fn(src.data(), 16, dst.data());
    // h0 * 2^-129 and h3 * 2^-129 are denormals with 19 significant bits.
    EXPECT_NEAR(dst[0], static_cast<double>(kD4H0) * tiny, 0x1p-149) << v.name;
    EXPECT_NE(dst[0], 0.0f) << v.name;
    EXPECT_NE(dst[8], 0.0f) << v.name;
  }
}

// ---------------------------------------------------------------------------
// Dispatch

TEST(KernelDispatch, EntriesAreTheNamedVariantsAndReferencesOfTheSameGrouping) {
  const D4Kernels& sse = kSimdKernels.level[kCpuLevelSse];
  const D4Kernels& sse3 = kSimdKernels.level[kCpuLevelSse3];
  EXPECT_EQ(sse.d4Analyze, &D4Analyze_SSE);
  EXPECT_EQ(sse3.d4Analyze, &D4Analyze_SSE3);
  EXPECT_EQ(sse.d4Synthesize, &D4Synthesize_SSE);
  EXPECT_EQ(sse3.d4Synthesize, &D4Synthesize_SSE3);
  EXPECT_EQ(sse.d4AnalyzeLowOdd, &D4AnalyzeLowOdd_SSE);
  EXPECT_EQ(sse3.d4AnalyzeLowOdd, &D4AnalyzeLowOdd_SSE3);
  EXPECT_EQ(sse.d4SynthesizeLowOdd, &D4SynthesizeLowOdd_SSE);
  EXPECT_EQ(sse3.d4SynthesizeLowOdd, &D4SynthesizeLowOdd_SSE3);
  EXPECT_EQ(sse.scaleToInt16, &ScaleToInt16_SSE);
  EXPECT_EQ(sse3.scaleToInt16, &ScaleToInt16_SSE3);
  EXPECT_EQ(sse.copyFloats, &CopyFloats_SSE);
  EXPECT_EQ(sse3.copyFloats, &CopyFloats_SSE3);
#if defined(__x86_64__)
  // The odd-phase kernels keep their SSE3 form at the AVX2 level.
  const D4Kernels& avx2 = kSimdKernels.level[kCpuLevelAvx2];
  EXPECT_EQ(avx2.d4Analyze, &D4Analyze_AVX2);
  EXPECT_EQ(avx2.d4Synthesize, &D4Synthesize_AVX2);
  EXPECT_EQ(avx2.d4AnalyzeLowOdd, &D4AnalyzeLowOdd_SSE3);
  EXPECT_EQ(avx2.d4SynthesizeLowOdd, &D4SynthesizeLowOdd_SSE3);
  EXPECT_EQ(avx2.scaleToInt16, &ScaleToInt16_AVX2);
  EXPECT_EQ(avx2.copyFloats, &CopyFloats_AVX2);
  // Its references follow the SSE3 grouping.
  EXPECT_EQ(kReferenceKernels.level[kCpuLevelAvx2].d4Analyze, &D4Analyze_RefSSE3);
  EXPECT_EQ(kReferenceKernels.level[kCpuLevelAvx2].d4AnalyzeLowOdd, &D4AnalyzeLowOdd_RefSSE3);
#endif

  // The analysis kernels group their sums per variant; the other four have one
  // definition for every level, which is what makes their variants never differ.
  const D4Kernels& refSse = kReferenceKernels.level[kCpuLevelSse];
  const D4Kernels& refSse3 = kReferenceKernels.level[kCpuLevelSse3];
  EXPECT_EQ(refSse.d4Analyze, &D4Analyze_RefSSE);
  EXPECT_EQ(refSse3.d4Analyze, &D4Analyze_RefSSE3);
  EXPECT_EQ(refSse.d4AnalyzeLowOdd, &D4AnalyzeLowOdd_RefSSE);
  EXPECT_EQ(refSse3.d4AnalyzeLowOdd, &D4AnalyzeLowOdd_RefSSE3);
  for (int level : BuiltLevels()) {
    const D4Kernels& r = kReferenceKernels.level[level];
    EXPECT_EQ(r.d4Synthesize, &D4Synthesize_Ref);
    EXPECT_EQ(r.d4SynthesizeLowOdd, &D4SynthesizeLowOdd_Ref);
    EXPECT_EQ(r.scaleToInt16, &ScaleToInt16_Ref);
    EXPECT_EQ(r.copyFloats, &CopyFloats_Ref);
  }
  // Level 0 runs no kernel.
  EXPECT_EQ(kSimdKernels.level[0].d4Analyze, nullptr);
  EXPECT_EQ(kReferenceKernels.level[0].d4Analyze, nullptr);
}

// The two groupings of each analysis kernel are really different: random
// input soon gives a last-bit difference between them (so a table holding one
// grouping twice, or a reference following the wrong one, cannot pass).
TEST(KernelDispatch, AnalysisVariantsDifferInTheLastBitOnSomeInput) {
  struct Pair {
    const char* kernel;
    TransformFn sse, sse3;
    int outputs;
  };
  const Pair pairs[] = {{"D4Analyze", D4Analyze_SSE, D4Analyze_SSE3, 512},
                        {"D4AnalyzeLowOdd", D4AnalyzeLowOdd_SSE, D4AnalyzeLowOdd_SSE3, 256}};
  NOCTAVEL_SKIP_UNLESS_RUNNABLE(kCpuLevelSse3);
  Rng rng(6);
  for (const Pair& p : pairs) {
    Guarded<float> src(512), a(512), b(512);
    for (int i = 0; i < 512; ++i) src[i] = rng.Uniform(-4096.0f, 4096.0f);
    p.sse(src.data(), 512, a.data());
    p.sse3(src.data(), 512, b.data());
    EXPECT_NE(FirstDifference(a.data(), b.data(), p.outputs), -1) << p.kernel << " " << SeedText();
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, D4AtLevel, ::testing::ValuesIn(BuiltLevels()), test::LevelParamName);

}  // namespace
}  // namespace noctavel
