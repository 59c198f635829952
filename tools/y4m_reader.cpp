/*
 * Parses a YUV4MPEG2 stream from a C stdio file. The constructor reads and checks the one header
 * line, fills info_ with defaults that header tags may override, and derives a fixed byte count
 * per frame. Each later call of ReadFrame, ReadFrameBytes or SkipFrame first checks one FRAME line
 * through FrameHeader and then consumes exactly frameBytes_ bytes, so the calls follow the stream
 * in order. framesRead_ counts only complete frames and numbers the frame in each frame error.
 * Failures are reported by throwing ToolError.
 */
#include "y4m_reader.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "skip_bytes.h"

namespace noctavel::tools {
namespace {

// Reads one line without its newline. Returns false at a clean end of the
// stream (nothing read); throws when the line is too long or ends early.
bool ReadLine(std::FILE* file, std::string& line, const char* what) {
  line.clear();
  for (;;) {
    const int c = std::fgetc(file);
    if (c == EOF) {
      if (std::ferror(file)) throw ToolError(std::string("read error in ") + what + ": " + std::strerror(errno));
      // An end of file with nothing read is the clean end of the stream; an end after some bytes
      // means the last line had no newline.
      if (line.empty()) return false;
      throw ToolError(std::string("truncated ") + what);
    }
    if (c == '\n') return true;
    // The check comes before the push, so a line holds at most kMaxY4mLine bytes plus its newline,
    // whatever the input.
    if (line.size() >= kMaxY4mLine) throw ToolError(std::string(what) + " longer than " + std::to_string(kMaxY4mLine) + " bytes");
    line.push_back(static_cast<char>(c));
  }
}

// A decimal number of at most nine digits, nothing else.
bool ParseInt(std::string_view s, int& value) {
  // Nine digits keep v below 10^9, under the int maximum, so the loop cannot overflow; signs,
  // spaces and empty strings are rejected.
  if (s.empty() || s.size() > 9) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  value = v;
  return true;
}

bool ParseRatio(std::string_view s, Rational& r) {
  const size_t colon = s.find(':');
  if (colon == std::string_view::npos) return false;
  // Both sides must parse: "30000:1001" gives 30000 and 1001, while "30:" fails on its empty
  // denominator. Zero is accepted here.
  return ParseInt(s.substr(0, colon), r.num) && ParseInt(s.substr(colon + 1), r.den);
}

void ParseChroma(std::string_view c, VideoInfo& info) {
  struct Entry {
    const char* tag;
    Chroma chroma;
    int depth;
    const char* siting;
    int location;  // AVChromaLocation: 1 left, 2 centre, 3 top left
  };
  // Matching is by whole string, so the order of entries does not matter; a bare 420 gets the same
  // location as 420jpeg but an empty siting.
  static const Entry kEntries[] = {
      {"420jpeg", Chroma::k420, 8, "jpeg", 2},   {"420mpeg2", Chroma::k420, 8, "mpeg2", 1},
      {"420paldv", Chroma::k420, 8, "paldv", 3}, {"420", Chroma::k420, 8, "", 2},
      {"422", Chroma::k422, 8, "", 0},           {"444", Chroma::k444, 8, "", 0},
      {"420p10", Chroma::k420, 10, "", 2},       {"422p10", Chroma::k422, 10, "", 0},
      {"444p10", Chroma::k444, 10, "", 0},
  };
  for (const Entry& e : kEntries) {
    if (c == e.tag) {
      info.chroma = e.chroma;
      info.bitDepth = e.depth;
      info.chromaSiting = e.siting;
      info.colour.chromaLocation = e.location;
      return;
    }
  }
  throw ToolError("unsupported Y4M colour format C" + std::string(c) +
                  " (supported: 420jpeg, 420mpeg2, 420paldv, 422, 444, 420p10, 422p10, 444p10)");
}

}  // namespace

Y4mReader::Y4mReader(std::FILE* file, int maxWidth, int maxHeight) : file_(file) {
  std::string line;
  if (!ReadLine(file_, line, "Y4M header")) throw ToolError("empty input: no Y4M header");
  // The +1 counts the newline that ReadLine dropped, so this is the offset of the first FRAME
  // line.
  headerBytes_ = static_cast<int64_t>(line.size()) + 1;
  static constexpr std::string_view kMagic = "YUV4MPEG2";
  std::string_view rest(line);
  // The magic must be followed by a space or the end of the line, so a longer word starting with
  // it is rejected.
  if (rest.substr(0, kMagic.size()) != kMagic || (rest.size() > kMagic.size() && rest[kMagic.size()] != ' ')) {
    throw ToolError("not a Y4M stream: the header does not start with YUV4MPEG2");
  }
  rest.remove_prefix(kMagic.size());
  // Defaults for a header without F or C tags: a zero rate, replaced after the loop, and 4:2:0
  // with jpeg siting.
  info_.fps = {0, 0};
  info_.chroma = Chroma::k420;
  info_.chromaSiting = "jpeg";
  info_.colour.chromaLocation = 2;
  bool haveW = false, haveH = false;
  while (!rest.empty()) {
    // rest starts with the space before a tag here; two spaces in a row or a trailing space leave
    // an empty tag, which throws below.
    rest.remove_prefix(1);  // the separating space
    const size_t end = rest.find(' ');
    const std::string_view tag = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (tag.empty()) throw ToolError("bad Y4M header: empty tag");
    const std::string_view value = tag.substr(1);
    switch (tag[0]) {
      case 'W':
        if (!ParseInt(value, info_.width) || info_.width == 0) throw ToolError("bad Y4M header: width W" + std::string(value));
        haveW = true;
        break;
      case 'H':
        if (!ParseInt(value, info_.height) || info_.height == 0) throw ToolError("bad Y4M header: height H" + std::string(value));
        haveH = true;
        break;
      case 'F':
        if (!ParseRatio(value, info_.fps)) throw ToolError("bad Y4M header: frame rate F" + std::string(value));
        break;
      case 'A':
        if (!ParseRatio(value, info_.aspect)) throw ToolError("bad Y4M header: aspect A" + std::string(value));
        break;
      case 'I':
        if (value.size() != 1 || std::string_view("ptbm?").find(value[0]) == std::string_view::npos) {
          throw ToolError("bad Y4M header: interlace I" + std::string(value));
        }
        info_.interlace = value[0];
        break;
      case 'C':
        ParseChroma(value, info_);
        break;
      case 'X':
        // X tags are kept whole, letter included, so a writer can repeat them; only the two
        // colour-range values are also interpreted.
        info_.extraTags.emplace_back(tag);
        if (tag == "XCOLORRANGE=FULL") info_.colour.range = kRangeFull;
        if (tag == "XCOLORRANGE=LIMITED") info_.colour.range = kRangeVideo;
        break;
      default:
        break;  // unknown tags are ignored, as the format asks
    }
  }
  if (!haveW || !haveH) throw ToolError("bad Y4M header: no frame size (W and H tags)");
  if (info_.width > maxWidth || info_.height > maxHeight) {
    throw ToolError("frame size " + std::to_string(info_.width) + "x" + std::to_string(info_.height) +
                    " is larger than the limit of " + std::to_string(maxWidth) + "x" + std::to_string(maxHeight));
  }
  // A missing F tag, or one with a zero side, falls back to 25 frames per second.
  if (info_.fps.num == 0 || info_.fps.den == 0) info_.fps = {25, 1};
  // The time base is the inverse of the rate: F30000:1001 gives 1001/30000.
  info_.timeBase = {info_.fps.den, info_.fps.num};
  const int64_t samples = static_cast<int64_t>(info_.width) * info_.height +
                          2 * static_cast<int64_t>(ChromaWidth(info_)) * ChromaHeight(info_);
  // The luma plane plus two chroma planes, with two bytes per sample above 8 bits; the size stays
  // fixed for the whole stream.
  frameBytes_ = samples * (info_.bitDepth > 8 ? 2 : 1);
}

bool Y4mReader::FrameHeader() {
  std::string line;
  // framesRead_ grows only after a full frame, so it is the zero-based index of the frame being
  // read.
  const std::string what = "frame header of frame " + std::to_string(framesRead_);
  if (!ReadLine(file_, line, what.c_str())) return false;
  // Frame parameters after FRAME and a space are accepted and ignored.
  if (line.compare(0, 5, "FRAME") != 0 || (line.size() > 5 && line[5] != ' ')) {
    throw ToolError("bad Y4M " + what + ": it does not start with FRAME");
  }
  return true;
}

void Y4mReader::Truncated(int64_t got) const {
  // A short read is either an I/O error, reported with errno, or an early end of the file.
  if (std::ferror(file_)) throw ToolError("read error in frame " + std::to_string(framesRead_) + ": " + std::strerror(errno));
  throw ToolError("truncated frame " + std::to_string(framesRead_) + ": " + std::to_string(got) + " of " +
                  std::to_string(frameBytes_) + " bytes");
}

bool Y4mReader::ReadFrameBytes(uint8_t* bytes) {
  if (!FrameHeader()) return false;
  const size_t got = std::fread(bytes, 1, static_cast<size_t>(frameBytes_), file_);
  if (got != static_cast<size_t>(frameBytes_)) Truncated(static_cast<int64_t>(got));
  ++framesRead_;
  return true;
}

bool Y4mReader::ReadFrame(YuvFrame& frame) {
  buffer_.resize(static_cast<size_t>(frameBytes_));
  if (!ReadFrameBytes(buffer_.data())) return false;
  // The frame is allocated only once a whole frame has been read, so at the end of the stream it
  // is left untouched.
  frame.Allocate(info_);
  const uint8_t* p = buffer_.data();
  for (auto& plane : frame.plane) {
    if (info_.bitDepth == 8) {
      for (uint16_t& s : plane) s = *p++;
    } else {
      for (uint16_t& s : plane) {
        // Two-byte samples are little-endian, low byte first.
        s = static_cast<uint16_t>(p[0] | (p[1] << 8));
        p += 2;
      }
    }
  }
  return true;
}

bool Y4mReader::SkipFrame() {
  if (!FrameHeader()) return false;
  // SkipBytes reports how many bytes it passed over; fewer than a frame is handled like a short
  // read.
  const int64_t got = SkipBytes(file_, frameBytes_);
  if (got != frameBytes_) Truncated(got);
  ++framesRead_;
  return true;
}

}  // namespace noctavel::tools
