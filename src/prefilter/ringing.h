// Ringing reduction: removes a horizontal frequency band from every luma row,
// except around strong local excursions (edges).
#pragma once

#include "base/image_view.h"

namespace noctavel {

struct RingingTaps {
  float lowPass[9] = {};   // RingingLowPass, tap 4 the centre
  float bandPass[9] = {};  // RingingBandPass
};

// Designs the two 9-tap filters from the cut-off values lo, hi (band-pass) and
// lp (low-pass), each used as a signed 16-bit value; v = 720 is the Nyquist
// frequency of a row.
void DesignRingingFilters(RingingTaps& taps, int lo, int hi, int lp);

// Filters luma of pixels 4 .. w-5 of every row of `image` in place; chroma
// and every other pixel stay as they are. rowX and rowZ are working rows of at
// least image.width floats each.
void ReduceRinging(const RingingTaps& taps, YcView image, float level, float* rowX, float* rowZ);

}  // namespace noctavel
