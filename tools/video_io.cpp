#include "video_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ffmpeg_io.h"
#include "y4m_reader.h"
#include "y4m_writer.h"
#include "yc_convert.h"
#include "ycraw.h"

namespace noctavel::tools {
namespace {

bool EndsWith(const std::string& s, const std::string& suffix) {
  if (s.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) != suffix[i]) return false;
  }
  return true;
}

std::string Errno() { return std::strerror(errno); }

// An input file opened for reading, or standard input for "-".
class InputFile {
 public:
  explicit InputFile(const std::string& path) {
    if (path == "-") {
      file_ = stdin;
      return;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw ToolError("cannot read '" + path + "': it is a directory");
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) throw ToolError("cannot open '" + path + "': " + Errno());
    owned_ = true;
    if (S_ISREG(st.st_mode)) size_ = st.st_size;
  }
  ~InputFile() {
    if (owned_) std::fclose(file_);
  }
  std::FILE* get() const { return file_; }
  int64_t size() const { return size_; }  // -1 unless a regular file

 private:
  std::FILE* file_ = nullptr;
  bool owned_ = false;
  int64_t size_ = -1;
};

class Y4mVideoReader final : public VideoReader {
 public:
  explicit Y4mVideoReader(const std::string& path) : file_(path), reader_(file_.get()) {
    info_ = reader_.info();
    if (file_.size() > 0) info_.frameCountHint = (file_.size() - reader_.HeaderBytes()) / (reader_.FrameBytes() + 6);
  }
  const VideoInfo& info() const override { return info_; }
  bool ReadFrame(YcPixel* dst) override {
    if (!reader_.ReadFrame(frame_)) return false;
    YuvToYc(info_, frame_, dst);
    return true;
  }

 private:
  InputFile file_;
  Y4mReader reader_;
  VideoInfo info_;
  YuvFrame frame_;
};

class YcRawVideoReader final : public VideoReader {
 public:
  YcRawVideoReader(const std::string& path, int w, int h) : file_(path), reader_(file_.get(), w, h) {
    info_.width = w;
    info_.height = h;
    info_.chromaSiting = "jpeg";
    if (file_.size() >= 0) info_.frameCountHint = file_.size() / (static_cast<int64_t>(w) * h * 6);
  }
  const VideoInfo& info() const override { return info_; }
  bool ReadFrame(YcPixel* dst) override { return reader_.ReadFrame(dst); }

 private:
  InputFile file_;
  YcRawReader reader_;
  VideoInfo info_;
};

class Y4mVideoWriter final : public VideoWriter {
 public:
  Y4mVideoWriter(const std::string& path, const VideoInfo& info)
      : file_(path), writer_(file_.file(), info), info_(info) {
    frame_.Allocate(info);
  }
  void WriteFrame(const YcPixel* src) override {
    YcToYuv(info_, src, frame_);
    writer_.WriteFrame(frame_);
  }
  void Finish() override { file_.Commit(); }

 private:
  OutputFile file_;
  Y4mWriter writer_;
  VideoInfo info_;
  YuvFrame frame_;
};

class YcRawVideoWriter final : public VideoWriter {
 public:
  YcRawVideoWriter(const std::string& path, const VideoInfo& info)
      : file_(path), writer_(file_.file(), info.width, info.height) {}
  void WriteFrame(const YcPixel* src) override { writer_.WriteFrame(src); }
  void Finish() override { file_.Commit(); }

 private:
  OutputFile file_;
  YcRawWriter writer_;
};

bool StartsWithY4mMagic(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char magic[9] = {};
  const bool y4m = std::fread(magic, 1, sizeof magic, f) == sizeof magic && std::memcmp(magic, "YUV4MPEG2", 9) == 0;
  std::fclose(f);
  return y4m;
}

}  // namespace

FileKind KindOfPath(const std::string& path) {
  if (path == "-" || EndsWith(path, ".y4m")) return FileKind::kY4m;
  if (EndsWith(path, ".ycraw")) return FileKind::kYcRaw;
  return FileKind::kContainer;
}

std::unique_ptr<VideoReader> OpenReader(const std::string& path, const ReaderOptions& options) {
  if (options.rawWidth > 0) {
    CheckFrameSize(options.rawWidth, options.rawHeight);
    return std::make_unique<YcRawVideoReader>(path, options.rawWidth, options.rawHeight);
  }
  const FileKind kind = KindOfPath(path);
  if (kind == FileKind::kYcRaw) throw ToolError("the raw YC input '" + path + "' needs its frame size: --size WxH");
  if (kind == FileKind::kY4m || StartsWithY4mMagic(path)) return std::make_unique<Y4mVideoReader>(path);
  if (access(path.c_str(), R_OK) != 0) throw ToolError("cannot open '" + path + "': " + Errno());
  return OpenFfmpegReader(path);
}

std::unique_ptr<VideoWriter> OpenWriter(const std::string& path, const VideoInfo& info, VideoReader* source,
                                        bool copyAudio) {
  switch (KindOfPath(path)) {
    case FileKind::kY4m: return std::make_unique<Y4mVideoWriter>(path, info);
    case FileKind::kYcRaw: return std::make_unique<YcRawVideoWriter>(path, info);
    case FileKind::kContainer: return OpenFfmpegWriter(path, info, copyAudio ? source : nullptr);
  }
  return nullptr;
}

OutputFile::OutputFile(const std::string& path) : path_(path) {
  if (path == "-") {
    file_ = stdout;
    isStdout_ = true;
    return;
  }
  const size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) throw ToolError("cannot write '" + path + "': no file name");
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw ToolError("cannot write '" + path + "': it is a directory");
  std::string pattern = (slash == std::string::npos ? std::string() : dir) + "." + base + ".noctavel-XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) throw ToolError("cannot write '" + path + "': " + Errno());
  tempPath_ = pattern;
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  file_ = fdopen(fd, "wb");
  if (!file_) {
    ::close(fd);
    ::unlink(tempPath_.c_str());
    throw ToolError("cannot write '" + path + "': " + Errno());
  }
}

OutputFile::~OutputFile() {
  if (isStdout_) return;
  if (file_) std::fclose(file_);
  if (!committed_ && !tempPath_.empty()) ::unlink(tempPath_.c_str());
}

void OutputFile::Close() {
  if (isStdout_ || !file_) return;
  const bool failed = std::fclose(file_) != 0;
  file_ = nullptr;
  if (failed) throw ToolError("cannot write '" + path_ + "': " + Errno());
}

void OutputFile::Commit() {
  if (isStdout_) {
    if (std::fflush(stdout) != 0) throw ToolError(std::string("cannot write to standard output: ") + Errno());
    return;
  }
  if (file_ && std::ferror(file_)) throw ToolError("cannot write '" + path_ + "'");
  Close();
  if (std::rename(tempPath_.c_str(), path_.c_str()) != 0) throw ToolError("cannot write '" + path_ + "': " + Errno());
  committed_ = true;
}

void CheckDistinctPaths(const std::string& input, const std::string& output) {
  if (input == "-" || output == "-") return;
  struct stat a {}, b {};
  if (::stat(input.c_str(), &a) != 0 || ::stat(output.c_str(), &b) != 0) return;
  if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) throw ToolError("the output '" + output + "' is the input file");
}

}  // namespace noctavel::tools
