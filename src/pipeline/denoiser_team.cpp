// SPDX-License-Identifier: BSD-2-Clause
#include "pipeline/denoiser_team.h"

#include <algorithm>
#include <stdexcept>

namespace noctavel {

// The held frames as a reader, for the threads.
class DenoiserTeam::SharedReader final : public FrameReader {
 public:
  explicit SharedReader(DenoiserTeam& team) : team_(team) {}
  // Locks the team's mutex because Push drops frames from the front of held_ while threads read. A
  // frame already dropped, or not yet pushed, throws instead of returning.
  std::shared_ptr<const SourceFrame> Read(int n) override {
    std::lock_guard<std::mutex> lock(team_.mutex_);
    if (n < team_.first_ || n >= team_.Pushed()) throw std::logic_error("a frame the stream no longer holds was read");
    return team_.held_[static_cast<size_t>(n - team_.first_)];
  }

 private:
  DenoiserTeam& team_;
};

// Each member gets its own Denoiser, with the team's run length. With a single member no thread
// starts: Push, Flush, Pushed and Take go straight to that denoiser's stream.
DenoiserTeam::DenoiserTeam(const Settings& settings, int width, int height, int threads, int runFrames,
                           FrameSink& sink, const DenoiserOptions& options)
    : settings_(settings), runFrames_(std::max(1, runFrames)), sink_(sink), members_(static_cast<size_t>(std::max(1, threads))),
      reach_(Reach(settings)) {
  DenoiserOptions own = options;
  own.runFrames = runFrames_;
  for (Member& m : members_) m.denoiser = std::make_unique<Denoiser>(settings, width, height, own);
  if (members_.size() == 1) return;
  // Thread j's first run starts at j * runFrames. For example, with 3 threads and runFrames 2, the
  // runs start at 0, 2 and 4, and each thread then moves on by 6.
  for (size_t j = 0; j < members_.size(); ++j) members_[j].runStart = static_cast<int64_t>(j) * runFrames_;
  for (size_t j = 0; j < members_.size(); ++j) members_[j].thread = std::thread(&DenoiserTeam::Work, this, int(j));
}

DenoiserTeam::~DenoiserTeam() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // stop_ is set under the lock so that a worker waiting on changed_ cannot miss it. Each worker
    // then returns and is joined.
    stop_ = true;
  }
  changed_.notify_all();
  for (Member& m : members_)
    if (m.thread.joinable()) m.thread.join();
}

int DenoiserTeam::LatencyOf(const Settings& settings, int threads, int runFrames) {
  runFrames = std::max(1, runFrames);
  // One denoiser filters a run once its last frame's reach is in.
  const int one = Reach(settings) + runFrames - 1;
  // For example, with reach 2, runFrames 4 and 3 threads, one denoiser needs 2 + 4 - 1 = 5 frames
  // and the team needs 5 + 12 = 17.
  return threads <= 1 ? one : one + runFrames * threads;
}

size_t DenoiserTeam::WorkingBytes() const { return members_.size() * members_[0].denoiser->WorkingBytes(); }

int64_t DenoiserTeam::Pushed() const {
  if (members_.size() == 1) return members_[0].denoiser->Pushed();
  return first_ + static_cast<int64_t>(held_.size());
}

void DenoiserTeam::Push(std::shared_ptr<const SourceFrame> frame) {
  if (members_.size() == 1) return members_[0].denoiser->Push(std::move(frame));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (flushed_) throw std::logic_error("a frame pushed after the flush");
    held_.push_back(std::move(frame));
    // Frames below every thread's run's window are not read again.
    int64_t low = INT64_MAX;
    // low is the earliest frame any thread's pending run can still read. A thread that has
    // finished holds INT64_MAX, so it keeps nothing.
    for (const Member& m : members_) low = std::min(low, m.runStart - reach_);
    while (first_ < low && !held_.empty()) {
      held_.pop_front();
      ++first_;
    }
  }
  changed_.notify_all();
}

void DenoiserTeam::Flush() {
  if (members_.size() == 1) return members_[0].denoiser->Flush();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    flushed_ = true;
  }
  changed_.notify_all();
}

// Returns true once output n has reached the sink. With one member, this thread drives Receive
// itself. Otherwise it waits on changed_ while n's frames are in, and returns false when more must
// be pushed. It rethrows the first worker error.
bool DenoiserTeam::Take(int64_t n) {
  if (members_.size() == 1) {
    while (n >= doneUpTo_) {
      const int delivered = members_[0].denoiser->Receive(sink_);
      if (delivered == 0) return false;
      doneUpTo_ += delivered;
    }
    return true;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (error_) std::rethrow_exception(error_);
    if (n < doneUpTo_) return true;
    const bool due = flushed_ ? n < Pushed() : Pushed() >= n + Latency();
    if (!due) return false;
    changed_.wait(lock);
  }
}

// Thread j: runs j, j + threads, ... of the stream, each once its frames are in.
void DenoiserTeam::Work(int j) {
  Member& me = members_[static_cast<size_t>(j)];
  const int64_t stride = static_cast<int64_t>(members_.size()) * runFrames_;
  SharedReader reader(*this);
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    const int64_t start = me.runStart;
    // The run can start once its last output's reach is pushed, or after the flush, when it takes
    // whatever frames exist.
    changed_.wait(lock, [&] { return stop_ || flushed_ || Pushed() >= start + runFrames_ + reach_; });
    if (stop_) return;
    const int64_t pushed = Pushed();
    if (start >= pushed) {
      // No output is left for this thread. INT64_MAX also takes it out of Push's lower bound.
      me.runStart = INT64_MAX;  // flushed, and no frame of this run
      return;
    }
    const int64_t count = std::min<int64_t>(runFrames_, pushed - start);
    // The lock is released during the run so that Push and the other threads go on. The reader
    // takes the lock again for each frame it reads.
    lock.unlock();
    try {
      me.denoiser->Run(static_cast<int>(start), static_cast<int>(count), static_cast<int>(pushed), reader, sink_);
    } catch (...) {
      lock.lock();
      if (!error_) error_ = std::current_exception();
      // stop_ ends the other workers, and Take rethrows the error kept here.
      stop_ = true;
      changed_.notify_all();
      return;
    }
    lock.lock();
    doneRuns_.emplace_back(start, start + count);
    // Runs finish out of order; the outputs before the first unfinished one
    // are all in.
    for (bool moved = true; moved;) {
      moved = false;
      for (auto it = doneRuns_.begin(); it != doneRuns_.end(); ++it) {
        if (it->first != doneUpTo_) continue;
        doneUpTo_ = it->second;
        doneRuns_.erase(it);
        moved = true;
        break;
      }
    }
    me.runStart = start + stride;
    changed_.notify_all();
  }
}

}  // namespace noctavel
