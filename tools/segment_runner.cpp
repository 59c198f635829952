#include "segment_runner.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/memory_host.h"
#include "pipeline/cpu_level.h"
#include "pipeline/engine.h"
#include "progress.h"

namespace noctavel::tools {

std::atomic<bool> gInterrupted{false};

namespace {

// Frames base .. base + frames.size() - 1 of the clip, as read so far. The
// frame count the host reports is the clip's length once the end has been
// reached, else the number of frames read: the runner only asks for frames
// whose whole context has been read, so the engine never looks past it.
class WindowSource final : public FrameSource {
 public:
  WindowSource(int w, int h) : w_(w), h_(h) {}
  int Width() const override { return w_; }
  int Height() const override { return h_; }
  int FrameCount() const override { return static_cast<int>(count); }
  bool Read(int index, YcPixel* dst, int stride) override {
    if (index < base || index >= base + static_cast<int64_t>(frames.size())) {
      missed.store(true);
      return false;
    }
    const std::vector<YcPixel>& f = frames[static_cast<size_t>(index - base)];
    for (int y = 0; y < h_; ++y) {
      std::memcpy(dst + static_cast<size_t>(y) * stride, &f[static_cast<size_t>(y) * w_], sizeof(YcPixel) * w_);
    }
    return true;
  }

  int64_t base = 0;
  int64_t count = 0;
  std::deque<std::vector<YcPixel>> frames;
  std::atomic<bool> missed{false};

 private:
  int w_, h_;
};

struct Worker {
  Engine engine;
  std::unique_ptr<MemoryHost> host;
  ~Worker() { ReleaseEngine(engine); }
};

int RoundUp16(int v) { return (v + 15) & ~15; }

}  // namespace

RunStats RunClip(VideoReader& reader, VideoWriter& writer, const RunSettings& s) {
  const VideoInfo& info = reader.info();
  const int w = info.width, h = info.height;
  const int64_t context = s.tracks[kTrackFrame] + (s.checks[kCheckDotInterference] == 1 ? 1 : 0);
  const int threads = std::max(1, s.threads);
  const int64_t chunk = s.chunkFrames > 0 ? s.chunkFrames : std::clamp(24 * threads, 48, 240);
  const int64_t first = std::max<int64_t>(0, s.first);
  const int64_t last = s.last;  // -1: open
  const int64_t readLimit = last >= 0 ? last + context : INT64_MAX;
  if (last >= 0 && last < first) throw ToolError("empty or reversed frame range");

  int64_t total = -1;
  if (info.frameCountHint >= 0) total = std::max<int64_t>(0, (last >= 0 ? std::min(last, info.frameCountHint) : info.frameCountHint) - first);
  else if (last >= 0) total = last - first;
  Progress progress(total, s.progress);

  WindowSource source(w, h);
  std::vector<std::unique_ptr<Worker>> workers;
  int cpuLevel = 0;
  auto addWorker = [&] {
    auto worker = std::make_unique<Worker>();
    EngineOptions options;
    options.forcedCpuLevel = s.cpuLevel;
    InitializeEngine(worker->engine, options);
    if (!worker->engine.usable) throw ToolError("cannot allocate the filter's working memory");
    cpuLevel = worker->engine.cpuLevel;
    worker->host = std::make_unique<MemoryHost>(source);
    worker->host->SetImageSize(RoundUp16(w), RoundUp16(h));
    std::copy(s.tracks, s.tracks + kTrackCount, worker->host->tracks());
    std::copy(s.checks, s.checks + kCheckCount, worker->host->checks());
    worker->host->UpdateEngineSettings(worker->engine);
    workers.push_back(std::move(worker));
  };

  bool atEnd = false;
  int64_t read = 0;  // frames read from the clip
  auto readFrame = [&](bool keep) {
    std::vector<YcPixel> frame(static_cast<size_t>(w) * h);
    if (!reader.ReadFrame(frame.data())) {
      atEnd = true;
      return;
    }
    ++read;
    if (keep) source.frames.push_back(std::move(frame));
  };

  // Frames before the first one's context are read and dropped.
  const int64_t keepFrom = std::max<int64_t>(0, first - context);
  while (!atEnd && read < keepFrom) {
    if (gInterrupted.load()) throw ToolError("interrupted");
    readFrame(false);
  }
  source.base = read;

  int64_t next = first;  // next frame to write
  int64_t done = 0;
  std::vector<std::vector<YcPixel>> output;
  for (;;) {
    const int64_t want = std::min(next + chunk + context, readLimit);
    while (!atEnd && read < want) {
      if (gInterrupted.load()) throw ToolError("interrupted");
      readFrame(true);
    }
    if (read > INT32_MAX - 16) throw ToolError("the clip has more frames than the filter can number");
    int64_t end = atEnd ? read : read - context;  // frames whose context is all read
    if (last >= 0) end = std::min(end, last);
    end = std::min(end, next + chunk);
    if (end <= next) break;
    source.count = read;

    const int64_t n = end - next;
    const int segments = static_cast<int>(std::min<int64_t>(threads, n));
    while (static_cast<int>(workers.size()) < segments) addWorker();
    output.assign(static_cast<size_t>(n), {});
    std::mutex mutex;
    std::condition_variable finished;
    int running = segments;
    std::atomic<int64_t> progressDone{done};
    std::vector<std::exception_ptr> errors(segments);
    std::vector<std::thread> pool;
    for (int k = 0; k < segments; ++k) {
      const int64_t a = next + n * k / segments, b = next + n * (k + 1) / segments;
      pool.emplace_back([&, k, a, b] {
        try {
          for (int64_t t = a; t < b && !gInterrupted.load(); ++t) {
            output[static_cast<size_t>(t - next)] = workers[k]->host->RunEngine(workers[k]->engine, static_cast<int>(t));
            progressDone.fetch_add(1);
          }
        } catch (...) {
          errors[k] = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(mutex);
        if (--running == 0) finished.notify_one();
      });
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
    for (const std::vector<YcPixel>& frame : output) writer.WriteFrame(frame.data());
    done += n;
    progress.Update(done);
    next = end;
    // Keep only the context of the next chunk.
    while (source.base < next - context && !source.frames.empty()) {
      source.frames.pop_front();
      ++source.base;
    }
  }
  if (gInterrupted.load()) throw ToolError("interrupted");

  RunStats stats;
  stats.frames = done;
  stats.seconds = progress.Finish();
  stats.cpuLevel = workers.empty() ? (s.cpuLevel >= 0 ? s.cpuLevel : DetectCpuLevel()) : cpuLevel;
  stats.threads = threads;
  return stats;
}

}  // namespace noctavel::tools
