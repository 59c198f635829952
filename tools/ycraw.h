// The raw YC stream: frames of w x h pixels, row-major, each pixel three
// little-endian int16 values Y, Cb, Cr; no header, the size given apart.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/yc_pixel.h"

namespace noctavel::tools {

class YcRawReader {
 public:
  YcRawReader(std::FILE* file, int width, int height) : file_(file), width_(width), height_(height) {}
  // Reads the next frame (width x height pixels at stride width). Returns
  // false at the end of the stream; throws ToolError for a truncated frame,
  // and for a stream that is Y4M (its first bytes are "YUV4MPEG2").
  bool ReadFrame(YcPixel* dst);
  // Passes over the next frame: a seek in a regular file. Returns false at
  // the end of the stream; throws ToolError for a truncated frame.
  bool SkipFrame();

 private:
  std::FILE* file_;
  int width_, height_;
  int64_t framesRead_ = 0;
  std::vector<uint8_t> buffer_;

  [[noreturn]] void Truncated(size_t got, size_t wanted) const;
};

class YcRawWriter {
 public:
  // Errors name the output as "cannot write NAME: cause".
  YcRawWriter(std::FILE* file, int width, int height, const std::string& name = "the output")
      : file_(file), width_(width), height_(height), name_(name) {}
  void WriteFrame(const YcPixel* src);

 private:
  std::FILE* file_;
  int width_, height_;
  std::string name_;
  std::vector<uint8_t> buffer_;
};

}  // namespace noctavel::tools
