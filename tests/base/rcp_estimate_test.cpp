// The reciprocal estimate in every encoding the kernels use gives the same
// value on the machine running the tests: the SSE kernels and the scalar
// references use the legacy rcpps and rcpss, the AVX2 kernels the
// VEX-encoded vrcpps on 256-bit and 128-bit vectors. The estimate differs
// between processor makers, so this is a property of the machine, checked
// here over every one of the 2^32 inputs (about a second).
#include <gtest/gtest.h>
#include <immintrin.h>

#include <cstdint>

#include "base/cpu_level.h"
#include "base/rcp_estimate.h"
#include "support/cpu_levels.h"
#include "support/test_random.h"

namespace noctavel {
namespace {

constexpr int kBlock = 1 << 12;

// Four lanes of input bits first, first + 1, first + 2, first + 3.
__m128i FirstBits(uint32_t first) {
  return _mm_add_epi32(_mm_set1_epi32(static_cast<int>(first)), _mm_setr_epi32(0, 1, 2, 3));
}

// The legacy-encoded estimate of the kBlock floats whose bits are first + i.
// Not inlined, so its instructions keep their encoding; the tight loops are
// left alone by AddressSanitizer, whose checks would multiply their time.
[[gnu::noinline, gnu::no_sanitize("address")]] void LegacyBlock(uint32_t first, float* out) {
  __m128i bits = FirstBits(first);
  const __m128i step = _mm_set1_epi32(4);
  for (int i = 0; i < kBlock; i += 4) {
    _mm_store_ps(out + i, _mm_rcp_ps(_mm_castsi128_ps(bits)));
    bits = _mm_add_epi32(bits, step);
  }
}

TEST(RcpEstimate, ScalarFormMatchesThePackedForm) {
  test::Rng rng(1);
  alignas(16) float in[4], out[4];
  for (int i = 0; i < 1 << 16; ++i) {
    for (float& x : in) x = test::FloatFromBits(rng.Bits());
    _mm_store_ps(out, _mm_rcp_ps(_mm_load_ps(in)));
    for (int j = 0; j < 4; ++j)
      ASSERT_EQ(test::BitsOfFloat(RcpEstimate(in[j])), test::BitsOfFloat(out[j]))
          << "input " << std::hex << test::BitsOfFloat(in[j]);
  }
}

#if defined(__x86_64__)
// Whether the VEX-encoded estimates of the block differ from `legacy` in any
// bit.
[[gnu::noinline, gnu::no_sanitize("address"), gnu::target("avx")]] bool VexBlockDiffers(uint32_t first,
                                                                                        const float* legacy) {
  __m128i bits = FirstBits(first);
  const __m128i step = _mm_set1_epi32(4);
  __m256 diff = _mm256_setzero_ps();
  for (int i = 0; i < kBlock; i += 8) {
    const __m128i next = _mm_add_epi32(bits, step);
    const __m256 x = _mm256_castsi256_ps(_mm256_insertf128_si256(_mm256_castsi128_si256(bits), next, 1));
    const __m256 want = _mm256_load_ps(legacy + i);
    const __m256 wide = _mm256_rcp_ps(x);
    const __m256 narrow = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_rcp_ps(_mm256_castps256_ps128(x))),
                                               _mm_rcp_ps(_mm256_extractf128_ps(x, 1)), 1);
    diff = _mm256_or_ps(diff, _mm256_or_ps(_mm256_xor_ps(wide, want), _mm256_xor_ps(narrow, want)));
    bits = _mm_add_epi32(next, step);
  }
  const __m256i d = _mm256_castps_si256(diff);
  return !_mm256_testz_si256(d, d);
}

TEST(RcpEstimate, VexEncodingsMatchLegacyOnEveryInput) {
  NOCTAVEL_SKIP_UNLESS_RUNNABLE(kCpuLevelAvx2);
  alignas(32) static float legacy[kBlock];
  for (uint64_t first = 0; first < (uint64_t{1} << 32); first += kBlock) {
    LegacyBlock(static_cast<uint32_t>(first), legacy);
    ASSERT_FALSE(VexBlockDiffers(static_cast<uint32_t>(first), legacy))
        << "vrcpps differs from rcpps on an input in 0x" << std::hex << first << " .. 0x" << first + kBlock - 1;
  }
}
#endif

}  // namespace
}  // namespace noctavel
