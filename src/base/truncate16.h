// Truncating conversion of a double to a 16-bit sample, defined for every input.
#pragma once

#include <cstdint>

namespace noctavel {

// v truncated toward zero, reduced to its low 16 bits read as a signed value
// (no saturation: 40000.7 gives 40000 - 65536 = -25536).
//
// This is what the processor's truncating conversion to a 32-bit integer
// followed by keeping the low half gives. Outside the int32 range, and for NaN,
// that conversion yields the "integer indefinite" 0x80000000, whose low half
// is 0; C++ leaves the conversion undefined there, so those inputs are mapped
// to 0 explicitly before converting.
inline int16_t TruncateToLow16(double v) {
  if (!(v > -2147483649.0 && v < 2147483648.0)) return 0;
  const int32_t whole = static_cast<int32_t>(v);  // in range: truncates toward zero
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(whole)));
}

}  // namespace noctavel
