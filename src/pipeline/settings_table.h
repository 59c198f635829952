// SPDX-License-Identifier: BSD-2-Clause
// One row per engine setting, in the manner of FFmpeg's option tables: its
// name, meaning, type, range, default, the modes it changes the output in,
// and where it lives in a Settings value. The tool's options, the library's
// checks and setting descriptions, the GStreamer element's properties and
// the plug-in's track and check ranges are all made from these rows; a new
// setting is a row here and a field of Settings.
//
// Order: the plug-in's twelve tracks and four checks in their index order
// (the library numbers its settings the same way), then the rest.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "base/cpu_level.h"
#include "pipeline/settings.h"

namespace noctavel {

enum class SettingType {
  kInteger,  // whole numbers minimum .. maximum
  kSwitch,   // 0 (off) or 1 (on)
  kReal,     // real numbers minimum .. maximum
};

// Bits of SettingRow::modes.
inline constexpr uint32_t kInExactMode = 1u << static_cast<int>(EngineMode::kExact);
inline constexpr uint32_t kInAdaptiveMode = 1u << static_cast<int>(EngineMode::kAdaptive);
inline constexpr uint32_t kInEveryMode = kInExactMode | kInAdaptiveMode;

struct SettingRow {
  const char* name;  // the option's name without its dashes: "nct-y"
  const char* meaning;
  SettingType type;
  double minimum;
  double maximum;
  double defaultValue;
  // A value outside minimum .. maximum that asks the engine to choose (the
  // processor's level, the estimated noise), with what it means; none when
  // automaticMeaning is null.
  double automatic;
  const char* automaticMeaning;
  uint32_t modes;  // kInExactMode, kInAdaptiveMode: where the value changes the output
  double (*get)(const Settings&);
  void (*set)(Settings&, double);
};

inline constexpr int kSettingCount = int{kTrackCount} + int{kCheckCount} + 4;

// Where the tracks and checks live in a Settings value.
template <int I>
double GetTrack(const Settings& s) { return s.tracks[I]; }
template <int I>
void SetTrack(Settings& s, double v) { s.tracks[I] = static_cast<int32_t>(v); }
template <int I>
double GetCheck(const Settings& s) { return s.checks[I]; }
template <int I>
void SetCheck(Settings& s, double v) { s.checks[I] = static_cast<int32_t>(v); }

inline constexpr SettingRow kSettingRows[kSettingCount] = {
    {"frame", "temporal radius: frames t-N .. t+N are combined", SettingType::kInteger, 1, 4, 3, 0, nullptr,
     kInEveryMode, GetTrack<kTrackFrame>, SetTrack<kTrackFrame>},
    {"nct-y", "luma noise-reduction strength", SettingType::kInteger, 0, 20, 8, 0, nullptr, kInExactMode,
     GetTrack<kTrackNctY>, SetTrack<kTrackNctY>},
    {"nct-c", "chroma noise-reduction strength", SettingType::kInteger, 0, 20, 8, 0, nullptr, kInExactMode,
     GetTrack<kTrackNctC>, SetTrack<kTrackNctC>},
    {"gain-y", "luma gain, factor 1 + N/200", SettingType::kInteger, -50, 50, 0, 0, nullptr, kInExactMode,
     GetTrack<kTrackGainY>, SetTrack<kTrackGainY>},
    {"ofs-y", "luma offset, 16 luma units (0.86 of an 8-bit code) per step", SettingType::kInteger, -50, 50, 0,
     false, 0, kInExactMode, GetTrack<kTrackOfsY>, SetTrack<kTrackOfsY>},
    {"gain-cb", "Cb gain, factor 1 + N/200", SettingType::kInteger, -100, 100, 0, 0, nullptr, kInExactMode,
     GetTrack<kTrackGainCb>, SetTrack<kTrackGainCb>},
    {"gain-cr", "Cr gain, factor 1 + N/200", SettingType::kInteger, -100, 100, 0, 0, nullptr, kInExactMode,
     GetTrack<kTrackGainCr>, SetTrack<kTrackGainCr>},
    {"hue", "hue rotation by N/180 radians", SettingType::kInteger, -50, 50, 0, 0, nullptr, kInExactMode,
     GetTrack<kTrackHue>, SetTrack<kTrackHue>},
    {"gamma-cbcr", "chroma gamma curve, exponent 1/(1 + N/100)", SettingType::kInteger, -30, 30, 0, 0, nullptr,
     kInExactMode, GetTrack<kTrackGammaCbCr>, SetTrack<kTrackGammaCbCr>},
    {"ring-frq", "centre of the ringing band (with --ringing)", SettingType::kInteger, -10, 10, 0, 0, nullptr,
     kInEveryMode, GetTrack<kTrackRingFrq>, SetTrack<kTrackRingFrq>},
    {"ring-fw", "width of the ringing band (with --ringing)", SettingType::kInteger, -10, 10, 0, 0, nullptr,
     kInEveryMode, GetTrack<kTrackRingFw>, SetTrack<kTrackRingFw>},
    {"ring-lv", "ringing reduction level (with --ringing)", SettingType::kInteger, 0, 20, 10, 0, nullptr,
     kInEveryMode, GetTrack<kTrackRingLv>, SetTrack<kTrackRingLv>},
    {"anime", "temporal shrinkage in its mode for animation", SettingType::kSwitch, 0, 1, 0, 0, nullptr,
     kInExactMode, GetCheck<kCheckAnime>, SetCheck<kCheckAnime>},
    {"dot-interference", "simple vertical dot-interference reduction (uses the neighbouring frames)",
     SettingType::kSwitch, 0, 1, 0, 0, nullptr, kInEveryMode, GetCheck<kCheckDotInterference>, SetCheck<kCheckDotInterference>},
    {"ringing", "ringing reduction", SettingType::kSwitch, 0, 1, 0, 0, nullptr, kInEveryMode,
     GetCheck<kCheckRinging>, SetCheck<kCheckRinging>},
    {"colour-unevenness", "colour-unevenness (blotchy colour) reduction: doubles the chroma strength",
     SettingType::kSwitch, 0, 1, 0, 0, nullptr, kInExactMode, GetCheck<kCheckColourUnevenness>, SetCheck<kCheckColourUnevenness>},
    {"adaptive",
     "adaptive mode: estimates the clip's noise frame by frame, sets every threshold from it, averages the "
     "temporal window and then shrinks spatially; far stronger than the track settings reach, for noisy tapes "
     "and captures",
     SettingType::kSwitch, 0, 1, 0, 0, nullptr, kInEveryMode,
     [](const Settings& s) { return s.mode == EngineMode::kAdaptive ? 1.0 : 0.0; },
     [](Settings& s, double v) { s.mode = v != 0 ? EngineMode::kAdaptive : EngineMode::kExact; }},
    {"noise",
     "with the adaptive mode: the noise of the clip, its standard deviation in 8-bit codes, in place of the "
     "estimate (0 estimates it)",
     SettingType::kReal, 0.25, 100, 0, 0, "estimated", kInAdaptiveMode, [](const Settings& s) { return s.noiseCodes; },
     [](Settings& s, double v) { s.noiseCodes = v; }},
    {"strength",
     "with the adaptive mode: a factor on the noise that every threshold, patch weight and shrinkage is derived "
     "from; below 1 keeps more of the input, above 1 smooths more (the reported noise is unchanged)",
     SettingType::kReal, 0.25, 4, 1, 0, nullptr, kInAdaptiveMode, [](const Settings& s) { return s.strength; },
     [](Settings& s, double v) { s.strength = v; }},
    {"cpu-level",
     "use the kernels of this level: 1 SSE, 2 SSE3, 3 AVX2 (same results as 2); refused when the processor "
     "cannot run it (-1: the processor's own)",
     SettingType::kInteger, 1, kMaxCpuLevel, -1, -1, "the processor's", kInEveryMode,
     [](const Settings& s) { return double(s.cpuLevel); },
     [](Settings& s, double v) { s.cpuLevel = static_cast<int>(v); }},
};

// Row i's index by name ("nct-y", and "nct_y" alike); -1 when none has it.
int SettingIndex(const char* name);

// Empty when `value` is a value of row i (in its range and a whole number
// for integers and switches, or the automatic value); else why not, in the
// words the front ends put after the setting's name: "21 is outside 0 .. 20".
std::string SettingValueFault(const SettingRow& row, double value);
// The range as the help texts give it: "0 .. 20", "0.25 .. 100 (or 0:
// estimated)".
std::string SettingRange(const SettingRow& row);
// A number as the help texts and messages write it: 3, -50, 0.25.
std::string SettingNumber(double value);

// The table's track and check columns in index order, as the plug-in's
// descriptor points at them.
template <int N, int First, typename Column>
constexpr std::array<int32_t, N> SettingColumn(Column column) {
  std::array<int32_t, N> out{};
  for (int i = 0; i < N; ++i) out[size_t(i)] = static_cast<int32_t>(column(kSettingRows[First + i]));
  return out;
}
inline constexpr auto kTrackDefaultColumn =
    SettingColumn<kTrackCount, 0>([](const SettingRow& r) { return r.defaultValue; });
inline constexpr auto kTrackMinimumColumn = SettingColumn<kTrackCount, 0>([](const SettingRow& r) { return r.minimum; });
inline constexpr auto kTrackMaximumColumn = SettingColumn<kTrackCount, 0>([](const SettingRow& r) { return r.maximum; });
inline constexpr auto kCheckDefaultColumn =
    SettingColumn<kCheckCount, kTrackCount>([](const SettingRow& r) { return r.defaultValue; });
inline constexpr const int32_t* kTrackDefaults = kTrackDefaultColumn.data();
inline constexpr const int32_t* kTrackMinima = kTrackMinimumColumn.data();
inline constexpr const int32_t* kTrackMaxima = kTrackMaximumColumn.data();
inline constexpr const int32_t* kCheckDefaults = kCheckDefaultColumn.data();

}  // namespace noctavel
