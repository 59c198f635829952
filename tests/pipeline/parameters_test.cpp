/*
 * Checks how raw track and check values become the derived parameters the pipeline runs on, the
 * shape of the chroma gamma table, and one effect of an engine update. Each derivation test starts
 * from the local Settings, whose arrays hold the defaults, moves one or two entries and compares
 * with EXPECT_EQ, so floats must match their float32 value to the last bit. The table tests build
 * it into a vector indexed around kChromaGammaLutCentre, so negative chroma inputs land below the
 * centre.
 */
#include "pipeline/parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugin/filter_settings.h"
#include "pipeline/engine.h"

namespace noctavel {
namespace {

// Holds whole track and check arrays rather than test::Settings' list of changes, since
// DeriveParameters takes the arrays themselves.
struct Settings {
  int32_t tracks[kTrackCount];
  int32_t checks[kCheckCount];
  Settings() {
    for (int i = 0; i < kTrackCount; ++i) tracks[i] = kTrackDefaults[i];
    for (int i = 0; i < kCheckCount; ++i) checks[i] = kCheckDefaults[i];
  }
  DerivedParameters Derive() const { return DeriveParameters(tracks, checks); }
};

// The float32 of a formula evaluated in double, as the derivation stores it.
float F(double value) { return static_cast<float>(value); }

TEST(Parameters, DefaultsGiveTheDocumentedValues) {
  const DerivedParameters p = Settings().Derive();
  EXPECT_EQ(p.frameRadius, 3);
  EXPECT_FALSE(p.animeMode);
  EXPECT_FALSE(p.ringingOn);
  EXPECT_EQ(p.ringingLevel, 380.0f);
  EXPECT_EQ(p.lumaStrength, 64.0f);
  // The thresholds fall in equal steps of s times the first: with NctY 8, s = (0.2f × 8 + 2) / 16
  // = 0.225, so 64.1 × 0.775 = 49.6775 and 64.1 × 0.55 = 35.255.
  EXPECT_EQ(p.lumaThresholds[0], 64.0999985f);
  EXPECT_EQ(p.lumaThresholds[1], 49.6775017f);
  EXPECT_EQ(p.lumaThresholds[2], 35.2550011f);
  // Here and below lumaStrength16 is twice NctY (8 gives 16, 20 gives 40, 0 gives 0), while
  // lumaStrength is eight times it above zero.
  EXPECT_EQ(p.lumaStrength16, 16);
  EXPECT_EQ(p.chromaStrength16, 8);
  EXPECT_EQ(p.lumaGainX4, 4.0f);
  EXPECT_EQ(p.cbGainX4, 4.0f);
  EXPECT_EQ(p.crGainX4, 4.0f);
  EXPECT_EQ(p.lumaGain, 1.0f);
  EXPECT_EQ(p.lumaOffset, 0.5f);
  EXPECT_EQ(p.hueSin, 0.0f);
  EXPECT_EQ(p.hueCos, 1.0f);
  EXPECT_EQ(p.ringBand[0], 420);
  EXPECT_EQ(p.ringBand[1], 540);
  EXPECT_EQ(p.ringBand[2], 160);
}

TEST(Parameters, LumaStrengthAndThresholdsAtTheEndsOfNctY) {
  Settings s;
  s.tracks[kTrackNctY] = 0;
  DerivedParameters p = s.Derive();
  // At NctY 0 the strength is 0.1f, not zero, which keeps every threshold positive as
  // EveryTrackEndIsDefined requires.
  EXPECT_EQ(p.lumaStrength, 0.100000001f);
  // 0.1 stays in the thresholds: (1 - i s)(0 + 0.1f) with s = 2/16.
  const double tenth = static_cast<double>(0.1f);
  EXPECT_EQ(p.lumaThresholds[0], F(tenth));
  EXPECT_EQ(p.lumaThresholds[1], F(0.875 * tenth));
  EXPECT_EQ(p.lumaThresholds[2], F(0.75 * tenth));
  EXPECT_EQ(p.lumaStrength16, 0);

  s.tracks[kTrackNctY] = 20;
  p = s.Derive();
  EXPECT_EQ(p.lumaStrength, 160.0f);
  const double step = (static_cast<double>(0.2f) * 20 + 2) * 0.0625;
  const double base = 160 + tenth;
  EXPECT_EQ(p.lumaThresholds[0], F(base));
  EXPECT_EQ(p.lumaThresholds[1], F((1 - step) * base));
  EXPECT_EQ(p.lumaThresholds[2], F((1 - 2 * step) * base));
  // With NctY 20, s = 6 / 16 = 0.375, so the last threshold is 160.1 × 0.25, about 40.025.
  EXPECT_EQ(p.lumaThresholds[2], 40.0249977f);
  EXPECT_EQ(p.lumaStrength16, 40);
}

TEST(Parameters, GainsOffsetsAndStrengths) {
  struct Case {
    int track;
    int32_t value;
    float DerivedParameters::*field;
    float expected;
  };
  // The cases fit these rules: luma gain ×4 is 4 + GainY / 50 (−50 gives 3, and lumaGain is a
  // quarter of it, 0.75), the chroma gains move 2 per 100 steps, the luma offset moves 16 per step
  // around 0.5, and the ringing level is 38 per step of RingLv.
  const Case cases[] = {
      {kTrackGainY, -50, &DerivedParameters::lumaGainX4, 3.0f},
      {kTrackGainY, -50, &DerivedParameters::lumaGain, 0.75f},
      {kTrackGainCb, 100, &DerivedParameters::cbGainX4, 6.0f},
      {kTrackGainCr, -100, &DerivedParameters::crGainX4, 2.0f},
      {kTrackOfsY, -50, &DerivedParameters::lumaOffset, -799.5f},
      {kTrackOfsY, 50, &DerivedParameters::lumaOffset, 800.5f},
      {kTrackRingLv, 0, &DerivedParameters::ringingLevel, 0.0f},
      {kTrackRingLv, 20, &DerivedParameters::ringingLevel, 760.0f},
  };
  for (const Case& c : cases) {
    Settings s;
    s.tracks[c.track] = c.value;
    EXPECT_EQ(s.Derive().*c.field, c.expected) << "track " << c.track << " = " << c.value;
  }
}

// The cosine is even and the sine odd in the track: ±50 give the same cosine and opposite sines,
// and the default 0 gives sin 0, cos 1.
TEST(Parameters, HueRotation) {
  Settings s;
  s.tracks[kTrackHue] = 50;
  DerivedParameters p = s.Derive();
  EXPECT_EQ(p.hueSin, 0.274219275f);
  EXPECT_EQ(p.hueCos, 0.961667180f);
  s.tracks[kTrackHue] = -50;
  p = s.Derive();
  EXPECT_EQ(p.hueSin, -0.274219275f);
  EXPECT_EQ(p.hueCos, 0.961667180f);
}

// Only the value 1 ticks a box: with 2, anime and ringing stay off and the chroma strength stays
// at NctC itself (20) instead of twice it (40).
TEST(Parameters, CheckBoxesAreTickedOnlyByOne) {
  Settings s;
  s.tracks[kTrackNctC] = 20;
  s.checks[kCheckColourUnevenness] = 1;
  s.checks[kCheckAnime] = 1;
  s.checks[kCheckRinging] = 1;
  DerivedParameters p = s.Derive();
  EXPECT_EQ(p.chromaStrength16, 40);
  EXPECT_TRUE(p.animeMode);
  EXPECT_TRUE(p.ringingOn);
  s.checks[kCheckColourUnevenness] = 2;
  s.checks[kCheckAnime] = 2;
  s.checks[kCheckRinging] = 2;
  p = s.Derive();
  EXPECT_EQ(p.chromaStrength16, 20);
  EXPECT_FALSE(p.animeMode);
  EXPECT_FALSE(p.ringingOn);
}

// The cases fit a band centred at 480 + 10 × RingFrq with half-width 60 + 10 × RingFw, plus a
// third value of 160 + 10 × RingFw: RingFrq −10 and RingFw 10 give 380 ± 160, that is 220 and 540,
// and 260.
TEST(Parameters, RingBandFollowsFrequencyAndWidth) {
  struct Case {
    int32_t frq, fw, lo, hi, lp;
  };
  for (const Case& c : {Case{0, 0, 420, 540, 160}, Case{10, 10, 420, 740, 260}, Case{-10, -10, 420, 340, 60},
                        Case{-10, 10, 220, 540, 260}}) {
    Settings s;
    s.tracks[kTrackRingFrq] = c.frq;
    s.tracks[kTrackRingFw] = c.fw;
    const DerivedParameters p = s.Derive();
    EXPECT_EQ(p.ringBand[0], c.lo) << c.frq << "," << c.fw;
    EXPECT_EQ(p.ringBand[1], c.hi) << c.frq << "," << c.fw;
    EXPECT_EQ(p.ringBand[2], c.lp) << c.frq << "," << c.fw;
  }
}

// Every track value at both ends derives finite parameters.
TEST(Parameters, EveryTrackEndIsDefined) {
  // Each track alone is set to its minimum and then its maximum, every other one staying at its
  // default.
  for (int track = 0; track < kTrackCount; ++track) {
    for (int32_t value : {kTrackMinima[track], kTrackMaxima[track]}) {
      Settings s;
      s.tracks[track] = value;
      const DerivedParameters p = s.Derive();
      for (float f : {p.ringingLevel, p.lumaStrength, p.lumaThresholds[0], p.lumaThresholds[1], p.lumaThresholds[2],
                      p.lumaGainX4, p.cbGainX4, p.crGainX4, p.lumaGain, p.lumaOffset, p.hueSin, p.hueCos})
        EXPECT_TRUE(std::isfinite(f)) << "track " << track << " = " << value;
      EXPECT_GT(p.lumaThresholds[2], 0.0f);
      EXPECT_GT(p.lumaStrength, 0.0f);
    }
  }
}

// Values at chroma x = 1, 2, 16, 64, 256, 512, 1024, 1536, 2046.
TEST(ChromaGammaLut, SampleEntries) {
  const int xs[] = {1, 2, 16, 64, 256, 512, 1024, 1536, 2046};
  struct Row {
    int gamma;
    int16_t values[9];
  };
  // Negative gamma lowers small magnitudes and positive gamma raises them; 0 is the identity, and
  // every row reaches 2046 at x = 2046.
  const Row rows[] = {
      {-30, {0, 0, 2, 14, 105, 283, 761, 1358, 2046}},
      {-10, {0, 1, 9, 44, 203, 439, 948, 1488, 2046}},
      {0, {1, 2, 16, 64, 256, 512, 1024, 1536, 2046}},
      {10, {2, 4, 25, 88, 309, 581, 1091, 1577, 2046}},
      {30, {6, 10, 49, 142, 414, 705, 1201, 1641, 2046}},
  };
  std::vector<int16_t> lut(kChromaGammaLutSize);
  for (const Row& row : rows) {
    BuildChromaGammaLut(row.gamma, lut.data());
    EXPECT_EQ(lut[kChromaGammaLutCentre], 0);
    for (int i = 0; i < 9; ++i) {
      EXPECT_EQ(lut[kChromaGammaLutCentre + xs[i]], row.values[i]) << "gamma " << row.gamma << " x " << xs[i];
      EXPECT_EQ(lut[kChromaGammaLutCentre - xs[i]], -row.values[i]) << "gamma " << row.gamma << " x " << -xs[i];
    }
  }
}

TEST(ChromaGammaLut, SaturatesAtV2046AndIsOddEverywhere) {
  std::vector<int16_t> lut(kChromaGammaLutSize);
  for (int gamma = -30; gamma <= 30; ++gamma) {
    BuildChromaGammaLut(gamma, lut.data());
    // Past 2046 the table stays flat up to x = 4096, and below the centre it mirrors the positive
    // side with the sign flipped.
    const int16_t top = lut[kChromaGammaLutCentre + 2046];
    ASSERT_EQ(top, 2046) << "gamma " << gamma;
    for (int x = 2047; x <= 4096; ++x) ASSERT_EQ(lut[kChromaGammaLutCentre + x], top) << "gamma " << gamma << " x " << x;
    for (int x = 1; x <= 4095; ++x)
      ASSERT_EQ(lut[kChromaGammaLutCentre - x], -lut[kChromaGammaLutCentre + x]) << "gamma " << gamma << " x " << x;
    // Between 0 and 2046 the entries never decrease, for every integer gamma from −30 to 30.
    for (int x = 1; x <= 2046; ++x)
      ASSERT_GE(lut[kChromaGammaLutCentre + x], lut[kChromaGammaLutCentre + x - 1]) << "gamma " << gamma << " x " << x;
  }
  BuildChromaGammaLut(0, lut.data());
  for (int x = -2046; x <= 2046; ++x) ASSERT_EQ(lut[kChromaGammaLutCentre + x], x);
}

TEST(Update, EveryUpdateEmptiesTheCache) {
  Engine engine;
  InitializeEngine(engine, EngineOptions{.forcedCpuLevel = 2});
  ASSERT_TRUE(engine.usable);
  Settings s;
  UpdateEngine(engine, s.tracks, s.checks);
  // Tags from 20 up mark every slot as holding something; the second update, with unchanged
  // settings, must still set each back to −1, the empty tag.
  for (int i = 0; i < kCacheSlots; ++i) engine.cache.tags[i] = i + 20;
  UpdateEngine(engine, s.tracks, s.checks);  // nothing changed
  for (int i = 0; i < kCacheSlots; ++i) EXPECT_EQ(engine.cache.tags[i], -1);
  // The default γCbCr of 0 builds the identity table, so the entry at centre + 100 holds 100.
  EXPECT_EQ(engine.buffers.chromaGammaLut[kChromaGammaLutCentre + 100], 100);
  ReleaseEngine(engine);
}

}  // namespace
}  // namespace noctavel
