// The raw YC stream: frames of w x h pixels, row-major, each pixel three
// little-endian int16 values Y, Cb, Cr; no header, the size given apart.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "host/host_records.h"

namespace noctavel::tools {

class YcRawReader {
 public:
  YcRawReader(std::FILE* file, int width, int height) : file_(file), width_(width), height_(height) {}
  // Reads the next frame (width x height pixels at stride width). Returns
  // false at the end of the stream; throws ToolError for a truncated frame.
  bool ReadFrame(YcPixel* dst);

 private:
  std::FILE* file_;
  int width_, height_;
  int64_t framesRead_ = 0;
  std::vector<uint8_t> buffer_;
};

class YcRawWriter {
 public:
  YcRawWriter(std::FILE* file, int width, int height) : file_(file), width_(width), height_(height) {}
  void WriteFrame(const YcPixel* src);

 private:
  std::FILE* file_;
  int width_, height_;
  std::vector<uint8_t> buffer_;
};

}  // namespace noctavel::tools
