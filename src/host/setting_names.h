// The filter's settings as the command-line tool and the library present
// them: the option names (--nct-y) and what each one does. Ranges and
// defaults are the settings window's (filter_settings.h).
#pragma once

#include "pipeline/parameters.h"

namespace noctavel {

struct SettingName {
  const char* name;  // without the dashes
  const char* meaning;
};

// In track and check index order.
extern const SettingName kTrackNames[kTrackCount];
extern const SettingName kCheckNames[kCheckCount];

}  // namespace noctavel
