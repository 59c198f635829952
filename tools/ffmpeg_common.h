// What the FFmpeg reader and writer share: errors, the planar formats that
// match the tool's layouts, and copies between AVFrames and YuvFrames.
#pragma once

#include <string>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

#include "video_format.h"

namespace noctavel::tools {

std::string AvError(int code);

// "out of memory" when `p` is null.
template <typename T>
T* Checked(T* p) {
  if (!p) throw ToolError("out of memory");
  return p;
}

// The FFmpeg format of a layout: yuv420p, yuv422p10le, ...
AVPixelFormat PlanarFormat(Chroma chroma, int depth);
// The layout of a planar format of ours; false for any other format.
bool LayoutOfFormat(AVPixelFormat format, Chroma& chroma, int& depth);

// Copies an AVFrame of format PlanarFormat(info) into planes, or back.
void FromAvFrame(const AVFrame* f, const VideoInfo& info, YuvFrame& out);
void ToAvFrame(const YuvFrame& in, const VideoInfo& info, AVFrame* f);

inline AVRational Av(Rational r) { return AVRational{r.num, r.den}; }

}  // namespace noctavel::tools
