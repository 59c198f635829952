// SPDX-License-Identifier: BSD-2-Clause
#include "read_ahead.h"

#include <algorithm>

#include "segment_runner.h"

namespace noctavel::tools {

ReadAhead::ReadAhead(VideoReader& reader, RunState& state, int64_t limit, int64_t capacity, int needers)
    : reader_(reader), state_(state), limit_(limit), capacity_(capacity), needs_(static_cast<size_t>(needers), kNoFrame) {}

void ReadAhead::SkipTo(int64_t first) {
  FrameTime dropped;
  while (!atEnd_ && read_ < first) {
    if (gInterrupted.load()) throw ToolError("interrupted");
    if (reader_.SkipFrame(dropped)) ++read_;
    else atEnd_ = done_ = true;
  }
  if (read_ >= limit_) done_ = true;
}

void ReadAhead::SetProgress(Progress* progress, int64_t first, int64_t last) {
  progress_ = progress;
  first_ = first;
  last_ = last;
}

int64_t ReadAhead::LowWater() const {
  int64_t low = *std::min_element(needs_.begin(), needs_.end());
  return low == kNoFrame ? read_ : low;
}

void ReadAhead::Need(int k, int64_t first) {
  needs_[static_cast<size_t>(k)] = first;
  state_.changed.notify_all();
}

void ReadAhead::Close() {
  done_ = true;
  state_.changed.notify_all();
}

void ReadAhead::ReadUpTo(int64_t wanted, std::unique_lock<std::mutex>& lock) {
  while (!state_.stop && !done_ && read_ < std::min(wanted, limit_)) {
    if (reading_ || read_ - LowWater() >= capacity_) {
      state_.changed.wait(lock);
    } else {
      ReadOne(lock);
    }
  }
}

// Reads the next frame, with the lock held on entry and on return but not
// while reading. Frames no thread needs any more are dropped first.
void ReadAhead::ReadOne(std::unique_lock<std::mutex>& lock) {
  if (read_ > INT32_MAX - 16) throw ToolError("the clip has more frames than the filter can number");
  frames_.erase(frames_.begin(), frames_.lower_bound(LowWater()));
  reading_ = true;
  lock.unlock();
  FrameTime time;
  std::unique_ptr<RawFrame> raw;
  try {
    raw = reader_.ReadRaw(time);
  } catch (...) {
    // The failure is recorded before the lock is given up: another thread
    // would otherwise read on from where the failed read left the file, and
    // could report a later frame's failure in place of this one.
    lock.lock();
    reading_ = false;
    state_.Fail(std::current_exception());
    throw;
  }
  lock.lock();
  reading_ = false;
  if (raw) {
    frames_.emplace(read_, ReadFrame{std::move(raw), time});
    ++read_;
    if (read_ >= limit_) done_ = true;
  } else {
    atEnd_ = done_ = true;
    // The clip's real length, in place of the estimate.
    if (progress_) progress_->SetTotal(std::max<int64_t>(0, (last_ >= 0 ? std::min(last_, read_) : read_) - first_));
  }
  state_.changed.notify_all();
}

}  // namespace noctavel::tools
