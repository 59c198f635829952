// The 8-bit conversions (yc_convert.h) of a range of columns, in two forms:
// plain C++ and AVX2 (yc_convert_avx2.cpp), which the conversions choose
// between when they start. Both compute the same integers: each 8-bit
// mapping is a multiply, an add and an arithmetic shift that equals its
// formula on every code (tests/tools/yc_convert_test.cpp checks every code
// and every YC value, and the two forms against each other).
#pragma once

#include <cstdint>

#include "base/yc_pixel.h"

namespace noctavel {

// An 8-bit mapping as multiply-add-shift steps:
//   in:  ((code - offset) * k + bias) >> shift
//   out: clamp(((v * k + bias) >> shift) + offset, 0, 255)
struct LinearStep {
  int16_t offset;
  int16_t k;
  int16_t bias;
  int shift;
};

struct EightBitSteps {
  LinearStep lumaIn, chromaIn, lumaOut, chromaOut;
};

// The steps of the centred mapping (host = false) or of the host's.
EightBitSteps EightBitStepsOf(bool host);

inline int16_t StepIn(const LinearStep& s, int code) {
  return static_cast<int16_t>(((code - s.offset) * s.k + s.bias) >> s.shift);
}
inline uint8_t StepOut(const LinearStep& s, int v) {
  const int code = ((v * s.k + s.bias) >> s.shift) + s.offset;
  return static_cast<uint8_t>(code < 0 ? 0 : code > 255 ? 255 : code);
}

// The chroma rows a frame row takes: a, and the mean with b on a row between
// two (b == a otherwise).
struct ChromaRowPair {
  int a, b;
};

// Columns x0 .. x1-1 of a frame of 8-bit planes (packed rows: luma width x
// height, chroma chromaWidth x chromaHeight).
//   In: pixel (x, y) takes luma sample (x, y) and the chroma of rowsIn[y]
//   (the mean of rows a and b, rounded down in YC units), brought to full
//   width: with `horizontal` 2 a pixel on a sample position (x even) takes
//   sample x / 2, one between two takes the mean of x / 2 and x / 2 + 1, the
//   last pixel past the last sample repeats it; with 1, sample x.
//   Out (x0 even): luma sample (x, y) of pixel (x, y); chroma sample (n, m)
//   of pixel (n * horizontal, chromaRowSource[m]), for the n whose pixel is
//   among the columns.
struct EightBitStrip {
  int width, height;
  int chromaWidth, chromaHeight;
  int horizontal;
  const ChromaRowPair* rowsIn;   // height entries
  const int* chromaRowSource;    // chromaHeight entries
  int x0, x1;
  EightBitSteps steps;
};

struct StripSteps {
  void (*in)(const EightBitStrip& s, const uint8_t* const planes[3], YcPixel* dst, int stride);
  void (*out)(const EightBitStrip& s, const YcPixel* src, int stride, uint8_t* const planes[3]);
};

extern const StripSteps kPlainStripSteps;
extern const StripSteps kAvx2StripSteps;

}  // namespace noctavel
