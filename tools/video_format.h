// Geometry and sample format of the clips the tool reads and writes, and the
// planar frames that carry YUV samples between the readers, the converters
// and the writers.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/plane_geometry.h"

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

enum class Chroma { k420, k422, k444 };

struct Rational {
  int num = 0;
  int den = 0;  // 0/0: unknown
};

// 't' top field first, 'b' bottom field first, 'm' mixed, 'p' progressive,
// '?' unknown (treated as progressive).
inline bool IsInterlaced(char tag) { return tag == 't' || tag == 'b' || tag == 'm'; }

struct VideoInfo {
  int width = 0;
  int height = 0;
  Chroma chroma = Chroma::k420;
  int bitDepth = 8;  // 8 or 10
  Rational fps{25, 1};
  Rational aspect{0, 0};
  char interlace = 'p';
  std::string chromaSiting;           // Y4M 4:2:0 tag suffix: "jpeg", "mpeg2", "paldv" or empty
  std::vector<std::string> extraTags;  // Y4M X tags, carried to a Y4M output
  int64_t frameCountHint = -1;         // for progress only; -1 when unknown
};

inline int ChromaWidth(const VideoInfo& v) { return v.chroma == Chroma::k444 ? v.width : (v.width + 1) / 2; }
inline int ChromaHeight(const VideoInfo& v) { return v.chroma == Chroma::k420 ? (v.height + 1) / 2 : v.height; }

// Three planes, rows packed (luma stride width, chroma stride ChromaWidth).
// 8-bit and 10-bit samples alike are held as uint16_t.
struct YuvFrame {
  std::vector<uint16_t> plane[3];
  void Allocate(const VideoInfo& v);
};

}  // namespace noctavel::tools
