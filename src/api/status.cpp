// The thread's last error, the status names and the version.
#include "api/status.h"

#include <cstdio>

namespace noctavel::api {
namespace {

// Fixed storage per thread; longer messages are cut.
thread_local char lastError[512] = "no error";

}  // namespace

// snprintf cuts the text to fit the 512-byte buffer and always terminates it. Because the buffer
// is thread_local, one thread's failure never overwrites another thread's message.
noctavel_status Report(noctavel_status status, const char* function, const char* message) {
  std::snprintf(lastError, sizeof lastError, "%s: %s", function, message);
  return status;
}

}  // namespace noctavel::api

extern "C" {

const char* noctavel_version(void) { return NOCTAVEL_VERSION_STRING; }

// The pointer refers to the calling thread's buffer; its text changes at that thread's next
// Report.
const char* noctavel_last_error(void) { return noctavel::api::lastError; }

// Any value outside the listed statuses gets a fixed text rather than null.
const char* noctavel_status_name(int status) {
  switch (status) {
    case NOCTAVEL_OK: return "ok";
    case NOCTAVEL_AGAIN: return "needs more frames";
    case NOCTAVEL_END: return "end of stream";
    case NOCTAVEL_ERROR_INVALID_ARGUMENT: return "invalid argument";
    case NOCTAVEL_ERROR_UNSUPPORTED: return "unsupported";
    case NOCTAVEL_ERROR_STATE: return "call out of order";
    case NOCTAVEL_ERROR_OUT_OF_MEMORY: return "out of memory";
    case NOCTAVEL_ERROR_SOURCE: return "source frame unavailable";
    case NOCTAVEL_ERROR_INTERNAL: return "internal error";
    default: return "unknown status";
  }
}

}
