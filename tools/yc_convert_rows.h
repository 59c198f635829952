// The row steps of the 8-bit conversions (yc_convert.h) in two forms: plain
// C++ and AVX2 (yc_convert_avx2.cpp), which the conversions choose between
// when they start. Both compute the same integers: each 8-bit mapping is a
// multiply, an add and an arithmetic shift that equals its formula on every
// code (tests/tools/yc_convert_test.cpp checks every code and every YC value).
#pragma once

#include <cstdint>

#include "host/host_records.h"

namespace noctavel::tools {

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

// The row steps. Chroma rows: samples n0 .. n1-1 of one chroma plane's row a
// (and the mean with row b, when b is not null) mapped to YC into dst.
// Pixels: columns x0 .. x1-1 of a frame row from its luma samples and its
// chroma rows in YC (cb, cr: chromaWidth + 1 entries used, the last a copy
// of the one before, so the last pixel between samples is its own mean);
// `horizontal` is 1 for 4:4:4, 2 when two pixels share a sample. Luma out:
// codes of columns x0 .. x1-1 of a YC row. Chroma out: samples n0 .. n1-1 of
// both chroma planes from pixels n * horizontal of a YC row.
struct RowSteps {
  void (*chromaIn)(const uint8_t* a, const uint8_t* b, int16_t* dst, int n0, int n1, const LinearStep& step);
  void (*pixelsIn)(const uint8_t* luma, const int16_t* cb, const int16_t* cr, YcPixel* out, int x0, int x1,
                   int horizontal, const LinearStep& lumaStep);
  void (*lumaOut)(const YcPixel* row, uint8_t* luma, int x0, int x1, const LinearStep& step);
  // Reads pixels up to n1 * horizontal - 1, and never past `pixels`.
  void (*chromaOut)(const YcPixel* row, uint8_t* cb, uint8_t* cr, int n0, int n1, int horizontal, int pixels,
                    const LinearStep& step);
};

extern const RowSteps kPlainRowSteps;
extern const RowSteps kAvx2RowSteps;

}  // namespace noctavel::tools
