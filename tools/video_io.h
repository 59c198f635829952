// Clips in and out of the tool as YC frames, whatever the file format.
//
// Formats: Y4M (".y4m" or "-"), the raw YC stream (".ycraw", or any input
// when a size is given), and every other container through FFmpeg's
// libraries. Outputs are written to an unnamed file in the target's folder
// that is linked into place only when the whole clip has been written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "base/yc_pixel.h"
#include "video_format.h"

namespace noctavel::tools {

class VideoReader {
 public:
  virtual ~VideoReader() = default;
  virtual const VideoInfo& info() const = 0;
  // Reads the next frame, info().width x info().height pixels at stride
  // width, and when it is shown. Returns false at the end of the clip;
  // throws ToolError on input that cannot be read at all.
  virtual bool ReadFrame(YcPixel* dst, FrameTime& time) = 0;
  // Passes over the next frame as ReadFrame would, without delivering its
  // pixels: the frames before a range cost a seek or a decode, never a
  // conversion. Returns false at the end of the clip.
  virtual bool SkipFrame(FrameTime& time);
  // The next frame as the file holds it, for ToYc; null at the end of the
  // clip. The default reads it through ReadFrame, converted already.
  virtual std::unique_ptr<RawFrame> ReadRaw(FrameTime& time);
  // Columns x0 .. x1-1 (x1 at most info().width) of a frame of ReadRaw in
  // YC, every row, into dst (pixel (0, 0) of the frame; rows `stride` pixels
  // apart): the pixels of the whole frame's conversion. Reads nothing but the
  // frame and the reader's fixed settings: workers call it at the same time
  // as each other and as ReadRaw.
  virtual void ToYc(const RawFrame& frame, YcPixel* dst, int stride, int x0, int x1) const;
  // About the bytes a frame of ReadRaw holds, for the memory plan.
  virtual size_t RawFrameBytes() const;
  // Audio streams in the input, whether they are handed on or not.
  virtual int AudioStreamCount() const { return 0; }
  // What was damaged and skipped on the way (none for most readers).
  virtual std::string DamageReport() const { return {}; }
  virtual int64_t DamagedCount() const { return 0; }
};

class VideoWriter {
 public:
  virtual ~VideoWriter() = default;
  virtual void WriteFrame(const YcPixel* src, const FrameTime& time) = 0;
  // A frame as the output holds it, for FromYc to fill; w x h pixels.
  virtual std::unique_ptr<RawFrame> NewRaw(int w, int h) const;
  // About the bytes a frame of NewRaw holds, for the memory plan.
  virtual size_t RawFrameBytes(int w, int h) const;
  // Converts columns x0 .. x1-1 (x0 even) of a YC frame (pixel (0, 0) at src,
  // rows `stride` pixels apart) into `frame`: the writing's conversions, a
  // strip of columns at a time, which workers call at the same time as each
  // other and as WriteRaw. The default keeps the YC pixels.
  virtual void FromYc(const YcPixel* src, int stride, int x0, int x1, RawFrame& frame) const;
  // Writes a frame of FromYc; frames come in order, from one thread. The
  // default passes the YC pixels to WriteFrame.
  virtual void WriteRaw(const RawFrame& frame, const FrameTime& time);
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
  YcMapping mapping = YcMapping::kCentred;
  int threads = 1;         // decoder threads
  bool keepAudio = false;  // an output will take the audio
};

// The frames an output receives, and how.
struct WriterOptions {
  bool audio = true;  // carry the source's audio where the output can hold it
  // --frames: output frames first .. last - 1 (last -1: to the end). A range
  // is a part to be joined with its neighbours: its audio is cut to the
  // range's time, sample for sample.
  bool range = false;
  int64_t first = 0;
  int64_t last = -1;
  int threads = 1;  // encoder threads
  bool keepPixelFormat = false;  // H.264 keeps 4:2:2, 4:4:4 and 10-bit
};

std::unique_ptr<VideoReader> OpenReader(const std::string& path, const ReaderOptions& options);
// A writer for `path` with the geometry and tags of `info`. Audio comes from
// `source` when it is a container reader opened with keepAudio.
std::unique_ptr<VideoWriter> OpenWriter(const std::string& path, const VideoInfo& info, VideoReader* source,
                                        const WriterOptions& options);

// Refuses an output that names the input file itself.
void CheckDistinctPaths(const std::string& input, const std::string& output);

// The note printed once when frames that are not evenly spaced go to an
// output that plays at a constant rate (Y4M, raw YC); empty when `time` is
// regular for `info`.
std::string IrregularTimingNote(const VideoInfo& info, int64_t frame, const FrameTime& time);

}  // namespace noctavel::tools
