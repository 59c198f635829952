// SPDX-License-Identifier: BSD-2-Clause
#include "run_scheduler.h"

#include <algorithm>
#include <map>

#include "frame_memory.h"
#include "segment_runner.h"

namespace noctavel::tools {
namespace {

// The shortest run given out near the clip's end: each run starts its window
// afresh, 2 reach frames of decomposition.
constexpr int64_t kShortestTailRun = 8;

// A frame as the file holds it, converted by its reader.
class RawSource final : public SourceFrame {
 public:
  RawSource(const VideoReader& reader, std::shared_ptr<const RawFrame> raw) : reader_(reader), raw_(std::move(raw)) {}
  void ToYc(YcPixel* dst, int stride, int x0, int x1) const override { reader_.ToYc(*raw_, dst, stride, x0, x1); }

 private:
  const VideoReader& reader_;
  std::shared_ptr<const RawFrame> raw_;
};

class BatchSources final : public FrameReader {
 public:
  BatchSources(const VideoReader& reader, std::map<int64_t, std::shared_ptr<const RawFrame>> raw)
      : reader_(reader), raw_(std::move(raw)) {}
  std::shared_ptr<const SourceFrame> Read(int n) override {
    const auto it = raw_.find(n);
    if (it == raw_.end()) throw ToolError("internal error: the filter asked for a frame it was not given");
    return std::make_shared<RawSource>(reader_, it->second);
  }

 private:
  const VideoReader& reader_;
  std::map<int64_t, std::shared_ptr<const RawFrame>> raw_;
};

// A batch's outputs as the output file holds them, converted a strip at a time.
class BatchOutputs final : public FrameSink {
 public:
  BatchOutputs(const VideoWriter& writer, int64_t first, std::vector<DoneFrame>& frames)
      : writer_(writer), first_(first), frames_(frames) {}
  void Columns(int n, const YcPixel* src, int stride, int x0, int x1) override {
    writer_.FromYc(src, stride, x0, x1, *frames_[static_cast<size_t>(n - first_)].raw);
  }
  void Noise(int n, double luma, double chroma) override {
    frames_[static_cast<size_t>(n - first_)].lumaNoise = luma;
    frames_[static_cast<size_t>(n - first_)].chromaNoise = chroma;
  }

 private:
  const VideoWriter& writer_;
  int64_t first_;
  std::vector<DoneFrame>& frames_;
};

}  // namespace

RunScheduler::RunScheduler(const Settings& settings, const RunShape& shape, VideoReader& reader, VideoWriter& writer,
                           RunState& state, ReadAhead& frames, OrderedWriter& out)
    : settings_(settings), shape_(shape), reach_(Reach(settings)), reader_(reader), writer_(writer), state_(state),
      frames_(frames), out_(out), nextRun_(shape.first) {}

RunScheduler::~RunScheduler() { Join(); }

void RunScheduler::Start() {
  for (int k = 0; k < shape_.threads; ++k) threads_.emplace_back(&RunScheduler::Work, this, k);
}

void RunScheduler::Join() {
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

int64_t RunScheduler::OutputEnd() const {
  int64_t end = shape_.last >= 0 ? shape_.last : kNoFrame;
  if (frames_.atEnd()) end = std::min(end, frames_.read());
  return end;
}

bool RunScheduler::Finished() const { return busy_ == 0 && frames_.done() && nextRun_ >= OutputEnd(); }

// An even share of what remains, between the plan's run and the shortest run
// worth its window's start.
int64_t RunScheduler::RunLength(int64_t start) const {
  const int64_t chunk = shape_.runFrames;
  if (shape_.endHint == kNoFrame || shape_.endHint <= start) return chunk;
  const int64_t share = (shape_.endHint - start + shape_.threads - 1) / shape_.threads;
  return std::min(chunk, std::max<int64_t>(share, std::min<int64_t>(chunk, kShortestTailRun)));
}

void RunScheduler::Work(int k) {
  try {
    DenoiserOptions options;
    // The engine's planes on large pages too, packed: a thread's first
    // frames then fault its memory in a few dozen pages instead of tens of
    // thousands.
    options.allocate = TakeEngineMemory;
    options.release = GiveBackEngineMemory;
    options.allocateZeroed = TakeZeroedEngineMemory;
    Denoiser denoiser(settings_, shape_.width, shape_.height, options);
    for (;;) {
      int64_t runStart, runEnd;
      {
        std::lock_guard<std::mutex> lock(state_.mutex);
        if (state_.stop || nextRun_ >= OutputEnd()) break;
        runStart = nextRun_;
        runEnd = runStart + RunLength(runStart);
        nextRun_ = runEnd;
        ++busy_;
        frames_.Need(k, std::max<int64_t>(0, runStart - reach_));
      }
      Filter(denoiser, k, runStart, runEnd);
      std::lock_guard<std::mutex> lock(state_.mutex);
      --busy_;
      frames_.Need(k, kNoFrame);
    }
  } catch (...) {
    std::lock_guard<std::mutex> lock(state_.mutex);
    state_.Fail(std::current_exception());
  }
  std::lock_guard<std::mutex> lock(state_.mutex);
  frames_.Need(k, kNoFrame);
}

// Output frames runStart .. runEnd - 1, batch by batch, each once everything
// its windows reach is read.
void RunScheduler::Filter(Denoiser& denoiser, int k, int64_t runStart, int64_t runEnd) {
  std::vector<DoneFrame> done(static_cast<size_t>(shape_.batchFrames));
  for (int64_t b0 = runStart; b0 < runEnd;) {
    std::map<int64_t, std::shared_ptr<const RawFrame>> sources;
    int64_t count, clipFrames;
    {
      std::unique_lock<std::mutex> lock(state_.mutex);
      frames_.ReadUpTo(std::min(runEnd, b0 + shape_.batchFrames) + reach_, lock);
      if (state_.stop) return;
      count = std::min({std::min(runEnd, OutputEnd()) - b0, shape_.batchFrames});
      if (frames_.atEnd()) count = std::min(count, frames_.read() - b0);
      if (count <= 0) return;
      // Every frame the batch's windows reach exists below clipFrames.
      clipFrames = frames_.read();
      for (int64_t d = std::max<int64_t>(0, b0 - reach_); d < std::min(clipFrames, b0 + count + reach_); ++d) {
        const ReadFrame& input = frames_.At(d);
        if (d >= b0 && d < b0 + count) done[static_cast<size_t>(d - b0)].time = input.time;
        sources.emplace(d, input.raw);
      }
      // Frames before the next batch's windows are not needed again.
      frames_.Need(k, std::max<int64_t>(0, b0 + count - reach_));
    }
    for (int64_t t = 0; t < count; ++t) {
      DoneFrame& frame = done[static_cast<size_t>(t)];
      if (!frame.raw) frame.raw = writer_.NewRaw(shape_.width, shape_.height);
    }
    BatchSources reader(reader_, std::move(sources));
    BatchOutputs sink(writer_, b0, done);
    denoiser.Run(static_cast<int>(b0), static_cast<int>(count), static_cast<int>(clipFrames), reader, sink);
    {
      std::lock_guard<std::mutex> lock(state_.mutex);
      for (int64_t t = 0; t < count; ++t) out_.Add(b0 + t, std::move(done[static_cast<size_t>(t)]));
      if (gInterrupted.load()) state_.Fail(std::make_exception_ptr(ToolError("interrupted")));
    }
    b0 += count;
  }
}

}  // namespace noctavel::tools
