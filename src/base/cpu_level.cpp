#include "base/cpu_level.h"

#include <cpuid.h>

namespace noctavel {

// Identification function 1 feature bits.
inline constexpr uint32_t kEdxSse = 1u << 25;  // EDX bit 25: SSE
inline constexpr uint32_t kEcxSse3 = 1u << 0;  // ECX bit 0: SSE3

// Implemented per operating system (cpu_level_os_*.cpp): executes one SSE
// instruction under a guard and reports whether it ran.
bool OperatingSystemRunsSse();

int32_t CpuLevelFromFeatures(bool hasIdentification, uint32_t edx, uint32_t ecx, bool osRunsSse) {
  if (!hasIdentification || (edx & kEdxSse) == 0) return kCpuLevelNone;
  if (!osRunsSse) return kCpuLevelNone;
  return (ecx & kEcxSse3) != 0 ? kCpuLevelSse3 : kCpuLevelSse;
}

namespace {

// The identification instruction exists when bit 21 of the flags register
// (the ID flag) can be inverted. The flags are restored afterwards.
bool HasIdentificationInstruction() {
#if defined(__i386__)
  uint32_t before, after;
  __asm__ __volatile__(
      "pushfl\n\t"
      "pushfl\n\t"
      "popl %0\n\t"
      "movl %0, %1\n\t"
      "xorl $0x200000, %1\n\t"
      "pushl %1\n\t"
      "popfl\n\t"
      "pushfl\n\t"
      "popl %1\n\t"
      "popfl\n\t"
      : "=&r"(before), "=&r"(after)
      :
      : "cc");
  return ((before ^ after) & 0x200000u) != 0;
#else
  return true;  // every x86-64 processor has it
#endif
}

}  // namespace

int32_t DetectCpuLevel() {
  const bool hasIdentification = HasIdentificationInstruction();
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (hasIdentification) __cpuid(1, eax, ebx, ecx, edx);
  const bool sse = hasIdentification && (edx & kEdxSse) != 0;
  // The operating-system test installs a process-wide signal or exception
  // handler for a moment; engines created on several threads at once must not
  // race on it, and its answer cannot change while the process runs.
  static const bool osRunsSse = sse && OperatingSystemRunsSse();
  return CpuLevelFromFeatures(hasIdentification, edx, ecx, osRunsSse);
}

}  // namespace noctavel
