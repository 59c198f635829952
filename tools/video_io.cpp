/*
 * Opens readers and writers for Y4M, raw YC and container files by path, and gives each a raw
 * frame form that the workers convert a column strip at a time. The base classes keep raw frames
 * as whole YC images, read or written in one go and copied column by column; the Y4M reader and
 * writer override this with the stream's own sample bytes, so the conversion runs on the workers
 * and the reading and writing threads only move bytes. Writers print a note once when the input's
 * frame times are irregular. The path checks refuse a directory, a Y4M given a size, a raw YC
 * without one and an output that is the input file.
 */
#include "video_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "ffmpeg_io.h"
#include "frame_memory.h"
#include "output_file.h"
#include "y4m_reader.h"
#include "y4m_writer.h"
#include "convert/yc_convert.h"
#include "ycraw.h"

namespace noctavel::tools {
namespace {

// Only the path's characters are lowered, so the suffix must be given in lower case: "CLIP.Y4M"
// matches ".y4m".
bool EndsWith(const std::string& s, const std::string& suffix) {
  if (s.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) != suffix[i]) return false;
  }
  return true;
}

// Reads errno at the call, so it must follow the failing call before anything else can change
// errno.
std::string Errno() { return std::strerror(errno); }

// An input file opened for reading, or standard input for "-".
class InputFile {
 public:
  // "-" wraps stdin without owning it, so the destructor leaves it open; a directory gets its own
  // message before fopen is tried.
  explicit InputFile(const std::string& path) {
    if (path == "-") {
      file_ = stdin;
      return;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw ToolError("cannot read '" + path + "': it is a directory");
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) throw ToolError("cannot open '" + path + "': " + Errno());
    owned_ = true;
    // If stat failed but fopen worked, st stays zeroed and the size stays -1; only regular files
    // give the size the frame-count hints use.
    if (S_ISREG(st.st_mode)) size_ = st.st_size;
  }
  ~InputFile() {
    if (owned_) std::fclose(file_);
  }
  std::FILE* get() const { return file_; }
  int64_t size() const { return size_; }  // -1 unless a regular file

 private:
  std::FILE* file_ = nullptr;
  bool owned_ = false;
  int64_t size_ = -1;
};

}  // namespace

// The default skip decodes into a scratch YC frame allocated on each call; readers that can pass
// frames over override it.
bool VideoReader::SkipFrame(FrameTime& time) {
  std::vector<YcPixel> sink(static_cast<size_t>(info().width) * info().height);
  return ReadFrame(sink.data(), time);
}

namespace {

// A frame kept as YC pixels, w x h at stride w; uninitialised at first.
struct YcFrame final : RawFrame {
  YcFrame(int width, int height)
      : w(width), h(height), memory(sizeof(YcPixel) * static_cast<size_t>(width) * height) {}
  YcPixel* pixels() { return reinterpret_cast<YcPixel*>(memory.data()); }
  const YcPixel* pixels() const { return reinterpret_cast<const YcPixel*>(memory.data()); }
  int w, h;
  FrameBuffer memory;
};

// Columns x0 .. x1-1 of h rows.
void CopyColumns(const YcPixel* src, int srcStride, YcPixel* dst, int dstStride, int x0, int x1, int h) {
  // Each row is offset by its own stride, so the w-wide frame and a strided buffer copy into each
  // other; only columns x0 .. x1-1 of each row are touched.
  for (int y = 0; y < h; ++y) {
    std::memcpy(dst + static_cast<size_t>(y) * dstStride + x0, src + static_cast<size_t>(y) * srcStride + x0,
                sizeof(YcPixel) * static_cast<size_t>(x1 - x0));
  }
}

}  // namespace

// The base raw form reads straight into a YcFrame, so the whole conversion happens on the reading
// thread; nullptr when ReadFrame yields no frame.
std::unique_ptr<RawFrame> VideoReader::ReadRaw(FrameTime& time) {
  auto frame = std::make_unique<YcFrame>(info().width, info().height);
  if (!ReadFrame(frame->pixels(), time)) return nullptr;
  return frame;
}

// The cast holds only for frames made by this base ReadRaw; the source rows are the frame's width
// apart.
void VideoReader::ToYc(const RawFrame& frame, YcPixel* dst, int stride, int x0, int x1) const {
  const auto& yc = static_cast<const YcFrame&>(frame);
  CopyColumns(yc.pixels(), yc.w, dst, stride, x0, x1, yc.h);
}

// One YcPixel per luma position, the size of the YcFrame that ReadRaw makes.
size_t VideoReader::RawFrameBytes() const { return sizeof(YcPixel) * size_t(info().width) * info().height; }

// Writers without their own raw form get a w x h YcFrame: FromYc fills it by columns and WriteRaw
// hands it whole to WriteFrame.
std::unique_ptr<RawFrame> VideoWriter::NewRaw(int w, int h) const { return std::make_unique<YcFrame>(w, h); }

size_t VideoWriter::RawFrameBytes(int w, int h) const { return sizeof(YcPixel) * size_t(w) * h; }

void VideoWriter::FromYc(const YcPixel* src, int stride, int x0, int x1, RawFrame& frame) const {
  auto& yc = static_cast<YcFrame&>(frame);
  CopyColumns(src, stride, yc.pixels(), yc.w, x0, x1, yc.h);
}

void VideoWriter::WriteRaw(const RawFrame& frame, const FrameTime& time) {
  WriteFrame(static_cast<const YcFrame&>(frame).pixels(), time);
}

namespace {

// A Y4M frame's samples as the stream holds them: the three planes one after
// the other, 8-bit samples, or 16-bit little-endian ones (the processor's
// order, so 10-bit planes are read in place), in a 64-byte aligned buffer
// from which both kinds of sample may be read.
struct Y4mBytes final : RawFrame {
  // Left uninitialised: the frame is read or converted into at once.
  explicit Y4mBytes(const VideoInfo& v) : memory(ByteCount(v)) {}
  // Samples are luma plus two chroma planes, counted twice over above 8 bits to match the 16-bit
  // words that words() reads.
  static size_t ByteCount(const VideoInfo& v) {
    const size_t samples =
        static_cast<size_t>(v.width) * v.height + 2 * static_cast<size_t>(ChromaWidth(v)) * ChromaHeight(v);
    return samples * (v.bitDepth > 8 ? 2 : 1);
  }
  uint8_t* bytes() { return memory.data(); }
  const uint8_t* bytes() const { return memory.data(); }
  // words() and bytes() view the same buffer; its 64-byte alignment keeps the uint16_t view
  // aligned.
  uint16_t* words() { return reinterpret_cast<uint16_t*>(memory.data()); }
  const uint16_t* words() const { return reinterpret_cast<const uint16_t*>(memory.data()); }

  FrameBuffer memory;  // 64-byte aligned
};
// Reading 10-bit planes in place takes the stream's little-endian words as native ones, so a
// big-endian build is refused.
static_assert(std::endian::native == std::endian::little, "10-bit Y4M planes are read in place");

// The planes of a frame's samples starting at p.
template <typename Sample>
void PlanesAt(const VideoInfo& v, Sample* p, Sample* planes[3]) {
  // The planes follow each other unpadded; the offsets count Sample units, so the same arithmetic
  // places planes for both bytes and 16-bit words.
  const size_t luma = static_cast<size_t>(v.width) * v.height;
  const size_t chroma = static_cast<size_t>(ChromaWidth(v)) * ChromaHeight(v);
  planes[0] = p;
  planes[1] = p + luma;
  planes[2] = p + luma + chroma;
}

void Y4mBytesToYc(const VideoInfo& v, const Y4mBytes& frame, YcPixel* dst, int stride, int x0, int x1) {
  // The bit depth picks the sample type; both branches call the same layout-based converter, once
  // with 16-bit and once with 8-bit planes.
  if (v.bitDepth > 8) {
    const uint16_t* planes[3];
    PlanesAt(v, frame.words(), planes);
    YuvToYc(LayoutOf(v), planes, dst, stride, x0, x1);
  } else {
    const uint8_t* planes[3];
    PlanesAt(v, frame.bytes(), planes);
    YuvToYc(LayoutOf(v), planes, dst, stride, x0, x1);
  }
}

void YcToY4mBytes(const VideoInfo& v, const YcPixel* src, int stride, int x0, int x1, Y4mBytes& frame) {
  if (v.bitDepth > 8) {
    uint16_t* planes[3];
    PlanesAt(v, frame.words(), planes);
    YcToYuv(LayoutOf(v), src, planes, stride, x0, x1);
  } else {
    uint8_t* planes[3];
    PlanesAt(v, frame.bytes(), planes);
    YcToYuv(LayoutOf(v), src, planes, stride, x0, x1);
  }
}

class Y4mVideoReader final : public VideoReader {
 public:
  // The frame-count hint is (size - header bytes) / (frame bytes + 6): a 1100-byte file with a
  // 40-byte header and 100-byte frames gives 1060 / 106 = 10. An empty file or a pipe leaves the
  // hint at -1.
  Y4mVideoReader(const std::string& path, YcMapping mapping) : file_(path), reader_(file_.get()) {
    info_ = reader_.info();
    info_.mapping = mapping;
    if (file_.size() > 0) info_.frameCountHint = (file_.size() - reader_.HeaderBytes()) / (reader_.FrameBytes() + 6);
  }
  const VideoInfo& info() const override { return info_; }
  // Times are frame indices lasting 1, counted across ReadFrame, SkipFrame and ReadRaw alike, so
  // frames passed over keep later numbers in step.
  bool ReadFrame(YcPixel* dst, FrameTime& time) override {
    if (!reader_.ReadFrame(frame_)) return false;
    YuvToYc(info_, frame_, dst);
    time = {frames_++, 1};
    return true;
  }
  bool SkipFrame(FrameTime& time) override {
    if (!reader_.SkipFrame()) return false;
    time = {frames_++, 1};
    return true;
  }
  std::unique_ptr<RawFrame> ReadRaw(FrameTime& time) override {
    auto frame = std::make_unique<Y4mBytes>(info_);
    // Only the bytes are read here; ToYc converts them later, strip by strip, on whichever thread
    // asks.
    if (!reader_.ReadFrameBytes(frame->bytes())) return nullptr;
    time = {frames_++, 1};
    return frame;
  }
  void ToYc(const RawFrame& frame, YcPixel* dst, int stride, int x0, int x1) const override {
    Y4mBytesToYc(info_, static_cast<const Y4mBytes&>(frame), dst, stride, x0, x1);
  }
  size_t RawFrameBytes() const override { return Y4mBytes::ByteCount(info_); }

 private:
  InputFile file_;
  Y4mReader reader_;
  VideoInfo info_;
  YuvFrame frame_;
  int64_t frames_ = 0;
};

class YcRawVideoReader final : public VideoReader {
 public:
  // The size comes from the caller, and the hint divides the file size by w * h * 6 bytes: a
  // 96-byte file of 4x2 frames counts 2, an empty one 0. This reader keeps the base raw form.
  YcRawVideoReader(const std::string& path, int w, int h) : file_(path), reader_(file_.get(), w, h) {
    info_.width = w;
    info_.height = h;
    info_.chromaSiting = "jpeg";
    if (file_.size() >= 0) info_.frameCountHint = file_.size() / (static_cast<int64_t>(w) * h * 6);
  }
  const VideoInfo& info() const override { return info_; }
  bool ReadFrame(YcPixel* dst, FrameTime& time) override {
    if (!reader_.ReadFrame(dst)) return false;
    time = {frames_++, 1};
    return true;
  }
  bool SkipFrame(FrameTime& time) override {
    if (!reader_.SkipFrame()) return false;
    time = {frames_++, 1};
    return true;
  }

 private:
  InputFile file_;
  YcRawReader reader_;
  VideoInfo info_;
  int64_t frames_ = 0;
};

// Prints the note on irregular frame times once.
class TimingNote {
 public:
  // The note is looked for on each frame until one prints; the counter, the index the note names,
  // keeps counting after that.
  void Check(const VideoInfo& info, const FrameTime& time) {
    if (!printed_) {
      const std::string note = IrregularTimingNote(info, frames_, time);
      if (!note.empty()) {
        std::fprintf(stderr, "noctavel: note: %s\n", note.c_str());
        printed_ = true;
      }
    }
    ++frames_;
  }

 private:
  int64_t frames_ = 0;
  bool printed_ = false;
};

class Y4mVideoWriter final : public VideoWriter {
 public:
  // WriteFrame converts whole frames through a YuvFrame allocated once; WriteRaw instead writes
  // the Y4mBytes that FromYc filled strip by strip, unconverted. Both check the timing first.
  Y4mVideoWriter(const std::string& path, const VideoInfo& info)
      : file_(path), writer_(file_.file(), info, file_.Name()), info_(info) {
    frame_.Allocate(info);
  }
  void WriteFrame(const YcPixel* src, const FrameTime& time) override {
    timing_.Check(info_, time);
    YcToYuv(info_, src, frame_);
    writer_.WriteFrame(frame_);
  }
  // The width and height asked for are ignored: the frame follows this writer's VideoInfo.
  std::unique_ptr<RawFrame> NewRaw(int, int) const override { return std::make_unique<Y4mBytes>(info_); }
  size_t RawFrameBytes(int, int) const override { return Y4mBytes::ByteCount(info_); }
  void FromYc(const YcPixel* src, int stride, int x0, int x1, RawFrame& frame) const override {
    YcToY4mBytes(info_, src, stride, x0, x1, static_cast<Y4mBytes&>(frame));
  }
  void WriteRaw(const RawFrame& frame, const FrameTime& time) override {
    timing_.Check(info_, time);
    writer_.WriteFrameBytes(static_cast<const Y4mBytes&>(frame).bytes(), Y4mBytes::ByteCount(info_));
  }
  void Finish() override { file_.Commit(); }

 private:
  OutputFile file_;
  Y4mWriter writer_;
  VideoInfo info_;
  YuvFrame frame_;
  TimingNote timing_;
};

class YcRawVideoWriter final : public VideoWriter {
 public:
  // Keeps the base raw form: NewRaw makes a YcFrame and WriteRaw reaches WriteFrame, which writes
  // the YC pixels as they are.
  YcRawVideoWriter(const std::string& path, const VideoInfo& info)
      : file_(path), writer_(file_.file(), info.width, info.height, file_.Name()), info_(info) {}
  void WriteFrame(const YcPixel* src, const FrameTime& time) override {
    timing_.Check(info_, time);
    writer_.WriteFrame(src);
  }
  void Finish() override { file_.Commit(); }

 private:
  OutputFile file_;
  YcRawWriter writer_;
  VideoInfo info_;
  TimingNote timing_;
};

// Only a regular file is looked into: reading from a pipe would take its bytes.
bool StartsWithY4mMagic(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  char magic[9] = {};
  // All nine bytes must be read and match, so a file shorter than the magic is not Y4M.
  const bool y4m = std::fread(magic, 1, sizeof magic, f) == sizeof magic && std::memcmp(magic, "YUV4MPEG2", 9) == 0;
  std::fclose(f);
  return y4m;
}

}  // namespace

FileKind KindOfPath(const std::string& path) {
  // Decided by the name alone: "-" counts as Y4M, so standard input and output carry Y4M, and any
  // other suffix goes to the container path.
  if (path == "-" || EndsWith(path, ".y4m")) return FileKind::kY4m;
  if (EndsWith(path, ".ycraw")) return FileKind::kYcRaw;
  return FileKind::kContainer;
}

std::unique_ptr<VideoReader> OpenReader(const std::string& path, const ReaderOptions& options) {
  const FileKind kind = KindOfPath(path);
  // A given width makes the input raw YC whatever its suffix, unless it is a Y4M by name or by its
  // first bytes; "-" is not refused by its name.
  if (options.rawWidth > 0) {
    CheckFrameSize(options.rawWidth, options.rawHeight);
    if ((kind == FileKind::kY4m && path != "-") || StartsWithY4mMagic(path)) {
      throw ToolError("'" + path + "' is a Y4M file, which carries its own size: leave out --size");
    }
    return std::make_unique<YcRawVideoReader>(path, options.rawWidth, options.rawHeight);
  }
  if (kind == FileKind::kYcRaw) throw ToolError("the raw YC input '" + path + "' needs its frame size: --size WxH");
  // A Y4M is found by suffix or by magic, so a renamed Y4M still gets the Y4M reader; the access
  // check reports errno before the container reader is tried.
  if (kind == FileKind::kY4m || StartsWithY4mMagic(path)) return std::make_unique<Y4mVideoReader>(path, options.mapping);
  if (access(path.c_str(), R_OK) != 0) throw ToolError("cannot open '" + path + "': " + Errno());
  return OpenFfmpegReader(path, options);
}

std::unique_ptr<VideoWriter> OpenWriter(const std::string& path, const VideoInfo& info, VideoReader* source,
                                        const WriterOptions& options) {
  switch (KindOfPath(path)) {
    case FileKind::kY4m: return std::make_unique<Y4mVideoWriter>(path, info);
    case FileKind::kYcRaw: return std::make_unique<YcRawVideoWriter>(path, info);
    case FileKind::kContainer: return OpenFfmpegWriter(path, info, source, options);
  }
  // Reached only by a value outside the enumerators the switch names.
  return nullptr;
}

void CheckDistinctPaths(const std::string& input, const std::string& output) {
  // "-" is never compared, and a path that cannot be stat-ed, such as an output not yet made,
  // passes; equal device and inode mean the same file even under another name.
  if (input == "-" || output == "-") return;
  struct stat a {}, b {};
  if (::stat(input.c_str(), &a) != 0 || ::stat(output.c_str(), &b) != 0) return;
  if (a.st_dev == b.st_dev && a.st_ino == b.st_ino) throw ToolError("the output '" + output + "' is the input file");
}

std::string IrregularTimingNote(const VideoInfo& info, int64_t frame, const FrameTime& time) {
  // No note when a rate or time-base term is zero or negative, which also keeps the divisions
  // below from being by zero.
  if (info.fps.num <= 0 || info.fps.den <= 0 || info.timeBase.num <= 0 || info.timeBase.den <= 0) return {};
  // One frame at the nominal rate, in time-base units.
  const double nominal = static_cast<double>(info.fps.den) * info.timeBase.den / (static_cast<double>(info.fps.num) * info.timeBase.num);
  // Durations within half a nominal frame pass: at 25 fps with time base 1/1000 the nominal is 1 *
  // 1000 / (25 * 1) = 40, so 20 to 60 give no note and 80 reports "lasts 2.00 frames".
  if (std::fabs(static_cast<double>(time.duration) - nominal) <= nominal / 2) return {};
  const double seconds = static_cast<double>(time.pts) * info.timeBase.num / info.timeBase.den;
  const double lasts = time.duration / nominal;
  char text[256];
  // snprintf cuts the text at 256 bytes rather than overrunning the buffer.
  std::snprintf(text, sizeof text,
                "the input's frames are not evenly spaced (frame %lld at %.3f s lasts %.2f frames); this output plays "
                "every frame for 1/%.3f s: write .mkv to keep the timing",
                static_cast<long long>(frame), seconds, lasts, static_cast<double>(info.fps.num) / info.fps.den);
  return text;
}

}  // namespace noctavel::tools
