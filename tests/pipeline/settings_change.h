// Settings for the pipeline tests: the defaults with a few tracks and checks
// moved.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "plugin/filter_settings.h"

namespace noctavel::test {

struct Settings {
  std::vector<std::pair<int, int32_t>> tracks;
  std::vector<std::pair<int, int32_t>> checks;
};

// The defaults, then the changes of `s`.
inline void ApplySettings(const Settings& s, int32_t tracks[kTrackCount], int32_t checks[kCheckCount]) {
  for (int i = 0; i < kTrackCount; ++i) tracks[i] = kTrackDefaults[i];
  for (int i = 0; i < kCheckCount; ++i) checks[i] = kCheckDefaults[i];
  for (auto [i, v] : s.tracks) tracks[i] = v;
  for (auto [i, v] : s.checks) checks[i] = v;
}

}  // namespace noctavel::test
