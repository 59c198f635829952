/*
 * Supplies the process-wide seed, read from NOCTAVEL_SEED or the steady clock, along with
 * float/bit conversions and Rng's mixed-magnitude draw.
 */
#include "support/test_random.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace noctavel::test {

uint64_t TestSeed() {
  // The static local runs the lambda once, so the seed is fixed and printed only on the first
  // call.
  static const uint64_t seed = [] {
    uint64_t s;
    if (const char* env = std::getenv("NOCTAVEL_SEED")) {
      // Base 0 accepts decimal, 0x-prefixed hex or leading-zero octal.
      s = std::strtoull(env, nullptr, 0);
    } else {
      s = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    std::fprintf(stderr, "random inputs: NOCTAVEL_SEED=%llu\n", static_cast<unsigned long long>(s));
    return s;
  }();
  return seed;
}

std::string SeedText() { return "NOCTAVEL_SEED=" + std::to_string(TestSeed()); }

float FloatFromBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

uint32_t BitsOfFloat(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

float Rng::MixedFloat() {
  // Cases 0–5 each have a 1/16 chance; the other ten values fall to the ordinary range.
  switch (Int(0, 15)) {
    case 0: return 0.0f;
    case 1: return -0.0f;
    // The exponent bits stay zero, so this is a denormal, or ±0 when the mantissa draw is zero;
    // the sign comes from a second draw.
    case 2: return FloatFromBits((Bits() & 0x007FFFFFu) | (Bits() & 0x80000000u));  // denormal
    case 3: return Uniform(-1e-30f, 1e-30f);
    case 4: return Uniform(-1e30f, 1e30f);
    case 5: return static_cast<float>(Int(-32768, 32767));
    default: return Uniform(-4096.0f, 4096.0f);
  }
}

}  // namespace noctavel::test
