// SPDX-License-Identifier: BSD-2-Clause
// The reading part of a run of the tool: source frames read in order as the
// file holds them, kept while a run may still need them, and read no further
// ahead of the slowest need than a capacity allows. Whichever thread needs
// frames reads them, one thread at a time and never with the lock held; the
// writing thread never reads (a pipe's next frame may come only later).
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "progress.h"
#include "run_state.h"
#include "video_io.h"

namespace noctavel::tools {

struct ReadFrame {
  std::shared_ptr<const RawFrame> raw;
  FrameTime time;
};

class ReadAhead {
 public:
  // Frames 0 .. limit - 1 at most (kNoFrame: to the end); `needers` threads
  // each say which frames they still need (Need).
  ReadAhead(VideoReader& reader, RunState& state, int64_t limit, int64_t capacity, int needers);

  // Passes over the frames before `first` without converting them (no lock
  // needed: before the threads start).
  void SkipTo(int64_t first);
  // With the lock held: reads until frames up to `wanted` - 1 are in, the
  // clip ends or the run stops. Waits while another thread reads or the
  // capacity is reached.
  void ReadUpTo(int64_t wanted, std::unique_lock<std::mutex>& lock);
  // With the lock held: thread k needs no frame below `first` any more
  // (kNoFrame: none at all).
  void Need(int k, int64_t first);
  // With the lock held: frame n, read and still kept.
  const ReadFrame& At(int64_t n) const { return frames_.at(n); }

  int64_t read() const { return read_; }
  bool atEnd() const { return atEnd_; }
  bool done() const { return done_; }  // nothing more will be read
  // With the lock held: nothing more will be read.
  void Close();
  void SetProgress(Progress* progress, int64_t first, int64_t last);

 private:
  int64_t LowWater() const;
  void ReadOne(std::unique_lock<std::mutex>& lock);

  VideoReader& reader_;
  RunState& state_;
  const int64_t limit_, capacity_;
  std::vector<int64_t> needs_;
  std::map<int64_t, ReadFrame> frames_;
  int64_t read_ = 0;
  bool reading_ = false;
  bool atEnd_ = false;
  bool done_ = false;
  Progress* progress_ = nullptr;
  int64_t first_ = 0, last_ = -1;
};

}  // namespace noctavel::tools
