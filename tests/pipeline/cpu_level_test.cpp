#include "base/cpu_level.h"

#include <cpuid.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace noctavel {
namespace {

TEST(CpuLevel, DecisionFromFeatureWords) {
  constexpr uint32_t kSse = 1u << 25, kSse3 = 1u;
  struct Case {
    const char* name;
    bool identification;
    uint32_t edx, ecx;
    bool osRunsSse;
    int32_t level;
  };
  const Case cases[] = {
      {"no identification instruction", false, kSse, kSse3, true, 0},
      {"no SSE", true, 0, 0, true, 0},
      {"SSE3 bit without SSE", true, 0, kSse3, true, 0},
      {"SSE only", true, kSse, 0, true, 1},
      {"SSE and SSE3", true, kSse, kSse3, true, 2},
      {"SSE and SSE3, system faults on SSE", true, kSse, kSse3, false, 0},
      {"SSE only, system faults on SSE", true, kSse, 0, false, 0},
      {"other feature bits ignored", true, kSse | 0x00FFFFFFu, 0xFFFFFFFEu, true, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CpuLevelFromFeatures(c.identification, c.edx, c.ecx, c.osRunsSse), c.level) << c.name;
}

// On the machine running the tests the level follows the identification
// instruction; NOCTAVEL_EXPECT_CPU_LEVEL pins it where the processor model is
// known (emulated runs).
TEST(CpuLevel, DetectionMatchesThisProcessor) {
  const int32_t level = DetectCpuLevel();
  if (const char* expected = std::getenv("NOCTAVEL_EXPECT_CPU_LEVEL")) {
    EXPECT_EQ(level, std::atoi(expected));
    return;
  }
  unsigned eax, ebx, ecx, edx;
  ASSERT_TRUE(__get_cpuid(1, &eax, &ebx, &ecx, &edx));
  const int32_t fromFeatures = (edx & (1u << 25)) == 0 ? 0 : (ecx & 1u) != 0 ? 2 : 1;
  EXPECT_EQ(level, fromFeatures);
}

TEST(CpuLevel, DetectionLeavesTheFloatControlStateAlone) {
#if defined(__SSE__)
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
