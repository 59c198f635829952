// Running the noctavel binary from the tests, and the files they feed it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/yc_pixel.h"
#include "video_format.h"

namespace noctavel::tools::test {

struct ToolResult {
  int exitCode = -1;  // 128 + signal when killed by one
  std::string out;    // standard output
  std::string err;    // standard error
};

// A fresh directory, removed with its contents at the end of the test.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }
  // File names in the directory, sorted.
  std::vector<std::string> List() const;

 private:
  std::string path_;
};

// Runs the binary with `args`; standard input from `stdinPath` (empty: none).
// A `fileSizeLimit` of 0 or more limits the size of every file it writes,
// standard output included, as a full disk would.
ToolResult RunTool(const std::vector<std::string>& args, const std::string& stdinPath = "", int64_t fileSizeLimit = -1);

// Starts the binary with standard input from a pipe, returning its pid and
// the pipe's write end; standard error goes to `errPath`.
pid_t StartTool(const std::vector<std::string>& args, int& stdinFd, const std::string& errPath);
// Waits for a started process; returns what RunTool's exitCode would be.
int WaitTool(pid_t pid);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);

// A clip of `frames` frames with smooth content, moving edges and noise from
// `seed`, in the planar layout of `v`.
std::vector<YuvFrame> MakeClip(const VideoInfo& v, int frames, uint64_t seed);
void WriteY4m(const std::string& path, const VideoInfo& v, const std::vector<YuvFrame>& clip);
// The raw YC stream of YC frames w x h.
std::string YcRawBytes(const std::vector<std::vector<YcPixel>>& frames);
std::vector<std::vector<YcPixel>> ParseYcRaw(const std::string& bytes, int w, int h);

}  // namespace noctavel::tools::test
