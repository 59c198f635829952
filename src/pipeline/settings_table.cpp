// SPDX-License-Identifier: BSD-2-Clause
#include "pipeline/settings_table.h"

#include <cmath>
#include <cstdio>

namespace noctavel {

// Starts from the struct's own member defaults, then overwrites every field that a row names with
// that row's default, so the table decides each default.
Settings DefaultSettings() {
  Settings s;
  for (const SettingRow& row : kSettingRows) row.set(s, row.defaultValue);
  return s;
}

int SettingIndex(const char* name) {
  for (int i = 0; i < kSettingCount; ++i) {
    const char* a = kSettingRows[i].name;
    const char* b = name;
    while (*a != '\0' && (*a == *b || (*a == '-' && *b == '_'))) ++a, ++b;
    // Only a match that ends both strings together counts, so "nct" finds no row.
    if (*a == '\0' && *b == '\0') return i;
  }
  return -1;
}

std::string SettingNumber(double value) {
  char text[32];
  // Ten significant digits at most, with no trailing zeros: 3 gives "3" and 0.25 gives "0.25".
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

std::string SettingRange(const SettingRow& row) {
  std::string range = SettingNumber(row.minimum) + " .. " + SettingNumber(row.maximum);
  if (row.automaticMeaning != nullptr) {
    range += std::string(" (or ") + SettingNumber(row.automatic) + ": " + row.automaticMeaning + ")";
  }
  return range;
}

std::string SettingValueFault(const SettingRow& row, double value) {
  // The automatic value is accepted before the range check, so cpu-level -1 passes although it is
  // below the minimum of 1.
  if (row.automaticMeaning != nullptr && value == row.automatic) return {};
  if (row.type != SettingType::kReal && value != std::floor(value)) return SettingNumber(value) + " is not a whole number";
  // Written so that NaN fails too.
  if (!(value >= row.minimum && value <= row.maximum)) return SettingNumber(value) + " is outside " + SettingRange(row);
  return {};
}

}  // namespace noctavel
