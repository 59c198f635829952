// The operating-system test of SSE on POSIX systems: an SSE instruction run
// under a SIGILL handler. A kernel that does not save the SSE registers keeps
// the instruction disabled, and the processor raises an invalid-opcode fault.
#include <csetjmp>
#include <csignal>

// Where the compiler itself uses SSE registers, xmm0 must be declared
// clobbered; in a build without SSE the compiler has no use for it.
#if defined(__SSE__)
#define NOCTAVEL_XMM0_CLOBBER "xmm0"
#else
#define NOCTAVEL_XMM0_CLOBBER
#endif

namespace noctavel {
namespace {

sigjmp_buf g_sseProbeJump;

void OnIllegalInstruction(int) { siglongjmp(g_sseProbeJump, 1); }

}  // namespace

bool OperatingSystemRunsSse() {
  struct sigaction probe = {}, previous = {};
  probe.sa_handler = OnIllegalInstruction;
  sigemptyset(&probe.sa_mask);
  if (sigaction(SIGILL, &probe, &previous) != 0) return false;
  bool runs = false;
  if (sigsetjmp(g_sseProbeJump, 1) == 0) {
    // xorps xmm0, xmm0, encoded by hand so this file needs no SSE flag.
    __asm__ __volatile__(".byte 0x0f, 0x57, 0xc0" ::: NOCTAVEL_XMM0_CLOBBER);
    runs = true;
  }
  sigaction(SIGILL, &previous, nullptr);
  return runs;
}

}  // namespace noctavel
