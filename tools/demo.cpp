/*
 * Generates a synthetic interlaced clip, adds Gaussian noise, writes it, runs the denoiser on it
 * from memory and scores the result. CleanFrame renders each frame from Scene, sampling each field
 * at its own half-frame time. RunDemo keeps every clean frame as planes and every noisy frame as
 * YC pixels. MemoryReader feeds the noisy frames to RunClip, and MeasuringWriter sits between
 * RunClip and the FFmpeg writer to score each output against the clean frame of the same index. It
 * also copies one frame for the side-by-side PNG. PSNR of the noisy and denoised clips decides the
 * exit code.
 */
#include "demo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "ffmpeg_io.h"
#include "png_writer.h"
#include "progress.h"
#include "yc_convert.h"

namespace noctavel::tools {
namespace {

constexpr int kWidth = 720;
constexpr int kHeight = 480;
constexpr int kDefaultFrames = 90;  // three seconds at 29.97 frames/s
// Noise added to the clean clip: Gaussian, standard deviation in 8-bit codes,
// about what an analogue SD capture carries.
constexpr double kLumaSigma = 3.0;
constexpr double kChromaSigma = 3.0;
constexpr double kPi = 3.14159265358979323846;

// The one format every generated, written and measured frame uses: 720x480, 8-bit 4:2:0, top field
// first, with the time base the reciprocal of the 30000/1001 frame rate.
VideoInfo DemoInfo() {
  VideoInfo v;
  v.width = kWidth;
  v.height = kHeight;
  v.chroma = Chroma::k420;
  v.bitDepth = 8;
  v.fps = {30000, 1001};
  v.aspect = {10, 11};
  v.interlace = 't';
  v.timeBase = {1001, 30000};
  v.chromaSiting = "mpeg2";
  v.colour = {kRangeVideo, 6, 6, 6, 1};  // BT.601 (SMPTE 170M), MPEG-2 siting
  return v;
}

// 5 x 7 glyphs, one row a byte, bit 4 the leftmost column.
struct Glyph {
  char c;
  uint8_t rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}}, {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
};

// Each character takes a slot 6 * cell pixels wide: five cell-wide columns of ink, then one of
// gap, over seven cell-high rows. With cell 9 and x = 60: index 60 / 54 = 1 and column (60 % 54) /
// 9 = 0, the leftmost column of the second character. The result is false outside the seven rows,
// past the end of the text, in the gap column, or for a character with no glyph, such as the
// space.
bool TextPixel(const char* text, int x, int y, int cell) {
  if (x < 0 || y < 0 || y >= 7 * cell) return false;
  const int index = x / (6 * cell);
  const int column = (x % (6 * cell)) / cell;
  if (index >= static_cast<int>(std::char_traits<char>::length(text)) || column >= 5) return false;
  for (const Glyph& g : kGlyphs) {
    // y / cell picks the row byte, and shifting by 4 - column brings that column's bit to bit 0.
    if (g.c == text[index]) return (g.rows[y / cell] >> (4 - column)) & 1;
  }
  return false;
}

// Coverage of a disc of radius r around (cx, cy) at a pixel, with a one-pixel soft edge.
double Disc(double x, double y, double cx, double cy, double r) {
  // Coverage is 1 up to r - 0.5 from the centre and 0 beyond r + 0.5, falling linearly in between.
  // For r = 55, a pixel at distance 55 gets 0.5.
  const double d = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
  return std::clamp(r + 0.5 - d, 0.0, 1.0);
}

struct Sample {
  double y, cb, cr;
};

// The clean picture at pixel (x, y) and time t (in frames).
Sample Scene(int x, int y, double t) {
  // Gradients.
  Sample s{48 + 120.0 * x / kWidth + 40.0 * y / kHeight, 128 + 30 * std::sin(2 * kPi * x / kWidth),
           128 + 25 * std::cos(2 * kPi * y / kHeight)};
  // Fine texture in the lower left quarter: a grating of about three pixels.
  if (x < kWidth / 2 && y > kHeight / 2) s.y += 14 * std::sin(2 * kPi * x / 3.3) * std::sin(2 * kPi * y / 4.1);
  // A dark band with scrolling text.
  if (y >= 330 && y < 420) {
    // The band replaces the gradient and the texture with flat dark neutral grey, so the text lies
    // on a uniform ground.
    s = {30, 128, 128};
    // Text scrolls left 3 pixels a frame and repeats every 1200 pixels. The 17 characters at 54
    // pixels each cover 918 of them, and the rest stays blank. The row offset of 345 puts the 63
    // text rows at 345 to 407, inside the band.
    if (TextPixel("NOCTAVEL NOCTAVEL", static_cast<int>(x + 600 - 3 * t) % 1200, y - 345, 9)) s = {225, 118, 138};
  }
  // A red disc moving right, a blue square moving down and left.
  const double disc = Disc(x, y, std::fmod(80 + 6 * t, kWidth + 120) - 60, 150, 55);
  // Each component moves toward the disc colour in proportion to coverage, which keeps the disc's
  // edge soft over whatever lies beneath.
  s.y += disc * (90 - s.y);
  s.cb += disc * (100 - s.cb);
  s.cr += disc * (200 - s.cr);
  // At t = 0 the square spans x 560..629 and y 40..109. By frame 89 it starts at x 337.5 and y
  // 218.
  const double sx = 560 - 2.5 * t, sy = 40 + 2 * t;
  // The hard-edged square is drawn last, so it overwrites the disc, the text and the gradient
  // wherever they overlap.
  if (x >= sx && x < sx + 70 && y >= sy && y < sy + 70) s = {170, 190, 100};
  return s;
}

// Rounds to the nearest code and clamps to 0..255: 257.6 gives 255 and -1.2 gives 0.
uint16_t ToCode(double v) { return static_cast<uint16_t>(std::clamp(std::lround(v), 0L, 255L)); }

// Clean 4:2:0 frame n, each field at its own time (top field first).
void CleanFrame(int n, const VideoInfo& v, YuvFrame& f) {
  f.Allocate(v);
  for (int y = 0; y < kHeight; ++y) {
    // Odd rows belong to the bottom field and are rendered half a frame later, so moving objects
    // shift between the two fields as in real interlaced video.
    const double t = n + (y % 2) * 0.5;
    for (int x = 0; x < kWidth; ++x) f.plane[0][static_cast<size_t>(y) * kWidth + x] = ToCode(Scene(x, y, t).y);
  }
  const int cw = ChromaWidth(v), ch = ChromaHeight(v);
  for (int m = 0; m < ch; ++m) {
    // Chroma rows alternate between fields. m = 0, 1, 2, 3 map to luma rows 0, 1, 4, 5, so even m
    // stays on even (top-field) rows and odd m on odd (bottom-field) rows.
    const int row = m % 2 == 0 ? 2 * m : 2 * m - 1;  // interlaced 4:2:0: chroma row m lies in field m mod 2
    const double t = n + (row % 2) * 0.5;
    for (int c = 0; c < cw; ++c) {
      // Chroma is taken as a point sample of the scene at luma column 2c, not as an average over
      // the block.
      const Sample s = Scene(2 * c, row, t);
      f.plane[1][static_cast<size_t>(m) * cw + c] = ToCode(s.cb);
      f.plane[2][static_cast<size_t>(m) * cw + c] = ToCode(s.cr);
    }
  }
}

// Deterministic Gaussian numbers (xorshift and Box-Muller).
class Noise {
 public:
  // Box-Muller turns two uniform values into two independent normal values. The cosine one is
  // returned now, and the sine one is stored and returned by the next call, so only every other
  // call advances the generator.
  double Next() {
    if (spare_) {
      spare_ = false;
      return second_;
    }
    // Both values are scaled from the 64-bit state into the unit interval. The +1 keeps u1 above
    // zero, so the log below stays finite.
    const double u1 = (Bits() + 1.0) / 18446744073709551616.0, u2 = Bits() / 18446744073709551616.0;
    const double r = std::sqrt(-2 * std::log(u1));
    second_ = r * std::sin(2 * kPi * u2);
    spare_ = true;
    return r * std::cos(2 * kPi * u2);
  }

 private:
  // The xorshift step is invertible, so a nonzero state never becomes zero.
  uint64_t Bits() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  // The fixed seed makes every run draw the same noise, so PSNR figures repeat from run to run.
  uint64_t state_ = 0x9E3779B97F4A7C15ull;
  double second_ = 0;
  bool spare_ = false;
};

class MemoryReader final : public VideoReader {
 public:
  // The frames are held by reference, so the vector must outlive the reader, as noisy does in
  // RunDemo.
  MemoryReader(const VideoInfo& info, const std::vector<std::vector<YcPixel>>& frames) : info_(info), frames_(frames) {}
  const VideoInfo& info() const override { return info_; }
  bool ReadFrame(YcPixel* dst, FrameTime& time) override {
    if (next_ >= frames_.size()) return false;
    std::copy(frames_[next_].begin(), frames_[next_].end(), dst);
    // Times count frames with denominator 1, matching the {n, 1} times used when writing the noisy
    // clip.
    time = {static_cast<int64_t>(next_), 1};
    ++next_;
    return true;
  }

 private:
  VideoInfo info_;
  const std::vector<std::vector<YcPixel>>& frames_;
  size_t next_ = 0;
};

// Squared errors of 8-bit planes against the clean clip.
struct ErrorSum {
  double luma = 0, chroma = 0;
  int64_t lumaSamples = 0, chromaSamples = 0;
  // Sums squared differences plane by plane: plane 0 goes to luma, and planes 1 and 2 to chroma. b
  // must have at least as many samples in each plane as a.
  void Add(const YuvFrame& a, const YuvFrame& b) {
    for (int p = 0; p < 3; ++p) {
      double sum = 0;
      for (size_t i = 0; i < a.plane[p].size(); ++i) {
        const double d = static_cast<double>(a.plane[p][i]) - b.plane[p][i];
        sum += d * d;
      }
      (p == 0 ? luma : chroma) += sum;
      (p == 0 ? lumaSamples : chromaSamples) += static_cast<int64_t>(a.plane[p].size());
    }
  }
  // 10 log10(255² / MSE). With noise of sigma 3 and no rounding or clipping, MSE is about 9,
  // giving 10 log10(7225), about 38.6 dB. Identical planes would divide by zero, so they report
  // 99.
  static double Psnr(double sum, int64_t n) { return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * n / sum); }
  double LumaPsnr() const { return Psnr(luma, lumaSamples); }
  double ChromaPsnr() const { return Psnr(chroma, chromaSamples); }
};

// Passes frames to the clip writer, measures them against the clean clip and
// keeps one for the picture.
class MeasuringWriter final : public VideoWriter {
 public:
  // clean is held by reference and indexed by arrival order, so it must outlive the writer and
  // hold an entry for every frame written.
  MeasuringWriter(VideoWriter& out, const VideoInfo& info, const std::vector<YuvFrame>& clean, int keep)
      : out_(out), info_(info), clean_(clean), keep_(keep) {
    yuv_.Allocate(info);
  }
  void WriteFrame(const YcPixel* src, const FrameTime& time) override {
    // The frame is forwarded to the file first, so scoring never alters what gets encoded.
    out_.WriteFrame(src, time);
    YcToYuv(info_, src, yuv_);
    errors.Add(yuv_, clean_[static_cast<size_t>(n_)]);
    // Keeps the YC pixels of frame keep_ for the right half of the comparison image.
    if (n_ == keep_) kept.assign(src, src + static_cast<size_t>(info_.width) * info_.height);
    ++n_;
  }
  void Finish() override { out_.Finish(); }

  ErrorSum errors;
  std::vector<YcPixel> kept;

 private:
  VideoWriter& out_;
  VideoInfo info_;
  const std::vector<YuvFrame>& clean_;
  int keep_;
  int n_ = 0;
  YuvFrame yuv_;
};

// Same rounding and clamping as ToCode, but producing RGB bytes.
uint8_t Byte(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// BT.601 video range to RGB, one YC frame into the columns x0 .. x0 + w - 1 of an image `stride` pixels wide.
void PutRgb(const std::vector<YcPixel>& yc, int w, int h, int x0, int stride, std::vector<uint8_t>& rgb) {
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const YcPixel& p = yc[static_cast<size_t>(y) * w + x];
      // 1.164383 is 255 / 219, which stretches video-range luma 16..235 over 0..255. The chroma
      // coefficients are the BT.601 ones for the same range.
      const double l = 1.164383 * (LumaFromYc8(p.y) - 16);
      const double cb = ChromaFromYc8(p.cb) - 128, cr = ChromaFromYc8(p.cr) - 128;
      // Each output row is stride pixels of three bytes. x0 shifts this frame into its half of the
      // wider image.
      uint8_t* o = &rgb[(static_cast<size_t>(y) * stride + x0 + x) * 3];
      o[0] = Byte(l + 1.596027 * cr);
      o[1] = Byte(l - 0.391762 * cb - 0.812968 * cr);
      o[2] = Byte(l + 2.017232 * cb);
    }
  }
}

}  // namespace

// Renders, noises and writes the noisy clip, then denoises it in one RunClip pass through
// MeasuringWriter. After that it draws the PNG and prints both PSNRs. Directory and writer
// failures come out as thrown ToolErrors, not as a return value.
int RunDemo(const std::string& dir, const RunSettings& settings, int frames, bool quiet) {
  const int count = frames > 0 ? frames : kDefaultFrames;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw ToolError("cannot create the directory '" + dir + "': " + ec.message());
  const VideoInfo info = DemoInfo();
  if (!quiet) {
    std::fprintf(stderr, "noctavel: demo: %d frames of %dx%d interlaced, Gaussian noise of sigma %.0f (luma) and %.0f (chroma) codes\n",
                 count, kWidth, kHeight, kLumaSigma, kChromaSigma);
  }

  // Every frame of the clip is held in memory: the clean frames as planes for scoring, and the
  // noisy frames as YC pixels for the reader.
  std::vector<YuvFrame> clean(static_cast<size_t>(count));
  std::vector<std::vector<YcPixel>> noisy(static_cast<size_t>(count));
  ErrorSum noisyErrors;
  Noise noise;
  YuvFrame noisyYuv;
  for (int n = 0; n < count; ++n) {
    CleanFrame(n, info, clean[static_cast<size_t>(n)]);
    // Assigning the clean frame gives planes of the right size to add noise to. The same noisyYuv
    // is reused for each frame.
    noisyYuv = clean[static_cast<size_t>(n)];
    for (int p = 0; p < 3; ++p) {
      const double sigma = p == 0 ? kLumaSigma : kChromaSigma;
      // Each sample gets its own draw. A code of 100 with a draw of 0.4 becomes round(101.2) =
      // 101.
      for (uint16_t& s : noisyYuv.plane[p]) s = ToCode(s + sigma * noise.Next());
    }
    // The noisy clip is scored on its 8-bit planes before conversion to YC, the same measure
    // MeasuringWriter applies to the denoised output.
    noisyErrors.Add(noisyYuv, clean[static_cast<size_t>(n)]);
    noisy[static_cast<size_t>(n)].resize(static_cast<size_t>(kWidth) * kHeight);
    YuvToYc(info, noisyYuv, noisy[static_cast<size_t>(n)].data());
  }

  const std::string noisyPath = dir + "/noisy.mkv", denoisedPath = dir + "/denoised.mkv", pngPath = dir + "/compare.png";
  WriterOptions clipOptions;
  // Each clip writer gets half the run's threads but never fewer than one: 8 gives 4, and 1 gives
  // 1.
  clipOptions.threads = std::max(1, settings.threads / 2);
  {
    // This writer lives only in this block, so the noisy clip is finished and its writer destroyed
    // before the denoising run starts.
    std::unique_ptr<VideoWriter> out = OpenFfmpegWriter(noisyPath, info, nullptr, clipOptions);
    for (int n = 0; n < count; ++n) out->WriteFrame(noisy[static_cast<size_t>(n)].data(), {n, 1});
    out->Finish();
  }
  // The middle frame of the clip is shown, for example frame 45 of 90.
  const int keep = count / 2;
  MemoryReader reader(info, noisy);
  std::unique_ptr<VideoWriter> clip = OpenFfmpegWriter(denoisedPath, info, nullptr, clipOptions);
  MeasuringWriter measured(*clip, info, clean, keep);
  // A copy of the settings, so the caller's first and last values do not limit the demo run.
  RunSettings s = settings;
  s.first = 0;
  s.last = -1;
  const RunStats stats = RunClip(reader, measured, s);
  // Forwards to the clip writer's Finish after RunClip has passed on every frame.
  measured.Finish();

  // One RGB image two frames wide: the noisy frame fills the left half and the denoised one the
  // right.
  std::vector<uint8_t> rgb(static_cast<size_t>(2 * kWidth) * kHeight * 3);
  PutRgb(noisy[static_cast<size_t>(keep)], kWidth, kHeight, 0, 2 * kWidth, rgb);
  PutRgb(measured.kept, kWidth, kHeight, kWidth, 2 * kWidth, rgb);
  WritePng(pngPath, 2 * kWidth, kHeight, rgb);

  if (!quiet) PrintSummary(stats.frames, stats.seconds, stats.threads, stats.cpuLevel);
  std::printf("wrote %s, %s and %s (frame %d: noisy left, denoised right)\n", noisyPath.c_str(), denoisedPath.c_str(),
              pngPath.c_str(), keep);
  std::printf("PSNR against the clean clip, luma:   noisy %.2f dB, denoised %.2f dB\n", noisyErrors.LumaPsnr(),
              measured.errors.LumaPsnr());
  std::printf("PSNR against the clean clip, chroma: noisy %.2f dB, denoised %.2f dB\n", noisyErrors.ChromaPsnr(),
              measured.errors.ChromaPsnr());
  // The check is on luma only; chroma PSNR is printed but does not affect the exit code.
  if (measured.errors.LumaPsnr() <= noisyErrors.LumaPsnr()) {
    std::fprintf(stderr, "noctavel: error: the denoised clip is not closer to the clean one than the noisy clip\n");
    return 1;
  }
  return 0;
}

}  // namespace noctavel::tools
