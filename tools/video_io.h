// Clips in and out of the tool as YC frames, whatever the file format.
//
// Formats: Y4M (".y4m" or "-"), the raw YC stream (".ycraw", or any input
// when a size is given), and every other container through FFmpeg's
// libraries. Outputs go to a temporary file beside the target that is renamed
// over it only when the whole clip has been written.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "host/host_records.h"
#include "video_format.h"

namespace noctavel::tools {

class VideoReader {
 public:
  virtual ~VideoReader() = default;
  virtual const VideoInfo& info() const = 0;
  // Reads the next frame, info().width x info().height pixels at stride
  // width. Returns false at the end of the clip; throws ToolError on bad input.
  virtual bool ReadFrame(YcPixel* dst) = 0;
};

class VideoWriter {
 public:
  virtual ~VideoWriter() = default;
  virtual void WriteFrame(const YcPixel* src) = 0;
  // Flushes everything and moves the output into place.
  virtual void Finish() = 0;
};

enum class FileKind { kY4m, kYcRaw, kContainer };

// How `path` is read or written: "-" and ".y4m" are Y4M, ".ycraw" the raw YC
// stream, anything else a container.
FileKind KindOfPath(const std::string& path);

struct ReaderOptions {
  int rawWidth = 0;  // --size: the input is a raw YC stream of this size
  int rawHeight = 0;
};

std::unique_ptr<VideoReader> OpenReader(const std::string& path, const ReaderOptions& options);
// A writer for `path` with the geometry and tags of `info`. When `source` is
// a container reader and `copyAudio` holds, its audio streams are copied.
std::unique_ptr<VideoWriter> OpenWriter(const std::string& path, const VideoInfo& info, VideoReader* source,
                                        bool copyAudio);

// A file written under a temporary name beside `path` and renamed over it by
// Commit(); removed if never committed. "-" is standard output, used as is.
class OutputFile {
 public:
  explicit OutputFile(const std::string& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  std::FILE* file() { return file_; }
  const std::string& tempPath() const { return tempPath_; }
  // Closes the temporary file (flushing it) without renaming it.
  void Close();
  void Commit();

 private:
  std::string path_, tempPath_;
  std::FILE* file_ = nullptr;
  bool isStdout_ = false;
  bool committed_ = false;
};

// Refuses an output that names the input file itself.
void CheckDistinctPaths(const std::string& input, const std::string& output);

}  // namespace noctavel::tools
