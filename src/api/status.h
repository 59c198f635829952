// How the C boundary reports failures: every exported function runs its body
// inside Guarded, which turns any exception into a status and the thread's
// last-error message, so nothing C++ crosses the boundary.
#pragma once

#include <new>
#include <stdexcept>
#include <string>

#include "noctavel.h"

namespace noctavel::api {

// A failure with the status it is reported as.
class ApiError : public std::runtime_error {
 public:
  ApiError(noctavel_status status, const std::string& message) : std::runtime_error(message), status_(status) {}
  noctavel_status status() const { return status_; }

 private:
  noctavel_status status_;
};

[[noreturn]] inline void Fail(noctavel_status status, const std::string& message) { throw ApiError(status, message); }
inline void Require(bool condition, const char* message) {
  if (!condition) Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, message);
}

// Records "function: message" as the thread's last error and returns
// `status`. Never allocates, so an allocation failure is reported too.
noctavel_status Report(noctavel_status status, const char* function, const char* message);

// Runs body() (which returns a noctavel_status) and catches everything.
template <typename Body>
noctavel_status Guarded(const char* function, Body&& body) noexcept {
  try {
    return body();
  } catch (const ApiError& e) {
    return Report(e.status(), function, e.what());
  } catch (const std::bad_alloc&) {
    return Report(NOCTAVEL_ERROR_OUT_OF_MEMORY, function, "out of memory");
  } catch (const std::exception& e) {
    return Report(NOCTAVEL_ERROR_INTERNAL, function, e.what());
  } catch (...) {
    return Report(NOCTAVEL_ERROR_INTERNAL, function, "internal error");
  }
}

}  // namespace noctavel::api
