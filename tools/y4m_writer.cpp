/*
 * Writes a YUV4MPEG2 stream. The constructor emits one header line built from a VideoInfo, then
 * each WriteFrame or WriteFrameBytes call writes a FRAME line followed by the packed samples.
 * Every write goes through Put, which throws ToolError naming the output on any short write.
 */
#include "y4m_writer.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace noctavel::tools {

std::string Y4mColourTag(const VideoInfo& info) {
  std::string tag = info.chroma == Chroma::k420 ? "420" : info.chroma == Chroma::k422 ? "422" : "444";
  if (info.bitDepth > 8) return tag + "p10";
  // Only 8-bit 4:2:0 carries a siting suffix; an empty siting, as the reader stores for a bare
  // C420, is written as 420jpeg.
  if (info.chroma == Chroma::k420) tag += info.chromaSiting.empty() ? "jpeg" : info.chromaSiting;
  return tag;
}

void Y4mWriter::Put(const void* data, size_t bytes) {
  if (std::fwrite(data, 1, bytes, file_) != bytes) throw ToolError("cannot write " + name_ + ": " + std::strerror(errno));
}

Y4mWriter::Y4mWriter(std::FILE* file, const VideoInfo& info, const std::string& name)
    : file_(file), info_(info), name_(name) {
  std::string header = "YUV4MPEG2 W" + std::to_string(info.width) + " H" + std::to_string(info.height) + " F" +
                       std::to_string(info.fps.num) + ":" + std::to_string(info.fps.den) + " I" + info.interlace +
                       " A" + std::to_string(info.aspect.num) + ":" + std::to_string(info.aspect.den) + " C" +
                       Y4mColourTag(info);
  bool rangeTagged = false;
  for (const std::string& x : info.extraTags) {
    header += " " + x;
    // A prefix test: any copied X tag that starts with XCOLORRANGE= stops a second range tag from
    // being added below.
    rangeTagged |= x.rfind("XCOLORRANGE=", 0) == 0;
  }
  if (!rangeTagged && info.colour.range == kRangeFull) header += " XCOLORRANGE=FULL";
  if (!rangeTagged && info.colour.range == kRangeVideo) header += " XCOLORRANGE=LIMITED";
  header += "\n";
  Put(header.data(), header.size());
}

void Y4mWriter::WriteFrameBytes(const uint8_t* bytes, size_t count) {
  static constexpr char kFrame[] = "FRAME\n";
  // sizeof counts the terminating NUL, so one is subtracted.
  Put(kFrame, sizeof kFrame - 1);
  Put(bytes, count);
}

void Y4mWriter::WriteFrame(const YuvFrame& frame) {
  // Samples are packed low byte first when wider than 8 bits, matching the reader's order; at 8
  // bits only each sample's low byte is kept.
  const size_t bytesPerSample = info_.bitDepth > 8 ? 2 : 1;
  buffer_.resize((frame.plane[0].size() + frame.plane[1].size() + frame.plane[2].size()) * bytesPerSample);
  uint8_t* p = buffer_.data();
  for (const auto& plane : frame.plane) {
    if (bytesPerSample == 1) {
      for (uint16_t s : plane) *p++ = static_cast<uint8_t>(s);
    } else {
      for (uint16_t s : plane) {
        *p++ = static_cast<uint8_t>(s);
        *p++ = static_cast<uint8_t>(s >> 8);
      }
    }
  }
  WriteFrameBytes(buffer_.data(), buffer_.size());
}

}  // namespace noctavel::tools
