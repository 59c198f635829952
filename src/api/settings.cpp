/*
 * Maps the public noctavel_settings struct onto the engine's settings table. kFields gives each
 * table row a byte offset and a type, and Read and Write move a row's value through memcpy at that
 * offset as a double. The struct's size field acts as a layout gate: CheckLayout accepts only the
 * sizes in kSettingsSizes and refuses a field that lies past the caller's size. CheckSettings
 * starts from Defaults and copies the caller's bytes over them. It then checks the mode, each
 * row's value, the processor level and the stream counts, and feeds the rows into the engine's
 * Settings. The exported functions run inside Guarded, so a refusal becomes a status and the
 * thread's last error.
 */
#include "api/settings.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>

#include "api/status.h"
#include "base/cpu_level.h"
#include "pipeline/settings_table.h"

namespace noctavel::api {
namespace {

// Sizes of every published layout of noctavel_settings, oldest first. A
// caller built against an older header passes a smaller size; the fields it
// does not know keep their defaults.
constexpr size_t kSettingsSizes[] = {offsetof(noctavel_settings, noise), offsetof(noctavel_settings, strength),
                                     sizeof(noctavel_settings)};

// Where each row of the settings table lives in the struct, in row order.
struct Field {
  // Byte offset of the field from the start of the struct.
  size_t offset;
  bool real;  // a double, else an int32_t
};
// Entry i must describe row i of kSettingRows, because Read, Write and CheckLayout index both
// tables with the same row number.
constexpr Field kFields[kSettingCount] = {
    {offsetof(noctavel_settings, frame), false},      {offsetof(noctavel_settings, nct_y), false},
    {offsetof(noctavel_settings, nct_c), false},      {offsetof(noctavel_settings, gain_y), false},
    {offsetof(noctavel_settings, ofs_y), false},      {offsetof(noctavel_settings, gain_cb), false},
    {offsetof(noctavel_settings, gain_cr), false},    {offsetof(noctavel_settings, hue), false},
    {offsetof(noctavel_settings, gamma_cbcr), false}, {offsetof(noctavel_settings, ring_frq), false},
    {offsetof(noctavel_settings, ring_fw), false},    {offsetof(noctavel_settings, ring_lv), false},
    {offsetof(noctavel_settings, anime), false},      {offsetof(noctavel_settings, dot_interference), false},
    {offsetof(noctavel_settings, ringing), false},    {offsetof(noctavel_settings, colour_unevenness), false},
    {offsetof(noctavel_settings, mode), false},       {offsetof(noctavel_settings, noise), true},
    {offsetof(noctavel_settings, strength), true},    {offsetof(noctavel_settings, cpu_level), false},
};
// The mode row comes after the track rows and the check rows, so its index is the sum of their
// counts.
constexpr int kModeRow = int{kTrackCount} + int{kCheckCount};
constexpr int kCpuLevelRow = kSettingCount - 1;
// Compares only the first letter of each row's name, so a reordering of the table that moves other
// rows into these positions can be caught at compile time.
static_assert(kSettingRows[kModeRow].name[0] == 'a' && kSettingRows[kCpuLevelRow].name[0] == 'c');

// Every field is returned as a double; an int32_t widens to a double exactly. memcpy reads the
// bytes without depending on the field's type or alignment at the computed address.
double Read(const noctavel_settings& s, int row) {
  const char* at = reinterpret_cast<const char*>(&s) + kFields[row].offset;
  if (kFields[row].real) {
    double v;
    std::memcpy(&v, at, sizeof v);
    return v;
  }
  int32_t v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

// An int field receives the value truncated toward zero (2.7 is written as 2). SetByName checks
// the value before it gets here.
void Write(noctavel_settings& s, int row, double value) {
  char* at = reinterpret_cast<char*>(&s) + kFields[row].offset;
  if (kFields[row].real) {
    std::memcpy(at, &value, sizeof value);
  } else {
    const int32_t v = static_cast<int32_t>(value);
    std::memcpy(at, &v, sizeof v);
  }
}

// Built once from the settings table. For a real row, the three integer limits are 0, and only the
// double minimum, maximum and default carry its range. The flag before them is 1 when the row has
// an automatic meaning.
struct InfoTable {
  noctavel_setting_info entries[kSettingCount];
  InfoTable() {
    for (int i = 0; i < kSettingCount; ++i) {
      const SettingRow& r = kSettingRows[i];
      const bool whole = r.type != SettingType::kReal;
      entries[i] = {r.name,
                    r.meaning,
                    whole ? static_cast<int32_t>(r.minimum) : 0,
                    whole ? static_cast<int32_t>(r.maximum) : 0,
                    whole ? static_cast<int32_t>(r.defaultValue) : 0,
                    r.type == SettingType::kInteger ? NOCTAVEL_SETTING_INTEGER
                    : r.type == SettingType::kSwitch ? NOCTAVEL_SETTING_SWITCH
                                                      : NOCTAVEL_SETTING_REAL,
                    r.modes,
                    r.automaticMeaning != nullptr ? 1 : 0,
                    r.minimum,
                    r.maximum,
                    r.defaultValue,
                    r.automatic};
    }
  }
};
// The function-local static is built on first use, and C++ makes that initialisation thread-safe.
// Pointers handed out by noctavel_setting_at therefore stay valid for the rest of the program.
const InfoTable& Info() {
  static const InfoTable table;
  return table;
}

// memset clears every byte, padding and fields outside the table included, so a struct copied out
// of here holds no indeterminate bytes.
void Defaults(noctavel_settings& s) {
  std::memset(&s, 0, sizeof s);
  s.size = sizeof s;
  for (int i = 0; i < kSettingCount; ++i) Write(s, i, kSettingRows[i].defaultValue);
  s.threads = 1;
  s.run_frames = 1;
}

// SettingIndex gives a negative index for a name it does not know.
int IndexOfName(const char* name) {
  const int index = SettingIndex(name);
  if (index < 0) Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, std::string("no setting is named '") + name + "'");
  return index;
}

// Refuses a struct of a size this library does not know, and a field the
// caller's layout does not have.
void CheckLayout(const noctavel_settings& s, int index) {
  // The size must equal a published layout exactly: a size that falls between two layouts is
  // refused.
  bool known = false;
  for (size_t size : kSettingsSizes) known = known || s.size == size;
  if (!known) {
    Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, "settings size " + std::to_string(s.size) +
                                              " is not one this library knows (fill the struct with "
                                              "noctavel_settings_init)");
  }
  // An index of -1 asks for the size check alone.
  if (index < 0) return;
  // The whole field must fit. For example, a caller whose size is offsetof(noctavel_settings,
  // noise) has noise refused, because noise's offset plus 8 bytes exceeds that size.
  const size_t end = kFields[index].offset + (kFields[index].real ? sizeof(double) : sizeof(int32_t));
  if (end > s.size) {
    Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, std::string(kSettingRows[index].name) + " is not in a settings struct of this size");
  }
}

// SettingValueFault returns an empty string when the value is acceptable.
void CheckValue(int index, double value) {
  const std::string fault = SettingValueFault(kSettingRows[index], value);
  if (!fault.empty()) Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, std::string(kSettingRows[index].name) + " " + fault);
}

// The row of `name` in a struct that has its field.
int RowOfName(const noctavel_settings* settings, const char* name) {
  // The null checks come first, then the name lookup, then the check that the caller's layout
  // reaches the field.
  Require(settings != nullptr, "settings is NULL");
  Require(name != nullptr, "name is NULL");
  const int index = IndexOfName(name);
  CheckLayout(*settings, index);
  return index;
}

// A refused value leaves the setting as it was.
void SetByName(noctavel_settings* settings, const char* name, double value) {
  const int index = RowOfName(settings, name);
  CheckValue(index, value);
  Write(*settings, index, value);
}

// Both ends are included: 1 and 64 pass, 0 and 65 fail.
void CheckStreamCount(const char* name, int32_t value) {
  if (value < 1 || value > 64) {
    Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, std::string(name) + " " + std::to_string(value) + " is outside 1 .. 64");
  }
}

}  // namespace

CheckedSettings CheckSettings(const noctavel_settings* given) {
  noctavel_settings s;
  // Starting from the defaults means fields beyond an older caller's size keep their default
  // values.
  Defaults(s);
  if (given != nullptr) {
    CheckLayout(*given, -1);
    // Only the caller's bytes are copied, so the copied size field holds the caller's size.
    std::memcpy(&s, given, given->size);
  }
  // This check must come before the loop, because the loop shifts 1u by s.mode.
  if (s.mode != NOCTAVEL_MODE_EXACT && !(s.mode == NOCTAVEL_MODE_ADAPTIVE && kAdaptiveModeBuilt)) {
    Fail(NOCTAVEL_ERROR_UNSUPPORTED, "mode " + std::to_string(s.mode) + " is not available (0, exact, is" +
                                         (kAdaptiveModeBuilt ? "; 1, adaptive, is)" : ")"));
  }
  CheckedSettings out;
  for (int i = 0; i < kSettingCount; ++i) {
    const SettingRow& row = kSettingRows[i];
    // The processor level is checked against this processor below. A real
    // number of another mode (the adaptive mode's noise and strength) is
    // neither checked nor used.
    if (row.type == SettingType::kReal && (row.modes & (1u << s.mode)) == 0) continue;
    if (i != kCpuLevelRow) CheckValue(i, Read(s, i));
    // Every row that is not skipped reaches the engine, the processor level included. Real rows of
    // another mode are never passed to row.set.
    row.set(out.engine, Read(s, i));
  }
  const int available = DetectCpuLevel();
  // Automatic is accepted whenever this processor has any level. For explicit values, 0 or -2 is
  // refused as invalid, and 3 on a processor that reports 2 is refused as unsupported.
  if (s.cpu_level == NOCTAVEL_CPU_LEVEL_AUTO) {
    if (available == kCpuLevelNone) Fail(NOCTAVEL_ERROR_UNSUPPORTED, "this processor has no usable SSE");
  } else if (s.cpu_level < 1) {
    Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, "cpu level " + std::to_string(s.cpu_level) + " is not a level (auto is -1)");
  } else if (s.cpu_level > available) {
    Fail(NOCTAVEL_ERROR_UNSUPPORTED, "cpu level " + std::to_string(s.cpu_level) +
                                         " is not available: this processor runs level " + std::to_string(available) +
                                         " at most");
  }
  CheckStreamCount("threads", s.threads);
  CheckStreamCount("run frames", s.run_frames);
  out.threads = s.threads;
  out.runFrames = s.run_frames;
  return out;
}

}  // namespace noctavel::api

using namespace noctavel;
using namespace noctavel::api;

extern "C" {

// The size is checked before anything is written. Only `size` bytes are copied, so a caller's
// smaller, older struct is never written past its end.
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

// An index outside 0 .. count-1 gives null.
const noctavel_setting_info* noctavel_setting_at(int32_t index) {
  return index >= 0 && index < kSettingCount ? &Info().entries[index] : nullptr;
}

noctavel_status noctavel_settings_set_real(noctavel_settings* settings, const char* name, double value) {
  return Guarded(__func__, [&] {
    SetByName(settings, name, value);
    return NOCTAVEL_OK;
  });
}

// An int32_t converts to double exactly, so the same checks as for a real value apply.
noctavel_status noctavel_settings_set(noctavel_settings* settings, const char* name, int32_t value) {
  return Guarded(__func__, [&] {
    SetByName(settings, name, value);
    return NOCTAVEL_OK;
  });
}

// Also reads an integer field, returned as a double.
noctavel_status noctavel_settings_get_real(const noctavel_settings* settings, const char* name, double* value) {
  return Guarded(__func__, [&] {
    Require(value != nullptr, "value is NULL");
    *value = Read(*settings, RowOfName(settings, name));
    return NOCTAVEL_OK;
  });
}

noctavel_status noctavel_settings_get(const noctavel_settings* settings, const char* name, int32_t* value) {
  return Guarded(__func__, [&] {
    Require(value != nullptr, "value is NULL");
    const int index = RowOfName(settings, name);
    // A real row is refused here, because narrowing it to int32_t would drop its fraction.
    if (kSettingRows[index].type == SettingType::kReal) {
      Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, std::string(name) + " is a real number: noctavel_settings_get_real reads it");
    }
    *value = static_cast<int32_t>(Read(*settings, index));
    return NOCTAVEL_OK;
  });
}

}
