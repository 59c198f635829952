// SPDX-License-Identifier: BSD-2-Clause
#include "ordered_writer.h"

#include <atomic>
#include <chrono>

#include "segment_runner.h"

namespace noctavel::tools {

OrderedWriter::OrderedWriter(VideoWriter& writer, RunState& state, Progress& progress, int64_t first)
    : writer_(writer), state_(state), progress_(progress), first_(first), written_(first) {}

// The caller already holds state_.mutex. Frames are keyed by number, so ones that arrive early
// wait in the map until written_ reaches them, and the notify wakes WriteAll.
void OrderedWriter::Add(int64_t n, DoneFrame frame) {
  frames_.emplace(n, std::move(frame));
  state_.changed.notify_all();
}

void OrderedWriter::WriteAll(const std::function<int64_t()>& end, const std::function<bool()>& finished) {
  std::unique_lock<std::mutex> lock(state_.mutex);
  while (!state_.stop && written_ < end()) {
    // The frame is taken out under the lock, but the lock is released for the write so workers can
    // keep adding frames meanwhile. The noise sums are added here in frame order.
    if (const auto it = frames_.find(written_); it != frames_.end()) {
      const DoneFrame out = std::move(it->second);
      frames_.erase(it);
      lock.unlock();
      writer_.WriteRaw(*out.raw, out.time);
      lumaNoise_ += out.lumaNoise;
      chromaNoise_ += out.chromaNoise;
      lock.lock();
      ++written_;
      progress_.Update(written_ - first_);
      continue;
    }
    // Checked only after the lookup fails, so frames already queued are written before the loop
    // stops.
    if (finished()) break;
    // Waits at most 200 ms, so interruption and the progress line are still checked when no frame
    // arrives.
    state_.changed.wait_for(lock, std::chrono::milliseconds(200));
    if (gInterrupted.load()) throw ToolError("interrupted");
    progress_.Update(written_ - first_);
  }
}

}  // namespace noctavel::tools
