// SPDX-License-Identifier: BSD-2-Clause
// A stream over several denoisers: frames pushed in order, runs of
// consecutive output frames filtered by one denoiser each, every denoiser on
// a thread of its own, and the outputs handed to one sink. With one thread
// the team is its one denoiser's stream, run on the caller's thread.
//
// Runs are cut at multiples of the run length and given out round the
// clock: denoiser j filters runs j, j + threads, j + 2 threads, ..., each as
// soon as the frames it reaches are in. Every run starts its window afresh,
// so the bytes are those of one denoiser, whatever the thread count.
//
// Latency: output n can be taken once frame n + Latency() has been pushed
// (or the stream flushed); Take waits for the thread that filters it then.
// With several threads that is the run length times one more than the
// threads: the time a run takes its denoiser while the others take theirs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "pipeline/denoiser.h"

namespace noctavel {

class DenoiserTeam {
 public:
  // `sink` receives every output; with several threads it is called from
  // them at once, for different frames. Throws std::bad_alloc when the
  // denoisers' memory cannot be had.
  DenoiserTeam(const Settings& settings, int width, int height, int threads, int runFrames, FrameSink& sink,
               const DenoiserOptions& options = {});
  ~DenoiserTeam();
  DenoiserTeam(const DenoiserTeam&) = delete;
  DenoiserTeam& operator=(const DenoiserTeam&) = delete;

  int Latency() const { return LatencyOf(settings_, static_cast<int>(members_.size()), runFrames_); }
  static int LatencyOf(const Settings& settings, int threads, int runFrames);
  size_t WorkingBytes() const;
  int64_t Pushed() const;

  void Push(std::shared_ptr<const SourceFrame> frame);
  void Flush();
  // Output n, the next one not yet taken, is written to the sink: true.
  // False when it needs more frames pushed, or past the end after Flush.
  // Waits for a thread that is filtering it; rethrows a thread's failure.
  bool Take(int64_t n);

 private:
  struct Member {
    std::unique_ptr<Denoiser> denoiser;
    std::thread thread;
    int64_t runStart = 0;  // the first output of the run it filters or waits for
  };
  class SharedReader;
  void Work(int member);

  const Settings settings_;
  const int runFrames_;
  FrameSink& sink_;
  std::vector<Member> members_;
  const int reach_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<const SourceFrame>> held_;  // frames first_ .. first_ + size - 1
  int64_t first_ = 0;
  bool flushed_ = false;
  bool stop_ = false;
  std::exception_ptr error_;
  // Outputs below doneUpTo_ are all in the sink; the runs finished beyond it.
  int64_t doneUpTo_ = 0;
  std::vector<std::pair<int64_t, int64_t>> doneRuns_;
};

}  // namespace noctavel
