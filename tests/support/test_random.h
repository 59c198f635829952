// Seeded random inputs and guarded buffers for the kernel and stage tests.
//
// The seed comes from NOCTAVEL_SEED when set, else from the clock; it is
// printed once per program so a failure can be replayed exactly.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace noctavel::test {

uint64_t TestSeed();

// A generator seeded from TestSeed() and a per-test salt, so each test draws
// its own reproducible stream.
class Rng {
 public:
  explicit Rng(uint64_t salt = 0) : engine_(TestSeed() ^ (salt * 0x9E3779B97F4A7C15ull)) {}
  uint32_t Bits() { return static_cast<uint32_t>(engine_()); }
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(engine_); }
  float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(engine_); }
  // A float of mixed magnitude: mostly ordinary values, with ±0, denormals,
  // tiny and huge values mixed in.
  float MixedFloat();
  std::mt19937_64& engine() { return engine_; }

 private:
  std::mt19937_64 engine_;
};

float FloatFromBits(uint32_t bits);
uint32_t BitsOfFloat(float f);

// "seed=N" for failure messages.
std::string SeedText();

// An array of T with guard zones on both sides, its start 16-byte aligned.
// The guards hold a byte pattern that no kernel may overwrite.
template <typename T>
class Guarded {
 public:
  static constexpr size_t kGuardBytes = 64;
  static constexpr unsigned char kPattern = 0xA5;

  explicit Guarded(size_t count) : count_(count), storage_(count * sizeof(T) + 2 * kGuardBytes + 16) {
    uintptr_t raw = reinterpret_cast<uintptr_t>(storage_.data()) + kGuardBytes;
    uintptr_t aligned = (raw + 15) & ~uintptr_t{15};
    data_ = reinterpret_cast<T*>(aligned);
    std::memset(storage_.data(), kPattern, storage_.size());
  }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  size_t size() const { return count_; }
  // True when every byte outside [data, data + count) is still the pattern.
  bool GuardsIntact() const {
    const unsigned char* begin = reinterpret_cast<const unsigned char*>(data_);
    const unsigned char* end = begin + count_ * sizeof(T);
    for (const unsigned char* p = storage_.data(); p < begin; ++p)
      if (*p != kPattern) return false;
    for (const unsigned char* p = end; p < storage_.data() + storage_.size(); ++p)
      if (*p != kPattern) return false;
    return true;
  }

 private:
  size_t count_;
  std::vector<unsigned char> storage_;
  T* data_;
};

}  // namespace noctavel::test
