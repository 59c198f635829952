#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "lowband/lowband_filter.h"
#include "lowband/lowband_window.h"
#include "support/cpu_levels.h"
#include "support/test_random.h"

namespace noctavel {
namespace {

using test::Guarded;
using test::Rng;
using test::SeedText;

struct Variant {
  const char* name;
  LowBandFilterFn fn;
  int level = 1;  // the lowest processor level that runs it
};
// The SIMD forms, each held to the reference bit for bit; the behaviour tests
// run on those this processor runs and on the reference.
const Variant kSimdForms[] = {
    {"LowBandTemporalFilter_SSE", LowBandTemporalFilter_SSE},
#if defined(__x86_64__)
    {"LowBandTemporalFilter_SSE2", LowBandTemporalFilter_SSE2},
    {"LowBandTemporalFilter_AVX2", LowBandTemporalFilter_AVX2, kCpuLevelAvx2},
#endif
};
const Variant kReference{"LowBandTemporalFilter_Ref", LowBandTemporalFilter_Ref};
const std::vector<Variant> kVariants = [] {
  std::vector<Variant> all;
  for (const Variant& v : kSimdForms)
    if (test::LevelRunnable(v.level)) all.push_back(v);
  all.push_back(kReference);
  return all;
}();

// Pixels the widest SIMD read reaches past the pixel it filters.
constexpr int kReadAhead = 7;

struct Settings {
  int lumaThreshold = 0, chromaThreshold = 0;
  float lumaGain = 1.0f, cbGain = 1.0f, crGain = 1.0f;
  float hueSin = 0.0f, hueCos = 1.0f;
};

std::string Describe(const Settings& s) {
  char text[256];
  std::snprintf(text, sizeof text, "T=(%d,%d) gains=(%a,%a,%a) sin=%a cos=%a", s.lumaThreshold, s.chromaThreshold,
                s.lumaGain, s.cbGain, s.crGain, s.hueSin, s.hueCos);
  return text;
}

// The plane stride of every frame up to 720 pixels wide.
constexpr int kStride = 800;

// Cache slots holding h rows of `stride` pixels for the frames of one window;
// the slots of every other frame are null, so a read of a frame outside the
// window faults.
class Slots {
 public:
  explicit Slots(int h, int stride = kStride) : h_(h), stride_(stride) {}
  // Planes of `frame`, zero until written.
  YcPixel* LowBand(int frame) { return Plane(lowBand_, lowPtr_, frame); }
  YcPixel* Residual(int frame) { return Plane(residual_, resPtr_, frame); }
  const YcPixel* const* LowBandSlots() const { return lowPtr_; }
  const YcPixel* const* ResidualSlots() const { return resPtr_; }

 private:
  YcPixel* Plane(std::map<int, std::vector<YcPixel>>& planes, const YcPixel* slots[10], int frame) {
    auto [it, added] = planes.try_emplace(frame % 10, static_cast<size_t>(h_) * stride_, YcPixel{0, 0, 0});
    slots[frame % 10] = it->second.data();
    return it->second.data();
  }
  int h_;
  int stride_;
  std::map<int, std::vector<YcPixel>> lowBand_, residual_;
  const YcPixel* lowPtr_[10] = {};
  const YcPixel* resPtr_[10] = {};
};

struct Geometry {
  int w, h, maxW, maxH;
  int n, t, radius;
  int stride = kStride;  // of the planes; at least w + 8
};

std::string Describe(const Geometry& g) {
  return "w=" + std::to_string(g.w) + " h=" + std::to_string(g.h) + " max_w=" + std::to_string(g.maxW) +
         " max_h=" + std::to_string(g.maxH) + " N=" + std::to_string(g.n) + " t=" + std::to_string(g.t) +
         " R=" + std::to_string(g.radius) + " stride=" + std::to_string(g.stride);
}

// The whole temporary image after one call, which must leave every pixel
// outside w x h and the guards around the image as they were.
std::vector<YcPixel> RunFilter(const Variant& v, const Geometry& g, const Slots& slots, const Settings& s) {
  Guarded<YcPixel> temp(static_cast<size_t>(g.maxW) * g.maxH);
  const YcView view{temp.data(), g.w, g.h, g.maxW};
  v.fn(g.radius, g.t, g.n, view, g.stride, slots.LowBandSlots(), slots.ResidualSlots(), s.lumaThreshold,
       s.chromaThreshold, s.lumaGain, s.cbGain, s.crGain, s.hueSin, s.hueCos);
  EXPECT_TRUE(temp.GuardsIntact()) << v.name << " wrote outside the image, " << Describe(g) << ", " << SeedText();
  const YcPixel untouched{static_cast<int16_t>(0xA5A5), static_cast<int16_t>(0xA5A5), static_cast<int16_t>(0xA5A5)};
  for (int y = 0; y < g.maxH; ++y) {
    for (int x = (y < g.h ? g.w : 0); x < g.maxW; ++x) {
      if (std::memcmp(&temp[y * g.maxW + x], &untouched, sizeof untouched) != 0) {
        ADD_FAILURE() << v.name << " wrote pixel (" << x << ", " << y << ") outside w x h, " << Describe(g) << ", "
                      << SeedText();
        y = g.maxH;
        break;
      }
    }
  }
  return std::vector<YcPixel>(temp.data(), temp.data() + temp.size());
}

// ---------------------------------------------------------------------------
// SIMD against the reference, bit for bit.

int16_t Clamp16(int v) { return static_cast<int16_t>(std::min(32767, std::max(-32768, v))); }

// One component of a frame: near a base value (so that neighbours fall on both
// sides of the threshold), at the 16-bit limits, or anywhere.
int16_t DrawValue(Rng& rng, int base, int spread) {
  switch (rng.Int(0, 9)) {
    case 0: return static_cast<int16_t>(rng.Int(-32768, 32767));
    case 1: return Clamp16(32767 - rng.Int(0, 3));
    case 2: return Clamp16(-32768 + rng.Int(0, 3));
    default: return Clamp16(base + rng.Int(-spread, spread));
  }
}

void FillPlanes(Rng& rng, Slots& slots, const Geometry& g, int spread) {
  int frames[kLowBandMaxNeighbours];
  const int count = LowBandNeighbourFrames(g.t, g.n, g.radius, frames);
  std::vector<int> window(frames, frames + count);
  window.push_back(g.t);
  // Bases shared by all frames, per pixel and component.
  const int columns = std::min(g.w + kReadAhead, g.stride);
  std::vector<int> base(static_cast<size_t>(g.h) * columns * 6);
  for (int& b : base) b = rng.Int(0, 3) == 0 ? rng.Int(-32768, 32767) : rng.Int(-2048, 4096);
  for (int f : window) {
    YcPixel* planes[2] = {slots.LowBand(f), slots.Residual(f)};
    for (int p = 0; p < 2; ++p) {
      // Pixels 0 .. w + kReadAhead of every row, so that the reads past
      // pixel w - 1 meet random values.
      for (int y = 0; y < g.h; ++y) {
        for (int x = 0; x < columns; ++x) {
          const int* b = &base[(static_cast<size_t>(y) * columns + x) * 6 + p * 3];
          planes[p][static_cast<size_t>(y) * g.stride + x] = {DrawValue(rng, b[0], spread), DrawValue(rng, b[1], spread), DrawValue(rng, b[2], spread)};
        }
      }
    }
  }
}

int DrawThreshold(Rng& rng) {
  switch (rng.Int(0, 7)) {
    case 0: return 0;
    case 1: return rng.Int(-32768, 32767);
    case 2: return rng.Int(0, 1) ? 32767 : -32768;
    case 3: return 1;
    default: return 2 * rng.Int(0, 40);
  }
}

float DrawGain(Rng& rng) {
  switch (rng.Int(0, 9)) {
    case 0: return rng.MixedFloat();
    case 1: return rng.Int(0, 1) ? 1e30f : -1e30f;
    case 2: return rng.Uniform(-1e6f, 1e6f);
    case 3: return std::numeric_limits<float>::quiet_NaN();
    case 4: return std::numeric_limits<float>::infinity();
    default: return static_cast<float>((rng.Int(-100, 100) + 200) * static_cast<double>(0.02f));
  }
}

Settings DrawSettings(Rng& rng) {
  Settings s;
  s.lumaThreshold = DrawThreshold(rng);
  s.chromaThreshold = DrawThreshold(rng);
  s.lumaGain = DrawGain(rng);
  s.cbGain = DrawGain(rng);
  s.crGain = DrawGain(rng);
  const int hue = rng.Int(0, 3);
  if (hue == 0) {
    s.hueSin = rng.MixedFloat();
    s.hueCos = rng.MixedFloat();
  } else if (hue == 1) {
    // The neutral hue, which a form may take as no rotation at all (when the
    // gains keep every product finite).
    s.hueSin = 0.0f;
    s.hueCos = 1.0f;
  } else {
    const double angle = rng.Int(-50, 50) * (1.0 / 180);
    s.hueSin = static_cast<float>(std::sin(angle));
    s.hueCos = static_cast<float>(std::cos(angle));
  }
  return s;
}

void ExpectSameImage(const Variant& v, const std::vector<YcPixel>& simd, const std::vector<YcPixel>& ref,
                     const Geometry& g, const Settings& s) {
  for (size_t i = 0; i < ref.size(); ++i) {
    if (std::memcmp(&simd[i], &ref[i], sizeof(YcPixel)) != 0) {
      ADD_FAILURE() << v.name << " differs from the reference at pixel (" << i % g.maxW << ", "
                    << i / g.maxW << "): (" << simd[i].y << ", " << simd[i].cb << ", " << simd[i].cr << ") vs ("
                    << ref[i].y << ", " << ref[i].cb << ", " << ref[i].cr << "), " << Describe(g) << ", "
                    << Describe(s) << ", " << SeedText();
      return;
    }
  }
}

class LowBandSimdForm : public ::testing::TestWithParam<Variant> {};

TEST_P(LowBandSimdForm, MatchesReference) {
  const Variant& form = GetParam();
  NOCTAVEL_SKIP_UNLESS_RUNNABLE(form.level);
  // Sizes: a single pixel; odd sizes; every row length from one whole group
  // of eight pixels to three, the part groups ending both against the guard
  // (max_w == w) and before untouched pixels (max_w > w); the extended sizes
  // the driver passes; the widest row of the 800-pixel planes and a row one
  // pixel short of it; wider frames in wider planes, and rows whose reads
  // past w end exactly at the stride.
  std::vector<Geometry> sizes = {
      {1, 1, 1, 1, 0, 0, 0},      {3, 2, 5, 3, 0, 0, 0},          {16, 16, 16, 16, 0, 0, 0},
      {17, 5, 20, 6, 0, 0, 0},    {720, 2, 720, 3, 0, 0, 0},      {719, 1, 719, 1, 0, 0, 0},
      {736, 2, 736, 2, 0, 0, 0, 816}, {1280, 2, 1290, 2, 0, 0, 0, 1360}, {100, 3, 100, 3, 0, 0, 0, 108},
      {1913, 1, 1913, 1, 0, 0, 0, 1921},
  };
  for (int w = 8; w <= 24; ++w) sizes.push_back({w, 2, w + (w % 2) * 3, w % 3 == 0 ? 2 : 3, 0, 0, 0});
  // Frame positions (N, t): middle, the clip's ends and their neighbours, a
  // window crossing slot 9 to slot 0, and short clips.
  const int positions[][2] = {{20, 10}, {20, 0}, {20, 1}, {20, 19}, {20, 18}, {30, 13},
                              {1, 0},   {2, 0},  {2, 1},  {5, 2},   {7, 0},   {7, 6}};
  Rng rng(1);
  for (const Geometry& size : sizes) {
    for (const auto& pos : positions) {
      for (int radius = 0; radius <= 4; ++radius) {
        Geometry g = size;
        g.n = pos[0];
        g.t = pos[1];
        g.radius = radius;
        const int draws = g.w * g.h > 1000 ? 1 : 3;
        for (int d = 0; d < draws; ++d) {
          Slots slots(g.h, g.stride);
          FillPlanes(rng, slots, g, rng.Int(0, 1) ? 40 : 2000);
          const Settings s = DrawSettings(rng);
          const std::vector<YcPixel> ref = RunFilter(kReference, g, slots, s);
          ExpectSameImage(form, RunFilter(form, g, slots, s), ref, g, s);
          if (HasFailure()) return;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Forms, LowBandSimdForm, ::testing::ValuesIn(kSimdForms),
                         [](const ::testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

// Each level's table entry is one of the forms above (so the comparisons
// cover what the pipeline runs), and level 0 runs no filter.
TEST(LowBandTemporalFilter, DispatchHoldsTheTestedForms) {
  EXPECT_EQ(kSimdLowBandFilters.level[0], nullptr);
  for (int level : test::BuiltLevels()) {
    const LowBandFilterFn entry = kSimdLowBandFilters.level[level];
    bool tested = false;
    for (const Variant& form : kSimdForms) tested = tested || (form.fn == entry && form.level <= level);
    EXPECT_TRUE(tested) << "level " << level;
    EXPECT_EQ(kReferenceLowBandFilters.level[level], &LowBandTemporalFilter_Ref) << "level " << level;
  }
}

// ---------------------------------------------------------------------------
// Behaviour, for every form. Results that went through the reciprocal
// estimate are checked against the exact quotient, within the estimate's
// relative error of 1.5 x 2^-12 plus the half unit of the final rounding; the
// cases are built so that every wrong alternative lies well outside.

constexpr double kRcpError = 1.5 / 4096;
constexpr double kFloatRounding = 1.0 / (1 << 20);  // a few float32 roundings after the estimate

void ExpectNear(int16_t got, double exact, const char* what, const Variant& v, const char* component) {
  EXPECT_LE(std::fabs(got - exact), 0.5 + std::fabs(exact) * (kRcpError + kFloatRounding))
      << v.name << ", " << what << ", " << component << ": got " << got << ", exact " << exact << ", "
      << SeedText();
}

// One pixel (image 1 x 1) with the given low-band and residual values per
// frame; frames not listed are absent from the cache.
YcPixel RunPixel(const Variant& v, int n, int t, int radius, const std::map<int, YcPixel>& lowBand,
                 const std::map<int, YcPixel>& residual, const Settings& s) {
  Slots slots(1);
  for (const auto& [frame, value] : lowBand) slots.LowBand(frame)[0] = value;
  for (const auto& [frame, value] : residual) slots.Residual(frame)[0] = value;
  return RunFilter(v, Geometry{1, 1, 1, 1, n, t, radius}, slots, s)[0];
}

TEST(LowBandTemporalFilter, AcceptsOnlyStrictlyInsideTheThreshold) {
  struct Case {
    const char* what;
    int lumaT, chromaT, offset;
    bool lumaAccepted, chromaAccepted;
  };
  const Case cases[] = {
      {"at u - T", 10, 10, -10, false, false},
      {"at u + T", 10, 10, 10, false, false},
      {"just inside below", 10, 10, -9, true, true},
      {"just inside above", 10, 10, 9, true, true},
      {"luma and chroma thresholds apart", 10, 5, 7, true, false},
      {"chroma threshold wider", 3, 12, -6, false, true},
      {"threshold 1 accepts only u itself, not u + 1", 1, 1, 1, false, false},
  };
  const int u = 1000;
  for (const Variant& v : kVariants) {
    for (const Case& c : cases) {
      Settings s;
      s.lumaThreshold = c.lumaT;
      s.chromaThreshold = c.chromaT;
      const int16_t near = static_cast<int16_t>(u + c.offset);
      // Frame 9 is tested; frame 11 lies far outside every threshold.
      const YcPixel out = RunPixel(v, 20, 10, 1,
                                   {{9, {near, near, near}}, {10, {u, u, u}}, {11, {-3000, -3000, -3000}}},
                                   {{9, {}}, {10, {}}, {11, {}}}, s);
      const double accepted = (2.0 * u + near) / 3;
      ExpectNear(out.y, c.lumaAccepted ? accepted : u, c.what, v, "Y");
      ExpectNear(out.cb, c.chromaAccepted ? accepted : u, c.what, v, "Cb");
      ExpectNear(out.cr, c.chromaAccepted ? accepted : u, c.what, v, "Cr");
    }
  }
}

TEST(LowBandTemporalFilter, MirroredNeighbourCountsTwiceAtTheClipEnds) {
  // Radius 2: the frame at distance 1 is accepted, the one at distance 2 is
  // not. At either end of the clip the mirrored frame is met twice:
  // (2u + 2(u + 8)) / 4 = u + 4, where counting it once would give u + 8/3.
  struct Case {
    int n, t, near, far;
  };
  const Case cases[] = {{20, 0, 1, 2}, {20, 19, 18, 17}};
  const int16_t u = 300;
  Settings s;
  s.lumaThreshold = s.chromaThreshold = 20;
  s.lumaGain = s.cbGain = s.crGain = 4.0f;
  for (const Variant& v : kVariants) {
    for (const Case& c : cases) {
      const std::string what = "t=" + std::to_string(c.t);
      const YcPixel out =
          RunPixel(v, c.n, c.t, 2, {{c.t, {u, u, u}}, {c.near, {u + 8, u + 8, u + 8}}, {c.far, {900, 900, 900}}},
                   {{c.t, {}}, {c.near, {}}, {c.far, {}}}, s);
      ExpectNear(out.y, 4.0 * (u + 4), what.c_str(), v, "Y");
      ExpectNear(out.cb, 4.0 * (u + 4), what.c_str(), v, "Cb");
      ExpectNear(out.cr, 4.0 * (u + 4), what.c_str(), v, "Cr");
    }
  }
}

TEST(LowBandTemporalFilter, CurrentFrameStandsInOutsideAShortClip) {
  // Two frames, radius 3. From frame 0 the window is 1, 1, then four
  // neighbours outside the clip, each replaced by frame 0 itself (accepted,
  // as T > 0): (2 x 100 + 2 x 110 + 4 x 100) / 8 = 102.5. Slots 2 .. 9 are
  // absent, so reading any of them faults.
  Settings s;
  s.lumaThreshold = s.chromaThreshold = 20;
  s.lumaGain = s.cbGain = s.crGain = 4.0f;
  for (const Variant& v : kVariants) {
    const YcPixel out0 = RunPixel(v, 2, 0, 3, {{0, {100, 100, 100}}, {1, {110, 110, 110}}}, {{0, {}}, {1, {}}}, s);
    ExpectNear(out0.y, 410.0, "frame 0 of 2", v, "Y");
    ExpectNear(out0.cr, 410.0, "frame 0 of 2", v, "Cr");
    const YcPixel out1 = RunPixel(v, 2, 1, 3, {{0, {100, 100, 100}}, {1, {110, 110, 110}}}, {{0, {}}, {1, {}}}, s);
    ExpectNear(out1.y, 4.0 * (2 * 100 + 6 * 110) / 8, "frame 1 of 2", v, "Y");
    ExpectNear(out1.cb, 4.0 * (2 * 100 + 6 * 110) / 8, "frame 1 of 2", v, "Cb");
    const YcPixel single = RunPixel(v, 1, 0, 4, {{0, {-7, 33, 91}}}, {{0, {0, 5, -5}}}, s);
    ExpectNear(single.y, -28.0, "one-frame clip", v, "Y");
    ExpectNear(single.cb, 4.0 * 33 + 4.0 * 5, "one-frame clip", v, "Cb");
    ExpectNear(single.cr, 4.0 * 91 - 4.0 * 5, "one-frame clip", v, "Cr");
  }
}

TEST(LowBandTemporalFilter, ThresholdZeroKeepsTheCurrentValue) {
  // Every neighbour 8 above the current value, which a threshold of 50
  // accepts: that component moves by 8 x 8 / 10 times its gain. A zero
  // threshold leaves its component at u times the gain, whatever the other
  // components do.
  const int w = 16, h = 2, n = 20, t = 10, radius = 4;
  const Geometry g{w, h, w, h, n, t, radius};
  Rng rng(2);
  Slots slots(h);
  std::vector<YcPixel> current(static_cast<size_t>(h) * kStride);
  for (YcPixel& p : current)
    p = {static_cast<int16_t>(rng.Int(-500, 500)), static_cast<int16_t>(rng.Int(-500, 500)),
         static_cast<int16_t>(rng.Int(-500, 500))};
  for (int f = t - radius; f <= t + radius; ++f) {
    YcPixel* low = slots.LowBand(f);
    slots.Residual(f);  // zero
    const int d = f == t ? 0 : 8;
    for (size_t i = 0; i < current.size(); ++i)
      low[i] = {static_cast<int16_t>(current[i].y + d), static_cast<int16_t>(current[i].cb + d),
                static_cast<int16_t>(current[i].cr + d)};
  }
  struct Case {
    const char* what;
    int lumaT, chromaT;
  };
  const Case cases[] = {{"luma threshold 0", 0, 50}, {"chroma threshold 0", 50, 0}};
  for (const Variant& v : kVariants) {
    for (const Case& c : cases) {
      Settings s;
      s.lumaThreshold = c.lumaT;
      s.chromaThreshold = c.chromaT;
      s.lumaGain = 4.0f;
      s.cbGain = 3.0f;
      s.crGain = 5.0f;
      const std::vector<YcPixel> out = RunFilter(v, g, slots, s);
      const double lumaShift = c.lumaT ? 6.4 : 0.0, chromaShift = c.chromaT ? 6.4 : 0.0;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const YcPixel& u = current[y * kStride + x];
          const YcPixel& o = out[y * w + x];
          ExpectNear(o.y, 4.0 * (u.y + lumaShift), c.what, v, "Y");
          ExpectNear(o.cb, 3.0 * (u.cb + chromaShift), c.what, v, "Cb");
          ExpectNear(o.cr, 5.0 * (u.cr + chromaShift), c.what, v, "Cr");
        }
      }
    }
  }
}

TEST(LowBandTemporalFilter, GainsAndHueRotation) {
  // No smoothing (thresholds 0). Low band (50, 100, 30) and residual
  // (999, 10, 5) with gains (2, 4, 8): a = (100, 400, 240) and (0, 40, 40);
  // the residual's luma never counts. Each pass is rotated on its own:
  // Cb' = Cb cos - Cr sin, Cr' = Cr cos + Cb sin.
  struct Case {
    const char* what;
    float hueSin, hueCos;
    double y, cb, cr;
  };
  const Case cases[] = {
      {"neutral", 0.0f, 1.0f, 100, 400 + 40, 240 + 40},
      {"quarter turn", 1.0f, 0.0f, 100, -240 - 40, 400 + 40},
      {"quarter turn back", -1.0f, 0.0f, 100, 240 + 40, -400 - 40},
      {"half turn", 0.0f, -1.0f, 100, -400 - 40, -240 - 40},
  };
  Settings s;
  s.lumaGain = 2.0f;
  s.cbGain = 4.0f;
  s.crGain = 8.0f;
  for (const Variant& v : kVariants) {
    for (const Case& c : cases) {
      s.hueSin = c.hueSin;
      s.hueCos = c.hueCos;
      const YcPixel out = RunPixel(v, 20, 5, 1, {{4, {}}, {5, {50, 100, 30}}, {6, {}}},
                                   {{4, {}}, {5, {999, 10, 5}}, {6, {}}}, s);
      ExpectNear(out.y, c.y, c.what, v, "Y");
      ExpectNear(out.cb, c.cb, c.what, v, "Cb");
      ExpectNear(out.cr, c.cr, c.what, v, "Cr");
    }
  }
}

TEST(LowBandTemporalFilter, SaturatesInsteadOfWrapping) {
  // Radius 1, frames 9 and 11 around frame 10, the same value in every
  // component; residual zero unless given. Expected results that went
  // through the reciprocal estimate are exact quotients (checked within its
  // error); saturated results are exact.
  struct Case {
    const char* what;
    int u, previous, next, threshold;
    float gain;
    int residual;
    double expected;
  };
  const Case cases[] = {
      // S = sat(2u) = 32767 stays there as both neighbours are added.
      {"sum at the upper limit", 32767, 32760, 32760, 10, 1.0f, 0, 32767.0 / 4},
      {"sum at the lower limit", -32768, -32767, -32767, 10, 1.0f, 0, -32768.0 / 4},
      // lo = sat(32767 - 32767) = 0 and hi = 32767: 32767 itself is not
      // below hi, 1 is above lo (and the sum stays 32767). A wrapped hi would
      // reject both.
      {"bounds at the limits", 32767, 32767, 1, 32767, 1.0f, 0, 32767.0 / 3},
      {"lower bound at the limit", -32768, -32767, -32768, 10, 1.0f, 0, -32768.0 / 3},
      // Conversion saturates to 16 bits within the int32 range...
      {"gain 4 above the range", 20000, 0, 0, 0, 4.0f, 0, 32767},
      {"gain 4 below the range", -20000, 0, 0, 0, 4.0f, 0, -32768},
      {"gain 1e5", 1000, 0, 0, 0, 1e5f, 0, 32767},
      // ...but beyond it the conversion yields INT32_MIN, which saturates to
      // -32768 whatever the sign.
      {"gain 1e30", 1000, 0, 0, 0, 1e30f, 0, -32768},
      {"gain -1e30", 1000, 0, 0, 0, -1e30f, 0, -32768},
      {"infinite gain", 1000, 0, 0, 0, std::numeric_limits<float>::infinity(), 0, -32768},
      // The residual's result is added to the low band's with saturation.
      {"pass sum", 7500, 0, 0, 0, 4.0f, 7500, 32767},
      {"pass sum below", -7500, 0, 0, 0, 4.0f, -7500, -32768},
  };
  for (const Variant& v : kVariants) {
    for (const Case& c : cases) {
      Settings s;
      s.lumaThreshold = s.chromaThreshold = c.threshold;
      s.lumaGain = s.cbGain = s.crGain = c.gain;
      const auto px = [](int value) {
        const int16_t q = static_cast<int16_t>(value);
        return YcPixel{q, q, q};
      };
      const int16_t r = static_cast<int16_t>(c.residual);
      const YcPixel out = RunPixel(v, 20, 10, 1, {{9, px(c.previous)}, {10, px(c.u)}, {11, px(c.next)}},
                                   {{9, {}}, {10, {0, r, r}}, {11, {}}}, s);
      if (c.residual == 0) ExpectNear(out.y, c.expected, c.what, v, "Y");
      ExpectNear(out.cb, c.expected, c.what, v, "Cb");
      ExpectNear(out.cr, c.expected, c.what, v, "Cr");
    }
  }
}

TEST(LowBandTemporalFilter, ResultOfAPixelDependsOnItsOwnValuesOnly) {
  // The SIMD reads at pixel x also hold the values of the pixels beside it;
  // changing every frame's neighbouring pixels must leave pixel x as it was.
  const Geometry g{3, 1, 3, 1, 20, 10, 2};
  Rng rng(3);
  for (const Variant& v : kVariants) {
    Slots slots(1);
    for (int f = 8; f <= 12; ++f) {
      for (YcPixel* plane : {slots.LowBand(f), slots.Residual(f)}) {
        plane[1] = {static_cast<int16_t>(rng.Int(-100, 100)), static_cast<int16_t>(rng.Int(-100, 100)),
                    static_cast<int16_t>(rng.Int(-100, 100))};
        plane[0] = plane[2] = {32767, -32768, 32767};
      }
    }
    Settings s;
    s.lumaThreshold = s.chromaThreshold = 60;
    s.lumaGain = 4.0f;
    s.cbGain = 4.0f;
    s.crGain = 4.0f;
    s.hueSin = 0.25f;
    s.hueCos = 0.96875f;
    const YcPixel before = RunFilter(v, g, slots, s)[1];
    for (int f = 8; f <= 12; ++f) {
      for (YcPixel* plane : {slots.LowBand(f), slots.Residual(f)}) plane[0] = plane[2] = {-32768, 32767, -32768};
    }
    const YcPixel after = RunFilter(v, g, slots, s)[1];
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0)
        << v.name << ": (" << before.y << ", " << before.cb << ", " << before.cr << ") became (" << after.y << ", "
        << after.cb << ", " << after.cr << ")";
  }
}

// ---------------------------------------------------------------------------
// The conversion of the reference against the processor's conversion.

int16_t ProcessorConvert(float x) {
  const __m64 packed = _mm_cvtps_pi16(_mm_set1_ps(x));
  int16_t lanes[4];
  std::memcpy(lanes, &packed, sizeof lanes);
  _mm_empty();
  return lanes[0];
}

TEST(LowBandConvert, RoundsToNearestEvenAndSaturatesThroughInt32) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    float x;
    int16_t expected;
  } cases[] = {
      {0.0f, 0},           {-0.0f, 0},         {0.5f, 0},           {1.5f, 2},           {2.5f, 2},
      {-0.5f, 0},          {-1.5f, -2},        {-2.5f, -2},         {0.49999997f, 0},    {1e-45f, 0},
      {-1e-45f, 0},        {32766.5f, 32766},  {32767.5f, 32767},   {-32768.5f, -32768}, {-32769.0f, -32768},
      {2147483520.0f, 32767},                  {-2147483648.0f, -32768},                 {2147483648.0f, -32768},
      {1e10f, -32768},     {-1e10f, -32768},   {inf, -32768},       {-inf, -32768},
      {std::numeric_limits<float>::quiet_NaN(), -32768},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LowBandConvert_Ref(c.x), c.expected) << "x=" << c.x;
    EXPECT_EQ(ProcessorConvert(c.x), c.expected) << "processor, x=" << c.x;
  }
  Rng rng(4);
  for (int i = 0; i < 100000; ++i) {
    float x = rng.MixedFloat();
    if (i % 4 == 0) x = static_cast<float>(rng.Int(-70000, 70000)) + 0.5f * rng.Int(-1, 1);
    ASSERT_EQ(LowBandConvert_Ref(x), ProcessorConvert(x)) << "x=" << x << " (" << std::hexfloat << x << "), "
                                                          << SeedText();
  }
}

}  // namespace
}  // namespace noctavel
