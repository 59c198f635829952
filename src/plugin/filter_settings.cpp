#include "plugin/filter_settings.h"

namespace noctavel {

// Labels are stored as Shift-JIS (code page 932) bytes; the octal escapes
// spell "γCbCr", "アニメ", "簡易縦ドット妨害低減", "リンギング低減" and
// "色むら低減".
const char* const kTrackLabels[kTrackCount] = {
    "Frame", "NctY", "NctC", "GainY", "Ofs-Y", "GainCb", "GainCr", "Hue",
    "\203\301CbCr", "RingFrq", "RingFw", "RingLv",
};

const char* const kCheckLabels[kCheckCount] = {
    "\203A\203j\203\201",
    "\212\310\210\325\217c\203h\203b\203g\226W\212Q\222\341\214\270",
    "\203\212\203\223\203M\203\223\203O\222\341\214\270",
    "\220F\202\336\202\347\222\341\214\270",
};

const char kFilterName[] = "Noctavel";
const char kFilterInformation[] = "Noctavel 0.1.0 - 3D wavelet noise reduction";

}  // namespace noctavel
