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

// Full 64-bit mantissa precision on the x87 unit for the scope of an object.
// The 32-bit maths library computes pow, sin and cos on the x87 unit and is
// written for extended precision; held at 53 bits it loses the extra bits that
// make its result round to the nearest double. Its result is rounded to double
// when stored. Elsewhere it does nothing.
class ScopedX87ExtendedPrecision {
 public:
#if defined(__i386__)
  ScopedX87ExtendedPrecision() {
    __asm__ __volatile__("fnstcw %0" : "=m"(saved_));
    uint16_t control = static_cast<uint16_t>(saved_ | 0x0300u);  // PC = 11b: 64-bit mantissa
    __asm__ __volatile__("fldcw %0" : : "m"(control));
  }
  ~ScopedX87ExtendedPrecision() { __asm__ __volatile__("fldcw %0" : : "m"(saved_)); }

 private:
  uint16_t saved_ = 0;
#else
  ScopedX87ExtendedPrecision() {}
#endif
  ScopedX87ExtendedPrecision(const ScopedX87ExtendedPrecision&) = delete;
  ScopedX87ExtendedPrecision& operator=(const ScopedX87ExtendedPrecision&) = delete;
};

// A double rounded for certain: on the x87 unit GCC may keep a value in a
// register wider than its type even across a cast, and a store to memory
// rounds it. Elsewhere a plain copy.
inline double StoredDouble(double v) {
  volatile double stored = v;
  return stored;
}

}  // namespace noctavel
