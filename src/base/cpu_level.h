// Processor level: which SIMD variants this processor and operating system run.
#pragma once

#include <cstdint>

namespace noctavel {

// 0: SSE unusable; 1: SSE without SSE3; 2: SSE3.
enum CpuLevel : int32_t { kCpuLevelNone = 0, kCpuLevelSse = 1, kCpuLevelSse3 = 2 };

// The highest level this build has kernels for. Every kernel family has a
// table with one entry per level 0 .. kMaxCpuLevel, filled once per engine
// for the engine's level; entry 0 is empty, as level 0 runs no kernel.
inline constexpr int kMaxCpuLevel = kCpuLevelSse3;
inline constexpr int kCpuLevelCount = kMaxCpuLevel + 1;

// The decision from the identification results alone. edx and ecx are the
// feature words of identification function 1 (EDX bit 25 SSE, ECX bit 0 SSE3).
int32_t CpuLevelFromFeatures(bool hasIdentification, uint32_t edx, uint32_t ecx, bool osRunsSse);

// Runs the identification instruction and the operating-system test.
int32_t DetectCpuLevel();

}  // namespace noctavel
