// Geometry, timing and sample format of the clips the tool reads and writes,
// and the planar frames that carry YUV samples between the readers, the
// converters and the writers.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/plane_geometry.h"
#include "convert/yc_convert.h"

namespace noctavel::tools {

// The largest frame the tool processes: the library's ceiling.
inline constexpr int kMaxWidth = kLibraryMaxWidth;
inline constexpr int kMaxHeight = kLibraryMaxHeight;

// Every failure the tool reports: one line naming the cause.
class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws the size error when w x h exceeds kMaxWidth x kMaxHeight.
void CheckFrameSize(int64_t w, int64_t h);

struct Rational {
  int num = 0;
  int den = 0;  // 0/0: unknown
};

// 't' top field first, 'b' bottom field first, 'm' mixed, 'p' progressive,
// '?' unknown (treated as progressive).
inline bool IsInterlaced(char tag) { return tag == 't' || tag == 'b' || tag == 'm'; }

// The colour description a container carries, in the numbers of ITU-T H.273
// (which FFmpeg's AVColorPrimaries, AVColorTransferCharacteristic and
// AVColorSpace use); 2 is "unspecified". Range and chroma location use
// FFmpeg's AVColorRange and AVChromaLocation numbers, 0 "unspecified".
struct ColourTags {
  int range = 0;  // 1 video (limited), 2 full
  int primaries = 2;
  int transfer = 2;
  int matrix = 2;
  int chromaLocation = 0;  // 1 left, 2 centre, 3 top left
};
inline constexpr int kRangeVideo = 1;
inline constexpr int kRangeFull = 2;

struct VideoInfo {
  int width = 0;
  int height = 0;
  Chroma chroma = Chroma::k420;
  int bitDepth = 8;  // 8 or 10
  Rational fps{25, 1};
  Rational aspect{0, 0};
  char interlace = 'p';
  Rational timeBase{1, 25};           // the unit of FrameTime
  ColourTags colour;
  YcMapping mapping = YcMapping::kCentred;  // how 8-bit codes meet YC
  std::string chromaSiting;           // Y4M 4:2:0 tag suffix: "jpeg", "mpeg2", "paldv" or empty
  std::vector<std::string> extraTags;  // Y4M X tags, carried to a Y4M output
  int64_t frameCountHint = -1;         // for progress only; -1 when unknown
};

// When a frame is shown: its start and how long it lasts, in units of
// VideoInfo::timeBase, counted from the clip's start.
struct FrameTime {
  int64_t pts = 0;
  int64_t duration = 1;
};

inline YuvLayout LayoutOf(const VideoInfo& v) {
  YuvLayout l;
  l.width = v.width;
  l.height = v.height;
  l.chroma = v.chroma;
  l.bitDepth = v.bitDepth;
  l.interlaced = IsInterlaced(v.interlace);
  l.mapping = v.mapping;
  return l;
}
inline int ChromaWidth(const VideoInfo& v) { return ChromaWidth(LayoutOf(v)); }
inline int ChromaHeight(const VideoInfo& v) { return ChromaHeight(LayoutOf(v)); }

// Three planes, rows packed (luma stride width, chroma stride ChromaWidth).
// 8-bit and 10-bit samples alike are held as uint16_t.
struct YuvFrame {
  std::vector<uint16_t> plane[3];
  void Allocate(const VideoInfo& v);
};

// A frame as a file holds it: what a reader delivers before the conversion
// to YC, and what a writer takes after the conversion from it. The tool's
// reading and writing threads only move these; its workers convert them,
// side by side.
struct RawFrame {
  virtual ~RawFrame() = default;
};

// The conversions of yc_convert.h for a clip's frames; YC rows `stride`
// pixels apart (0: the width).
// Columns x0 .. x1-1 only (x1 -1: the width), as in yc_convert.h.
void YuvToYc(const VideoInfo& v, const YuvFrame& src, YcPixel* dst, int stride = 0, int x0 = 0, int x1 = -1);
void YcToYuv(const VideoInfo& v, const YcPixel* src, YuvFrame& dst, int stride = 0, int x0 = 0, int x1 = -1);

// A frame kept as planes of 16-bit samples: what the FFmpeg reader delivers
// and its writer takes.
struct YuvRawFrame final : RawFrame {
  YuvFrame yuv;
};

// The bytes of a YuvFrame of the clip's layout.
size_t YuvFrameBytes(const VideoInfo& v);

}  // namespace noctavel::tools
