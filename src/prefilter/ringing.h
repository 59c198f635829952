// Ringing reduction: removes a horizontal frequency band from every luma row,
// except around strong local excursions (edges).
#pragma once

#include "host/host_records.h"

namespace noctavel {

struct RingingTaps {
  float lowPass[9] = {};   // RingingLowPass, tap 4 the centre
  float bandPass[9] = {};  // RingingBandPass
};

// Designs the two 9-tap filters from the cut-off values lo, hi (band-pass) and
// lp (low-pass), each used as a signed 16-bit value; v = 720 is the Nyquist
// frequency of a row.
void DesignRingingFilters(RingingTaps& taps, int lo, int hi, int lp);

// Filters luma of pixels 4 .. w-5 of rows 0 .. h-1 of `image` in place
// (info.w, info.h, info.max_w); chroma and every other pixel stay as they are.
// A frame wider than 800 pixels (the working rows) is left unchanged.
void ReduceRinging(const RingingTaps& taps, YcPixel* image, const FrameProcessInfo& info, float level);

}  // namespace noctavel
