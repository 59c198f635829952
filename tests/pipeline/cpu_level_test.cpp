/*
 * Tests how the processor level is chosen and detected: level 0 runs no vector kernels, 1 needs
 * SSE, 2 needs SSE and SSE3, and 3 needs AVX2 and only exists where kMaxCpuLevel reaches it.
 * CpuLevelFromFeatures is checked on hand-built CPUID and XCR0 words. DetectCpuLevel is checked
 * against the running processor, and it must leave the SSE and x87 control words unchanged.
 */
#include "base/cpu_level.h"

#include <cpuid.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace noctavel {
namespace {

TEST(CpuLevel, DecisionFromFeatureWords) {
  // CPUID bit positions: SSE is edx bit 25 and SSE3 is ecx bit 0 of leaf 1, OSXSAVE and AVX are
  // ecx bits 27 and 28, and AVX2 is ebx bit 5 of leaf 7.
  constexpr uint32_t kSse = 1u << 25, kSse3 = 1u, kOsxsave = 1u << 27, kAvx = 1u << 28, kAvx2 = 1u << 5;
  constexpr uint32_t kAvxWords = kSse3 | kOsxsave | kAvx;
  // The 32-bit build has no AVX2 kernels: an AVX2 processor runs its SSE3 level.
  constexpr int32_t kAvx2Level = kMaxCpuLevel >= 3 ? 3 : 2;
  struct Case {
    const char* name;
    bool identification;
    uint32_t edx, ecx;
    bool osRunsSse;
    uint32_t ebx7;
    uint64_t xcr0;
    int32_t level;
  };
  // The table shows that osRunsSse false gives 0 even with AVX2, and that an SSE3 bit without SSE
  // also gives 0. Level 3 also needs SSE3, OSXSAVE, AVX, and an xcr0 with bits 1 and 2 both set,
  // because 0x3 and 0x5 fall back to 2.
  const Case cases[] = {
      {"no identification instruction", false, kSse, kSse3, true, 0, 0, 0},
      {"no SSE", true, 0, 0, true, 0, 0, 0},
      {"SSE3 bit without SSE", true, 0, kSse3, true, 0, 0, 0},
      {"SSE only", true, kSse, 0, true, 0, 0, 1},
      {"SSE and SSE3", true, kSse, kSse3, true, 0, 0, 2},
      {"SSE and SSE3, system faults on SSE", true, kSse, kSse3, false, 0, 0, 0},
      {"SSE only, system faults on SSE", true, kSse, 0, false, 0, 0, 0},
      {"other feature bits ignored", true, kSse | 0x00FFFFFFu, 0xFFFFFFFEu, true, 0, 0, 1},
      {"AVX2 with the system saving its registers", true, kSse, kAvxWords, true, kAvx2, 0x7, kAvx2Level},
      {"AVX2, all register state saved", true, kSse, kAvxWords, true, kAvx2 | 0xFFFFFFDFu, ~uint64_t{0}, kAvx2Level},
      {"AVX2, system saves no AVX state", true, kSse, kAvxWords, true, kAvx2, 0x3, 2},
      {"AVX2, system saves no SSE state", true, kSse, kAvxWords, true, kAvx2, 0x5, 2},
      {"AVX2, system has not enabled XGETBV", true, kSse, kSse3 | kAvx, true, kAvx2, 0x7, 2},
      {"AVX2 bit without AVX", true, kSse, kSse3 | kOsxsave, true, kAvx2, 0x7, 2},
      {"AVX without AVX2", true, kSse, kAvxWords, true, 0xFFFFFFDFu, 0x7, 2},
      {"AVX2 without SSE3 stays at SSE", true, kSse, kOsxsave | kAvx, true, kAvx2, 0x7, 1},
      {"AVX2, system faults on SSE", true, kSse, kAvxWords, false, kAvx2, 0x7, 0},
  };
  for (const Case& c : cases) {
    CpuFeatures f;
    f.hasIdentification = c.identification;
    f.edx1 = c.edx;
    f.ecx1 = c.ecx;
    f.osRunsSse = c.osRunsSse;
    f.ebx7 = c.ebx7;
    f.xcr0 = c.xcr0;
    EXPECT_EQ(CpuLevelFromFeatures(f), c.level) << c.name;
  }
}

// On the machine running the tests the level follows the identification
// instruction; NOCTAVEL_EXPECT_CPU_LEVEL pins it where the processor model is
// known (emulated runs).
TEST(CpuLevel, DetectionMatchesThisProcessor) {
  const int32_t level = DetectCpuLevel();
  // A pinned level replaces the comparison with this processor and ends the test.
  if (const char* expected = std::getenv("NOCTAVEL_EXPECT_CPU_LEVEL")) {
    EXPECT_EQ(level, std::atoi(expected));
    return;
  }
  unsigned eax, ebx, ecx, edx;
  ASSERT_TRUE(__get_cpuid(1, &eax, &ebx, &ecx, &edx));
  // Rebuilds levels 0 to 2 from leaf 1 alone: no SSE gives 0, otherwise SSE3 picks 2 over 1.
  int32_t fromFeatures = (edx & (1u << 25)) == 0 ? 0 : (ecx & 1u) != 0 ? 2 : 1;
  // The compiler's own test of AVX2 includes the system's support for it.
  if (fromFeatures == 2 && kMaxCpuLevel >= 3 && __builtin_cpu_supports("avx2")) fromFeatures = 3;
  EXPECT_EQ(level, fromFeatures);
}

TEST(CpuLevel, DetectionLeavesTheFloatControlStateAlone) {
#if defined(__SSE__)
  // MXCSR is only read when the build targets SSE. The x87 control word below is checked in every
  // build.
  const unsigned before = __builtin_ia32_stmxcsr();
  DetectCpuLevel();
  EXPECT_EQ(__builtin_ia32_stmxcsr(), before);
#endif
  uint16_t x87Before, x87After;
  __asm__ __volatile__("fnstcw %0" : "=m"(x87Before));
  DetectCpuLevel();
  __asm__ __volatile__("fnstcw %0" : "=m"(x87After));
  EXPECT_EQ(x87Before, x87After);
}

}  // namespace
}  // namespace noctavel
