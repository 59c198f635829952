// Internal parameters derived from the settings window's track and check values.
#pragma once

#include <cstdint>

namespace noctavel {

// Track bar indices.
enum Track : int {
  kTrackFrame, kTrackNctY, kTrackNctC, kTrackGainY, kTrackOfsY, kTrackGainCb,
  kTrackGainCr, kTrackHue, kTrackGammaCbCr, kTrackRingFrq, kTrackRingFw, kTrackRingLv,
  kTrackCount
};
// Check box indices.
enum Check : int { kCheckAnime, kCheckDotInterference, kCheckRinging, kCheckColourUnevenness, kCheckCount };

inline constexpr int kChromaGammaLutSize = 8192;
inline constexpr int kChromaGammaLutCentre = 4095;  // entry of chroma 0

struct DerivedParameters {
  int32_t frameRadius = 0;
  bool animeMode = false;
  bool ringingOn = false;
  // The per-frame driver reads this check from the host's record at each
  // frame; a run of frames (run_driver.h) takes it from here.
  bool dotInterferenceOn = false;
  float ringingLevel = 0;
  float lumaStrength = 0;
  float lumaThresholds[3] = {};
  int16_t lumaStrength16 = 0;
  int16_t chromaStrength16 = 0;
  float lumaGainX4 = 0;
  float cbGainX4 = 0;
  float crGainX4 = 0;
  float lumaGain = 0;
  float lumaOffset = 0;
  float hueSin = 0;
  float hueCos = 0;
  int32_t ringBand[3] = {};  // lo, hi, lp cut-off values of the ringing filters
};

// Whether a track or check value changes the adaptive mode's output: the
// temporal radius and the pre-filters (dot interference, ringing and its
// band and level) do; the strengths, gains, offset, hue, gamma, anime and
// colour-unevenness settings do not (the mode takes its strength from the
// noise and leaves levels and colours as they are).
constexpr bool TrackAppliesInAdaptiveMode(int track) {
  return track == kTrackFrame || track == kTrackRingFrq || track == kTrackRingFw || track == kTrackRingLv;
}
constexpr bool CheckAppliesInAdaptiveMode(int check) {
  return check == kCheckDotInterference || check == kCheckRinging;
}

// Every parameter from the twelve track and four check values.
DerivedParameters DeriveParameters(const int32_t tracks[kTrackCount], const int32_t checks[kCheckCount]);

// The chroma gamma table: 8192 entries, entry x + 4095 for chroma x.
void BuildChromaGammaLut(int32_t gammaCbCr, int16_t lut[kChromaGammaLutSize]);

}  // namespace noctavel
