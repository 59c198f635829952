// The operating-system test of SSE on Windows: an SSE instruction run under a
// vectored exception handler. If the system cannot run it, the handler notes
// the fault and resumes after the three-byte instruction.
#include <windows.h>

namespace noctavel {
namespace {

volatile LONG g_sseFaulted = 0;
void* volatile g_probeAddress = nullptr;

LONG CALLBACK OnSseProbeFault(EXCEPTION_POINTERS* info) {
  void* where = info->ExceptionRecord->ExceptionAddress;
  if (where != g_probeAddress) return EXCEPTION_CONTINUE_SEARCH;
  g_sseFaulted = 1;
#if defined(_WIN64)
  info->ContextRecord->Rip += 3;
#else
  info->ContextRecord->Eip += 3;
#endif
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

bool OperatingSystemRunsSse() {
  g_sseFaulted = 0;
  void* handler = AddVectoredExceptionHandler(1, OnSseProbeFault);
  if (handler == nullptr) return false;
  // xorps xmm0, xmm0 (0F 57 C0), encoded by hand so this file needs no SSE flag.
#if defined(_WIN64)
  __asm__ __volatile__(
      "lea 1f(%%rip), %%rax\n\t"
      "mov %%rax, %0\n\t"
      "1: .byte 0x0f, 0x57, 0xc0\n\t"
      : "=m"(g_probeAddress)
      :
      : "rax", "xmm0", "memory");
#else
  __asm__ __volatile__(
      "lea 1f, %%eax\n\t"
      "mov %%eax, %0\n\t"
      "1: .byte 0x0f, 0x57, 0xc0\n\t"
      : "=m"(g_probeAddress)
      :
      : "eax", "memory");
#endif
  RemoveVectoredExceptionHandler(handler);
  return g_sseFaulted == 0;
}

}  // namespace noctavel
