// SPDX-License-Identifier: BSD-2-Clause
// The filtering part of a run of the tool: threads, each with its own
// denoiser, take runs of consecutive output frames in turn, filter them in
// batches (the frames of a batch converted a strip at a time, on their way
// in and out) and hand the outputs to the writer. Nothing waits for a whole
// run: a thread that finishes one takes the next at once. Runs shorten
// towards the clip's end, so that the threads finish together.
#pragma once

#include <cstdint>
#include <thread>
#include <vector>

#include "ordered_writer.h"
#include "pipeline/denoiser.h"
#include "read_ahead.h"

namespace noctavel::tools {

struct RunShape {
  int width = 0, height = 0;
  int threads = 1;
  int64_t runFrames = 1;    // the longest run a thread takes
  int64_t batchFrames = 1;  // outputs filtered together, converted in one go
  int64_t first = 0;        // the range: output frames first .. last - 1
  int64_t last = -1;        // -1: to the end of the clip
  int64_t endHint = kNoFrame;  // where the clip probably ends, for the run lengths
};

class RunScheduler {
 public:
  RunScheduler(const Settings& settings, const RunShape& shape, VideoReader& reader, VideoWriter& writer,
               RunState& state, ReadAhead& frames, OrderedWriter& out);
  ~RunScheduler();
  void Start();
  void Join();

  // With the lock held: where the output ends, as far as is known.
  int64_t OutputEnd() const;
  // With the lock held: every run is filtered and nothing more will be read.
  bool Finished() const;

 private:
  void Work(int k);
  void Filter(Denoiser& denoiser, int k, int64_t runStart, int64_t runEnd);
  int64_t RunLength(int64_t start) const;

  const Settings& settings_;
  const RunShape shape_;
  const int reach_;
  VideoReader& reader_;
  VideoWriter& writer_;
  RunState& state_;
  ReadAhead& frames_;
  OrderedWriter& out_;
  int64_t nextRun_;
  int busy_ = 0;  // threads filtering a run
  std::vector<std::thread> threads_;
};

}  // namespace noctavel::tools
