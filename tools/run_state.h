// SPDX-License-Identifier: BSD-2-Clause
// What the three parts of a run of the tool share (segment_runner.h): one
// mutex and one condition for every change, and how the run stops.
//
// Words for the groupings, outermost first:
//   range  the output frames the tool was asked for (--frames);
//   run    consecutive output frames that one denoiser filters in one go,
//          its window started afresh;
//   frame  one source or output frame, numbered in the clip.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>

namespace noctavel::tools {

inline constexpr int64_t kNoFrame = INT64_MAX;

struct RunState {
  std::mutex mutex;
  std::condition_variable changed;
  bool stop = false;
  std::exception_ptr error;  // the first failure, which stops everything

  // With `mutex` held.
  void Fail(std::exception_ptr e) {
    if (!error) error = e;
    stop = true;
    changed.notify_all();
  }
};

}  // namespace noctavel::tools
