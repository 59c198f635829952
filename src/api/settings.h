// The public settings struct: defaults, names, checks, and the track and
// check values the engine takes.
#pragma once

#include <cstdint>

#include "noctavel.h"
#include "pipeline/adaptive_state.h"
#include "pipeline/parameters.h"

namespace noctavel::api {

// The settings as the engine takes them, after every check.
struct EngineSettings {
  int32_t tracks[kTrackCount] = {};
  int32_t checks[kCheckCount] = {};
  int cpuLevel = -1;  // -1 detects
  EngineMode mode = EngineMode::kExact;
  double noiseCodes = 0;  // adaptive mode: > 0 replaces the estimate
  // Frames after a push before its output is ready: the radius, plus the
  // dot-interference reduction's next frame.
  int Context() const { return tracks[kTrackFrame] + (checks[kCheckDotInterference] == 1 ? 1 : 0); }
};

// Checks *settings (null: the defaults) and the processor level against
// this processor; throws ApiError naming the first fault.
EngineSettings CheckSettings(const noctavel_settings* settings);

}  // namespace noctavel::api
