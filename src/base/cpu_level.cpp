#include "base/cpu_level.h"

#include <cpuid.h>

namespace noctavel {

// Identification function 1.
inline constexpr uint32_t kEdxSse = 1u << 25;      // EDX bit 25: SSE
inline constexpr uint32_t kEcxSse3 = 1u << 0;      // ECX bit 0: SSE3
inline constexpr uint32_t kEcxOsxsave = 1u << 27;  // ECX bit 27: the system enabled XGETBV and XSAVE
inline constexpr uint32_t kEcxAvx = 1u << 28;      // ECX bit 28: AVX
// Identification function 7, sub-function 0.
inline constexpr uint32_t kEbx7Avx2 = 1u << 5;  // EBX bit 5: AVX2
// Extended control register 0: the register state the system saves on a
// task switch. Both the SSE (bit 1) and the upper halves of the AVX
// registers (bit 2) must be, or a task switch could corrupt them.
inline constexpr uint64_t kXcr0SseAndAvxState = 0x6;

// Implemented per operating system (cpu_level_os_*.cpp): executes one SSE
// instruction under a guard and reports whether it ran.
bool OperatingSystemRunsSse();

int32_t CpuLevelFromFeatures(const CpuFeatures& f) {
  if (!f.hasIdentification || (f.edx1 & kEdxSse) == 0) return kCpuLevelNone;
  if (!f.osRunsSse) return kCpuLevelNone;
  if ((f.ecx1 & kEcxSse3) == 0) return kCpuLevelSse;
  const bool avx2 = (f.ecx1 & kEcxOsxsave) != 0 && (f.ecx1 & kEcxAvx) != 0 &&
                    (f.xcr0 & kXcr0SseAndAvxState) == kXcr0SseAndAvxState && (f.ebx7 & kEbx7Avx2) != 0;
  return avx2 && kMaxCpuLevel >= kCpuLevelAvx2 ? kCpuLevelAvx2 : kCpuLevelSse3;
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

// Function 7 and the extended control register matter only to the AVX2
// level, which the 32-bit build does not have: there they are not read (and
// the plain i686 code of this file holds no XGETBV).
void ReadAvx2Features(CpuFeatures& f) {
#if defined(__x86_64__)
  uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid_max(0, nullptr) >= 7) {
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    f.ebx7 = ebx;
  }
  if ((f.ecx1 & kEcxOsxsave) != 0) {
    uint32_t low, high;
    __asm__ __volatile__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    f.xcr0 = (uint64_t{high} << 32) | low;
  }
#else
  (void)f;
#endif
}

}  // namespace

int32_t DetectCpuLevel() {
  CpuFeatures f;
  f.hasIdentification = HasIdentificationInstruction();
  uint32_t eax = 0, ebx = 0;
  if (f.hasIdentification) __cpuid(1, eax, ebx, f.ecx1, f.edx1);
  const bool sse = f.hasIdentification && (f.edx1 & kEdxSse) != 0;
  // The operating-system test installs a process-wide signal or exception
  // handler for a moment; engines created on several threads at once must not
  // race on it, and its answer cannot change while the process runs.
  static const bool osRunsSse = sse && OperatingSystemRunsSse();
  f.osRunsSse = osRunsSse;
  if (f.hasIdentification) ReadAvx2Features(f);
  return CpuLevelFromFeatures(f);
}

}  // namespace noctavel
