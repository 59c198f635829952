// noctavel_wine_host <module file> <output file>
//
// Plays the video editor's part for the plug-in module: loads it by file
// name, reads its descriptor, calls its callbacks in the editor's order,
// opens the settings window with the module's button, presses the button,
// and processes a generated clip twice (default settings, then every
// treatment on). Every output frame is appended to the output file as raw
// Y, Cb, Cr int16 values, w x h pixels per frame. Prints the processor level
// the module's detection code finds on this machine, and exits non-zero when
// any check fails.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/cpu_level.h"
#include "clip_host.h"
#include "platform.h"

namespace noctavel::winehost {
namespace {

constexpr int kWidth = 200;  // not a multiple of 16: the module extends the frame
constexpr int kHeight = 120;
constexpr int kFrames = 12;

// Every treatment on and every track away from its default.
constexpr int32_t kTracksB[12] = {4, 12, 15, 10, -3, 20, -15, 7, 10, 2, -3, 14};
constexpr int32_t kChecksB[4] = {1, 1, 1, 1};

class Run {
 public:
  bool ok = true;

  // `detail` is read after `condition` has been computed, so a check may
  // pass in the error text its own call filled.
  void Check(bool condition, const std::string& what, const std::string* detail = nullptr) {
    if (condition) return;
    std::printf("FAILED: %s%s%s\n", what.c_str(), detail ? ": " : "", detail ? detail->c_str() : "");
    ok = false;
  }

  std::vector<YcPixel> Frame(ClipHost& host, int t) {
    std::vector<YcPixel> out;
    Check(host.RunFrame(t, out) == 1, "frame " + std::to_string(t) + ": per-frame callback returned 1");
    Check(host.lastInfo().w == host.w() && host.lastInfo().h == host.h(),
          "frame " + std::to_string(t) + ": true sizes restored");
    bool allZero = std::all_of(out.begin(), out.end(), [](const YcPixel& p) { return p.y == 0 && p.cb == 0 && p.cr == 0; });
    Check(!allZero, "frame " + std::to_string(t) + ": output not all zero");
    return out;
  }

  void Write(std::FILE* file, const std::vector<YcPixel>& frame) {
    Check(std::fwrite(frame.data(), sizeof(YcPixel), frame.size(), file) == frame.size(), "output written");
    ++written;
  }

  int written = 0;
};

std::vector<int32_t> Sorted(std::vector<int32_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

std::vector<int32_t> Range(int first, int last) {
  std::vector<int32_t> v;
  for (int i = first; i <= last; ++i) v.push_back(i);
  return v;
}

bool SameFrame(const std::vector<YcPixel>& a, const std::vector<YcPixel>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(YcPixel)) == 0;
}

bool Contains(const std::vector<int32_t>& v, int32_t x) { return std::find(v.begin(), v.end(), x) != v.end(); }

int Main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <module file> <output file>\n", argv[0]);
    return 2;
  }
  std::printf("level %d\n", static_cast<int>(DetectCpuLevel()));

  LoadedModule module;
  std::string error;
  if (!LoadModule(argv[1], module, error)) {
    std::printf("FAILED: loading %s: %s\n", argv[1], error.c_str());
    return 1;
  }
  const FilterDescriptor* d = module.descriptor;
  if (d == nullptr || d->track_count != 12 || d->check_count != 4 || d->proc == nullptr || d->init == nullptr ||
      d->exit == nullptr || d->update == nullptr || d->window_proc == nullptr || d->save_start == nullptr) {
    std::printf("FAILED: the descriptor lacks tracks, checks or callbacks\n");
    return 1;
  }
  std::printf("descriptor \"%s\"\n", d->name);

  std::FILE* file = std::fopen(argv[2], "wb");
  if (file == nullptr) {
    std::printf("FAILED: cannot create %s\n", argv[2]);
    return 1;
  }

  Run run;
  ClipHost host(d, module.instance, kWidth, kHeight, kFrames);
  FilterDescriptor* fp = host.filter();
  run.Check(fp->init(fp) == 1, "initialisation returned 1");
  run.Check(fp->update(fp) == 1, "update returned 1");

  SettingsWindowHost window(fp);
  const bool opened = window.Open(error);
  run.Check(opened, "settings window opened: " + error);
  if (opened) {
    run.Check(window.CheckButton(error), "Cache Reset button", &error);
    run.Check(window.CheckKeyForwarding(error), "key and wheel forwarding", &error);
  }

  // Pass A, default settings: the cache holds every frame of a window, so
  // each frame is fetched exactly once.
  std::vector<YcPixel> frame5;
  for (int t = 0; t < kFrames; ++t) {
    std::vector<YcPixel> out = run.Frame(host, t);
    if (t == 5) frame5 = out;
    run.Write(file, out);
  }
  run.Check(Sorted(host.fetches()) == Range(0, kFrames - 1), "default pass fetched every frame exactly once");

  // The button empties the cache: showing frame 5 again fetches its whole
  // window (radius 3) and gives the same frame.
  const int updatesBefore = host.windowUpdates();
  int32_t answer = -1;
  run.Check(opened && window.ClickCacheReset(answer, error), "click", &error);
  run.Check(answer == 1, "click answered " + std::to_string(answer) + ", the host's is-active 1");
  run.Check(host.windowUpdates() == updatesBefore + 1, "click asked for one window update");
  host.ClearFetches();
  std::vector<YcPixel> again = run.Frame(host, 5);
  run.Check(Sorted(host.fetches()) == Range(2, 8), "after the click frame 5 fetched frames 2 .. 8");
  run.Check(SameFrame(again, frame5), "frame 5 after the click equals frame 5 before");
  run.Write(file, again);

  // Pass B: every treatment on.
  std::copy(kTracksB, kTracksB + 12, host.tracks());
  std::copy(kChecksB, kChecksB + 4, host.checks());
  run.Check(fp->update(fp) == 1, "update returned 1");
  std::vector<YcPixel> frame11;
  for (int t = 0; t < kFrames; ++t) {
    std::vector<YcPixel> out = run.Frame(host, t);
    if (t == kFrames - 1) frame11 = out;
    run.Write(file, out);
  }

  // Save-start empties the cache: the last frame fetches its window again.
  run.Check(fp->save_start(fp, 0, kFrames - 1, nullptr) == 1, "save-start returned 1");
  host.ClearFetches();
  std::vector<YcPixel> last = run.Frame(host, kFrames - 1);
  for (int f = kFrames - 5; f < kFrames; ++f)
    run.Check(Contains(host.fetches(), f), "after save-start frame 11 fetched frame " + std::to_string(f));
  run.Check(SameFrame(last, frame11), "frame 11 after save-start equals frame 11 before");
  run.Write(file, last);

  window.Close();
  run.Check(fp->exit(fp) == 1, "exit returned 1");
  run.Check(fp->exit(fp) == 1, "second exit returned 1");
  run.Check(std::fclose(file) == 0, "output closed");

  std::printf("frames written %d (%dx%d)\n", run.written, kWidth, kHeight);
  std::printf(run.ok ? "all checks passed\n" : "some checks FAILED\n");
  return run.ok ? 0 : 1;
}

}  // namespace
}  // namespace noctavel::winehost

int main(int argc, char** argv) { return noctavel::winehost::Main(argc, argv); }
