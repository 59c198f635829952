// The settings window's labels (Shift-JIS bytes, as the host displays them),
// the filter's name and information line, and its flags. The ranges and
// defaults the descriptor points at are the settings table's
// (pipeline/settings_table.h).
#pragma once

#include <cstdint>

#include "pipeline/parameters.h"
#include "pipeline/settings_table.h"

namespace noctavel {

extern const char* const kTrackLabels[kTrackCount];
extern const char* const kCheckLabels[kCheckCount];

extern const char kFilterName[];
extern const char kFilterInformation[];

// The only host option the filter sets in the descriptor's flag word.
inline constexpr uint32_t kFilterFlags = 0x80000;

}  // namespace noctavel
