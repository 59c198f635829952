// noctavel: the filter as a command-line tool.
#include <malloc.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <string>

#include "base/cpu_level.h"
#include "demo.h"
#include "fingerprint.h"
#include "options.h"
#include "progress.h"
#include "segment_runner.h"
#include "video_io.h"

namespace {

using namespace noctavel;
using namespace noctavel::tools;

// Records only the signal number; when Run then ends in a ToolError, main turns it into the exit
// code 128 + signal, so SIGINT (2) exits with 130.
extern "C" void OnSignal(int signal) { gInterrupted.store(signal); }

// A negative level asks for the processor's own level and passes unchecked; an explicit level
// above what DetectCpuLevel reports, say 3 on a processor that runs 2, stops the run before any
// file is opened.
void CheckCpuLevel(int requested) {
  if (requested < 0) return;
  const int available = DetectCpuLevel();
  if (requested > available) {
    throw ToolError("CPU level " + std::to_string(requested) + " is not available: this processor runs level " +
                    std::to_string(available) + " at most");
  }
}

RunSettings SettingsOf(const Options& o) {
  RunSettings s;
  s.settings = o.settings;
  s.threads = o.threads;
  s.first = o.first;
  s.last = o.last;
  s.chunkFrames = o.chunkFrames;
  s.progress = !o.quiet;
  return s;
}

int Run(const Options& o) {
  const int cpuLevel = o.settings.cpuLevel;
  CheckCpuLevel(cpuLevel);
  // Checked before the fingerprint and the demo, which run the engine too; the fingerprint returns
  // before any file option is read, so it needs no INPUT or OUTPUT.
  if (DetectCpuLevel() == kCpuLevelNone && cpuLevel < 0) throw ToolError("this processor has no usable SSE");
  if (o.fingerprint) return PrintFingerprint(cpuLevel);
  const RunSettings settings = SettingsOf(o);
  if (o.demo) return RunDemo(o.demoDir, settings, o.demoFrames, o.quiet);

  // Comparing the two strings catches one name given twice; '-' for both means standard input to
  // standard output and is allowed.
  if (o.input == o.output && o.input != "-") throw ToolError("the output '" + o.output + "' is the input file");
  CheckDistinctPaths(o.input, o.output);
  // FFmpeg's decoder and encoder work while the filter's threads do: each
  // gets a share of --threads, so that the run keeps to about N cores.
  const int codecThreads = std::max(1, o.threads / 2);
  ReaderOptions readerOptions;
  readerOptions.rawWidth = o.rawWidth;
  readerOptions.rawHeight = o.rawHeight;
  readerOptions.mapping = o.hostConversion ? YcMapping::kHost : YcMapping::kCentred;
  // With --threads 8 the decoder and the encoder get 4 threads each; with --threads 1 they still
  // get 1.
  readerOptions.threads = codecThreads;
  readerOptions.keepAudio = KindOfPath(o.output) == FileKind::kContainer;
  std::unique_ptr<VideoReader> reader = OpenReader(o.input, readerOptions);
  if (!readerOptions.keepAudio && reader->AudioStreamCount() > 0) {
    std::fprintf(stderr, "noctavel: note: the input's audio is left out: '%s' holds video only (.mkv keeps it)\n",
                 o.output.c_str());
  }
  WriterOptions writerOptions;
  writerOptions.range = o.range;
  writerOptions.first = o.first;
  writerOptions.last = o.last;
  writerOptions.threads = codecThreads;
  writerOptions.keepPixelFormat = o.keepPixelFormat;
  std::unique_ptr<VideoWriter> writer = OpenWriter(o.output, reader->info(), reader.get(), writerOptions);
  const RunStats stats = RunClip(*reader, *writer, settings);
  writer->Finish();
  const std::string damage = reader->DamageReport();
  if (!damage.empty()) std::fprintf(stderr, "noctavel: warning: %s\n", damage.c_str());
  // Warns only when nothing was written and the clip's length is known (clipFrames not negative):
  // a 100-frame clip run with --frames 120: writes 0 frames, 120 >= 100, so the warning is
  // printed.
  if (stats.frames == 0 && o.range && stats.clipFrames >= 0 && o.first >= stats.clipFrames) {
    std::fprintf(stderr, "noctavel: warning: the clip has %lld frames, so the range starting at frame %lld is past its "
                 "end: '%s' holds no frames\n", static_cast<long long>(stats.clipFrames),
                 static_cast<long long>(o.first), o.output.c_str());
  }
  if (!o.quiet) {
    const NoiseSummary noise{settings.settings.mode == EngineMode::kAdaptive, stats.lumaNoise, stats.chromaNoise,
                             settings.settings.noiseCodes > 0};
    PrintSummary(stats.frames, stats.seconds, stats.threads, stats.cpuLevel, reader->DamagedCount(), noise);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  const int parsed = ParseOptions(argc, argv, options);
  // ParseOptions returns -1 to go on, or 0 or 2 when it has already answered with help, version,
  // the JSON list or a usage error.
  if (parsed >= 0) return parsed;
  // Frames are a few megabytes each and come and go all the time: served from
  // the heap rather than from fresh mappings, they cost no page faults, which
  // the threads would otherwise queue for on the address-space lock.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  // Freed memory at the top of the heap is kept up to 1 GiB instead of being returned, and one
  // arena serves every thread, so all threads allocate from the same heap.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_ARENA_MAX, 1);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  // Ignored so that writing to a closed pipe, as with output '-', fails with an error instead of
  // ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    return Run(options);
  } catch (const ToolError& e) {
    std::fprintf(stderr, "noctavel: error: %s\n", e.what());
    // A run stopped by a signal exits with 128 + the signal number; any other tool error exits
    // with 1.
    const int signal = gInterrupted.load();
    return signal != 0 ? 128 + signal : 1;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "noctavel: error: out of memory\n");
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "noctavel: error: %s\n", e.what());
    return 1;
  }
}
