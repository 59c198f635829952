// The settings window's track bars and check boxes: labels (Shift-JIS bytes,
// as the host displays them), defaults and ranges. The descriptor points at
// these tables; the command-line tool takes its options' ranges from them.
#pragma once

#include <cstdint>

#include "pipeline/parameters.h"

namespace noctavel {

extern const char* const kTrackLabels[kTrackCount];
extern const int32_t kTrackDefaults[kTrackCount];
extern const int32_t kTrackMinima[kTrackCount];
extern const int32_t kTrackMaxima[kTrackCount];

extern const char* const kCheckLabels[kCheckCount];
extern const int32_t kCheckDefaults[kCheckCount];

extern const char kFilterName[];
extern const char kFilterInformation[];

// The only host option the filter sets in the descriptor's flag word.
inline constexpr uint32_t kFilterFlags = 0x80000;

}  // namespace noctavel
