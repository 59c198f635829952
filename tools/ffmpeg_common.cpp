/*
 * Shared FFmpeg helpers: error text for libav codes, mapping between the tool's chroma and depth
 * layouts and FFmpeg planar pixel formats, and row-by-row copies between AVFrames and YuvFrames.
 */
#include "ffmpeg_common.h"

#include <cstddef>
#include <cstring>

extern "C" {
#include <libavutil/error.h>
}

namespace noctavel::tools {

std::string AvError(int code) {
  // The zeroed buffer of libavutil's maximum error-string size is what av_strerror fills.
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

AVPixelFormat PlanarFormat(Chroma chroma, int depth) {
  // Any depth above 8 selects the 10-bit little-endian formats.
  const bool ten = depth > 8;
  switch (chroma) {
    case Chroma::k420: return ten ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
    case Chroma::k422: return ten ? AV_PIX_FMT_YUV422P10LE : AV_PIX_FMT_YUV422P;
    case Chroma::k444: return ten ? AV_PIX_FMT_YUV444P10LE : AV_PIX_FMT_YUV444P;
  }
  // Reached only for a chroma value outside the three enumerators.
  return AV_PIX_FMT_YUV420P;
}

// Inverts PlanarFormat by trying all six layouts. It changes chroma and depth only on a match.
bool LayoutOfFormat(AVPixelFormat format, Chroma& chroma, int& depth) {
  for (Chroma c : {Chroma::k420, Chroma::k422, Chroma::k444}) {
    for (int d : {8, 10}) {
      if (PlanarFormat(c, d) == format) {
        chroma = c;
        depth = d;
        return true;
      }
    }
  }
  return false;
}

void FromAvFrame(const AVFrame* f, const VideoInfo& info, YuvFrame& out) {
  out.Allocate(info);
  for (int p = 0; p < 3; ++p) {
    const int w = p == 0 ? info.width : ChromaWidth(info);
    const int h = p == 0 ? info.height : ChromaHeight(info);
    for (int y = 0; y < h; ++y) {
      // Rows are reached through linesize because an AVFrame row can be padded past its visible
      // width.
      const uint8_t* row = f->data[p] + static_cast<ptrdiff_t>(y) * f->linesize[p];
      uint16_t* o = &out.plane[p][static_cast<size_t>(y) * w];
      if (info.bitDepth == 8) {
        for (int x = 0; x < w; ++x) o[x] = row[x];
      } else {
        // At 10 bits each sample is two bytes, so a row is copied whole into the uint16_t plane.
        std::memcpy(o, row, static_cast<size_t>(w) * 2);
      }
    }
  }
}

void ToAvFrame(const YuvFrame& in, const VideoInfo& info, AVFrame* f) {
  for (int p = 0; p < 3; ++p) {
    const int w = p == 0 ? info.width : ChromaWidth(info);
    const int h = p == 0 ? info.height : ChromaHeight(info);
    for (int y = 0; y < h; ++y) {
      uint8_t* row = f->data[p] + static_cast<ptrdiff_t>(y) * f->linesize[p];
      const uint16_t* s = &in.plane[p][static_cast<size_t>(y) * w];
      if (info.bitDepth == 8) {
        // The static_cast drops the high byte, so 8-bit planes must already hold codes of 0..255.
        for (int x = 0; x < w; ++x) row[x] = static_cast<uint8_t>(s[x]);
      } else {
        std::memcpy(row, s, static_cast<size_t>(w) * 2);
      }
    }
  }
}

}  // namespace noctavel::tools
