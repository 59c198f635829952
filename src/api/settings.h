// SPDX-License-Identifier: BSD-2-Clause
// The public settings struct: defaults, names and checks, made from the
// engine's settings table (pipeline/settings_table.h), and the settings
// value a denoiser takes.
#pragma once

#include <cstdint>

#include "noctavel.h"
#include "pipeline/settings.h"

namespace noctavel::api {

// The settings after every check, with a stream's own.
struct CheckedSettings {
  Settings engine;
  int threads = 1;
  int runFrames = 1;
};

// Checks *settings (null: the defaults) and the processor level against
// this processor; throws ApiError naming the first fault.
CheckedSettings CheckSettings(const noctavel_settings* settings);

}  // namespace noctavel::api
