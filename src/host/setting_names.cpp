/*
 * Defines the option name and a one-line meaning for each track and check setting, so that entry i
 * of each table describes the setting at index i. Each meaning states its effect in terms of the
 * setting's value N.
 */
#include "host/setting_names.h"

namespace noctavel {

// Example of reading a meaning: gain-y at 20 gives a factor of 1 + 20/200 = 1.1.
const SettingName kTrackNames[kTrackCount] = {
    {"frame", "temporal radius: frames t-N .. t+N are combined"},
    {"nct-y", "luma noise-reduction strength"},
    {"nct-c", "chroma noise-reduction strength"},
    {"gain-y", "luma gain, factor 1 + N/200"},
    {"ofs-y", "luma offset, 16 luma units (0.86 of an 8-bit code) per step"},
    {"gain-cb", "Cb gain, factor 1 + N/200"},
    {"gain-cr", "Cr gain, factor 1 + N/200"},
    {"hue", "hue rotation by N/180 radians"},
    {"gamma-cbcr", "chroma gamma curve, exponent 1/(1 + N/100)"},
    {"ring-frq", "centre of the ringing band (with --ringing)"},
    {"ring-fw", "width of the ringing band (with --ringing)"},
    {"ring-lv", "ringing reduction level (with --ringing)"},
};

// Checks are on/off flags, so their meanings carry no N.
const SettingName kCheckNames[kCheckCount] = {
    {"anime", "temporal shrinkage in its mode for animation"},
    {"dot-interference", "simple vertical dot-interference reduction (uses the neighbouring frames)"},
    {"ringing", "ringing reduction"},
    {"colour-unevenness", "colour-unevenness (blotchy colour) reduction: doubles the chroma strength"},
};

}  // namespace noctavel
