// The noctavel binary on bad input: one line naming the cause, a non-zero
// exit, and an existing output left as it was.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/cpu_level.h"
#include "tool_process.h"
#include "y4m_writer.h"

namespace noctavel::tools::test {
namespace {

constexpr char kPrecious[] = "an earlier result that must survive";

std::string Y4mHeader(const std::string& tags) { return "YUV4MPEG2 " + tags + "\n"; }

std::string Frame(size_t bytes) { return "FRAME\n" + std::string(bytes, '\x80'); }

TEST(NoctavelCliErrors, EachBadInputGivesOneLineAndLeavesTheOutput) {
  struct Case {
    const char* name;
    std::string input;  // contents of in.y4m; written when not empty
    std::vector<std::string> args;  // IN and OUT stand for the paths
    int exitCode;
    const char* message;
  };
  const std::string ok = Y4mHeader("W16 H16 C420jpeg") + Frame(384) + Frame(384);
  const Case cases[] = {
      {"missing input", "", {"IN", "OUT"}, 1, "cannot open '"},
      {"bad header", "YUV4MPEG2 W16\n", {"IN", "OUT"}, 1, "bad Y4M header: no frame size"},
      {"not a stream", "YUV4MPEG2X\n", {"IN", "OUT"}, 1, "not a Y4M stream"},
      {"4:1:1", Y4mHeader("W16 H16 C411"), {"IN", "OUT"}, 1, "unsupported Y4M colour format C411"},
      {"12-bit", Y4mHeader("W16 H16 C420p12"), {"IN", "OUT"}, 1, "unsupported Y4M colour format C420p12"},
      {"larger than the ceiling",
       Y4mHeader("W4112 H2160 C420jpeg") + Frame(64),
       {"IN", "OUT"},
       1,
       "frame size 4112x2160 is larger than the limit of 4096x2304"},
      {"huge frame claimed",
       Y4mHeader("W999999999 H999999999"),
       {"IN", "OUT"},
       1,
       "frame size 999999999x999999999 is larger than the limit of 4096x2304"},
      {"truncated last frame", ok + Frame(100), {"IN", "OUT"}, 1, "truncated frame 2: 100 of 384 bytes"},
      {"output equals input", ok, {"IN", "IN"}, 1, "is the input file"},
      {"output equals input by another name", ok, {"IN", "DIR/./in.y4m"}, 1, "is the input file"},
      {"output not writable", ok, {"IN", "DIR/no/such/dir/out.y4m"}, 1, "cannot write '"},
      {"output is a directory", ok, {"IN", "DIR"}, 1, "it is a directory"},
      {"raw input without size", ok, {"DIR/in.ycraw", "OUT"}, 1, "needs its frame size: --size WxH"},
      {"raw input larger than the ceiling",
       ok,
       {"--size", "4096x2305", "IN", "OUT"},
       1,
       "frame size 4096x2305 is larger than the limit of 4096x2304"},
      {"raw input truncated", ok, {"--size", "4x4", "IN", "OUT"}, 1, "truncated frame"},
      {"unknown container", ok, {"IN", "DIR/out.nosuchformat"}, 1, "unknown output format"},
      {"not a video file", "plain text, no video here\n", {"DIR/in.y4m.txt", "OUT"}, 1, "cannot"},
      {"track above its range", ok, {"--nct-y", "21", "IN", "OUT"}, 2, "--nct-y: 21 is outside 0 .. 20"},
      {"track below its range", ok, {"--frame", "0", "IN", "OUT"}, 2, "--frame: 0 is outside 1 .. 4"},
      {"track not a number", ok, {"--hue", "1.5", "IN", "OUT"}, 2, "--hue: '1.5' is not a whole number"},
      {"cpu level out of range", ok, {"--cpu-level", "4", "IN", "OUT"}, 2, "--cpu-level: 4 is outside 1 .. 3"},
      {"threads zero", ok, {"--threads", "0", "IN", "OUT"}, 2, "--threads: 0 is outside 1 .. 1024"},
      {"bad range", ok, {"--frames", "5", "IN", "OUT"}, 2, "--frames: '5' is not A:B"},
      {"reversed range", ok, {"--frames", "5:2", "IN", "OUT"}, 2, "--frames: the end 2 is before the start 5"},
      {"bad size", ok, {"--size", "64by48", "IN", "OUT"}, 2, "--size: '64by48' is not WxH"},
      {"no output", ok, {"IN"}, 2, "INPUT and OUTPUT are required"},
      {"unknown option", ok, {"--nct-z", "3", "IN", "OUT"}, 2, "--nct-z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    if (!c.input.empty()) {
      WriteFile(dir / "in.y4m", c.input);
      WriteFile(dir / "in.ycraw", c.input);
      WriteFile(dir / "in.y4m.txt", c.input);
    }
    WriteFile(dir / "out.y4m", kPrecious);
    std::vector<std::string> args;
    for (const std::string& a : c.args) {
      if (a == "IN") args.push_back(dir / "in.y4m");
      else if (a == "OUT") args.push_back(dir / "out.y4m");
      else if (a == "DIR") args.push_back(dir.path());
      else if (a.rfind("DIR/", 0) == 0) args.push_back(dir / a.substr(4));
      else args.push_back(a);
    }
    const std::vector<std::string> before = dir.List();
    const ToolResult r = RunTool(args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("noctavel: error: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
    EXPECT_EQ(ReadFile(dir / "out.y4m"), kPrecious);
    EXPECT_EQ(dir.List(), before) << "a file was left behind";
  }
}

TEST(NoctavelCliErrors, UnavailableCpuLevelIsRefused) {
  if (DetectCpuLevel() >= kMaxCpuLevel) GTEST_SKIP() << "this processor runs every level";
  ScratchDir dir;
  WriteFile(dir / "in.y4m", Y4mHeader("W16 H16") + Frame(384));
  const std::string level = std::to_string(kMaxCpuLevel);
  const ToolResult r = RunTool({"--cpu-level", level, dir / "in.y4m", dir / "out.y4m"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("CPU level " + level + " is not available"), std::string::npos) << r.err;
}

// A run stopped by an interrupt while its input still streams in removes its
// temporary file and leaves the earlier output untouched.
TEST(NoctavelCliErrors, InterruptedRunLeavesTheOutputIntact) {
  ScratchDir dir;
  WriteFile(dir / "out.y4m", kPrecious);
  int in = -1;
  const pid_t pid = StartTool({"--chunk-frames", "1", "--threads", "1", "-", dir / "out.y4m"}, in, dir / "err.txt");
  const std::string header = Y4mHeader("W64 H48 C444");
  const std::string frame = Frame(64 * 48 * 3);
  ASSERT_EQ(write(in, header.data(), header.size()), static_cast<ssize_t>(header.size()));
  for (int n = 0; n < 8; ++n) ASSERT_EQ(write(in, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
  // Wait until output has begun: the temporary file beside the output grows.
  bool writing = false;
  for (int i = 0; i < 200 && !writing; ++i) {
    for (const std::string& name : dir.List()) {
      if (name.rfind(".out.y4m.noctavel-", 0) == 0 && ReadFile(dir / name).size() > header.size()) writing = true;
    }
    if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(writing);
  kill(pid, SIGINT);
  close(in);
  EXPECT_EQ(WaitTool(pid), 130);
  EXPECT_NE(ReadFile(dir / "err.txt").find("noctavel: error: interrupted"), std::string::npos) << ReadFile(dir / "err.txt");
  EXPECT_EQ(ReadFile(dir / "out.y4m"), kPrecious);
  EXPECT_EQ(dir.List(), (std::vector<std::string>{"err.txt", "out.y4m"}));
}

}  // namespace
}  // namespace noctavel::tools::test
