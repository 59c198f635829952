// The adaptive mode through the engine: every processor level gives the bytes
// of the composed scalar references, the picture's level stays put, the
// strength holds steady on noise that does not change, and the estimate reads
// noise of known strength.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "adaptive/luma_stage.h"
#include "adaptive/noise_estimate.h"
#include "convert/yc_convert.h"
#include "plugin/filter_settings.h"
#include "support/memory_host.h"
#include "pipeline/clip_fixtures.h"
#include "pipeline/engine.h"
#include "support/cpu_levels.h"

namespace noctavel {
namespace {

using test::Frame;

struct AdaptiveSpec {
  int level = kCpuLevelSse;
  const StageSet* stages = &kSimdStages;
  double noiseCodes = 0;  // > 0: the estimate overridden
};

class AdaptiveEngine {
 public:
  explicit AdaptiveEngine(const AdaptiveSpec& s, int maxW = kPluginMaxWidth, int maxH = kPluginMaxHeight) {
    InitializeEngine(engine_, EngineOptions{.forcedCpuLevel = s.level,
                                            .stages = s.stages,
                                            .maxWidth = maxW,
                                            .maxHeight = maxH});
    settings_ = DefaultSettings();
    settings_.mode = EngineMode::kAdaptive;
    settings_.noiseCodes = s.noiseCodes;
  }
  ~AdaptiveEngine() { ReleaseEngine(engine_); }
  bool usable() const { return engine_.usable; }

  // Every frame of `clip` in order; `lumaCodes` receives the luma noise each
  // frame was processed with.
  std::vector<Frame> Run(int w, int h, const std::vector<Frame>& clip, int frameRadius,
                         std::vector<double>* lumaCodes = nullptr, std::vector<double>* chromaCodes = nullptr) {
    VectorFrameSource source(w, h, clip);
    MemoryHost host(source);
    settings_.tracks[kTrackFrame] = frameRadius;
    ApplySettings(engine_, settings_);
    std::vector<Frame> out;
    for (int t = 0; t < static_cast<int>(clip.size()); ++t) {
      out.push_back(host.RunEngine(engine_, t));
      if (lumaCodes) lumaCodes->push_back(engine_.adaptive.lumaCodes);
      if (chromaCodes) chromaCodes->push_back(engine_.adaptive.chromaCodes);
    }
    return out;
  }

 private:
  Engine engine_;
  Settings settings_;
};

// A flat picture (luma and chroma levels in YC units) with white Gaussian
// noise of `sigmaCodes` 8-bit codes on every component.
std::vector<Frame> NoisyFlatClip(int w, int h, int frames, int luma, int chroma, double sigmaCodes, test::Rng& rng) {
  std::normal_distribution<double> luminance(0.0, sigmaCodes * adaptive::kLumaPerCode);
  std::normal_distribution<double> colour(0.0, sigmaCodes * adaptive::kChromaPerCode);
  std::vector<Frame> clip;
  for (int f = 0; f < frames; ++f) {
    Frame frame(size_t(w) * h);
    for (YcPixel& p : frame) {
      p.y = static_cast<int16_t>(std::lround(luma + luminance(rng.engine())));
      p.cb = static_cast<int16_t>(std::lround(chroma + colour(rng.engine())));
      p.cr = static_cast<int16_t>(std::lround(-chroma + colour(rng.engine())));
    }
    clip.push_back(std::move(frame));
  }
  return clip;
}

double MeanLuma(const std::vector<Frame>& clip) {
  double sum = 0;
  size_t n = 0;
  for (const Frame& f : clip) {
    for (const YcPixel& p : f) sum += p.y;
    n += f.size();
  }
  return sum / static_cast<double>(n);
}

std::string FirstDifference(const Frame& a, const Frame& b, int w) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (!(a[i] == b[i]))
      return "pixel (" + std::to_string(i % w) + ", " + std::to_string(i / w) + "): " + std::to_string(a[i].y) + "," +
             std::to_string(a[i].cb) + "," + std::to_string(a[i].cr) + " vs " + std::to_string(b[i].y) + "," +
             std::to_string(b[i].cb) + "," + std::to_string(b[i].cr);
  }
  return "";
}

class AdaptiveAgainstReference : public ::testing::TestWithParam<int> {};

// The SIMD stage set against the scalar references at the same level, on
// interlaced structure with noise: a small frame, a frame size that is not a
// multiple of 16, the plug-in's largest, planes wider than 800 columns, radii
// 1 .. 4 and the estimate overridden.
TEST_P(AdaptiveAgainstReference, SameBytesAsTheScalarStages) {
  const int level = GetParam();
  NOCTAVEL_SKIP_UNLESS_RUNNABLE(level);
  const struct {
    int w, h, frames, radius;
    double noiseCodes;
    int noise;  // of the structured clip, YC units
  } cases[] = {
      {64, 48, 4, 1, 0, 120},     {70, 45, 3, 4, 0, 300},  {720, 480, 2, 2, 0, 90},
      {721, 483, 2, 3, 6.5, 200}, {1040, 64, 2, 1, 0, 60},
  };
  // One engine of each kind per noise setting serves its sizes in turn (the
  // settings' update empties the cache).
  for (double noiseCodes : {0.0, 6.5}) {
    AdaptiveEngine simd({.level = level, .noiseCodes = noiseCodes}, 1040, 496);
    AdaptiveEngine reference({.level = level, .stages = &kReferenceStages, .noiseCodes = noiseCodes}, 1040, 496);
    ASSERT_TRUE(simd.usable() && reference.usable());
    for (const auto& c : cases) {
      if (c.noiseCodes != noiseCodes) continue;
      const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + ", radius " +
                               std::to_string(c.radius) + ", level " + std::to_string(level);
      test::Rng rng(static_cast<uint64_t>(c.w) * 1000 + c.h);
      const std::vector<Frame> clip = test::StructuredClip(c.w, c.h, c.frames, rng, c.noise);
      const std::vector<Frame> a = simd.Run(c.w, c.h, clip, c.radius);
      const std::vector<Frame> b = reference.Run(c.w, c.h, clip, c.radius);
      ASSERT_EQ(a.size(), b.size());
      for (size_t t = 0; t < a.size(); ++t) {
        ASSERT_TRUE(a[t] == b[t]) << what << ", frame " << t << ": " << FirstDifference(a[t], b[t], c.w) << ", "
                                  << test::SeedText();
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, AdaptiveAgainstReference, ::testing::ValuesIn(test::BuiltLevels()),
                         test::LevelParamName);

// No level shift: on flat pictures, clean and noisy, dark to bright, the
// mean luma of the output stays within 0.05 8-bit codes of the input's.
TEST(AdaptiveMode, MeanLumaOfFlatClipsStays) {
  const struct {
    int luma, chroma;
    double sigmaCodes;
  } cases[] = {{1000, 0, 0.0}, {2500, 300, 0.0}, {2048, -200, 3.0}, {800, 100, 5.0}, {3000, 0, 10.0}};
  const int w = 720, h = 480, frames = 3;
  AdaptiveEngine engine({.level = DetectCpuLevel()});
  ASSERT_TRUE(engine.usable());
  for (const auto& c : cases) {
    test::Rng rng(static_cast<uint64_t>(c.luma) * 100 + static_cast<uint64_t>(c.sigmaCodes));
    const std::vector<Frame> clip = NoisyFlatClip(w, h, frames, c.luma, c.chroma, c.sigmaCodes, rng);
    const double shift = (MeanLuma(engine.Run(w, h, clip, 2)) - MeanLuma(clip)) / adaptive::kLumaPerCode;
    EXPECT_LT(std::fabs(shift), 0.05) << "luma " << c.luma << ", noise " << c.sigmaCodes << " codes: shift " << shift
                                      << " codes, " << test::SeedText();
  }
}

// No flicker: on noise that keeps its strength, the strength each frame is
// processed with stays within a few per cent of its mean, from the first
// frame (a window cut short by the clip's start) to the last; and the mean
// reads the noise put in within 10 %.
TEST(AdaptiveMode, StrengthHoldsSteadyOnStationaryNoise) {
  const int w = 352, h = 240, frames = 12;
  AdaptiveEngine engine({.level = DetectCpuLevel()});
  ASSERT_TRUE(engine.usable());
  for (double sigmaCodes : {3.0, 8.0}) {
    test::Rng rng(static_cast<uint64_t>(sigmaCodes * 10));
    const std::vector<Frame> clip = NoisyFlatClip(w, h, frames, 1800, 100, sigmaCodes, rng);
    std::vector<double> used;
    engine.Run(w, h, clip, 3, &used);
    ASSERT_EQ(used.size(), static_cast<size_t>(frames));
    double mean = 0;
    for (double u : used) mean += u / frames;
    EXPECT_LT(std::fabs(mean / sigmaCodes - 1.0), 0.1) << "noise " << sigmaCodes << " codes read as " << mean;
    for (int t = 0; t < frames; ++t) {
      EXPECT_LT(std::fabs(used[t] / mean - 1.0), 0.03)
          << "noise " << sigmaCodes << " codes, frame " << t << ": " << used[t] << " against a mean of " << mean << ", "
          << test::SeedText();
    }
    for (int t = 1; t < frames; ++t) {
      EXPECT_LT(std::fabs(used[t] - used[t - 1]), 0.02 * mean)
          << "noise " << sigmaCodes << " codes, frames " << t - 1 << " .. " << t << ", " << test::SeedText();
    }
  }
}

// A 4:2:0 8-bit clip as a capture gives it, brought to YC as the tool and
// the library bring it (progressive): a picture with structure but little
// fine detail (gradients, a slow wave, a bar with sharp edges that moves a
// pixel per frame) plus Gaussian noise of `sigmaCodes` codes on every plane,
// white, or low-passed along each row with taps 1 2 3 2 1 and rescaled to
// the same deviation, as tape noise is.
std::vector<Frame> NoisyCaptureClip(int w, int h, int frames, double sigmaCodes, bool lowPassed, test::Rng& rng) {
  std::normal_distribution<double> gauss(0.0, 1.0);
  const double taps[5] = {1, 2, 3, 2, 1};
  const double norm = std::sqrt(19.0);  // the taps' energy
  auto noisyPlane = [&](int pw, int ph, auto picture) {
    std::vector<uint8_t> plane(static_cast<size_t>(pw) * ph);
    std::vector<double> g(static_cast<size_t>(pw) + 4);
    for (int y = 0; y < ph; ++y) {
      for (double& v : g) v = gauss(rng.engine());
      for (int x = 0; x < pw; ++x) {
        double n = g[static_cast<size_t>(x) + 2];
        if (lowPassed) {
          n = 0;
          for (int i = 0; i < 5; ++i) n += taps[i] * g[static_cast<size_t>(x + i)];
          n /= norm;
        }
        plane[static_cast<size_t>(y) * pw + x] =
            static_cast<uint8_t>(std::clamp(std::lround(picture(x, y) + sigmaCodes * n), 0L, 255L));
      }
    }
    return plane;
  };
  const YuvLayout layout{.width = w, .height = h, .chroma = Chroma::k420};
  const int cw = ChromaWidth(layout), ch = ChromaHeight(layout);
  std::vector<Frame> clip;
  for (int f = 0; f < frames; ++f) {
    const auto y = noisyPlane(w, h, [&](int x, int r) {
      return 70 + 110.0 * x / w + 25 * std::sin(r / 23.0 + x / 41.0) + (std::abs(x - w / 3 - f) < w / 10 ? 40 : 0);
    });
    const auto cb = noisyPlane(cw, ch, [&](int, int r) { return 100 + 60.0 * r / ch; });
    const auto cr = noisyPlane(cw, ch, [&](int x, int) { return 128 + 20 * std::cos(x / 29.0); });
    const uint8_t* const planes[3] = {y.data(), cb.data(), cr.data()};
    Frame frame(size_t(w) * h);
    YuvToYc(layout, planes, frame.data());
    clip.push_back(std::move(frame));
  }
  return clip;
}

// The estimator reads noise of known strength, white and low-passed, at
// several frame sizes, within 10 %, on luma and on chroma alike.
// The patch weights' strength follows the estimate: stricter at low noise,
// full from a few codes on, and never a jump between two nearby estimates
// (which would show as a change of strength between frames).
TEST(AdaptiveMode, PatchStrengthRampsWithoutAStep) {
  using adaptive::kFullPatchFromCodes;
  using adaptive::kLumaPerCode;
  using adaptive::kStrictPatchBelowCodes;
  using adaptive::kStrictPatchScale;
  using adaptive::PatchSigma;
  double previous = 0;
  for (double codes = 0.25; codes <= 12.0; codes += 0.01) {
    const double sigma = codes * kLumaPerCode;
    const double scale = PatchSigma(sigma) / sigma;
    SCOPED_TRACE("noise " + std::to_string(codes) + " codes");
    if (codes <= kStrictPatchBelowCodes) {
      EXPECT_NEAR(scale, kStrictPatchScale, 1e-12);
    }
    if (codes >= kFullPatchFromCodes) {
      EXPECT_NEAR(scale, 1.0, 1e-12);
    }
    if (previous > 0) {
      EXPECT_GE(scale, previous - 1e-12);
      EXPECT_LT(scale - previous, 0.01);
    }
    previous = scale;
  }
}

TEST(AdaptiveMode, EstimateReadsKnownNoiseWithinTenPercent) {
  const struct {
    int w, h;
    double sigmaCodes;
    bool lowPassed;
  } cases[] = {{720, 480, 3.0, false}, {720, 480, 10.0, false}, {720, 480, 5.0, true}, {720, 480, 10.0, true},
               {352, 288, 5.0, false}, {352, 288, 5.0, true},   {1280, 720, 5.0, false}, {1280, 720, 3.0, true}};
  AdaptiveEngine engine({.level = DetectCpuLevel()}, 1280, 720);
  ASSERT_TRUE(engine.usable());
  const int frames = 3;
  for (const auto& c : cases) {
    test::Rng rng(static_cast<uint64_t>(c.w + c.sigmaCodes * 10 + (c.lowPassed ? 7 : 0)));
    const std::vector<Frame> clip = NoisyCaptureClip(c.w, c.h, frames, c.sigmaCodes, c.lowPassed, rng);
    std::vector<double> luma, chroma;
    engine.Run(c.w, c.h, clip, 1, &luma, &chroma);
    const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + ", " +
                             (c.lowPassed ? "low-passed" : "white") + " noise of " + std::to_string(c.sigmaCodes) +
                             " codes, " + test::SeedText();
    // The middle frame: its window holds all three.
    EXPECT_NEAR(luma[1], c.sigmaCodes, 0.1 * c.sigmaCodes) << "luma, " << what;
    EXPECT_NEAR(chroma[1], c.sigmaCodes, 0.1 * c.sigmaCodes) << "chroma, " << what;
  }
}

}  // namespace
}  // namespace noctavel
