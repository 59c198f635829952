#include "api/settings.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "api/status.h"
#include "base/cpu_level.h"
#include "host/filter_settings.h"
#include "host/setting_names.h"

namespace noctavel::api {
namespace {

constexpr int kSettingCount = int{kTrackCount} + int{kCheckCount};

// Sizes of every published layout of noctavel_settings, oldest first. A
// caller built against an older header passes a smaller size; the fields it
// does not know keep their defaults.
constexpr size_t kSettingsSizes[] = {offsetof(noctavel_settings, noise), sizeof(noctavel_settings)};

// Setting i's field: the tracks in index order, then the checks.
constexpr int32_t noctavel_settings::*kFields[kSettingCount] = {
    &noctavel_settings::frame,    &noctavel_settings::nct_y,      &noctavel_settings::nct_c,
    &noctavel_settings::gain_y,   &noctavel_settings::ofs_y,      &noctavel_settings::gain_cb,
    &noctavel_settings::gain_cr,  &noctavel_settings::hue,        &noctavel_settings::gamma_cbcr,
    &noctavel_settings::ring_frq, &noctavel_settings::ring_fw,    &noctavel_settings::ring_lv,
    &noctavel_settings::anime,    &noctavel_settings::dot_interference, &noctavel_settings::ringing,
    &noctavel_settings::colour_unevenness,
};

struct InfoTable {
  noctavel_setting_info entries[kSettingCount];
  InfoTable() {
    for (int i = 0; i < kTrackCount; ++i) {
      entries[i] = {kTrackNames[i].name, kTrackNames[i].meaning, kTrackMinima[i], kTrackMaxima[i], kTrackDefaults[i]};
    }
    for (int i = 0; i < kCheckCount; ++i) {
      entries[kTrackCount + i] = {kCheckNames[i].name, kCheckNames[i].meaning, 0, 1, kCheckDefaults[i]};
    }
  }
};
// Built on first use, from tables in other files.
const InfoTable& Info() {
  static const InfoTable table;
  return table;
}

void Defaults(noctavel_settings& s) {
  std::memset(&s, 0, sizeof s);
  s.size = sizeof s;
  s.mode = NOCTAVEL_MODE_EXACT;
  s.cpu_level = NOCTAVEL_CPU_LEVEL_AUTO;
  for (int i = 0; i < kSettingCount; ++i) s.*kFields[i] = Info().entries[i].default_value;
}

// "nct-y" and "nct_y" alike.
int IndexOfName(const char* name) {
  for (int i = 0; i < kSettingCount; ++i) {
    const char* a = Info().entries[i].name;
    const char* b = name;
    while (*a != '\0' && (*a == *b || (*a == '-' && *b == '_'))) ++a, ++b;
    if (*a == '\0' && *b == '\0') return i;
  }
  Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, std::string("no setting is named '") + name + "'");
}

// Refuses a struct of a size this library does not know, and a field the
// caller's layout does not have.
void CheckLayout(const noctavel_settings& s, int index) {
  bool known = false;
  for (size_t size : kSettingsSizes) known = known || s.size == size;
  if (!known) {
    Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, "settings size " + std::to_string(s.size) +
                                              " is not one this library knows (fill the struct with "
                                              "noctavel_settings_init)");
  }
  if (index < 0) return;
  const size_t end = static_cast<size_t>(reinterpret_cast<const char*>(&(s.*kFields[index])) -
                                         reinterpret_cast<const char*>(&s)) + sizeof(int32_t);
  if (end > s.size) {
    Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, std::string(Info().entries[index].name) + " is not in a settings struct of this size");
  }
}

void CheckValue(int index, int32_t value) {
  const noctavel_setting_info& info = Info().entries[index];
  if (value < info.minimum || value > info.maximum) {
    Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, std::string(info.name) + " " + std::to_string(value) + " is outside " +
                                              std::to_string(info.minimum) + " .. " + std::to_string(info.maximum));
  }
}

}  // namespace

EngineSettings CheckSettings(const noctavel_settings* given) {
  noctavel_settings s;
  Defaults(s);
  if (given != nullptr) {
    CheckLayout(*given, -1);
    std::memcpy(&s, given, given->size);
  }
  EngineSettings out;
  if (s.mode == NOCTAVEL_MODE_ADAPTIVE && kAdaptiveModeBuilt) {
    out.mode = EngineMode::kAdaptive;
    if (s.noise != 0 && !(s.noise >= 0.25 && s.noise <= 100)) {
      Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, "noise " + std::to_string(s.noise) + " is outside 0.25 .. 100 (0 estimates it)");
    }
    out.noiseCodes = s.noise;
  } else if (s.mode != NOCTAVEL_MODE_EXACT) {
    Fail(NOCTAVEL_ERROR_UNSUPPORTED, "mode " + std::to_string(s.mode) + " is not available (0, exact, is" +
                                         (kAdaptiveModeBuilt ? "; 1, adaptive, is)" : ")"));
  }
  for (int i = 0; i < kSettingCount; ++i) {
    CheckValue(i, s.*kFields[i]);
    if (i < kTrackCount) out.tracks[i] = s.*kFields[i];
    else out.checks[i - kTrackCount] = s.*kFields[i];
  }
  const int available = DetectCpuLevel();
  if (s.cpu_level == NOCTAVEL_CPU_LEVEL_AUTO) {
    if (available == kCpuLevelNone) Fail(NOCTAVEL_ERROR_UNSUPPORTED, "this processor has no usable SSE");
  } else if (s.cpu_level < 1) {
    Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, "cpu level " + std::to_string(s.cpu_level) + " is not a level (auto is -1)");
  } else if (s.cpu_level > available) {
    Fail(NOCTAVEL_ERROR_UNSUPPORTED, "cpu level " + std::to_string(s.cpu_level) +
                                         " is not available: this processor runs level " + std::to_string(available) +
                                         " at most");
  }
  out.cpuLevel = s.cpu_level;
  return out;
}

}  // namespace noctavel::api

using namespace noctavel::api;

extern "C" {

noctavel_status noctavel_settings_init_sized(noctavel_settings* settings, size_t size) {
  return Guarded(__func__, [&] {
    Require(settings != nullptr, "settings is NULL");
    noctavel_settings s;
    Defaults(s);
    s.size = size;
    CheckLayout(s, -1);
    std::memcpy(settings, &s, size);
    return NOCTAVEL_OK;
  });
}

int32_t noctavel_setting_count(void) { return kSettingCount; }

const noctavel_setting_info* noctavel_setting_at(int32_t index) {
  return index >= 0 && index < kSettingCount ? &Info().entries[index] : nullptr;
}

noctavel_status noctavel_settings_set(noctavel_settings* settings, const char* name, int32_t value) {
  return Guarded(__func__, [&] {
    Require(settings != nullptr, "settings is NULL");
    Require(name != nullptr, "name is NULL");
    const int index = IndexOfName(name);
    CheckLayout(*settings, index);
    CheckValue(index, value);
    settings->*kFields[index] = value;
    return NOCTAVEL_OK;
  });
}

noctavel_status noctavel_settings_get(const noctavel_settings* settings, const char* name, int32_t* value) {
  return Guarded(__func__, [&] {
    Require(settings != nullptr, "settings is NULL");
    Require(name != nullptr, "name is NULL");
    Require(value != nullptr, "value is NULL");
    const int index = IndexOfName(name);
    CheckLayout(*settings, index);
    *value = settings->*kFields[index];
    return NOCTAVEL_OK;
  });
}

}
