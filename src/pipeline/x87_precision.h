// Double-precision rounding of the x87 unit for the scope of an object.
//
// The 32-bit build keeps scalar floating point on the x87 unit, whose default
// precision control rounds to 64-bit mantissas. Code that must compute in IEEE
// double (the parameter derivation, the ringing filter design) holds a
// ScopedX87DoublePrecision: with the precision control at 53 bits every sum
// and product rounds as IEEE double would (the wider exponent range does not
// matter for these finite, normal values). The control word is restored on
// exit. Elsewhere (x86-64, where double arithmetic is SSE2) it does nothing.
#pragma once

#include <cstdint>

namespace noctavel {

class ScopedX87DoublePrecision {
 public:
#if defined(__i386__)
  ScopedX87DoublePrecision() {
    __asm__ __volatile__("fnstcw %0" : "=m"(saved_));
    uint16_t control = static_cast<uint16_t>((saved_ & ~0x0300u) | 0x0200u);  // PC = 10b: 53-bit mantissa
    __asm__ __volatile__("fldcw %0" : : "m"(control));
  }
  ~ScopedX87DoublePrecision() { __asm__ __volatile__("fldcw %0" : : "m"(saved_)); }

 private:
  uint16_t saved_ = 0;
#else
  // User-provided, so a guard object is never reported as unused.
  ScopedX87DoublePrecision() {}
#endif
  ScopedX87DoublePrecision(const ScopedX87DoublePrecision&) = delete;
  ScopedX87DoublePrecision& operator=(const ScopedX87DoublePrecision&) = delete;
};

}  // namespace noctavel
