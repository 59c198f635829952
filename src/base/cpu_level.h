// Processor level: which SIMD variants this processor and operating system run.
#pragma once

#include <cstdint>

namespace noctavel {

// 0: SSE unusable; 1: SSE without SSE3; 2: SSE3; 3: AVX2 (with SSE3), which
// the operating system saves and restores (x86-64 builds only).
enum CpuLevel : int32_t { kCpuLevelNone = 0, kCpuLevelSse = 1, kCpuLevelSse3 = 2, kCpuLevelAvx2 = 3 };

// The highest level this build has kernels for: the 32-bit build (the
// plug-in) stops at SSE3. Every kernel family has a table with one entry per
// level 0 .. kMaxCpuLevel, filled once per engine for the engine's level;
// entry 0 is empty, as level 0 runs no kernel.
#if defined(__x86_64__)
inline constexpr int kMaxCpuLevel = kCpuLevelAvx2;
#else
inline constexpr int kMaxCpuLevel = kCpuLevelSse3;
#endif
inline constexpr int kCpuLevelCount = kMaxCpuLevel + 1;

// What the identification instruction and the operating system report.
struct CpuFeatures {
  bool hasIdentification = false;  // the identification instruction exists
  uint32_t edx1 = 0;               // feature words of identification function 1
  uint32_t ecx1 = 0;
  bool osRunsSse = false;  // an SSE instruction ran without a fault
  uint32_t ebx7 = 0;       // EBX of function 7, sub-function 0 (0 if absent)
  uint64_t xcr0 = 0;       // extended control register 0 (0 unless OSXSAVE)
};

// The decision from the identification results alone, capped at
// kMaxCpuLevel.
int32_t CpuLevelFromFeatures(const CpuFeatures& features);

// Runs the identification instruction and the operating-system test.
int32_t DetectCpuLevel();

}  // namespace noctavel
