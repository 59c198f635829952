// The noctavel binary on clips the tests generate: its output against the
// engine driven through the in-memory host, across thread counts, chunk
// sizes, frame ranges and formats.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "base/cpu_level.h"
#include "ffmpeg_io.h"
#include "plugin/filter_settings.h"
#include "support/memory_host.h"
#include "pipeline/engine.h"
#include "tool_process.h"
#include "video_io.h"
#include "convert/yc_convert.h"

namespace noctavel::tools::test {
namespace {

using Frames = std::vector<std::vector<YcPixel>>;

// Option names in track and check index order.
const char* const kTrackNames[kTrackCount] = {"frame", "nct-y", "nct-c", "gain-y", "ofs-y", "gain-cb",
                                              "gain-cr", "hue", "gamma-cbcr", "ring-frq", "ring-fw", "ring-lv"};
// Checks are switches: Settings::Args passes each ticked check as a bare option with no value.
const char* const kCheckNames[kCheckCount] = {"anime", "dot-interference", "ringing", "colour-unevenness"};

// One set of filter settings in two forms: as command-line options through Args, and as host track
// and check values in EngineOutput. Both runs therefore see the same settings.
struct Settings {
  std::vector<std::pair<int, int>> tracks;  // track index, value
  std::vector<int> checks;                  // ticked check indices
  // A value of -1 leaves --cpu-level out of the arguments, and EngineOutput hands it to the engine
  // as forcedCpuLevel unchanged.
  int cpuLevel = -1;

  // Tracks come first, then checks, then the level. For example, tracks {{1, 20}}, checks {2} and
  // level 1 give --nct-y 20 --ringing --cpu-level 1.
  std::vector<std::string> Args() const {
    std::vector<std::string> args;
    for (auto [index, value] : tracks) {
      args.push_back(std::string("--") + kTrackNames[index]);
      args.push_back(std::to_string(value));
    }
    for (int c : checks) args.push_back(std::string("--") + kCheckNames[c]);
    if (cpuLevel >= 0) {
      args.push_back("--cpu-level");
      args.push_back(std::to_string(cpuLevel));
    }
    return args;
  }
};

// The engine's output for a whole clip, frame by frame through the in-memory host.
Frames EngineOutput(int w, int h, const Frames& clip, const Settings& s) {
  VectorFrameSource source(w, h, clip);
  MemoryHost host(source);
  // Defaults first, then only the listed overrides, matching Args, which passes nothing for
  // unlisted tracks or unticked checks.
  std::copy(kTrackDefaults, kTrackDefaults + kTrackCount, host.tracks());
  std::copy(kCheckDefaults, kCheckDefaults + kCheckCount, host.checks());
  for (auto [index, value] : s.tracks) host.tracks()[index] = value;
  for (int c : s.checks) host.checks()[c] = 1;
  Engine engine;
  EngineOptions options;
  options.forcedCpuLevel = s.cpuLevel;
  // Settings are pushed once the engine is set up. Each frame index is then requested in order,
  // and the engine is released after the last one.
  InitializeEngine(engine, options);
  host.UpdateEngineSettings(engine);
  Frames out;
  for (int t = 0; t < static_cast<int>(clip.size()); ++t) out.push_back(host.RunEngine(engine, t));
  ReleaseEngine(engine);
  return out;
}

// Each frame gets a width*height YC buffer; the size_t cast keeps the product out of int
// arithmetic.
Frames ToYc(const VideoInfo& v, const std::vector<YuvFrame>& clip) {
  Frames out;
  for (const YuvFrame& f : clip) {
    out.emplace_back(static_cast<size_t>(v.width) * v.height);
    YuvToYc(v, f, out.back().data());
  }
  return out;
}

// fps of 30000/1001 with the inverse time base and a 10:11 aspect: these are the F30000:1001 and
// A10:11 tags the header checks below expect.
VideoInfo Info(int w, int h, Chroma chroma = Chroma::k420, int depth = 8, char interlace = 'p') {
  VideoInfo v;
  v.width = w;
  v.height = h;
  v.chroma = chroma;
  v.bitDepth = depth;
  v.interlace = interlace;
  v.fps = {30000, 1001};
  v.timeBase = {1001, 30000};
  v.aspect = {10, 11};
  v.chromaSiting = "mpeg2";
  return v;
}

// `a` arrives by value, so nested calls on temporaries never touch a caller's vector.
std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Frames of a Y4M file, through the tool's own reader.
Frames ReadClip(const std::string& path) {
  // Also used on .mkv files below. It stops at the first frame ReadFrame cannot deliver, and the
  // buffer allocated for that attempt is dropped.
  std::unique_ptr<VideoReader> reader = OpenReader(path, {});
  Frames frames;
  for (;;) {
    std::vector<YcPixel> f(static_cast<size_t>(reader->info().width) * reader->info().height);
    FrameTime time;
    if (!reader->ReadFrame(f.data(), time)) return frames;
    frames.push_back(std::move(f));
  }
}

// YC frames as they come back from a YUV file of layout v.
Frames ThroughYuv(const VideoInfo& v, const Frames& frames) {
  Frames out;
  YuvFrame yuv;
  yuv.Allocate(v);
  for (const auto& f : frames) {
    // YC to YUV and back loses what layout v cannot hold, such as chroma detail at 4:2:0. The
    // result is what a YUV output of the engine's frames should decode to.
    YcToYuv(v, f.data(), yuv);
    out.emplace_back(f.size());
    YuvToYc(v, yuv, out.back().data());
  }
  return out;
}

// Compares y, cb and cr field by field; a differing frame count or frame size is a mismatch.
bool SameFrames(const Frames& a, const Frames& b) {
  if (a.size() != b.size()) return false;
  for (size_t n = 0; n < a.size(); ++n) {
    if (a[n].size() != b[n].size()) return false;
    for (size_t i = 0; i < a[n].size(); ++i) {
      if (a[n][i].y != b[n][i].y || a[n][i].cb != b[n][i].cb || a[n][i].cr != b[n][i].cr) return false;
    }
  }
  return true;
}

TEST(NoctavelCli, RawYcOutputIsTheEngineOutput) {
  struct Case {
    const char* name;
    int w, h, frames;
    Settings settings;
    std::vector<std::string> extra;
  };
  // The highest level this processor runs, so that case forces the best available path rather than
  // a fixed one.
  const int maxLevel = DetectCpuLevel();
  // Track indices follow kTrackNames, so {3, -50} is --gain-y -50. Check indices follow
  // kCheckNames, so {0, 3} is --anime --colour-unevenness.
  const Case cases[] = {
      {"defaults", 64, 48, 7, {}, {"--threads", "3"}},
      {"every track off its default, odd size", 70, 45, 6,
       {{{0, 1}, {1, 20}, {2, 0}, {3, -50}, {4, 50}, {5, 100}, {6, -100}, {7, 50}, {8, -30}}, {0, 3}, -1},
       {"--threads", "2"}},
      {"pre-filters, widest window, small chunks, SSE level", 48, 32, 11,
       {{{0, 4}, {9, 10}, {10, -10}, {11, 20}}, {1, 2}, 1},
       {"--threads", "4", "--chunk-frames", "3"}},
      {"highest level on this processor", 32, 16, 5, {{}, {}, maxLevel}, {}},
      {"one frame", 40, 24, 1, {{{0, 4}}, {1}, -1}, {"--threads", "8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const VideoInfo v = Info(c.w, c.h);
    const Frames clip = ToYc(v, MakeClip(v, c.frames, 7));
    // Raw YC in and out means no format conversion on either side, so the output file must match
    // the engine output byte for byte.
    WriteFile(dir / "in.ycraw", YcRawBytes(clip));
    const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h);
    // Base arguments first, then the case's settings, then its thread and chunk options.
    const ToolResult r = RunTool(Concat(Concat({"-q", "--size", size, dir / "in.ycraw", dir / "out.ycraw"}, c.settings.Args()), c.extra));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(dir / "out.ycraw"), YcRawBytes(EngineOutput(c.w, c.h, clip, c.settings)));
  }
}

// The exact mode, and the adaptive mode with its own noise estimate: taken
// per frame from the window around it, so it must not depend on which thread
// or range a frame falls to.
const std::vector<std::vector<std::string>> kModeSettings = {{"--dot-interference"}, {"--adaptive"}};

// Interlaced top-field-first 96x64 input in both modes; the single-thread run is the reference.
TEST(NoctavelCli, EveryThreadCountAndChunkSizeGivesTheSameBytes) {
  ScratchDir dir;
  const VideoInfo v = Info(96, 64, Chroma::k420, 8, 't');
  WriteY4m(dir / "in.y4m", v, MakeClip(v, 14, 3));
  for (const auto& mode : kModeSettings) {
    SCOPED_TRACE(::testing::PrintToString(mode));
    const std::vector<std::string> settings = Concat({"-q", "--frame", "2"}, mode);
    // One thread and no chunk option give the reference file every other run must reproduce.
    ASSERT_EQ(RunTool(Concat(settings, {"--threads", "1", dir / "in.y4m", dir / "one.y4m"})).exitCode, 0);
    const std::string whole = ReadFile(dir / "one.y4m");
    // At least 14 frames' worth of 96x64 luma bytes, so an empty or short reference cannot let
    // every later comparison pass.
    ASSERT_GT(whole.size(), 14u * 96 * 64);
    for (const char* threads : {"2", "3", "16"}) {
      for (const char* chunk : {"0", "1", "4"}) {
        std::vector<std::string> args = Concat(settings, {"--threads", threads, dir / "in.y4m", dir / "many.y4m"});
        // "0" stands for leaving --chunk-frames out, so the tool's own chunk size is covered too.
        if (std::string(chunk) != "0") args = Concat(args, {"--chunk-frames", chunk});
        const ToolResult r = RunTool(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(ReadFile(dir / "many.y4m"), whole) << "threads " << threads << ", chunk " << chunk;
      }
    }
  }
}

TEST(NoctavelCli, ConsecutiveRangesJoinToTheWholeRun) {
  ScratchDir dir;
  const int w = 64, h = 48, frames = 12;
  const VideoInfo v = Info(w, h);
  const Frames clip = ToYc(v, MakeClip(v, frames, 11));
  WriteFile(dir / "in.ycraw", YcRawBytes(clip));
  WriteY4m(dir / "in.y4m", v, MakeClip(v, frames, 11));
  // The exact mode with two checks ticked, and the adaptive mode from kModeSettings.
  const std::vector<std::vector<std::string>> modes = {{"--dot-interference", "--ringing"}, kModeSettings[1]};
  for (const auto& mode : modes) {
    SCOPED_TRACE(::testing::PrintToString(mode));
    const std::vector<std::string> settings = Concat({"-q", "--frame", "4"}, mode);
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    ASSERT_EQ(RunTool(Concat(settings, {"--size", size, dir / "in.ycraw", dir / "whole.ycraw"})).exitCode, 0);
    const std::string whole = ReadFile(dir / "whole.ycraw");
    // Raw YC takes 6 bytes a pixel: 12 * 64 * 48 * 6 = 221184 bytes.
    ASSERT_EQ(whole.size(), static_cast<size_t>(frames) * w * h * 6);

    // Ranges are A:B with B excluded and either end optional. Each split covers frames 0 to 11
    // once; "12:" and "20:30" start at or past the end and must add nothing.
    const std::vector<std::vector<std::string>> splits = {
        {"0:5", "5:6", "6:12"}, {":3", "3:"}, {"0:1", "1:11", "11:"}, {":12", "12:", "20:30"}};
    for (const auto& split : splits) {
      std::string joined;
      for (const std::string& range : split) {
        // Each part overwrites part.ycraw and is read back before the next run. With three threads
        // and two-frame chunks, the joined parts must still equal the whole run, including each
        // part's first and last frames.
        const ToolResult r = RunTool(Concat(settings, {"--size", size, "--frames", range, "--threads", "3",
                                                       "--chunk-frames", "2", dir / "in.ycraw", dir / "part.ycraw"}));
        ASSERT_EQ(r.exitCode, 0) << range << ": " << r.err;
        joined += ReadFile(dir / "part.ycraw");
      }
      EXPECT_TRUE(joined == whole) << "ranges " << ::testing::PrintToString(split);
    }
    // A range of a Y4M clip read from standard input.
    const ToolResult r = RunTool(Concat(settings, {"--frames", "4:9", "-", dir / "part.ycraw"}), dir / "in.y4m");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(ReadFile(dir / "part.ycraw") == whole.substr(4u * w * h * 6, 5u * w * h * 6));
  }
}

TEST(NoctavelCli, Y4mFormatsConvertAroundTheEngineAndKeepTheirTags) {
  struct Case {
    Chroma chroma;
    int depth;
    char interlace;
    int w, h;
    const char* colourTag;
  };
  // 8-bit 4:2:0 with mpeg2 siting carries the tag C420mpeg2, and 10-bit layouts add a p10 suffix.
  // Sizes such as 66x34 and 50x30, and the letters t, p, b and m, cover odd dimensions and every
  // interlace tag.
  const Case cases[] = {
      {Chroma::k420, 8, 't', 80, 48, "C420mpeg2"}, {Chroma::k420, 8, 'p', 66, 34, "C420mpeg2"},
      {Chroma::k422, 8, 'b', 72, 40, "C422"},      {Chroma::k444, 8, 'p', 48, 32, "C444"},
      {Chroma::k420, 10, 't', 64, 48, "C420p10"},  {Chroma::k422, 10, 'p', 50, 30, "C422p10"},
      {Chroma::k444, 10, 'm', 48, 32, "C444p10"},
  };
  for (const Case& c : cases) {
    const VideoInfo v = Info(c.w, c.h, c.chroma, c.depth, c.interlace);
    SCOPED_TRACE(std::string(c.colourTag) + " I" + c.interlace);
    ScratchDir dir;
    const std::vector<YuvFrame> clip = MakeClip(v, 5, 5);
    WriteY4m(dir / "in.y4m", v, clip);
    const ToolResult r = RunTool({"-q", "--threads", "2", dir / "in.y4m", dir / "out.y4m"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string out = ReadFile(dir / "out.y4m");
    const std::string header = out.substr(0, out.find('\n'));
    // Header order and values are exact: size, then rate and aspect from Info, with the interlace
    // letter and colour tag passed through.
    EXPECT_EQ(header, "YUV4MPEG2 W" + std::to_string(c.w) + " H" + std::to_string(c.h) + " F30000:1001 I" +
                          c.interlace + " A10:11 " + c.colourTag);

    // The same bytes as the engine's output converted back by the tool's converter.
    const Frames expected = EngineOutput(c.w, c.h, ToYc(v, clip), {});
    ScratchDir ref;
    std::vector<YuvFrame> back(expected.size());
    for (size_t n = 0; n < expected.size(); ++n) {
      back[n].Allocate(v);
      YcToYuv(v, expected[n].data(), back[n]);
    }
    WriteY4m(ref / "expected.y4m", v, back);
    EXPECT_TRUE(out == ReadFile(ref / "expected.y4m"));
  }
}

TEST(NoctavelCli, ContainersGoThroughFfmpeg) {
  ScratchDir dir;
  const VideoInfo v = Info(96, 64, Chroma::k420, 8, 't');
  const std::vector<YuvFrame> clip = MakeClip(v, 6, 9);
  const Frames yc = ToYc(v, clip);
  // The expected frames take a 4:2:0 YUV round trip, since both Matroska paths below store YUV in
  // this layout.
  const Frames expected = ThroughYuv(v, EngineOutput(96, 64, yc, {}));
  WriteY4m(dir / "in.y4m", v, clip);
  {
    // A lossless clip written by FFmpeg's libraries, read back by the tool.
    std::unique_ptr<VideoWriter> writer = OpenFfmpegWriter(dir / "in.mkv", v, nullptr, {});
    // Frame n is stamped {n, 1}; Finish is called inside the block before the writer is destroyed.
    for (size_t n = 0; n < yc.size(); ++n) writer->WriteFrame(yc[n].data(), {static_cast<int64_t>(n), 1});
    writer->Finish();
  }
  ToolResult r = RunTool({"-q", dir / "in.mkv", dir / "from_mkv.y4m"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string out = ReadFile(dir / "from_mkv.y4m");
  // Size, rate, field order and aspect survive the Matroska file, and the 4:2:0 colour tag reads
  // back as C420jpeg.
  EXPECT_EQ(out.substr(0, out.find('\n')), "YUV4MPEG2 W96 H64 F30000:1001 It A10:11 C420jpeg");
  EXPECT_TRUE(SameFrames(ReadClip(dir / "from_mkv.y4m"), expected));

  // Written as FFV1 in Matroska: lossless, so it decodes to the engine's output.
  r = RunTool({"-q", dir / "in.y4m", dir / "out.mkv"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  std::unique_ptr<VideoReader> mkv = OpenReader(dir / "out.mkv", {});
  EXPECT_EQ(mkv->info().interlace, 't');
  // Rates and aspects are compared by cross-multiplying, so any fraction equal to 30000/1001 or
  // 10/11 passes.
  EXPECT_EQ(mkv->info().fps.num * 1001, mkv->info().fps.den * 30000);
  EXPECT_EQ(mkv->info().aspect.num * 11, mkv->info().aspect.den * 10);
  EXPECT_TRUE(SameFrames(ReadClip(dir / "out.mkv"), expected));

  // Lossy encoders chosen by extension (H.264 in MP4, MPEG-2 in MPEG, the
  // container's default otherwise): geometry and length come back.
  for (const char* ext : {"mp4", "mpg", "ts", "avi"}) {
    const std::string out = dir / (std::string("out.") + ext);
    r = RunTool({"-q", dir / "in.y4m", out});
    ASSERT_EQ(r.exitCode, 0) << ext << ": " << r.err;
    std::unique_ptr<VideoReader> back = OpenReader(out, {});
    EXPECT_EQ(back->info().width, 96) << ext;
    EXPECT_EQ(back->info().height, 64) << ext;
    EXPECT_EQ(ReadClip(out).size(), 6u) << ext;
  }
}

// NTSC DV is 4:1:1; it is read as 4:2:2, the nearest layout the tool keeps.
TEST(NoctavelCli, DvCaptureIsReadAs422) {
  ScratchDir dir;
  // 720x480 at 30000/1001 is the one NTSC size and rate the .dv output accepts; 'b' marks bottom
  // field first.
  const VideoInfo v = Info(720, 480, Chroma::k420, 8, 'b');
  WriteY4m(dir / "in.y4m", v, MakeClip(v, 2, 4));
  // The tool first writes the DV file, then reads that capture back, so the 4:1:1 stored in DV
  // becomes the C422 checked below.
  ToolResult r = RunTool({"-q", "--frame", "1", dir / "in.y4m", dir / "capture.dv"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  r = RunTool({"-q", "--frame", "1", dir / "capture.dv", dir / "out.y4m"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string out = ReadFile(dir / "out.y4m");
  const std::string header = out.substr(0, out.find('\n'));
  EXPECT_NE(header.find("W720 H480 F30000:1001 Ib"), std::string::npos) << header;
  EXPECT_NE(header.find(" C422"), std::string::npos) << header;
  EXPECT_EQ(ReadClip(dir / "out.y4m").size(), 2u);
}

// Y4M from standard input to standard output, the same bytes as file to file.
TEST(NoctavelCli, StandardInputToStandardOutput) {
  ScratchDir dir;
  // 10-bit interlaced 4:2:2, so the stream path also carries a layout and depth other than the
  // defaults.
  const VideoInfo v = Info(48, 32, Chroma::k422, 10, 't');
  WriteY4m(dir / "in.y4m", v, MakeClip(v, 4, 2));
  ToolResult r = RunTool({"-q", dir / "in.y4m", dir / "out.y4m"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // With both arguments "-", in.y4m is fed on standard input and r.out holds standard output.
  r = RunTool({"-q", "-", "-"}, dir / "in.y4m");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.out == ReadFile(dir / "out.y4m"));
}

TEST(NoctavelCli, SummaryOnlyAndNoProgressLineOffATerminal) {
  ScratchDir dir;
  const VideoInfo v = Info(32, 32);
  WriteY4m(dir / "in.y4m", v, MakeClip(v, 3, 1));
  ToolResult r = RunTool({"--threads", "2", dir / "in.y4m", dir / "out.y4m"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Off a terminal, standard error holds only this summary: frames, seconds, rate, thread count
  // and a CPU level from 1 to 3.
  EXPECT_TRUE(std::regex_match(
      r.err, std::regex("noctavel: 3 frames in [0-9.]+ s, [0-9.]+ frames/s \\(2 threads, CPU level [123]\\)\n")))
      << r.err;
  // On success, --quiet leaves both streams empty.
  r = RunTool({"--quiet", dir / "in.y4m", dir / "out.y4m"});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
}

// On a terminal, standard error carries the progress line (frames done of
// the total), cleared before the summary. The total first comes from the
// file's size, which the long frame headers here make 7, and is put right
// when the end of the clip has been read.
TEST(NoctavelCli, ProgressLineOnATerminal) {
  ScratchDir dir;
  std::string clip = "YUV4MPEG2 W32 H32 F25:1 C420jpeg\n";
  // Each frame header is "FRAME X", 300 tag bytes and a newline: 308 bytes ahead of 1536 samples
  // (32*32 at 4:2:0). Each frame has its own fill value, 60 + 20n.
  for (int n = 0; n < 6; ++n) clip += "FRAME X" + std::string(300, 'a') + "\n" + std::string(32 * 32 * 3 / 2, static_cast<char>(60 + 20 * n));
  WriteFile(dir / "in.y4m", clip);
  const std::string in = dir / "in.y4m", out = dir / "out.y4m";
  int terminal = -1;
  // forkpty gives the child a new pseudo-terminal for its standard streams, so the tool sees a
  // terminal; the parent reads everything from the master side.
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // If exec fails, the child leaves at once with 127, so it never carries on through the test
    // code as a second process.
    execl(NOCTAVEL_BINARY, NOCTAVEL_BINARY, "--chunk-frames", "2", in.c_str(), out.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::string seen;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(terminal, buffer, sizeof buffer);
    // The read ends with 0 or an error once the child has closed the terminal, so the loop has
    // collected all the output.
    if (n <= 0) break;
    seen.append(buffer, static_cast<size_t>(n));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(terminal);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
  // A progress line against the corrected total of 6 must appear, starting with a carriage return
  // that overwrites the previous line.
  EXPECT_TRUE(std::regex_search(seen, std::regex("\rframe [0-6] of 6  [0-9.]+ fps  [0-9]+:[0-9]{2} left"))) << seen;
  // The estimate of 7 may show early, but a count of 6 is never printed against it.
  EXPECT_FALSE(std::regex_search(seen, std::regex("\rframe 6 of 7"))) << seen;
  // A carriage return and the ANSI erase-line sequence clear the progress line before the summary
  // begins.
  EXPECT_NE(seen.find("\r\033[Knoctavel: 6 frames in"), std::string::npos) << seen;
}

TEST(NoctavelCli, RangePastTheEndWarnsAndWritesNoFrame) {
  ScratchDir dir;
  const VideoInfo v = Info(32, 32);
  WriteY4m(dir / "in.y4m", v, MakeClip(v, 5, 1));
  // Frames 8 and 9 of a 5-frame clip, neither of which exists.
  const ToolResult r = RunTool({"-q", "--frames", "8:10", dir / "in.y4m", dir / "out.y4m"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "noctavel: warning: the clip has 5 frames, so the range starting at frame 8 is past its end: '" +
                       dir / "out.y4m" + "' holds no frames\n");
  // The run still succeeds and out.y4m is there, but it holds no frame marker.
  const std::string out = ReadFile(dir / "out.y4m");
  EXPECT_EQ(out.find("FRAME"), std::string::npos);
  // A range that overlaps the clip, 3 up to 10, is cut at the clip's end without a warning.
  EXPECT_EQ(RunTool({"-q", "--frames", "3:10", dir / "in.y4m", dir / "out.y4m"}).err, "");
}

TEST(NoctavelCli, VersionNamesTheTool) {
  const ToolResult r = RunTool({"--version"});
  EXPECT_EQ(r.exitCode, 0);
  // Exactly one line: the tool name and three dot-separated numbers.
  EXPECT_TRUE(std::regex_match(r.out, std::regex("noctavel [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << r.out;
}

TEST(NoctavelCli, HelpListsEverySettingWithRangeAndDefault) {
  const ToolResult r = RunTool({"--help"});
  ASSERT_EQ(r.exitCode, 0);
  // Each track's help line, from "--name N" to its newline, must include its range and default
  // from the shared tables; for --nct-y the range part reads [0 .. 20.
  for (int i = 0; i < kTrackCount; ++i) {
    const std::string expected = "[" + std::to_string(kTrackMinima[i]) + " .. " + std::to_string(kTrackMaxima[i]) +
                                 ", default " + std::to_string(kTrackDefaults[i]) + "]";
    const size_t at = r.out.find(std::string("--") + kTrackNames[i] + " N");
    ASSERT_NE(at, std::string::npos) << kTrackNames[i];
    // The bracket must be found within that one line, not elsewhere in the help.
    EXPECT_EQ(r.out.substr(at, r.out.find('\n', at) - at).find(expected) == std::string::npos, false) << kTrackNames[i];
  }
  for (const char* name : kCheckNames) EXPECT_NE(r.out.find(std::string("--") + name), std::string::npos) << name;
  // These options need only appear somewhere in the text.
  for (const char* name : {"--cpu-level", "--threads", "--frames", "--size", "--quiet", "--demo", "--host-conversion",
                           "--keep-pixel-format", "--version"}) {
    EXPECT_NE(r.out.find(name), std::string::npos) << name;
  }
}

TEST(NoctavelCli, DemoWritesItsFilesAndDenoisedBeatsNoisy) {
  ScratchDir dir;
  // Ten demo frames keep the run short.
  const ToolResult r = RunTool({"--demo", dir / "demo", "--demo-frames", "10", "-q"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  const std::string png = ReadFile(dir / "demo/compare.png");
  ASSERT_GT(png.size(), 8u);
  // The first 8 bytes must be the standard PNG file signature.
  EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  for (const char* clip : {"demo/noisy.mkv", "demo/denoised.mkv"}) {
    const Frames frames = ReadClip(dir / clip);
    EXPECT_EQ(frames.size(), 10u) << clip;
  }
  std::smatch m;
  // The demo prints a luma figure in dB for each clip, and the denoised one must be higher than
  // the noisy one.
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex("luma: +noisy ([0-9.]+) dB, denoised ([0-9.]+) dB"))) << r.out;
  EXPECT_GT(std::stod(m[2]), std::stod(m[1]));
}

}  // namespace
}  // namespace noctavel::tools::test
