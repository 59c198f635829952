/*
 * Starts the program under test as a child process, collects what it produces, and builds the
 * files the tests hand it. RunTool and StartTool both build an argument vector with the binary
 * path first, fork, redirect the standard streams and exec. RunTool waits and captures output
 * through temporary files. StartTool returns a pipe's write end for the caller to feed; WaitTool
 * then decodes the exit status the same way RunTool does. ScratchDir gives a test a temporary
 * directory that is removed on destruction, and the remaining functions produce and decode test
 * video as Y4M files and raw YC bytes.
 */
#include "tool_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "y4m_writer.h"

namespace noctavel::tools::test {
namespace {

// The char pointers point into storage, so the caller must keep storage alive and unchanged until
// execv; argv[0] is the binary path, and the list ends with the null that execv needs.
std::vector<char*> Argv(const std::vector<std::string>& args, std::vector<std::string>& storage) {
  storage.clear();
  storage.push_back(NOCTAVEL_BINARY);
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  return argv;
}

// Exit code as a shell reports it: a normal exit gives its status, and a signal gives 128 plus its
// number, so a kill by SIGKILL (9) gives 137; any other status gives -1.
int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

ScratchDir::ScratchDir() {
  // mkdtemp replaces the trailing XXXXXX in place and creates the directory, which is why the
  // string is passed as writable data.
  std::string pattern = std::filesystem::temp_directory_path().string() + "/noctavel-cli-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> ScratchDir::List() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename().string());
  // Directory iteration order is unspecified; sorting makes the list comparable against an
  // expected one.
  std::sort(names.begin(), names.end());
  return names;
}

ToolResult RunTool(const std::vector<std::string>& args, const std::string& stdinPath, int64_t fileSizeLimit) {
  // Arrays rather than literals because mkstemp rewrites the name; output goes to files, so the
  // parent can wait for exit before reading anything.
  char outName[] = "/tmp/noctavel-out-XXXXXX";
  char errName[] = "/tmp/noctavel-err-XXXXXX";
  const int outFd = mkstemp(outName), errFd = mkstemp(errName);
  std::vector<std::string> storage;
  std::vector<char*> argv = Argv(args, storage);
  const pid_t pid = fork();
  if (pid == 0) {
    // Descriptors set up here are inherited by the binary across execv; with no stdinPath its
    // input is /dev/null, which reads as end of input at once.
    const int in = stdinPath.empty() ? open("/dev/null", O_RDONLY) : open(stdinPath.c_str(), O_RDONLY);
    dup2(in, 0);
    dup2(outFd, 1);
    dup2(errFd, 2);
    // The limit is set in the child only, so the test process itself is not limited; soft and hard
    // limits are equal.
    if (fileSizeLimit >= 0) {
      signal(SIGXFSZ, SIG_IGN);  // writes past the limit fail with EFBIG instead
      const rlimit limit{static_cast<rlim_t>(fileSizeLimit), static_cast<rlim_t>(fileSizeLimit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    execv(argv[0], argv.data());
    // Reached only if execv fails; _exit skips exit handlers and stdio buffers copied from the
    // parent, and 127 marks a binary that never started.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(outFd);
  close(errFd);
  ToolResult r;
  r.exitCode = ExitCodeOf(status);
  // Read by name after the child has exited, then unlinked so no temporary file is left behind.
  r.out = ReadFile(outName);
  r.err = ReadFile(errName);
  unlink(outName);
  unlink(errName);
  return r;
}

pid_t StartTool(const std::vector<std::string>& args, int& stdinFd, const std::string& errPath) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> storage;
  std::vector<char*> argv = Argv(args, storage);
  const pid_t pid = fork();
  if (pid == 0) {
    // The child drops its copy of the write end; while it held one, its own input could never
    // reach end of file.
    close(fds[1]);
    dup2(fds[0], 0);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(err, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The tool sees end of input only once the caller closes stdinFd, the sole remaining write end.
  close(fds[0]);
  stdinFd = fds[1];
  return pid;
}

int WaitTool(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return ExitCodeOf(status);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  // An unopened file inserts nothing, so a missing path gives an empty string.
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<YuvFrame> MakeClip(const VideoInfo& v, int frames, uint64_t seed) {
  // At 8 bits codes run 0..255 and values are used as they are; at other depths they are
  // multiplied by 4, so a 10-bit luma of 40 becomes 160 before noise.
  const int maxCode = (1 << v.bitDepth) - 1;
  const int scale = v.bitDepth == 8 ? 1 : 4;
  // Seed 0 gives state 1 rather than 0, which the shift-xor steps would keep at zero forever.
  uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
  auto noise = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // Noise lies in -4..4 before scaling.
    return static_cast<int>(state % 9) - 4;
  };
  std::vector<YuvFrame> clip(static_cast<size_t>(frames));
  for (int n = 0; n < frames; ++n) {
    YuvFrame& f = clip[static_cast<size_t>(n)];
    f.Allocate(v);
    for (int p = 0; p < 3; ++p) {
      const int w = p == 0 ? v.width : ChromaWidth(v);
      const int h = p == 0 ? v.height : ChromaHeight(v);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          // Luma ramps from 40 to below 190 across a row, plus below 30 down the frame; chroma is
          // a diagonal pattern from 108 to 147 around 128.
          int value = p == 0 ? 40 + (x * 150) / w + (y * 30) / h : 128 + ((x + 2 * y) % 40) - 20;
          // With w = 64 the bar starts at (3n) % 64, so at frame 2 columns 7 to 21 are raised by
          // 60; it moves 3 columns per frame and wraps.
          if (p == 0 && x > (n * 3) % w && x < (n * 3) % w + w / 4) value += 60;  // a moving bar
          value = value * scale + noise() * scale;
          f.plane[p][static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(std::clamp(value, 0, maxCode));
        }
      }
    }
  }
  return clip;
}

void WriteY4m(const std::string& path, const VideoInfo& v, const std::vector<YuvFrame>& clip) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  {
    Y4mWriter writer(f, v);
    for (const YuvFrame& frame : clip) writer.WriteFrame(frame);
  }
  std::fclose(f);
}

std::string YcRawBytes(const std::vector<std::vector<YcPixel>>& frames) {
  std::string bytes;
  for (const auto& frame : frames) {
    for (const YcPixel& p : frame) {
      // Each component becomes two bytes, low byte first, negative values in two's complement: 6
      // bytes per pixel.
      for (int16_t c : {p.y, p.cb, p.cr}) {
        bytes.push_back(static_cast<char>(static_cast<uint16_t>(c) & 0xFF));
        bytes.push_back(static_cast<char>(static_cast<uint16_t>(c) >> 8));
      }
    }
  }
  return bytes;
}

std::vector<std::vector<YcPixel>> ParseYcRaw(const std::string& bytes, int w, int h) {
  const size_t frameBytes = static_cast<size_t>(w) * h * 6;
  std::vector<std::vector<YcPixel>> frames;
  // Only whole frames are parsed; a trailing piece shorter than a frame is ignored, and empty
  // input gives no frames.
  for (size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
    std::vector<YcPixel> frame(static_cast<size_t>(w) * h);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
    for (YcPixel& px : frame) {
      // Casting to int16_t restores the sign written by YcRawBytes, e.g. bytes 0x00 0xF8 give
      // -2048.
      px.y = static_cast<int16_t>(p[0] | (p[1] << 8));
      px.cb = static_cast<int16_t>(p[2] | (p[3] << 8));
      px.cr = static_cast<int16_t>(p[4] | (p[5] << 8));
      p += 6;
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

}  // namespace noctavel::tools::test
