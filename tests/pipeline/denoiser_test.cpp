// SPDX-License-Identifier: BSD-2-Clause
// The denoiser driven every way (runs, random access in any order, a stream
// with runs of one and of several frames, a team of threads) against the
// plug-in's per-frame driver on the same clip: every output bit for bit.
// Also: a run stopped by a failed read leaves nothing stale behind, and the
// adaptive mode's strength brackets its default.
#include "pipeline/denoiser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <stdexcept>

#include "pipeline/clip_fixtures.h"
#include "pipeline/denoiser_team.h"
#include "pipeline/settings_table.h"
#include "support/cpu_levels.h"
#include "support/memory_host.h"

namespace noctavel {
namespace {

using test::Frame;

class ClipSource final : public SourceFrame {
 public:
  ClipSource(const Frame& frame, int w) : frame_(frame), w_(w) {}
  void ToYc(YcPixel* dst, int stride, int x0, int x1) const override {
    const int h = static_cast<int>(frame_.size()) / w_;
    for (int y = 0; y < h; ++y)
      std::memcpy(dst + size_t(y) * stride + x0, &frame_[size_t(y) * w_ + x0], sizeof(YcPixel) * (x1 - x0));
  }

 private:
  const Frame& frame_;
  int w_;
};

class ClipReader final : public FrameReader {
 public:
  ClipReader(const std::vector<Frame>& clip, int w) : clip_(clip), w_(w) {}
  std::shared_ptr<const SourceFrame> Read(int n) override {
    ++reads;
    if (n == failOnce) {
      failOnce = -1;
      throw std::runtime_error("no frame");
    }
    return std::make_shared<ClipSource>(clip_[size_t(n)], w_);
  }
  int failOnce = -1;
  int reads = 0;

 private:
  const std::vector<Frame>& clip_;
  int w_;
};

// Outputs by frame number, w x h; safe for a team's threads.
class ClipSink final : public FrameSink {
 public:
  ClipSink(int w, int h, int frames) : w_(w), out_(size_t(frames), Frame(size_t(w) * h)), h_(h) {}
  void Columns(int n, const YcPixel* src, int stride, int x0, int x1) override {
    for (int y = 0; y < h_; ++y)
      std::memcpy(&out_[size_t(n)][size_t(y) * w_ + x0], src + size_t(y) * stride + x0, sizeof(YcPixel) * (x1 - x0));
  }
  const std::vector<Frame>& out() const { return out_; }

 private:
  int w_;
  std::vector<Frame> out_;
  int h_;
};

std::vector<Frame> PerFrameOutput(const Settings& s, int w, int h, const std::vector<Frame>& clip) {
  Engine engine;
  InitializeEngine(engine, EngineOptions{.forcedCpuLevel = s.cpuLevel,
                                         .maxWidth = std::max(w, kPluginMaxWidth),
                                         .maxHeight = std::max(h, kPluginMaxHeight),
                                         .slotsKeyedBySize = true});
  ApplySettings(engine, s);
  VectorFrameSource source(w, h, clip);
  MemoryHost host(source);
  std::copy_n(s.tracks, kTrackCount, host.tracks());
  std::copy_n(s.checks, kCheckCount, host.checks());
  std::vector<Frame> out;
  for (int t = 0; t < static_cast<int>(clip.size()); ++t) out.push_back(host.RunEngine(engine, t));
  ReleaseEngine(engine);
  return out;
}

struct Case {
  const char* name;
  int w, h, frames;
  void (*adjust)(Settings&);
};

// Radius 4 with dot interference reaches five frames each side; a clip
// shorter than the window; odd sizes reach the extension.
const Case kCases[] = {
    {"defaults", 72, 40, 11, [](Settings&) {}},
    {"radius 4, dot interference, ringing, anime", 53, 35, 12,
     [](Settings& s) {
       s.tracks[kTrackFrame] = 4;
       s.checks[kCheckDotInterference] = s.checks[kCheckRinging] = s.checks[kCheckAnime] = 1;
     }},
    {"radius 2, three frames", 40, 24, 3, [](Settings& s) { s.tracks[kTrackFrame] = 2; }},
    {"adaptive, dot interference", 96, 64, 9,
     [](Settings& s) {
       s.mode = EngineMode::kAdaptive;
       s.checks[kCheckDotInterference] = 1;
     }},
    {"adaptive, strength 2, noise given", 80, 48, 7,
     [](Settings& s) {
       s.mode = EngineMode::kAdaptive;
       s.strength = 2;
       s.noiseCodes = 4;
     }},
};

// The stream's outputs, pushing one frame at a time and receiving what is ready.
std::vector<Frame> StreamOutput(Denoiser& d, const std::vector<Frame>& clip, int w, int h, int runFrames) {
  ClipSink sink(w, h, static_cast<int>(clip.size()));
  int received = 0;
  for (size_t n = 0; n < clip.size(); ++n) {
    d.Push(std::make_shared<ClipSource>(clip[n], w));
    received += d.Receive(sink);
    // A run is ready once its last frame's reach is in, not before.
    EXPECT_EQ(received, std::max(0, int(n) + 1 - d.Reach()) / runFrames * runFrames) << "after frame " << n;
  }
  d.Flush();
  while (!d.Ended()) {
    const int got = d.Receive(sink);
    if (got == 0) break;
    received += got;
  }
  EXPECT_EQ(received, static_cast<int>(clip.size()));
  return sink.out();
}

TEST(Denoiser, EveryWayGivesThePerFrameDriversFrames) {
  const int level = test::RunnableLevels().back();
  for (const Case& c : kCases) {
    Settings s = DefaultSettings();
    s.cpuLevel = level;
    c.adjust(s);
    if (s.mode == EngineMode::kAdaptive && !kAdaptiveModeBuilt) continue;
    SCOPED_TRACE(c.name);
    test::Rng rng(std::hash<std::string>{}(c.name));
    const std::vector<Frame> clip = test::StructuredClip(c.w, c.h, c.frames, rng);
    const std::vector<Frame> expected = PerFrameOutput(s, c.w, c.h, clip);

    {
      Denoiser d(s, c.w, c.h);
      ClipReader reader(clip, c.w);
      ClipSink sink(c.w, c.h, c.frames);
      for (int first = 0, count = 1; first < c.frames; first += count, count = count % 3 + 2)
        d.Run(first, std::min(count, c.frames - first), c.frames, reader, sink);
      EXPECT_TRUE(sink.out() == expected) << "runs";
    }
    {
      Denoiser d(s, c.w, c.h);
      ClipReader reader(clip, c.w);
      ClipSink sink(c.w, c.h, c.frames);
      std::vector<int> order(size_t(c.frames));
      std::iota(order.begin(), order.end(), 0);
      std::shuffle(order.begin(), order.end(), rng.engine());
      for (int n : order) d.Get(n, c.frames, reader, sink);
      EXPECT_TRUE(sink.out() == expected) << "random access";
    }
    for (int runFrames : {1, 3}) {
      Denoiser d(s, c.w, c.h, DenoiserOptions{.runFrames = runFrames});
      EXPECT_EQ(d.Latency(), Reach(s) + runFrames - 1);
      EXPECT_TRUE(StreamOutput(d, clip, c.w, c.h, runFrames) == expected) << "stream, runs of " << runFrames;
    }
    for (int threads : {2, 3}) {
      ClipSink sink(c.w, c.h, c.frames);
      DenoiserTeam team(s, c.w, c.h, threads, 2, sink);
      int64_t taken = 0;
      for (const Frame& frame : clip) {
        team.Push(std::make_shared<ClipSource>(frame, c.w));
        // An output due by the latency is always there to take.
        while (team.Take(taken)) ++taken;
        EXPECT_GE(taken, team.Pushed() - team.Latency()) << threads << " threads";
      }
      team.Flush();
      while (team.Take(taken)) ++taken;
      EXPECT_EQ(taken, c.frames);
      EXPECT_TRUE(sink.out() == expected) << threads << " threads";
    }
  }
}

// A read that fails part way through a run leaves slots half overwritten
// under their old tags; the next request must not take them for cached.
TEST(Denoiser, AFailedReadLeavesNoStaleDecomposition) {
  const int w = 48, h = 32, n = 12;
  Settings s = DefaultSettings();
  s.cpuLevel = test::RunnableLevels().back();
  test::Rng rng(5);
  const std::vector<Frame> clip = test::StructuredClip(w, h, n, rng);
  const std::vector<Frame> expected = PerFrameOutput(s, w, h, clip);
  Denoiser d(s, w, h);
  ClipReader reader(clip, w);
  ClipSink sink(w, h, n);
  d.Get(3, n, reader, sink);
  // Output 10 reads frames 7 .. 12 into slots that hold 0 .. 6; frame 9 fails.
  reader.failOnce = 9;
  EXPECT_THROW(d.Get(10, n, reader, sink), std::runtime_error);
  for (int t : {3, 10, 4}) {
    d.Get(t, n, reader, sink);
    EXPECT_TRUE(sink.out()[size_t(t)] == expected[size_t(t)]) << "frame " << t;
  }
}

// Mean absolute change from the input, over the clip's luma.
double MeanChange(const std::vector<Frame>& in, const std::vector<Frame>& out) {
  double sum = 0, count = 0;
  for (size_t f = 0; f < in.size(); ++f)
    for (size_t i = 0; i < in[f].size(); ++i, ++count) sum += std::abs(in[f][i].y - out[f][i].y);
  return sum / count;
}

// Strength scales the adaptive mode's thresholds: a half changes the input
// less than the default, a double more; the default is the mode's own bytes
// (every adaptive test and digest holds those).
TEST(Denoiser, StrengthBracketsTheDefault) {
  if (!kAdaptiveModeBuilt) GTEST_SKIP() << "no adaptive mode in this build";
  const int w = 96, h = 64, n = 7;
  test::Rng rng(11);
  const std::vector<Frame> clip = test::StructuredClip(w, h, n, rng, 250);
  double change[3];
  const double strengths[3] = {0.5, 1, 2};
  for (int i = 0; i < 3; ++i) {
    Settings s = DefaultSettings();
    s.mode = EngineMode::kAdaptive;
    s.strength = strengths[i];
    Denoiser d(s, w, h);
    ClipReader reader(clip, w);
    ClipSink sink(w, h, n);
    d.Run(0, n, n, reader, sink);
    change[i] = MeanChange(clip, sink.out());
  }
  EXPECT_LT(change[0], change[1]);
  EXPECT_LT(change[1], change[2]);
}

}  // namespace
}  // namespace noctavel
