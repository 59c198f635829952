#include "segment_runner.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/cpu_level.h"
#include "host/memory_host.h"
#include "pipeline/adaptive_frame.h"
#include "pipeline/engine.h"
#include "progress.h"
#include "resource_plan.h"

namespace noctavel::tools {

std::atomic<int> gInterrupted{0};

namespace {

// The frames a chunk may read: first .. last - 1 of the clip, held in a ring
// of slots (frame f in slot f mod size) that the reading of the next chunk
// fills behind them. The frame count the host reports is the clip's length
// once its end has been read, else the number of frames read: the runner only
// asks for frames whose whole context has been read, so the engine never
// looks past it. Nothing here changes while the workers run.
class WindowSource final : public FrameSource {
 public:
  WindowSource(int w, int h, std::vector<std::vector<YcPixel>>& slots) : w_(w), h_(h), slots_(slots) {}
  int Width() const override { return w_; }
  int Height() const override { return h_; }
  int FrameCount() const override { return static_cast<int>(count); }
  bool Read(int index, YcPixel* dst, int stride) override {
    if (index < first || index >= last) {
      missed.store(true);
      return false;
    }
    const std::vector<YcPixel>& f = slots_[static_cast<size_t>(index) % slots_.size()];
    for (int y = 0; y < h_; ++y) {
      std::memcpy(dst + static_cast<size_t>(y) * stride, &f[static_cast<size_t>(y) * w_], sizeof(YcPixel) * w_);
    }
    return true;
  }

  int64_t first = 0, last = 0, count = 0;
  std::atomic<bool> missed{false};

 private:
  int w_, h_;
  std::vector<std::vector<YcPixel>>& slots_;
};

struct Worker {
  Engine engine;
  std::unique_ptr<MemoryHost> host;
  ~Worker() { ReleaseEngine(engine); }
};

}  // namespace

// While the workers filter chunk c, this thread writes the output of chunk
// c - 1 and reads the frames of chunk c + 1, so reading, filtering and
// writing overlap without any thread waiting on input that may never come.
RunStats RunClip(VideoReader& reader, VideoWriter& writer, const RunSettings& s) {
  const VideoInfo& info = reader.info();
  const int w = info.width, h = info.height;
  const int64_t context = s.tracks[kTrackFrame] + (s.checks[kCheckDotInterference] == 1 ? 1 : 0);
  // Engines are made for the clip's size, never smaller than the plug-in's.
  const int limitW = std::max(w, kPluginMaxWidth);
  const int limitH = std::max(h, kPluginMaxHeight);
  ResourceNeeds needs;
  needs.requestedThreads = std::max(1, s.threads);
  needs.requestedChunk = s.chunkFrames;
  needs.engineBytes = BufferSizesFor(limitW, limitH).TotalBytes() + MemoryHost::ImageBytes(RoundUpTo16(w), RoundUpTo16(h));
  if (s.mode == EngineMode::kAdaptive) needs.engineBytes += AdaptiveBufferBytes(limitW, limitH, kMaxCpuLevel);
  needs.frameBytes = sizeof(YcPixel) * size_t(w) * size_t(h);
  needs.context = static_cast<int>(context);
  needs.budget = MemoryBudget();
  const ResourcePlan plan = PlanResources(needs);
  if (s.progress && (plan.threads < needs.requestedThreads || !plan.fits)) {
    std::fprintf(stderr, "noctavel: %d of %d threads: each %dx%d engine needs %.0f MB and %.0f MB may be used%s\n",
                 plan.threads, needs.requestedThreads, w, h, needs.engineBytes / 1e6, needs.budget / 1e6,
                 plan.fits ? "" : " (the run may not fit)");
  }
  const int threads = plan.threads;
  const int64_t chunk = plan.chunkFrames;
  const int64_t first = std::max<int64_t>(0, s.first);
  const int64_t last = s.last;  // -1: open
  const int64_t readLimit = last >= 0 ? last + context : INT64_MAX;
  if (last >= 0 && last < first) throw ToolError("empty or reversed frame range");

  int64_t total = -1;
  if (info.frameCountHint >= 0) total = std::max<int64_t>(0, (last >= 0 ? std::min(last, info.frameCountHint) : info.frameCountHint) - first);
  else if (last >= 0) total = last - first;
  Progress progress(total, s.progress);

  // Slots for one chunk with its context on both sides plus the next chunk.
  std::vector<std::vector<YcPixel>> slots(static_cast<size_t>(2 * chunk + 2 * context + 1));
  std::vector<FrameTime> times(slots.size());
  WindowSource source(w, h, slots);
  // Worker k is created by its own thread on its first chunk: the engines'
  // first touch of their memory proceeds in parallel.
  std::vector<std::unique_ptr<Worker>> workers(static_cast<size_t>(threads));
  auto makeWorker = [&] {
    auto worker = std::make_unique<Worker>();
    EngineOptions options;
    options.forcedCpuLevel = s.cpuLevel;
    options.maxWidth = limitW;
    options.maxHeight = limitH;
    options.slotsKeyedBySize = true;
    options.mode = s.mode;
    options.noiseCodes = s.noiseCodes;
    InitializeEngine(worker->engine, options);
    if (!worker->engine.usable) throw ToolError("cannot allocate the filter's working memory");
    worker->host = std::make_unique<MemoryHost>(source);
    worker->host->SetImageSize(RoundUpTo16(w), RoundUpTo16(h));
    std::copy(s.tracks, s.tracks + kTrackCount, worker->host->tracks());
    std::copy(s.checks, s.checks + kCheckCount, worker->host->checks());
    worker->host->UpdateEngineSettings(worker->engine);
    return worker;
  };

  bool atEnd = false;
  int64_t read = 0;  // frames read from the clip
  int64_t held = 0;  // first frame still needed in the slots
  // Reads frames up to `target` (exclusive) without overwriting a slot held.
  auto readUpTo = [&](int64_t target) {
    target = std::min({target, readLimit, held + static_cast<int64_t>(slots.size())});
    while (!atEnd && read < target) {
      if (gInterrupted.load()) throw ToolError("interrupted");
      const size_t index = static_cast<size_t>(read) % slots.size();
      std::vector<YcPixel>& slot = slots[index];
      slot.resize(static_cast<size_t>(w) * h);
      if (!reader.ReadFrame(slot.data(), times[index])) {
        atEnd = true;
        return;
      }
      ++read;
    }
  };

  // Frames before the first one's context are passed over: a seek in a Y4M
  // or raw file, a decode without conversion in a container.
  const int64_t keepFrom = std::max<int64_t>(0, first - context);
  FrameTime droppedTime;
  while (!atEnd && read < keepFrom) {
    if (gInterrupted.load()) throw ToolError("interrupted");
    if (reader.SkipFrame(droppedTime)) ++read;
    else atEnd = true;
  }
  held = read;
  readUpTo(first + chunk + context);

  int64_t next = first;  // first frame of the chunk to filter
  int64_t done = 0;
  double lumaNoiseSum = 0, chromaNoiseSum = 0;  // in frame order, whatever the threads
  std::vector<std::vector<YcPixel>> output, written;
  std::vector<FrameTime> outputTimes, writtenTimes;
  bool totalSettled = false;
  // Each frame is freed as soon as it is written, while the workers fill the
  // next chunk's.
  auto writeOut = [&] {
    for (size_t i = 0; i < written.size(); ++i) {
      writer.WriteFrame(written[i].data(), writtenTimes[i]);
      std::vector<YcPixel>().swap(written[i]);
    }
    written.clear();
  };
  for (;;) {
    if (atEnd && !totalSettled) {
      // The clip's real length, in place of the estimate.
      progress.SetTotal(std::max<int64_t>(0, (last >= 0 ? std::min(last, read) : read) - first));
      totalSettled = true;
    }
    if (read > INT32_MAX - 16) throw ToolError("the clip has more frames than the filter can number");
    int64_t end = atEnd ? read : read - context;  // frames whose context is all read
    if (last >= 0) end = std::min(end, last);
    end = std::min(end, next + chunk);
    if (end <= next) break;
    source.first = held;
    source.last = read;
    source.count = read;

    const int64_t n = end - next;
    const int segments = static_cast<int>(std::min<int64_t>(threads, n));
    output.assign(static_cast<size_t>(n), {});
    outputTimes.resize(static_cast<size_t>(n));
    std::vector<std::pair<double, double>> noise(static_cast<size_t>(n));
    for (int64_t t = next; t < end; ++t) outputTimes[static_cast<size_t>(t - next)] = times[static_cast<size_t>(t) % slots.size()];
    std::mutex mutex;
    std::condition_variable finished;
    int running = segments;
    std::atomic<int64_t> progressDone{done};
    std::atomic<bool> stop{false};
    std::vector<std::exception_ptr> errors(segments + 1);
    std::vector<std::thread> pool;
    for (int k = 0; k < segments; ++k) {
      const int64_t a = next + n * k / segments, b = next + n * (k + 1) / segments;
      pool.emplace_back([&, k, a, b] {
        try {
          if (!workers[k]) workers[k] = makeWorker();
          for (int64_t t = a; t < b && !gInterrupted.load() && !stop.load(); ++t) {
            Engine& engine = workers[k]->engine;
            output[static_cast<size_t>(t - next)] = workers[k]->host->RunEngine(engine, static_cast<int>(t));
            noise[static_cast<size_t>(t - next)] = {engine.adaptive.lumaCodes, engine.adaptive.chromaCodes};
            progressDone.fetch_add(1);
          }
        } catch (...) {
          errors[k] = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(mutex);
        if (--running == 0) finished.notify_one();
      });
    }
    // Meanwhile: the previous chunk out, the next chunk in.
    // `held` stays put until the workers are done: readUpTo leaves their
    // frames alone.
    try {
      writeOut();
      readUpTo(end + chunk + context);
    } catch (...) {
      errors[segments] = std::current_exception();
      stop.store(true);
    }
    {
      std::unique_lock<std::mutex> lock(mutex);
      while (!finished.wait_for(lock, std::chrono::milliseconds(200), [&] { return running == 0; })) {
        lock.unlock();
        progress.Update(progressDone.load());
        lock.lock();
      }
    }
    for (std::thread& t : pool) t.join();
    for (const std::exception_ptr& e : errors) {
      if (e) std::rethrow_exception(e);
    }
    if (gInterrupted.load()) throw ToolError("interrupted");
    if (source.missed.load()) throw ToolError("internal error: the filter asked for a frame outside the window read");
    for (const auto& [luma, chroma] : noise) {
      lumaNoiseSum += luma;
      chromaNoiseSum += chroma;
    }
    done += n;
    progress.Update(done);
    written.swap(output);
    writtenTimes.swap(outputTimes);
    next = end;
    held = std::max(held, next - context);
    readUpTo(next + chunk + context);
  }
  writeOut();
  if (gInterrupted.load()) throw ToolError("interrupted");

  RunStats stats;
  if (atEnd) stats.clipFrames = read;
  stats.frames = done;
  if (done > 0) {
    stats.lumaNoise = lumaNoiseSum / static_cast<double>(done);
    stats.chromaNoise = chromaNoiseSum / static_cast<double>(done);
  }
  stats.seconds = progress.Finish();
  stats.cpuLevel = workers[0] ? workers[0]->engine.cpuLevel : s.cpuLevel >= 0 ? s.cpuLevel : DetectCpuLevel();
  stats.threads = threads;
  return stats;
}

}  // namespace noctavel::tools
