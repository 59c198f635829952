// The adaptive mode's part of the engine record: its buffers and what the
// noise estimator keeps with each cache slot (adaptive_frame.h runs it).
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/yc_pixel.h"

namespace noctavel {

enum class EngineMode : int32_t {
  kExact = 0,     // the plug-in's arithmetic
  kAdaptive = 1,  // thresholds from the clip's estimated noise (x86-64 builds only)
};

// Whether this build has the adaptive mode: its kernels are x86-64 only.
#if defined(__x86_64__)
inline constexpr bool kAdaptiveModeBuilt = true;
#else
inline constexpr bool kAdaptiveModeBuilt = false;
#endif

// The estimator's statistics of the frame in a slot (and of the pair it
// forms with the next frame), each a function of those source frames alone:
// recomputing them gives the same bits, so whether they were kept or not
// never shows in the output.
struct AdaptiveSlotNoise {
  double luma[4] = {};  // per horizontal subband, YC units
  double chroma = 0;    // quarter units
  // The pair statistic of this frame and the next, valid while the next
  // frame's slot holds the decomposition it was computed from.
  bool pairValid = false;
  uint32_t pairGeneration = 0;
  double pair[4] = {};
};

struct AdaptiveState {
  bool enabled = false;
  // > 0: this noise (8-bit codes) in place of the estimate.
  double noiseCodes = 0;
  // The factor on the noise the thresholds are derived from (the noise
  // reported stays the estimate's).
  double strength = 1;

  void* block = nullptr;  // every buffer below, carved from one allocation
  float* noiseMap = nullptr;  // NoiseMapFloats: what the temporal mean leaves of the noise
  float* floatScratch = nullptr;
  uint32_t* histogram = nullptr;   // 4 x kNoiseBins
  int16_t* means = nullptr;        // the chroma means: 2 per pixel of the largest extended frame
  int16_t* weights = nullptr;      // their noise weights, 2 per pixel
  int32_t* intScratch = nullptr;
  int16_t* integerScratch = nullptr;  // the integer stage's rows of compacted source chroma

  // Each slot's decompositions are numbered, so a pair statistic knows
  // whether the next slot still holds the frame it was computed with.
  uint32_t generations[10] = {};
  AdaptiveSlotNoise slots[10];

  // The noise of the last frame processed, in 8-bit codes.
  double lumaCodes = 0;
  double chromaCodes = 0;
};

}  // namespace noctavel
