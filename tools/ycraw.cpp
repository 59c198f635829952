/*
 * Reads and writes raw YC frames where each pixel is six bytes, the little-endian int16 values Y,
 * Cb and Cr. Both classes reuse a byte buffer sized to one frame and move a whole frame per call.
 * The reader counts frames, so errors can name the frame, and only the first frame is checked for
 * a Y4M header.
 */
#include "ycraw.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "skip_bytes.h"
#include "video_format.h"

namespace noctavel::tools {

bool YcRawReader::ReadFrame(YcPixel* dst) {
  const size_t pixels = static_cast<size_t>(width_) * height_;
  buffer_.resize(pixels * 6);
  const size_t got = std::fread(buffer_.data(), 1, buffer_.size(), file_);
  // The check needs at least 9 bytes, so a shorter Y4M stream is reported as a truncated frame
  // instead.
  if (framesRead_ == 0 && got >= 9 && std::memcmp(buffer_.data(), "YUV4MPEG2", 9) == 0) {
    throw ToolError("the input is a Y4M stream, not raw YC: leave out --size");
  }
  // A read of zero bytes at end of file ends the stream cleanly, but a partial frame throws
  // through Truncated.
  if (got == 0 && std::feof(file_)) return false;
  if (got != buffer_.size()) Truncated(got, buffer_.size());
  const uint8_t* p = buffer_.data();
  for (size_t i = 0; i < pixels; ++i, p += 6) {
    // Low byte first: bytes FE FF give 0xFFFE, which becomes -2 as int16.
    dst[i].y = static_cast<int16_t>(p[0] | (p[1] << 8));
    dst[i].cb = static_cast<int16_t>(p[2] | (p[3] << 8));
    dst[i].cr = static_cast<int16_t>(p[4] | (p[5] << 8));
  }
  ++framesRead_;
  return true;
}

bool YcRawReader::SkipFrame() {
  // The first frame is read: its first bytes tell a Y4M stream given a size.
  if (framesRead_ == 0) {
    std::vector<YcPixel> first(static_cast<size_t>(width_) * height_);
    return ReadFrame(first.data());
  }
  const size_t bytes = static_cast<size_t>(width_) * height_ * 6;
  const int64_t got = SkipBytes(file_, static_cast<int64_t>(bytes));
  // SkipBytes returning zero is taken as the end of the stream.
  if (got == 0) return false;
  if (static_cast<size_t>(got) != bytes) Truncated(static_cast<size_t>(got), bytes);
  ++framesRead_;
  return true;
}

void YcRawReader::Truncated(size_t got, size_t wanted) const {
  // ferror separates a failed read from a file that simply ends too early.
  if (std::ferror(file_)) throw ToolError("read error in frame " + std::to_string(framesRead_) + ": " + std::strerror(errno));
  throw ToolError("truncated frame " + std::to_string(framesRead_) + ": " + std::to_string(got) + " of " +
                  std::to_string(wanted) + " bytes");
}

void YcRawWriter::WriteFrame(const YcPixel* src) {
  const size_t pixels = static_cast<size_t>(width_) * height_;
  buffer_.resize(pixels * 6);
  uint8_t* p = buffer_.data();
  for (size_t i = 0; i < pixels; ++i, p += 6) {
    // The cast to uint16 keeps the two's-complement bits, so -2 is written as FE FF, exactly what
    // ReadFrame turns back into -2.
    const uint16_t v[3] = {static_cast<uint16_t>(src[i].y), static_cast<uint16_t>(src[i].cb),
                           static_cast<uint16_t>(src[i].cr)};
    for (int k = 0; k < 3; ++k) {
      p[2 * k] = static_cast<uint8_t>(v[k]);
      p[2 * k + 1] = static_cast<uint8_t>(v[k] >> 8);
    }
  }
  if (std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
    throw ToolError("cannot write " + name_ + ": " + std::strerror(errno));
  }
}

}  // namespace noctavel::tools
