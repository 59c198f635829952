// SPDX-License-Identifier: BSD-2-Clause
// The engine's settings as one value: what every front end (the plug-in's
// track bars and check boxes, the tool's options, the library's struct, the
// GStreamer element's properties) hands the engine. Their names, ranges,
// defaults and meanings are the rows of settings_table.h; a value is checked
// against them before it reaches an engine.
#pragma once

#include <cstdint>

#include "pipeline/adaptive_state.h"
#include "pipeline/parameters.h"

namespace noctavel {

struct Settings {
  int32_t tracks[kTrackCount] = {};
  int32_t checks[kCheckCount] = {};
  EngineMode mode = EngineMode::kExact;
  // Adaptive mode: > 0, the noise (8-bit codes) in place of the estimate.
  double noiseCodes = 0;
  // Adaptive mode: the factor on the noise its thresholds are derived from.
  double strength = 1;
  // -1 detects the processor; 1 .. kMaxCpuLevel forces that level.
  int cpuLevel = -1;
};

// Every setting at its default (the table's).
Settings DefaultSettings();

}  // namespace noctavel
