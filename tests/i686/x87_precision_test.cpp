// Double-precision rounding on the x87 unit: inside ScopedX87DoublePrecision
// a sum rounds as IEEE double, the way it does on x86-64; the control word
// comes back unchanged.
#include "base/x87_precision.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ios>

namespace noctavel {
namespace {

#if defined(__i386__)
uint16_t ControlWord() {
  uint16_t cw;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw));
  return cw;
}
void SetControlWord(uint16_t cw) { __asm__ __volatile__("fldcw %0" : : "m"(cw)); }
#endif

uint64_t Bits(double d) {
  uint64_t u;
  std::memcpy(&u, &d, sizeof u);
  return u;
}

// Sums and products whose exact value lies just above a halfway point
// between two doubles. Rounded once to double they round up; rounded first to
// the x87 unit's 64-bit mantissa they land exactly on the halfway point, and
// the second rounding to double goes to even, one unit lower.
struct DoubleRoundingCase {
  const char* name;
  char op;
  double a, b, ieee;
};
const DoubleRoundingCase kDoubleRoundingCases[] = {
    {"1 + (2^-53 + 2^-64)", '+', 1.0, 0x1.002p-53, 0x1.0000000000001p0},
    {"-1 - (2^-53 + 2^-64)", '+', -1.0, -0x1.002p-53, -0x1.0000000000001p0},
    {"3 + (2^-52 + 2^-63)", '+', 3.0, 0x1.002p-52, 0x1.8000000000001p1},
    {"2^40 + (2^-13 + 2^-24)", '+', 0x1p40, 0x1.002p-13, 0x1.0000000000001p40},
    {"(1 + 2^-26)(1 + 2^-27 + 2^-38)", '*', 0x1.0000004p0, 0x1.0000002004p0, 0x1.0000006004001p0},
    {"(1 + 2^-26)(1 + 2^-27 + 2^-38) / 2", '*', 0x1.0000004p-1, 0x1.0000002004p0, 0x1.0000006004001p-1},
};

TEST(X87DoublePrecision, RoundsOnceToDoubleInsideTheScope) {
  for (const auto& c : kDoubleRoundingCases) {
    volatile double a = c.a, b = c.b;
    volatile double result;
    {
      ScopedX87DoublePrecision precision;
      result = c.op == '+' ? a + b : a * b;
    }
    EXPECT_EQ(Bits(result), Bits(c.ieee)) << c.name << ": got " << std::hexfloat << result << ", want " << c.ieee;
  }
}

#if defined(__i386__)
TEST(X87DoublePrecision, RestoresTheControlWord) {
  const uint16_t original = ControlWord();
  // Every precision setting, with rounding toward zero and one exception
  // unmasked bit pattern left as found.
  const uint16_t settings[] = {0x037f, 0x027f, 0x007f, 0x0f7f, 0x127f};
  for (uint16_t cw : settings) {
    SetControlWord(cw);
    {
      ScopedX87DoublePrecision precision;
      EXPECT_EQ(ControlWord() & 0x0300, 0x0200) << "precision control inside the scope, from 0x" << std::hex << cw;
      EXPECT_EQ(ControlWord() & ~0x0300, cw & ~0x0300) << "other control bits inside the scope";
    }
    EXPECT_EQ(ControlWord(), cw) << "control word after the scope, from 0x" << std::hex << cw;
  }
  SetControlWord(original);
}
#endif

}  // namespace
}  // namespace noctavel
