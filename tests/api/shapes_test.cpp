// The C API's two shapes, a stream and a clip, against the engine driven
// through the in-memory host, on small clips in the engine's YC format: every
// output frame must be the engine's, bit for bit, whatever the order of the
// requests or the interleaving of pushes and receives.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "api_test_util.h"
#include "pipeline/clip_fixtures.h"

namespace noctavel::api::test {
namespace {

using noctavel::test::Rng;
using noctavel::test::StructuredClip;

struct Case {
  const char* name;
  int w, h, frames;
  void (*adjust)(noctavel_settings&);
};

// Radius 4 with dot interference reaches five frames back and ahead; a clip
// shorter than the window mirrors inside it; odd sizes reach the extension.
const Case kCases[] = {
    {"defaults", 48, 32, 9, [](noctavel_settings&) {}},
    {"radius 1, one frame", 33, 17, 1, [](noctavel_settings& s) { s.frame = 1; }},
    {"radius 4, dot interference, ringing", 40, 24, 11,
     [](noctavel_settings& s) {
       s.frame = 4;
       s.dot_interference = 1;
       s.ringing = 1;
       s.anime = 1;
     }},
    {"radius 4, three frames", 16, 16, 3, [](noctavel_settings& s) { s.frame = 4; }},
    {"colour controls, level 1", 37, 21, 7,
     [](noctavel_settings& s) {
       s.gain_y = 20;
       s.ofs_y = -5;
       s.hue = 10;
       s.gamma_cbcr = -12;
       s.colour_unevenness = 1;
       s.cpu_level = 1;
     }},
};

TEST(ApiShapes, StreamAndClipEqualTheEngine) {
  Rng rng(1);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    noctavel_settings s;
    ASSERT_EQ(noctavel_settings_init(&s), NOCTAVEL_OK);
    c.adjust(s);
    noctavel_format format;
    ASSERT_EQ(noctavel_format_init(&format, c.w, c.h, NOCTAVEL_PIXEL_YC), NOCTAVEL_OK);
    const Clip clip = StructuredClip(c.w, c.h, c.frames, rng);
    const Clip expected = EngineOutput(c.w, c.h, clip, &s);

    EXPECT_TRUE(StreamOutput(format, &s, clip) == expected) << "stream";
    std::vector<int> order(size_t(c.frames));
    std::iota(order.begin(), order.end(), 0);
    EXPECT_TRUE(ClipOutput(format, &s, clip, order) == expected) << "clip, in order";
    std::shuffle(order.begin(), order.end(), rng.engine());
    EXPECT_TRUE(ClipOutput(format, &s, clip, order) == expected) << "clip, shuffled";
  }
}

// Null settings are the defaults.
TEST(ApiShapes, NullSettingsAreTheDefaults) {
  Rng rng(2);
  const Clip clip = StructuredClip(24, 16, 5, rng);
  noctavel_format format;
  noctavel_format_init(&format, 24, 16, NOCTAVEL_PIXEL_YC);
  EXPECT_TRUE(StreamOutput(format, nullptr, clip) == EngineOutput(24, 16, clip, nullptr));
}

// Each output is ready exactly `latency` pushes after its frame, and the rest
// after the flush; a frame received late (many pushes ahead) is the same.
TEST(ApiShapes, StreamReadinessFollowsTheLatency) {
  Rng rng(3);
  const int w = 32, h = 16, frames = 12;
  const Clip clip = StructuredClip(w, h, frames, rng);
  for (int dot = 0; dot <= 1; ++dot) {
    noctavel_settings s;
    noctavel_settings_init(&s);
    s.frame = 2;
    s.dot_interference = dot;
    noctavel_format format;
    noctavel_format_init(&format, w, h, NOCTAVEL_PIXEL_YC);
    const Clip expected = EngineOutput(w, h, clip, &s);
    noctavel_stream* stream = nullptr;
    ASSERT_EQ(noctavel_stream_create(&format, &s, &stream), NOCTAVEL_OK) << noctavel_last_error();
    const int latency = noctavel_stream_latency(stream);
    EXPECT_EQ(latency, 2 + dot);
    Frame out(size_t(w) * h);
    noctavel_image outImage = YcImage(out, w);
    int received = 0;
    for (int pushed = 1; pushed <= frames; ++pushed) {
      Frame in = clip[size_t(pushed - 1)];
      noctavel_image image = YcImage(in, w);
      ASSERT_EQ(noctavel_stream_push(stream, &image), NOCTAVEL_OK) << noctavel_last_error();
      // Every other push, receive nothing: the frames wait.
      if (pushed % 2 == 1 && pushed < frames) continue;
      int64_t number = -1;
      int status;
      while ((status = noctavel_stream_receive(stream, &outImage, &number)) == NOCTAVEL_OK) {
        EXPECT_EQ(number, received);
        EXPECT_TRUE(out == expected[size_t(received)]) << "frame " << received;
        ++received;
      }
      EXPECT_EQ(status, NOCTAVEL_AGAIN);
      EXPECT_EQ(received, std::max(0, pushed - latency)) << "after " << pushed << " pushes";
    }
    ASSERT_EQ(noctavel_stream_flush(stream), NOCTAVEL_OK);
    int status;
    while ((status = noctavel_stream_receive(stream, &outImage, nullptr)) == NOCTAVEL_OK) {
      EXPECT_TRUE(out == expected[size_t(received)]) << "frame " << received;
      ++received;
    }
    EXPECT_EQ(status, NOCTAVEL_END);
    EXPECT_EQ(received, frames);
    // The end stays the end.
    EXPECT_EQ(noctavel_stream_receive(stream, &outImage, nullptr), NOCTAVEL_END);
    noctavel_stream_destroy(stream);
  }
}

// Rows further apart than the frame's width, on the way in and out.
TEST(ApiShapes, StridesWiderThanTheRow) {
  Rng rng(4);
  const int w = 20, h = 12, pad = 7, frames = 6;
  const Clip clip = StructuredClip(w, h, frames, rng);
  const Clip expected = EngineOutput(w, h, clip, nullptr);
  noctavel_format format;
  noctavel_format_init(&format, w, h, NOCTAVEL_PIXEL_YC);
  noctavel_stream* stream = nullptr;
  ASSERT_EQ(noctavel_stream_create(&format, nullptr, &stream), NOCTAVEL_OK);
  const YcPixel guard{0x1234, 0x1234, 0x1234};
  Clip got;
  auto receiveAll = [&] {
    Frame padded(size_t(w + pad) * h, guard);
    noctavel_image image{};
    image.data[0] = padded.data();
    image.stride[0] = (w + pad) * 6;
    while (noctavel_stream_receive(stream, &image, nullptr) == NOCTAVEL_OK) {
      Frame f;
      for (int y = 0; y < h; ++y) {
        f.insert(f.end(), padded.begin() + y * (w + pad), padded.begin() + y * (w + pad) + w);
        for (int x = w; x < w + pad; ++x) EXPECT_TRUE(padded[size_t(y * (w + pad) + x)] == guard) << "padding written";
      }
      got.push_back(f);
    }
  };
  for (const Frame& f : clip) {
    Frame padded(size_t(w + pad) * h, YcPixel{-1, -1, -1});
    for (int y = 0; y < h; ++y) std::copy(f.begin() + y * w, f.begin() + (y + 1) * w, padded.begin() + y * (w + pad));
    noctavel_image image{};
    image.data[0] = padded.data();
    image.stride[0] = (w + pad) * 6;
    ASSERT_EQ(noctavel_stream_push(stream, &image), NOCTAVEL_OK);
    receiveAll();
  }
  noctavel_stream_flush(stream);
  receiveAll();
  noctavel_stream_destroy(stream);
  EXPECT_TRUE(got == expected);
}

}  // namespace
}  // namespace noctavel::api::test
