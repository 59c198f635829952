// Helpers for the C API's tests: clips in YC, images over them, the engine's
// own output for comparison, and status checks that show the message.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/yc_pixel.h"
#include "noctavel.h"
#include "pipeline/clip_fixtures.h"  // YcPixel equality

namespace noctavel::api::test {

using Frame = std::vector<YcPixel>;
using Clip = std::vector<Frame>;

// An image over a YC frame of width w, rows packed.
inline noctavel_image YcImage(Frame& frame, int w) {
  noctavel_image image{};
  image.data[0] = frame.data();
  image.stride[0] = static_cast<ptrdiff_t>(w) * 6;
  return image;
}

// "status (name): last error" for failure messages.
inline std::string Describe(int status) {
  return std::to_string(status) + " (" + noctavel_status_name(status) + "): " + noctavel_last_error();
}

#define EXPECT_STATUS(expected, call)                                  \
  do {                                                                 \
    const int status_ = (call);                                        \
    EXPECT_EQ(status_, (expected)) << #call << " -> " << Describe(status_); \
  } while (0)

// The whole clip filtered by the engine through the in-memory host, frame by
// frame, with `settings` (all defaults when null).
Clip EngineOutput(int w, int h, const Clip& clip, const noctavel_settings* settings);

// The whole clip through a stream: every frame pushed, then flushed; the
// outputs received as they become ready.
Clip StreamOutput(const noctavel_format& format, const noctavel_settings* settings, const Clip& clip);

// The frames of `order` through a clip handle reading from `clip`.
Clip ClipOutput(const noctavel_format& format, const noctavel_settings* settings, const Clip& clip,
                const std::vector<int>& order);

}  // namespace noctavel::api::test
