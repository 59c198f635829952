// SPDX-License-Identifier: BSD-2-Clause
// The writing part of a run of the tool: output frames come from the
// denoisers' threads in any order and go to the file in order, from the
// calling thread, which also keeps the progress line and the adaptive
// mode's noise figures (summed in frame order, so the summary is the same at
// any thread count).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "progress.h"
#include "run_state.h"
#include "video_io.h"

namespace noctavel::tools {

struct DoneFrame {
  std::unique_ptr<RawFrame> raw;
  FrameTime time;
  double lumaNoise = 0;  // adaptive mode: what its thresholds came from (8-bit codes)
  double chromaNoise = 0;
};

class OrderedWriter {
 public:
  OrderedWriter(VideoWriter& writer, RunState& state, Progress& progress, int64_t first);

  // With the lock held: frame n is done.
  void Add(int64_t n, DoneFrame frame);
  // Writes frames in order until `end()` is reached or `finished()` says no
  // frame is coming; takes and gives back the lock itself. Throws on a
  // write failure or an interruption.
  void WriteAll(const std::function<int64_t()>& end, const std::function<bool()>& finished);

  int64_t written() const { return written_; }
  double lumaNoiseSum() const { return lumaNoise_; }
  double chromaNoiseSum() const { return chromaNoise_; }

 private:
  VideoWriter& writer_;
  RunState& state_;
  Progress& progress_;
  const int64_t first_;
  std::map<int64_t, DoneFrame> frames_;
  int64_t written_;
  double lumaNoise_ = 0, chromaNoise_ = 0;
};

}  // namespace noctavel::tools
