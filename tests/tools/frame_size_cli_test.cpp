// The tool on frames beyond 720 x 480: a PAL interlaced clip and a 1080p clip
// give the engine's output, at any thread count and over joined ranges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/filter_settings.h"
#include "support/memory_host.h"
#include "pipeline/engine.h"
#include "tool_process.h"
#include "convert/yc_convert.h"

namespace noctavel::tools::test {
namespace {

using Frames = std::vector<std::vector<YcPixel>>;

VideoInfo Info(int w, int h, char interlace) {
  VideoInfo v;
  v.width = w;
  v.height = h;
  v.interlace = interlace;
  v.fps = {25, 1};
  v.aspect = {16, 15};
  return v;
}

Frames ToYc(const VideoInfo& v, const std::vector<YuvFrame>& clip) {
  Frames out;
  for (const YuvFrame& f : clip) {
    out.emplace_back(static_cast<size_t>(v.width) * v.height);
    YuvToYc(v, f, out.back().data());
  }
  return out;
}

// The engine's output at the given settings (radius and checks), through the
// in-memory host, in an engine made for the clip's size.
Frames EngineOutput(int w, int h, const Frames& clip, int radius, int check) {
  VectorFrameSource source(w, h, clip);
  MemoryHost host(source);
  std::copy(kTrackDefaults, kTrackDefaults + kTrackCount, host.tracks());
  std::copy(kCheckDefaults, kCheckDefaults + kCheckCount, host.checks());
  host.tracks()[kTrackFrame] = radius;
  if (check >= 0) host.checks()[check] = 1;
  Engine engine;
  InitializeEngine(engine, EngineOptions{.maxWidth = w, .maxHeight = h});
  host.UpdateEngineSettings(engine);
  Frames out;
  for (int t = 0; t < static_cast<int>(clip.size()); ++t) out.push_back(host.RunEngine(engine, t));
  ReleaseEngine(engine);
  return out;
}

TEST(NoctavelCliFrameSize, PalInterlacedClipIsTheEngineOutput) {
  ScratchDir dir;
  const VideoInfo v = Info(720, 576, 't');
  const std::vector<YuvFrame> clip = MakeClip(v, 5, 21);
  WriteY4m(dir / "in.y4m", v, clip);
  const ToolResult r =
      RunTool({"-q", "--frame", "2", "--dot-interference", "--threads", "2", dir / "in.y4m", dir / "out.ycraw"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(ReadFile(dir / "out.ycraw") ==
              YcRawBytes(EngineOutput(720, 576, ToYc(v, clip), 2, kCheckDotInterference)));
}

TEST(NoctavelCliFrameSize, HdClipAtAnyThreadCountAndOverJoinedRanges) {
  ScratchDir dir;
  const int w = 1920, h = 1080, frames = 3;
  const VideoInfo v = Info(w, h, 'p');
  const std::vector<YuvFrame> clip = MakeClip(v, frames, 22);
  WriteY4m(dir / "in.y4m", v, clip);
  const std::vector<std::string> settings = {"-q", "--frame", "1", "--ringing"};
  auto run = [&](std::vector<std::string> extra, const std::string& out) {
    std::vector<std::string> args = settings;
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(dir / "in.y4m");
    args.push_back(dir / out);
    const ToolResult r = RunTool(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return ReadFile(dir / out);
  };
  const std::string whole = run({"--threads", "1"}, "whole.ycraw");
  EXPECT_TRUE(whole == YcRawBytes(EngineOutput(w, h, ToYc(v, clip), 1, kCheckRinging)));
  // Two threads over the second range: one frame each.
  const std::string joined =
      run({"--frames", ":1", "--threads", "2"}, "a.ycraw") + run({"--frames", "1:", "--threads", "2"}, "b.ycraw");
  EXPECT_TRUE(joined == whole);
}

}  // namespace
}  // namespace noctavel::tools::test
