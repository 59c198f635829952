// The adaptive mode's integer stage, which writes the chroma of the low band
// and the residual as chroma rows: its SIMD forms against its scalar
// reference, and that reference against the chroma of the exact mode's.
#include <gtest/gtest.h>

#if defined(__x86_64__)

#include <string>
#include <vector>

#include "support/cpu_levels.h"
#include "wavelet/decompose.h"
#include "wavelet/decompose_buffers.h"

namespace noctavel {
namespace {

using test::Guarded;
using test::Rng;
using test::Samples;
using test::SourceFrame;

struct ChromaForm {
  const char* name;
  IntegerChromaFn fn;
  int level = 1;  // the lowest processor level that runs it
};

const ChromaForm kReference = {"Ref", DecomposeIntegerChroma_Ref};

const std::vector<ChromaForm>& SimdForms() {
  static const std::vector<ChromaForm> forms = {
      {"SSE2", DecomposeIntegerChroma_SSE2},
      {"AVX2", DecomposeIntegerChroma_AVX2, kCpuLevelAvx2},
  };
  return forms;
}

// The two chroma planes of a w x h frame, rows `stride` values apart, in
// buffers of exactly their size; every value starts as kUnwritten.
constexpr int16_t kUnwritten = 0x5A5B;
struct ChromaPlanes {
  ChromaPlanes(int width, int height, int rowStride)
      : w(width), h(height), stride(rowStride), low(Count()), rest(Count()) {
    for (size_t i = 0; i < Count(); ++i) low[i] = rest[i] = kUnwritten;
  }
  size_t Count() const { return static_cast<size_t>(h - 1) * stride + 2 * w; }
  // Names the first value of the frame where the two differ (or a value
  // between rows, past 2w, that `actual` wrote); empty when none does.
  static std::string FirstDifference(const ChromaPlanes& expected, const ChromaPlanes& actual) {
    const char* names[2] = {"low band", "residual"};
    for (int plane = 0; plane < 2; ++plane) {
      const Guarded<int16_t>& e = plane == 0 ? expected.low : expected.rest;
      const Guarded<int16_t>& a = plane == 0 ? actual.low : actual.rest;
      for (int y = 0; y < actual.h; ++y) {
        for (int i = 0; i < actual.stride && static_cast<size_t>(y) * actual.stride + i < actual.Count(); ++i) {
          const size_t at = static_cast<size_t>(y) * actual.stride + i;
          const int16_t want = i < 2 * actual.w ? e[at] : kUnwritten;
          if (a[at] != want) {
            return std::string(names[plane]) + " pixel (" + std::to_string(i / 2) + ", " + std::to_string(y) + ") " +
                   (i % 2 == 0 ? "cb" : "cr") + ": " + std::to_string(a[at]) + ", expected " + std::to_string(want);
          }
        }
      }
    }
    return "";
  }
  bool GuardsIntact() const { return low.GuardsIntact() && rest.GuardsIntact(); }

  int w, h, stride;
  Guarded<int16_t> low;
  Guarded<int16_t> rest;
};

// The FieldRowBuffers and the scratch, each exactly as large as the kernel
// type allows: a plane row of the frame's geometry, and
// IntegerChromaScratchValues(w).
struct Scratch {
  Scratch(int w, int h)
      : rows0(PlaneGeometryOf(w, h).planeWidth),
        rows1(PlaneGeometryOf(w, h).planeWidth),
        values(IntegerChromaScratchValues(w)) {}
  bool GuardsIntact() const { return rows0.GuardsIntact() && rows1.GuardsIntact() && values.GuardsIntact(); }
  Guarded<FieldRowEntry> rows0;
  Guarded<FieldRowEntry> rows1;
  Guarded<int16_t> values;
};

void RunStrip(const ChromaForm& form, const SourceFrame& frame, int x0, int x1, ChromaPlanes& planes) {
  Scratch scratch(frame.w, frame.h);
  form.fn(frame.View(), x0, x1, planes.low.data() + 2 * x0, planes.rest.data() + 2 * x0, planes.stride,
          scratch.values.data(), scratch.rows0.data(), scratch.rows1.data());
  EXPECT_TRUE(scratch.GuardsIntact()) << form.name << ": scratch overrun, " << test::SeedText();
}

std::string Where(const ChromaForm& form, int w, int h, Samples samples) {
  return std::string("adaptive integer stage ") + form.name + " at " + std::to_string(w) + "x" + std::to_string(h) +
         ", " + test::SamplesName(samples) + " samples, " + test::SeedText();
}

// A SIMD form against the reference on one random frame done whole.
void ExpectMatchesReference(const ChromaForm& form, const SourceFrame& frame, Samples samples, int stride) {
  ChromaPlanes expected(frame.w, frame.h, stride), actual(frame.w, frame.h, stride);
  RunStrip(kReference, frame, 0, frame.w, expected);
  RunStrip(form, frame, 0, frame.w, actual);
  const std::string where = Where(form, frame.w, frame.h, samples);
  EXPECT_EQ(ChromaPlanes::FirstDifference(expected, actual), "") << where;
  EXPECT_TRUE(actual.GuardsIntact()) << where;
}

class IntegerChromaSimdForm : public ::testing::TestWithParam<ChromaForm> {
 protected:
  void SetUp() override { NOCTAVEL_SKIP_UNLESS_RUNNABLE(GetParam().level); }
};

// Every width with few rows (every vector position of a row) and every height
// with few columns (the top, middle and bottom row forms at every count),
// samples that saturate the sums among them; then whole frames, with rows
// wider than the frame's chroma, whose gaps stay untouched.
TEST_P(IntegerChromaSimdForm, MatchesReferenceAtEveryWidthAndHeight) {
  Rng rng(11);
  const Samples kinds[] = {Samples::kVideo, Samples::kFullRange, Samples::kNearLimits, Samples::kMixed};
  std::vector<std::pair<int, int>> sizes;
  for (int w = 16; w <= kPluginMaxWidth; w += 16) sizes.emplace_back(w, 16);
  for (int h = 32; h <= kPluginMaxHeight; h += 16) sizes.emplace_back(16, h);
  sizes.emplace_back(48, 80);
  for (size_t i = 0; i < sizes.size(); ++i) {
    const auto [w, h] = sizes[i];
    const Samples samples = kinds[i % 4];
    ExpectMatchesReference(GetParam(), test::RandomFrame(rng, w, h, w, samples), samples, 2 * w);
  }
  for (Samples samples : kinds) {
    ExpectMatchesReference(GetParam(), test::RandomFrame(rng, 720, 480, 736, samples), samples, 2 * 720);
    ExpectMatchesReference(GetParam(), test::RandomFrame(rng, 352, 240, 352, samples), samples, 2 * 352 + 40);
  }
  ExpectMatchesReference(GetParam(), test::RandomFrame(rng, 1920, 48, 1920, Samples::kMixed), Samples::kMixed,
                         2 * 1920);
}

// Strips of columns, in any order, give the frame done whole: each strip
// reads the column on either side of it and writes its own columns only. The
// strips start and end at the frame's edges and inside it, 16 to 464 columns
// wide.
TEST_P(IntegerChromaSimdForm, StripsGiveTheWholeFrame) {
  Rng rng(13);
  const struct {
    int w, h;
    std::vector<int> cuts;  // strip boundaries, the frame's ends included
  } cases[] = {{720, 480, {0, 64, 128, 192, 208, 672, 720}},
               {64, 16, {0, 16, 32, 48, 64}},
               {48, 64, {0, 16, 48}},
               {1920, 32, {0, 1904, 1920}}};
  for (const auto& c : cases) {
    const SourceFrame frame = test::RandomFrame(rng, c.w, c.h, c.w, Samples::kMixed);
    ChromaPlanes whole(c.w, c.h, 2 * c.w), strips(c.w, c.h, 2 * c.w);
    RunStrip(kReference, frame, 0, c.w, whole);
    // Right to left: a strip may not rely on its neighbours having run first.
    for (size_t i = c.cuts.size() - 1; i > 0; --i) RunStrip(GetParam(), frame, c.cuts[i - 1], c.cuts[i], strips);
    const std::string where = Where(GetParam(), c.w, c.h, Samples::kMixed) + " in strips";
    EXPECT_EQ(ChromaPlanes::FirstDifference(whole, strips), "") << where;
    EXPECT_TRUE(strips.GuardsIntact()) << where;
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, IntegerChromaSimdForm, ::testing::ValuesIn(SimdForms()),
                         [](const ::testing::TestParamInfo<ChromaForm>& info) { return std::string(info.param.name); });

// The reference gives the Cb and Cr of the exact mode's reference, the same
// frames and strips (the exact mode's integer stage is pinned by its own
// tests).
TEST(DecomposeIntegerChroma, ReferenceIsTheExactStagesChroma) {
  Rng rng(17);
  const struct {
    int w, h, x0, x1;
    Samples samples;
  } cases[] = {{64, 32, 0, 64, Samples::kNearLimits},
               {720, 48, 0, 720, Samples::kVideo},
               {720, 48, 64, 128, Samples::kMixed},
               {128, 20 * 16, 112, 128, Samples::kFullRange}};
  for (const auto& c : cases) {
    const SourceFrame frame = test::RandomFrame(rng, c.w, c.h, c.w, c.samples);
    const int pixels = c.x1 - c.x0;
    std::vector<YcPixel> low(static_cast<size_t>(pixels) * c.h), rest(low.size());
    DecomposeIntegerStage_Ref(frame.View(), c.x0, c.x1, pixels, low.data(), rest.data(), nullptr, nullptr);
    ChromaPlanes chroma(pixels, c.h, 2 * pixels);
    DecomposeIntegerChroma_Ref(frame.View(), c.x0, c.x1, chroma.low.data(), chroma.rest.data(), 2 * pixels, nullptr,
                               nullptr, nullptr);
    for (int y = 0; y < c.h; ++y) {
      for (int x = 0; x < pixels; ++x) {
        const size_t at = static_cast<size_t>(y) * pixels + x;
        const size_t pair = static_cast<size_t>(y) * 2 * pixels + 2 * x;
        ASSERT_TRUE(chroma.low[pair] == low[at].cb && chroma.low[pair + 1] == low[at].cr &&
                    chroma.rest[pair] == rest[at].cb && chroma.rest[pair + 1] == rest[at].cr)
            << c.w << "x" << c.h << ", strip " << c.x0 << " .. " << c.x1 << ", pixel (" << c.x0 + x << ", " << y
            << "), " << test::SeedText();
      }
    }
  }
}

// Each level's table entry is one of the forms above, and level 0 runs none.
TEST(DecomposeIntegerChroma, DispatchHoldsTheTestedForms) {
  EXPECT_EQ(kSimdIntegerChroma.level[0], nullptr);
  for (int level : test::BuiltLevels()) {
    bool tested = false;
    for (const ChromaForm& form : SimdForms())
      tested = tested || (form.fn == kSimdIntegerChroma.level[level] && form.level <= level);
    EXPECT_TRUE(tested) << "level " << level;
    EXPECT_EQ(kReferenceIntegerChroma.level[level], &DecomposeIntegerChroma_Ref) << "level " << level;
  }
}

}  // namespace
}  // namespace noctavel

#endif
