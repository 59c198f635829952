// The tool on files as FFmpeg writes them: NTSC DV, DVD-style MPEG-2 with
// AC3, a phone's H.264 with AAC in MP4, FFV1 in MKV (interlaced, variable
// frame rate, full-range BT.709), a damaged MP4, odd sizes and noisy Y4M.
// The ffmpeg command makes each fixture at test time, a few small frames
// each; every row runs the tool once and checks the output as a user would,
// with FFmpeg's libraries: field order, frame count and times, audio packets
// and their timing, size, pixel format, colour tags and mean luma.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "media_probe.h"
#include "tool_process.h"

namespace noctavel::tools::test {
namespace {

// Runs the jobs on a few threads at once (each one starts a process).
void RunAll(const std::vector<std::function<void()>>& jobs) {
  const size_t width = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (size_t i = 0; i < width; ++i) {
    pool.emplace_back([&] {
      for (size_t j = next++; j < jobs.size(); j = next++) jobs[j]();
    });
  }
  for (std::thread& t : pool) t.join();
}

// Runs `ffmpeg -y ARGS PATH` quietly; true when it succeeded.
bool Ffmpeg(const std::vector<std::string>& args, const std::string& path) {
  std::vector<std::string> all = {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "error", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  all.push_back(path);
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    execvp("ffmpeg", argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const std::vector<std::string> kSine = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000"};

std::vector<std::string> Lavfi(const std::string& video) {
  std::vector<std::string> args = {"-f", "lavfi", "-i", video};
  args.insert(args.end(), kSine.begin(), kSine.end());
  return args;
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Flips bytes of one video packet: its middle (the decoder conceals the
// damage) or its first four, the length of its first NAL unit (the decoder
// cannot use the packet).
bool Damage(const std::string& path, int packet, bool header) {
  int64_t offset = 0;
  int size = 0;
  if (!VideoPacketAt(path, packet, offset, size) || size < 16) return false;
  std::string bytes = ReadFile(path);
  const int64_t from = header ? offset : offset + size / 2 - std::min(100, size / 4);
  const int64_t to = header ? offset + 4 : offset + size / 2 + std::min(100, size / 4);
  for (int64_t i = from; i < to; ++i) bytes[static_cast<size_t>(i)] ^= 0x5A;
  WriteFile(path, bytes);
  return true;
}

// The fixtures, made once for the whole program.
class Fixtures {
 public:
  static const Fixtures& Get() {
    static const Fixtures fixtures;
    return fixtures;
  }
  std::string operator/(const std::string& name) const { return dir_ / name; }
  std::string error;  // which fixture ffmpeg could not make

 private:
  Fixtures() {
    const std::string ntsc = "testsrc2=size=96x64:rate=30000/1001";
    struct Recipe {
      const char* name;
      std::vector<std::string> args;
    };
    const std::vector<Recipe> recipes = {
        // NTSC DV: 4:1:1, bottom field first, 16-bit PCM.
        {"dv.dv", Join(Lavfi("testsrc2=size=720x480:rate=30000/1001"),
                       {"-filter_complex", "[0:v]setfield=bff[v];[1:a]aformat=channel_layouts=stereo[a]", "-map",
                        "[v]", "-map", "[a]", "-frames:v", "4", "-c:v", "dvvideo", "-pix_fmt", "yuv411p", "-c:a",
                        "pcm_s16le", "-t", "0.3"})},
        // A phone's clip: H.264 with B-frames, AAC; the index first so that it can stream.
        {"phone.mp4", Join(Lavfi("testsrc2=size=96x64:rate=30"),
                           {"-ac", "2", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac", "-t", "0.3334",
                            "-movflags", "+faststart"})},
        // DVD-style: interlaced MPEG-2 and AC3 in a program stream; the audio starts first.
        {"dvd.mpg", Join(Lavfi(ntsc), {"-vf", "setfield=tff", "-c:v", "mpeg2video", "-flags", "+ildct+ilme", "-ac",
                                       "2", "-c:a", "ac3", "-frames:v", "8", "-t", "0.267", "-f", "vob"})},
        // FFV1 in MKV marked interlaced by ffmpeg (TB and BT).
        {"tff.mkv", Join(Lavfi(ntsc), {"-vf", "setfield=tff", "-c:v", "ffv1", "-c:a", "pcm_s16le", "-frames:v", "6",
                                       "-t", "0.2"})},
        {"bff.mkv", Join(Lavfi(ntsc), {"-vf", "setfield=bff", "-c:v", "ffv1", "-c:a", "pcm_s16le", "-frames:v", "6",
                                       "-t", "0.2"})},
        // Frames 3 and 4 dropped, as in a capture that lost them.
        {"vfr.mkv", Join(Lavfi("testsrc2=size=64x48:rate=25"),
                         {"-vf", "select='not(between(n,3,4))'", "-fps_mode", "passthrough", "-c:v", "ffv1", "-c:a",
                          "pcm_s16le", "-t", "0.32"})},
        {"damaged.mp4", Join(Lavfi("testsrc2=size=96x64:rate=30,noise=alls=20:allf=t"),
                             {"-c:v", "libx264", "-g", "10", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2",
                              "-frames:v", "30", "-t", "1"})},
        {"odd420.y4m", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-vf", "scale=65:37", "-pix_fmt",
                        "yuv420p", "-frames:v", "4"}},
        {"odd422.mkv", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-vf", "scale=65:37,format=yuv422p",
                        "-frames:v", "4", "-c:v", "ffv1"}},
        {"full709.mkv", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25", "-vf", "format=yuvj420p",
                         "-color_range", "pc", "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc",
                         "bt709", "-frames:v", "4", "-c:v", "ffv1"}},
        {"noisy.y4m", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25,noise=alls=12:allf=t", "-pix_fmt", "yuv420p",
                       "-frames:v", "8"}},
        {"noisy10.y4m", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25,noise=alls=12:allf=t", "-pix_fmt",
                         "yuv420p10le", "-strict", "-1", "-frames:v", "8"}},
    };
    std::vector<std::function<void()>> jobs;
    std::vector<char> failed(recipes.size(), 0);
    for (size_t i = 0; i < recipes.size(); ++i) {
      jobs.push_back([&, i] { failed[i] = !Ffmpeg(recipes[i].args, dir_ / recipes[i].name); });
    }
    RunAll(jobs);
    for (size_t i = 0; i < recipes.size(); ++i) {
      if (failed[i]) error += std::string(" ") + recipes[i].name;
    }
    if (!Damage(dir_ / "damaged.mp4", 15, false) || !Damage(dir_ / "damaged.mp4", 22, true)) error += " damaged.mp4";
  }
  ScratchDir dir_;
};

enum class Audio {
  kNone,         // not checked
  kAbsent,       // no audio stream
  kSamePackets,  // the input's packets, byte for byte, at the same time against the video
  kSameSamples,  // the input's samples, decoded
  kCoversVideo,  // as long as the video, to an audio frame
};

struct Row {
  const char* name = "";
  const char* input = "";  // a fixture
  std::vector<std::string> args = {};
  const char* output = "";  // its extension picks the container
  // What the output must show; zero, empty or negative values are not checked.
  char field = 0;             // 't', 'b' or 'p': the frames' flags and, where it keeps one, the container's
  int frames = -1;            // -2: as many as FFmpeg decodes from the input
  bool inputTimes = false;    // each frame at the input frame's time (to the millisecond)
  const char* videoCodec = "";
  const char* pixFmt = "";
  const char* size = "";      // "WxH"
  const char* audioCodec = "";
  Audio audio = Audio::kNone;
  const char* colour = "";    // "range primaries transfer matrix", as FFmpeg names them
  double meanShift[2] = {NAN, NAN};  // bounds of the mean luma's change, in 8-bit codes
  const char* err = "";       // expected in standard error (each '|'-separated part)
};

std::string Size(const StreamProbe& s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

std::vector<std::string> Split(const std::string& text, char by) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (size_t next; (next = text.find(by, at)) != std::string::npos; at = next + 1) parts.push_back(text.substr(at, next - at));
  parts.push_back(text.substr(at));
  return parts;
}

void Check(const Row& row, const ToolResult& r, const MediaProbe& in, const MediaProbe& out) {
  SCOPED_TRACE(std::string(row.name) + ": " + row.input + " -> " + row.output);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const std::string& part : Split(row.err, '|')) EXPECT_NE(r.err.find(part), std::string::npos) << r.err;
  ASSERT_EQ(out.error, "");
  const StreamProbe* v = out.Video();
  ASSERT_NE(v, nullptr);
  if (row.field) {
    EXPECT_EQ(out.frameOrder, row.field) << "the frames' flags";
    // H.264, MPEG-4 part 2 and DV carry the order in their frames only;
    // FFmpeg's stream-level guess for them is not the file's.
    if (v->codec != "h264" && v->codec != "mpeg4" && v->codec != "dvvideo") {
      EXPECT_EQ(v->fieldOrder, row.field) << "the container's field order";
    }
  }
  if (row.frames != -1) {
    EXPECT_EQ(out.frames, row.frames == -2 ? in.frames : row.frames);
  }
  if (row.inputTimes) {
    ASSERT_EQ(out.frameTimes.size(), in.frameTimes.size());
    for (size_t i = 0; i < in.frameTimes.size(); ++i) {
      EXPECT_NEAR(out.frameTimes[i] - out.frameTimes[0], in.frameTimes[i] - in.frameTimes[0], 0.0015) << "frame " << i;
    }
  }
  if (*row.videoCodec) {
    EXPECT_EQ(v->codec, row.videoCodec);
  }
  if (*row.pixFmt) {
    EXPECT_EQ(v->format, row.pixFmt);
  }
  if (*row.size) {
    EXPECT_EQ(Size(*v), row.size);
  }
  if (*row.colour) {
    EXPECT_EQ(v->range + " " + v->primaries + " " + v->transfer + " " + v->matrix, row.colour);
  }
  if (!std::isnan(row.meanShift[0])) {
    EXPECT_GE(out.meanLuma - in.meanLuma, row.meanShift[0]);
    EXPECT_LE(out.meanLuma - in.meanLuma, row.meanShift[1]);
  }
  const StreamProbe* a = out.Audio();
  const StreamProbe* inA = in.Audio();
  if (row.audio == Audio::kAbsent) {
    EXPECT_EQ(a, nullptr);
  }
  if (row.audio == Audio::kNone || row.audio == Audio::kAbsent) return;
  ASSERT_NE(a, nullptr);
  ASSERT_NE(inA, nullptr);
  if (*row.audioCodec) {
    EXPECT_EQ(a->codec, row.audioCodec);
  }
  switch (row.audio) {
    case Audio::kSamePackets:
      // Every packet, from the head before the first picture was decoded to
      // the last, in the same place against the video.
      EXPECT_EQ(a->packets, inA->packets);
      EXPECT_TRUE(a->payload == inA->payload) << "audio bytes " << a->payload.size() << " of " << inA->payload.size();
      EXPECT_NEAR(v->firstPts - a->firstPts, in.Video()->firstPts - inA->firstPts, 0.0015) << "video against audio";
      break;
    case Audio::kSameSamples:
      EXPECT_TRUE(out.samples == in.samples) << out.samples.size() << " samples of " << in.samples.size();
      break;
    case Audio::kCoversVideo:
      EXPECT_NEAR(a->end, v->end, 0.05) << "audio ends at " << a->end << " s, video at " << v->end << " s";
      break;
    default: break;
  }
}

TEST(NoctavelCaptures, RealFormatsComeOutAsAUserExpects) {
  const Fixtures& fx = Fixtures::Get();
  ASSERT_EQ(fx.error, "") << "ffmpeg could not make these fixtures";
  const std::vector<std::string> zero = {"--nct-y", "0", "--nct-c", "0"};
  const Row rows[] = {
      // Field order (TB and BT are top and bottom first), in every container written.
      {.name = "top first to MKV", .input = "tff.mkv", .output = "tff.mkv", .field = 't', .frames = 6,
       .audioCodec = "pcm_s16le", .audio = Audio::kSamePackets},
      {.name = "top first to MP4", .input = "tff.mkv", .output = "tff.mp4", .field = 't', .videoCodec = "h264",
       .audioCodec = "aac", .audio = Audio::kCoversVideo},
      {.name = "top first to MPEG-2", .input = "tff.mkv", .output = "tff.mpg", .field = 't'},
      {.name = "top first to AVI", .input = "tff.mkv", .output = "tff.avi", .field = 't', .audioCodec = "pcm_s16le",
       .audio = Audio::kSamePackets},
      {.name = "top first to Y4M", .input = "tff.mkv", .output = "tff.y4m", .field = 't',
       .err = "note: the input's audio is left out: '|' holds video only"},
      {.name = "bottom first to MKV", .input = "bff.mkv", .output = "bff.mkv", .field = 'b'},
      {.name = "bottom first to MP4", .input = "bff.mkv", .output = "bff.mp4", .field = 'b'},
      {.name = "bottom first to MPEG-2", .input = "bff.mkv", .output = "bff.mpg", .field = 'b'},
      {.name = "bottom first to AVI", .input = "bff.mkv", .output = "bff.avi", .field = 'b'},
      {.name = "bottom first to Y4M", .input = "bff.mkv", .output = "bff.y4m", .field = 'b'},
      // The whole audio, its head included, in its place.
      {.name = "DV to MKV", .input = "dv.dv", .output = "dv.mkv", .field = 'b', .frames = -2, .inputTimes = true,
       .audioCodec = "pcm_s16le", .audio = Audio::kSamePackets},
      {.name = "phone to MKV", .input = "phone.mp4", .output = "phone.mkv", .field = 'p', .frames = -2,
       .inputTimes = true, .audioCodec = "aac", .audio = Audio::kSamePackets},
      {.name = "DVD to MKV", .input = "dvd.mpg", .output = "dvd.mkv", .field = 't', .frames = -2, .inputTimes = true,
       .audioCodec = "ac3", .audio = Audio::kSamePackets},
      {.name = "DVD to MPEG-2", .input = "dvd.mpg", .output = "dvd.mpg", .field = 't', .audioCodec = "ac3",
       .audio = Audio::kSamePackets},
      // MP4 as players take it; 4:2:2 on request.
      {.name = "DV to MP4", .input = "dv.dv", .output = "dv.mp4", .field = 'b', .frames = -2, .videoCodec = "h264",
       .pixFmt = "yuv420p", .audioCodec = "aac", .audio = Audio::kCoversVideo},
      {.name = "DV to MP4 in 4:2:2", .input = "dv.dv", .args = {"--keep-pixel-format"}, .output = "dv422.mp4",
       .pixFmt = "yuv422p"},
      // Real DV.
      {.name = "DV to DV", .input = "dv.dv", .output = "dv.dv", .field = 'b', .frames = -2, .videoCodec = "dvvideo",
       .pixFmt = "yuv411p", .size = "720x480", .audioCodec = "pcm_s16le", .audio = Audio::kSameSamples},
      // Each frame at its own time.
      {.name = "dropped frames to MKV", .input = "vfr.mkv", .output = "vfr.mkv", .frames = 6, .inputTimes = true,
       .audio = Audio::kSamePackets},
      {.name = "dropped frames to MP4", .input = "vfr.mkv", .output = "vfr.mp4", .frames = 6, .inputTimes = true,
       .audio = Audio::kCoversVideo},
      {.name = "dropped frames to Y4M", .input = "vfr.mkv", .output = "vfr.y4m", .frames = 6,
       .err = "note: the input's frames are not evenly spaced (frame 2 at 0.080 s lasts 3.00 frames)"},
      // Damage: skipped and concealed, counted, named.
      {.name = "damaged MP4", .input = "damaged.mp4", .args = {"--threads", "1"}, .output = "damaged.mkv",
       .frames = -2, .audio = Audio::kSamePackets,
       .err = "warning: damaged input '|1 undecodable packet skipped (at 0.|frame concealed by the decoder (at frame "
              "|damaged packets or frames in the input"},
      // Odd sizes kept.
      {.name = "odd 4:2:0 to MKV", .input = "odd420.y4m", .output = "odd420.mkv", .pixFmt = "yuv420p", .size = "65x37"},
      {.name = "odd 4:2:0 to MPEG-2", .input = "odd420.y4m", .output = "odd420.mpg", .size = "65x37"},
      {.name = "odd 4:2:2 to Y4M", .input = "odd422.mkv", .output = "odd422.y4m", .pixFmt = "yuv422p", .size = "65x37"},
      {.name = "odd 4:2:2 to MKV", .input = "odd422.mkv", .output = "odd422.mkv", .pixFmt = "yuv422p", .size = "65x37"},
      // Colour tags.
      {.name = "full-range BT.709 to MKV", .input = "full709.mkv", .output = "full709.mkv",
       .colour = "pc bt709 bt709 bt709"},
      {.name = "full-range BT.709 to MP4", .input = "full709.mkv", .output = "full709.mp4",
       .colour = "pc bt709 bt709 bt709"},
      {.name = "full range to Y4M", .input = "full709.mkv", .output = "full709.y4m", .colour = "pc unknown unknown unknown"},
      {.name = "full range to MPEG-2", .input = "full709.mkv", .output = "full709.mpg",
       .colour = "tv bt709 bt709 bt709",
       .err = "note: mpeg2video in '|' cannot record the input's colour description (full range)"},
      // No level shift at zero strength; the host's conversion darkens.
      {.name = "zero strength", .input = "noisy.y4m", .args = zero, .output = "zero.y4m", .meanShift = {-0.05, 0.05}},
      {.name = "zero strength, host conversion", .input = "noisy.y4m", .args = Join(zero, {"--host-conversion"}),
       .output = "host.y4m", .meanShift = {-1.0, -0.2}},
      {.name = "zero strength, 10-bit", .input = "noisy10.y4m", .args = zero, .output = "zero10.y4m",
       .meanShift = {-0.05, 0.05}},
  };
  ScratchDir dir;
  const size_t n = std::size(rows);
  std::vector<ToolResult> results(n);
  std::vector<MediaProbe> inputs(n), outputs(n);
  std::vector<std::function<void()>> jobs;
  for (size_t i = 0; i < n; ++i) {
    jobs.push_back([&, i] {
      const Row& row = rows[i];
      const bool quiet = std::string(row.err).find("damaged packets") == std::string::npos;
      std::vector<std::string> args = quiet ? std::vector<std::string>{"-q"} : std::vector<std::string>{};
      if (std::find(row.args.begin(), row.args.end(), "--threads") == row.args.end()) args = Join(args, {"--threads", "1"});
      args = Join(Join(args, row.args), {fx / row.input, dir / row.output});
      results[i] = RunTool(args);
      const bool samples = row.audio == Audio::kSameSamples;
      inputs[i] = Probe(fx / row.input, samples);
      outputs[i] = Probe(dir / row.output, samples);
    });
  }
  RunAll(jobs);
  for (size_t i = 0; i < n; ++i) Check(rows[i], results[i], inputs[i], outputs[i]);
}

// Consecutive ranges written as FFV1/MKV parts, joined with ffmpeg's concat
// demuxer, give the whole run's frames at continuous times and exactly the
// input's decoded audio: every sample once, the head and the tail included.
TEST(NoctavelCaptures, RangePartsJoinWithTheirAudio) {
  const Fixtures& fx = Fixtures::Get();
  ASSERT_EQ(fx.error, "") << "ffmpeg could not make these fixtures";
  struct Case {
    const char* input;
    std::vector<std::string> ranges;
  };
  const Case cases[] = {
      {"phone.mp4", {"0:3", "3:7", "7:"}},    // AAC, the audio cut inside its frames
      {"dvd.mpg", {":2", "2:5", "5:20"}},     // AC3 that starts before the video, a range past the end
      {"vfr.mkv", {"0:3", "3:"}},             // the cut at a lost frame
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const std::string whole = dir / "whole.mkv";
    std::vector<std::function<void()>> jobs;
    std::vector<ToolResult> results(c.ranges.size() + 1);
    jobs.push_back([&] { results[0] = RunTool({"-q", "--threads", "1", fx / c.input, whole}); });
    std::string list;
    for (size_t i = 0; i < c.ranges.size(); ++i) {
      const std::string part = dir / ("part" + std::to_string(i) + ".mkv");
      list += "file '" + part + "'\n";
      jobs.push_back([&, i, part] {
        results[i + 1] = RunTool({"-q", "--threads", "1", "--frames", c.ranges[i], fx / c.input, part});
      });
    }
    RunAll(jobs);
    for (const ToolResult& r : results) ASSERT_EQ(r.exitCode, 0) << r.err;
    WriteFile(dir / "parts.txt", list);
    ASSERT_TRUE(Ffmpeg({"-f", "concat", "-safe", "0", "-i", dir / "parts.txt", "-c", "copy"}, dir / "joined.mkv"));

    const MediaProbe in = Probe(fx / c.input, true);
    const MediaProbe one = Probe(whole);
    const MediaProbe joined = Probe(dir / "joined.mkv", true);
    EXPECT_EQ(joined.frameHashes, one.frameHashes) << "decoded frames";
    ASSERT_EQ(joined.frameTimes.size(), in.frameTimes.size());
    for (size_t i = 0; i < in.frameTimes.size(); ++i) {
      // Matroska counts milliseconds; each join may round by one.
      EXPECT_NEAR(joined.frameTimes[i] - joined.frameTimes[0], in.frameTimes[i] - in.frameTimes[0], 0.0025) << "frame " << i;
    }
    EXPECT_EQ(joined.sampleRate, in.sampleRate);
    EXPECT_TRUE(joined.samples == in.samples) << joined.samples.size() << " samples of " << in.samples.size();
    ASSERT_NE(joined.Audio(), nullptr);
    EXPECT_EQ(joined.Audio()->codec.rfind("pcm_", 0), 0u) << joined.Audio()->codec;
  }
}

// --threads N holds FFmpeg's decoder and encoder too: the process never runs
// more than the main thread and N others. The input comes through a pipe, so
// that the run waits for its end with every thread started.
TEST(NoctavelCaptures, ThreadsCountTheCodecs) {
  const Fixtures& fx = Fixtures::Get();
  ASSERT_EQ(fx.error, "") << "ffmpeg could not make these fixtures";
  const std::string clip = ReadFile(fx / "phone.mp4");
  ASSERT_GT(clip.size(), 4096u);
  for (int threads : {1, 2}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    ScratchDir dir;
    const std::string pipe = dir / "in.mp4";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    int unused = -1;
    const pid_t pid = StartTool({"-q", "--threads", std::to_string(threads), pipe, dir / "out.mp4"}, unused, dir / "err.txt");
    close(unused);
    const int fd = open(pipe.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const size_t head = clip.size() - 2048;
    ASSERT_EQ(write(fd, clip.data(), head), static_cast<ssize_t>(head));
    int most = 0;
    for (int i = 0; i < 40; ++i) {
      const std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
      const size_t at = status.find("Threads:");
      if (at != std::string::npos) most = std::max(most, std::atoi(status.c_str() + at + 8));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(write(fd, clip.data() + head, clip.size() - head), static_cast<ssize_t>(clip.size() - head));
    close(fd);
    EXPECT_EQ(WaitTool(pid), 0) << ReadFile(dir / "err.txt");
    EXPECT_GE(most, 1);
    EXPECT_LE(most, 1 + threads);
  }
}

}  // namespace
}  // namespace noctavel::tools::test
