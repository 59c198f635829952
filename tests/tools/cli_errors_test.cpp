// The noctavel binary on bad input: one line naming the cause, a non-zero
// exit, and an existing output left as it was.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "base/cpu_level.h"
#include "tool_process.h"
#include "y4m_writer.h"

namespace noctavel::tools::test {
namespace {

// Written to out.y4m before each run and compared afterwards, so a run that fails must leave an
// existing output exactly as it was.
constexpr char kPrecious[] = "an earlier result that must survive";

// Tags go between the magic word and the newline as given, so a case can leave out any of W, H or
// C.
std::string Y4mHeader(const std::string& tags) { return "YUV4MPEG2 " + tags + "\n"; }

// A frame marker followed by `bytes` samples of 0x80; for a 16x16 4:2:0 clip one frame is 256 luma
// bytes plus two 8x8 chroma planes, 384 bytes.
std::string Frame(size_t bytes) { return "FRAME\n" + std::string(bytes, '\x80'); }

TEST(NoctavelCliErrors, EachBadInputGivesOneLineAndLeavesTheOutput) {
  // One failing invocation. In the table below, exit 1 marks a problem with the input or output
  // file and exit 2 a problem with the options themselves; `message` need only appear somewhere in
  // the error line.
  struct Case {
    const char* name;
    std::string input;  // contents of in.y4m; written when not empty
    std::vector<std::string> args;  // IN and OUT stand for the paths
    int exitCode;
    const char* message;
  };
  // Two complete 384-byte frames of a 16x16 4:2:0 clip. Cases either append a short third frame to
  // it or use it as a valid input whose only fault lies in the arguments.
  const std::string ok = Y4mHeader("W16 H16 C420jpeg") + Frame(384) + Frame(384);
  // Worked case: ok + Frame(100) holds frames 0 and 1 whole and 100 bytes of frame 2, hence
  // "truncated frame 2: 100 of 384 bytes". For raw YC at 4x4, 100 bytes is one 96-byte frame plus
  // 4 bytes of frame 1. An empty input writes no file, which is how "missing input" gets a path
  // that cannot be opened.
  const Case cases[] = {
      {"missing input", "", {"IN", "OUT"}, 1, "cannot open '"},
      {"bad header", "YUV4MPEG2 W16\n", {"IN", "OUT"}, 1, "bad Y4M header: no frame size"},
      {"not a stream", "YUV4MPEG2X\n", {"IN", "OUT"}, 1, "not a Y4M stream"},
      {"4:1:1", Y4mHeader("W16 H16 C411"), {"IN", "OUT"}, 1, "unsupported Y4M colour format C411"},
      {"12-bit", Y4mHeader("W16 H16 C420p12"), {"IN", "OUT"}, 1, "unsupported Y4M colour format C420p12"},
      {"larger than the ceiling", Y4mHeader("W4112 H2160 C420jpeg") + Frame(64), {"IN", "OUT"}, 1,
       "frame size 4112x2160 is larger than the limit of 4096x2304"},
      {"huge frame claimed", Y4mHeader("W999999999 H999999999"), {"IN", "OUT"}, 1,
       "frame size 999999999x999999999 is larger than the limit of 4096x2304"},
      {"truncated last frame", ok + Frame(100), {"IN", "OUT"}, 1, "truncated frame 2: 100 of 384 bytes"},
      // Frames before a range are passed over by seeking, and still checked.
      {"truncated frame before a range", ok + Frame(100), {"--frames", "10:", "IN", "OUT"}, 1,
       "truncated frame 2: 100 of 384 bytes"},
      {"raw frame truncated before a range", std::string(100, 'y'), {"--size", "4x4", "--frames", "10:",
       "DIR/in.ycraw", "OUT"}, 1, "truncated frame 1: 4 of 96 bytes"},
      {"output equals input", ok, {"IN", "IN"}, 1, "is the input file"},
      {"output equals input by another name", ok, {"IN", "DIR/./in.y4m"}, 1, "is the input file"},
      {"output not writable", ok, {"IN", "DIR/no/such/dir/out.y4m"}, 1, "cannot write '"},
      {"output is a directory", ok, {"IN", "DIR"}, 1, "it is a directory"},
      {"raw input without size", ok, {"DIR/in.ycraw", "OUT"}, 1, "needs its frame size: --size WxH"},
      {"raw input larger than the ceiling", ok, {"--size", "4096x2305", "DIR/in.ycraw", "OUT"}, 1,
       "frame size 4096x2305 is larger than the limit of 4096x2304"},
      {"raw input truncated", std::string(100, 'y'), {"--size", "4x4", "DIR/in.ycraw", "OUT"}, 1,
       "truncated frame 1: 4 of 96 bytes"},
      {"size given for a Y4M file", ok, {"--size", "16x16", "IN", "OUT"}, 1,
       "is a Y4M file, which carries its own size: leave out --size"},
      {"size given for a Y4M stream", ok, {"--size", "4x4", "<IN", "OUT"}, 1,
       "the input is a Y4M stream, not raw YC: leave out --size"},
      {"DV of another size", ok, {"IN", "DIR/out.dv"}, 1,
       "'.dv' holds DV video only, 720x480 at 29.97 or 720x576 at 25 frames/s, and this clip is 16x16 at 25"},
      {"H.264 4:2:0 of an odd size", Y4mHeader("W15 H9 C420jpeg") + Frame(15 * 9 + 2 * 8 * 5), {"IN", "DIR/out.mp4"},
       1, "H.264 in 4:2:0 needs an even frame size, and this clip is 15x9: write .mkv or .y4m"},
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
    // A fresh folder for each case, so a file left by one case cannot hide or cause a failure in
    // the next.
    ScratchDir dir;
    // The same bytes under three names let a case pick the reader by extension: .y4m, .ycraw, or
    // the unknown .txt suffix.
    if (!c.input.empty()) {
      WriteFile(dir / "in.y4m", c.input);
      WriteFile(dir / "in.ycraw", c.input);
      WriteFile(dir / "in.y4m.txt", c.input);
    }
    // Present in every case, including those whose arguments never name OUT, so the check after
    // the run covers it each time.
    WriteFile(dir / "out.y4m", kPrecious);
    std::vector<std::string> args;
    std::string stdinPath;
    // Placeholders become real paths. IN and OUT are the two files and DIR is the folder. "DIR/x"
    // is a path inside it, since rfind at 0 is a prefix test. "<IN" becomes the argument "-" with
    // in.y4m fed on standard input. Anything else is passed through as is.
    for (const std::string& a : c.args) {
      if (a == "<IN") {  // standard input, from in.y4m
        args.push_back("-");
        stdinPath = dir / "in.y4m";
      } else if (a == "IN") args.push_back(dir / "in.y4m");
      else if (a == "OUT") args.push_back(dir / "out.y4m");
      else if (a == "DIR") args.push_back(dir.path());
      else if (a.rfind("DIR/", 0) == 0) args.push_back(dir / a.substr(4));
      else args.push_back(a);
    }
    // Taken after every setup write, so any extra entry afterwards is a file the failed run
    // created and did not remove.
    const std::vector<std::string> before = dir.List();
    const ToolResult r = RunTool(args, stdinPath);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // Together with the next check: all of standard error is one line with the tool's prefix, and
    // its only newline is its last character.
    EXPECT_EQ(r.err.rfind("noctavel: error: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
    EXPECT_EQ(ReadFile(dir / "out.y4m"), kPrecious);
    EXPECT_EQ(dir.List(), before) << "a file was left behind";
  }
}

TEST(NoctavelCliErrors, UnavailableCpuLevelIsRefused) {
  // Asking for the highest level fails only when the processor lacks it, so a processor that runs
  // every level has nothing to test here.
  if (DetectCpuLevel() >= kMaxCpuLevel) GTEST_SKIP() << "this processor runs every level";
  ScratchDir dir;
  // The header carries no C tag; the single 384-byte frame is sized for 16x16 4:2:0.
  WriteFile(dir / "in.y4m", Y4mHeader("W16 H16") + Frame(384));
  const std::string level = std::to_string(kMaxCpuLevel);
  const ToolResult r = RunTool({"--cpu-level", level, dir / "in.y4m", dir / "out.y4m"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("CPU level " + level + " is not available"), std::string::npos) << r.err;
}

// Bytes written so far to the process's unnamed output files in `dir`: they
// show in /proc as "DIR/#inode (deleted)".
int64_t UnnamedOutputBytes(pid_t pid, const std::string& dir) {
  int64_t bytes = 0;
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  // Gives 0 when the folder cannot be opened, for instance once the process has exited, so a
  // polling caller just sees no output yet.
  DIR* d = opendir(fds.c_str());
  if (!d) return 0;
  while (dirent* e = readdir(d)) {
    char target[4096];
    const std::string fd = fds + "/" + e->d_name;
    // readlink does not end the target with a NUL, so one byte is kept free and the terminator is
    // added by hand. A failed or empty read skips the entry.
    const ssize_t n = readlink(fd.c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = '\0';
    struct stat st {};
    // stat on the /proc link follows it to the open file, which still has a size after its name is
    // gone. Only targets in `dir` whose name starts with '#' count.
    if (std::string(target).rfind(dir + "/#", 0) == 0 && stat(fd.c_str(), &st) == 0) bytes += st.st_size;
  }
  closedir(d);
  return bytes;
}

// A run stopped by a signal while its input still streams in leaves no file
// behind, not even after SIGKILL, and the earlier output untouched; the exit
// code is 128 + the signal.
TEST(NoctavelCliErrors, StoppedRunLeavesTheOutputIntact) {
  // The exit code is 128 plus the signal number: SIGINT 2 gives 130, SIGTERM 15 gives 143 and
  // SIGKILL 9 gives 137. Under SIGKILL the process cannot write anything, so standard error must
  // stay empty.
  struct Case {
    int signal;
    int exitCode;
    const char* message;  // on standard error; none after SIGKILL
  };
  const Case cases[] = {{SIGINT, 130, "noctavel: error: interrupted"},
                        {SIGTERM, 143, "noctavel: error: interrupted"},
                        {SIGKILL, 137, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.signal));
    ScratchDir dir;
    WriteFile(dir / "out.y4m", kPrecious);
    int in = -1;
    // Reads from a pipe whose write end comes back in `in`; standard error goes to err.txt. Chunks
    // of one frame on one thread let the run begin writing while more input could still arrive.
    const pid_t pid = StartTool({"--chunk-frames", "1", "--threads", "1", "-", dir / "out.y4m"}, in, dir / "err.txt");
    const std::string header = Y4mHeader("W64 H48 C444");
    // 64*48*3 = 9216 bytes, one 8-bit 4:4:4 frame.
    const std::string frame = Frame(64 * 48 * 3);
    ASSERT_EQ(write(in, header.data(), header.size()), static_cast<ssize_t>(header.size()));
    // Eight frames are sent but the pipe stays open, so the tool cannot reach the end of the clip
    // before the signal.
    for (int n = 0; n < 8; ++n) ASSERT_EQ(write(in, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
    // Wait until output has begun: the unnamed file in the folder grows.
    bool writing = false;
    // Polls up to 400 times at 25 ms, about 10 s. More bytes than the header alone shows that
    // frame data has reached the unnamed file.
    for (int i = 0; i < 400 && !writing; ++i) {
      writing = UnnamedOutputBytes(pid, dir.path()) > static_cast<int64_t>(header.size());
      if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_TRUE(writing);
    // The signal goes before the pipe is closed, so the run is stopped by the signal and not by
    // the end of input.
    kill(pid, c.signal);
    close(in);
    EXPECT_EQ(WaitTool(pid), c.exitCode);
    const std::string err = ReadFile(dir / "err.txt");
    if (*c.message) EXPECT_NE(err.find(c.message), std::string::npos) << err;
    else EXPECT_EQ(err, "");
    EXPECT_EQ(ReadFile(dir / "out.y4m"), kPrecious);
    // Exactly the two files the test made: nothing from the stopped run keeps a name in the
    // folder.
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"err.txt", "out.y4m"}));
  }
}

// A write that fails part way (here a file-size limit, as a full disk would)
// names the file, and leaves nothing behind.
TEST(NoctavelCliErrors, WriteErrorsNameTheOutput) {
  ScratchDir dir;
  // Samples that no encoder can squeeze much: 9 kB a frame in every format.
  std::string clip = Y4mHeader("W64 H48 C444");
  uint32_t state = 1;
  for (int n = 0; n < 6; ++n) {
    clip += "FRAME\n";
    // A linear congruential step seeded with 1. The top 8 bits of each new state become the
    // sample, so the values have no pattern an encoder can exploit.
    for (int i = 0; i < 64 * 48 * 3; ++i) clip.push_back(static_cast<char>((state = state * 1664525u + 1013904223u) >> 24));
  }
  WriteFile(dir / "in.y4m", clip);
  // "-" sends the result to standard output, which must fail under the same limit.
  for (const char* out : {"out.y4m", "out.ycraw", "out.mkv", "-"}) {
    SCOPED_TRACE(out);
    const std::string path = std::string(out) == "-" ? "-" : dir / out;
    // The 20000 is the file-size limit named above. It is little more than two of the 9216-byte
    // input frames, so every format fails part way through. The empty path feeds no standard
    // input.
    const ToolResult r = RunTool({"-q", "--threads", "1", dir / "in.y4m", path}, "", 20000);
    EXPECT_EQ(r.exitCode, 1);
    const std::string named = path == "-" ? "to standard output" : "'" + path + "'";
    // The text after the colon is the system's message for a write past the file-size limit
    // (EFBIG).
    EXPECT_EQ(r.err, "noctavel: error: cannot write " + named + ": File too large\n");
    // Only the input remains: the partial output is gone, and for "-" nothing was ever written in
    // the folder.
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.y4m"}));
  }
}

}  // namespace
}  // namespace noctavel::tools::test
