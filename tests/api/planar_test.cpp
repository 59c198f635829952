// Planar YUV through the C API: the same bytes as the noctavel tool for every
// format, field order and 8-bit mapping, and the two shapes equal on a frame
// of odd size with padded rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "api_test_util.h"
#include "tool_process.h"
#include "video_format.h"

namespace noctavel::api::test {
namespace {

using noctavel::Chroma;
using noctavel::tools::VideoInfo;
using noctavel::tools::YuvFrame;
using noctavel::tools::test::MakeClip;
using noctavel::tools::test::ReadFile;
using noctavel::tools::test::RunTool;
using noctavel::tools::test::ScratchDir;
using noctavel::tools::test::WriteY4m;

// The frames of a Y4M stream as planes of samples (8-bit widened).
std::vector<YuvFrame> Y4mFrames(const std::string& bytes, const VideoInfo& v) {
  // Skips the header line. For each frame, it skips the FRAME line, then reads the three planes in
  // order, each as many samples as Allocate gave it. The loop ends once the read position reaches
  // the end of the bytes.
  std::vector<YuvFrame> frames;
  size_t at = bytes.find('\n') + 1;
  const int sampleBytes = v.bitDepth > 8 ? 2 : 1;
  while (at < bytes.size()) {
    at = bytes.find('\n', at) + 1;  // the FRAME line
    YuvFrame f;
    f.Allocate(v);
    for (auto& plane : f.plane) {
      for (uint16_t& s : plane) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
        // Samples are little-endian when the depth is above 8. For example, the bytes 0x34 and
        // 0x02 give 0x0234 = 564.
        s = sampleBytes == 2 ? static_cast<uint16_t>(p[0] | (p[1] << 8)) : p[0];
        at += sampleBytes;
      }
    }
    frames.push_back(std::move(f));
  }
  return frames;
}

// The format above 8 bits is 3 past the 8-bit format of the same chroma. Anything that is neither
// 4:2:0 nor 4:2:2 counts as 4:4:4.
int PixelFormatOf(const VideoInfo& v) {
  const int base = v.chroma == Chroma::k420 ? NOCTAVEL_PIXEL_YUV420P8 : v.chroma == Chroma::k422 ? NOCTAVEL_PIXEL_YUV422P8 : NOCTAVEL_PIXEL_YUV444P8;
  return base + (v.bitDepth > 8 ? 3 : 0);
}

// A planar frame in the caller's layout: rows `pad` samples longer than the
// plane, 8-bit samples as bytes.
struct Planes {
  // Three buffers in the caller's layout, which image points into. Every byte starts as 0xEE, and
  // From writes only samples, so the padding keeps that value.
  std::vector<uint8_t> bytes[3];
  noctavel_image image{};
  Planes(const VideoInfo& v, int pad) {
    const int sampleBytes = v.bitDepth > 8 ? 2 : 1;
    for (int p = 0; p < 3; ++p) {
      const int w = p == 0 ? v.width : ChromaWidth(v), h = p == 0 ? v.height : ChromaHeight(v);
      // For the 45-wide 10-bit clip with pad 5, the luma stride is (45 + 5) * 2 = 100 bytes.
      image.stride[p] = (w + pad) * sampleBytes;
      bytes[p].assign(size_t(image.stride[p]) * h, 0xEE);
      image.data[p] = bytes[p].data();
    }
  }
  // Copies each plane row by row to its stride. Samples above 8 bits are copied as 2 bytes in host
  // order, and 8-bit samples are narrowed to one byte.
  void From(const VideoInfo& v, const YuvFrame& f) {
    for (int p = 0; p < 3; ++p) {
      const int w = p == 0 ? v.width : ChromaWidth(v), h = p == 0 ? v.height : ChromaHeight(v);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          const uint16_t s = f.plane[p][size_t(y) * w + x];
          if (v.bitDepth > 8) std::memcpy(&bytes[p][size_t(y) * image.stride[p] + 2 * x], &s, 2);
          else bytes[p][size_t(y) * image.stride[p] + x] = static_cast<uint8_t>(s);
        }
      }
    }
  }
  // Reads back exactly w samples per row at the stride, so nothing in the padding reaches the
  // result.
  YuvFrame To(const VideoInfo& v) const {
    YuvFrame f;
    f.Allocate(v);
    for (int p = 0; p < 3; ++p) {
      const int w = p == 0 ? v.width : ChromaWidth(v), h = p == 0 ? v.height : ChromaHeight(v);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          uint16_t s;
          if (v.bitDepth > 8) std::memcpy(&s, &bytes[p][size_t(y) * image.stride[p] + 2 * x], 2);
          else s = bytes[p][size_t(y) * image.stride[p] + x];
          f.plane[p][size_t(y) * w + x] = s;
        }
      }
    }
    return f;
  }
};

// 't' and 'b' choose top or bottom field first. Any other letter is progressive. hostMapping picks
// the host YC mapping instead of the centred one.
noctavel_format FormatOf(const VideoInfo& v, bool hostMapping) {
  noctavel_format format;
  noctavel_format_init(&format, v.width, v.height, PixelFormatOf(v));
  format.field_order = v.interlace == 't' ? NOCTAVEL_FIELD_TOP_FIRST : v.interlace == 'b' ? NOCTAVEL_FIELD_BOTTOM_FIRST : NOCTAVEL_FIELD_PROGRESSIVE;
  format.yc_mapping = hostMapping ? NOCTAVEL_MAPPING_HOST : NOCTAVEL_MAPPING_CENTRED;
  return format;
}

// Pushes each frame and drains after every push, then flushes and drains once more. If creation
// fails, it returns no frames. One input buffer and one output buffer are reused, so To copies
// each result before the next receive overwrites it.
std::vector<YuvFrame> StreamPlanar(const VideoInfo& v, bool hostMapping, const std::vector<YuvFrame>& clip, int pad) {
  const noctavel_format format = FormatOf(v, hostMapping);
  noctavel_stream* stream = nullptr;
  const int created = noctavel_stream_create(&format, nullptr, &stream);
  EXPECT_EQ(created, NOCTAVEL_OK) << Describe(created);
  if (created != NOCTAVEL_OK) return {};
  std::vector<YuvFrame> out;
  Planes in(v, pad), result(v, pad);
  auto drain = [&] {
    int status;
    while ((status = noctavel_stream_receive(stream, &result.image, nullptr)) == NOCTAVEL_OK) out.push_back(result.To(v));
    // The loop stops on the first status other than OK. That status must not be below zero, and
    // AGAIN and END both pass.
    EXPECT_GE(status, 0) << Describe(status);
  };
  for (const YuvFrame& f : clip) {
    in.From(v, f);
    EXPECT_STATUS(NOCTAVEL_OK, noctavel_stream_push(stream, &in.image));
    drain();
  }
  noctavel_stream_flush(stream);
  drain();
  noctavel_stream_destroy(stream);
  return out;
}

// Equal only with the same count and the same samples in all three planes of each frame.
bool SameFrames(const std::vector<YuvFrame>& a, const std::vector<YuvFrame>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    for (int p = 0; p < 3; ++p) {
      if (a[i].plane[p] != b[i].plane[p]) return false;
    }
  }
  return true;
}

TEST(ApiPlanar, EqualsTheTool) {
  struct Case {
    Chroma chroma;
    int bitDepth;
    char interlace;
    bool hostMapping;
  };
  const Case cases[] = {
      {Chroma::k420, 8, 'p', false}, {Chroma::k420, 8, 't', false}, {Chroma::k420, 8, 't', true},
      {Chroma::k420, 10, 'b', false}, {Chroma::k422, 8, 'p', false}, {Chroma::k422, 10, 't', false},
      {Chroma::k444, 8, 't', false}, {Chroma::k444, 10, 'p', false},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    VideoInfo v;
    v.width = 46;
    v.height = 30;
    v.chroma = c.chroma;
    v.bitDepth = c.bitDepth;
    v.interlace = c.interlace;
    const std::string name = "chroma " + std::to_string(int(c.chroma)) + ", " + std::to_string(c.bitDepth) +
                             "-bit, " + c.interlace + (c.hostMapping ? ", host mapping" : "");
    SCOPED_TRACE(name);
    const std::vector<YuvFrame> clip = MakeClip(v, 6, 17);
    WriteY4m(dir / "in.y4m", v, clip);
    // The tool runs quietly on two threads and gets --host-conversion exactly when the C API case
    // uses the host mapping.
    std::vector<std::string> args = {"-q", "--threads", "2"};
    if (c.hostMapping) args.push_back("--host-conversion");
    args.push_back(dir / "in.y4m");
    args.push_back(dir / "out.y4m");
    const auto result = RunTool(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The stream runs without padding. The tool's output file is parsed back with the same
    // VideoInfo.
    EXPECT_TRUE(SameFrames(StreamPlanar(v, c.hostMapping, clip, 0), Y4mFrames(ReadFile(dir / "out.y4m"), v)));
  }
}

// Odd sizes, padded rows, the clip's read function filling the library's own
// image: the clip in any order equals the stream.
TEST(ApiPlanar, ClipEqualsStream) {
  VideoInfo v;
  v.width = 45;
  v.height = 31;
  v.chroma = Chroma::k420;
  v.bitDepth = 10;
  v.interlace = 't';
  const std::vector<YuvFrame> clip = MakeClip(v, 7, 23);
  // The same clip is streamed with rows padded by 5 samples and without padding, and the results
  // must match.
  const std::vector<YuvFrame> streamed = StreamPlanar(v, false, clip, 5);
  ASSERT_EQ(streamed.size(), clip.size());
  EXPECT_TRUE(SameFrames(streamed, StreamPlanar(v, false, clip, 0))) << "padding changes the result";

  struct Reader {
    const VideoInfo* v;
    const std::vector<YuvFrame>* clip;
    // Copies w samples of 2 bytes each per row (the depth is 10), into whatever image and strides
    // the library gives.
    static int Read(void* user, int64_t n, const noctavel_image* dst) {
      const Reader& r = *static_cast<const Reader*>(user);
      const YuvFrame& f = (*r.clip)[size_t(n)];
      for (int p = 0; p < 3; ++p) {
        const int w = p == 0 ? r.v->width : ChromaWidth(*r.v), h = p == 0 ? r.v->height : ChromaHeight(*r.v);
        for (int y = 0; y < h; ++y) std::memcpy(static_cast<char*>(dst->data[p]) + y * dst->stride[p], &f.plane[p][size_t(y) * w], size_t(w) * 2);
      }
      return 0;
    }
  } reader{&v, &clip};
  const noctavel_format format = FormatOf(v, false);
  noctavel_clip* handle = nullptr;
  ASSERT_EQ(noctavel_clip_create(&format, nullptr, int64_t(clip.size()), &Reader::Read, &reader, &handle), NOCTAVEL_OK)
      << noctavel_last_error();
  // The output padding, 3, differs from the streamed run's 5, so layout alone cannot account for a
  // match.
  Planes out(v, 3);
  // An order that jumps back and forth, so each frame is asked for without its neighbours having
  // been asked for just before.
  for (int n : {6, 0, 3, 5, 1, 4, 2}) {
    ASSERT_EQ(noctavel_clip_get(handle, n, &out.image), NOCTAVEL_OK) << noctavel_last_error();
    EXPECT_TRUE(SameFrames({out.To(v)}, {streamed[size_t(n)]})) << "frame " << n;
  }
  noctavel_clip_destroy(handle);
}

// A planar image missing a chroma plane, or with a chroma stride too short.
TEST(ApiPlanar, ImageChecks) {
  noctavel_format format;
  noctavel_format_init(&format, 9, 4, NOCTAVEL_PIXEL_YUV420P10);
  noctavel_stream* stream = nullptr;
  ASSERT_EQ(noctavel_stream_create(&format, nullptr, &stream), NOCTAVEL_OK);
  VideoInfo v;
  v.width = 9;
  v.height = 4;
  v.bitDepth = 10;
  Planes in(v, 0);
  noctavel_image bad = in.image;
  bad.data[2] = nullptr;
  EXPECT_STATUS(NOCTAVEL_ERROR_INVALID_ARGUMENT, noctavel_stream_push(stream, &bad));
  EXPECT_NE(std::string(noctavel_last_error()).find("plane 2 is NULL"), std::string::npos);
  bad = in.image;
  bad.stride[1] = 8;  // five 2-byte chroma samples a row
  EXPECT_STATUS(NOCTAVEL_ERROR_INVALID_ARGUMENT, noctavel_stream_push(stream, &bad));
  EXPECT_NE(std::string(noctavel_last_error()).find("plane 1: stride 8 is shorter than a row of 10 bytes"), std::string::npos);
  bad = in.image;
  // A luma row of 9 samples needs 18 bytes, and 19 is still refused. Only the status is checked
  // here.
  bad.stride[0] = 19;
  EXPECT_STATUS(NOCTAVEL_ERROR_INVALID_ARGUMENT, noctavel_stream_push(stream, &bad));
  // The untouched image is accepted, so the three refusals left the stream usable.
  EXPECT_STATUS(NOCTAVEL_OK, noctavel_stream_push(stream, &in.image));
  noctavel_stream_destroy(stream);
}

}  // namespace
}  // namespace noctavel::api::test
