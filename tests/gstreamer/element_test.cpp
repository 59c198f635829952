// The noctavel element between appsrc and appsink: a property changed in the
// middle of a stream, and a change of frame size, each let the frames held
// out as at the end of a stream and start a new one; no frame is lost or
// reordered, each keeps its timestamps, and the frames are those of
// libnoctavel's stream over each stretch.
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "noctavel.h"

namespace {

using Bytes = std::vector<uint8_t>;

// An I420 frame of w x h (w a multiple of 8, so rows are packed).
Bytes MakeFrame(int w, int h, int n) {
  // An I420 frame is w * h luma bytes plus two chroma planes of a quarter each. For example, 32 x
  // 16 gives 512 + 128 + 128 = 768 bytes.
  Bytes f(size_t(w) * h * 3 / 2);
  // A different seed per frame number makes every frame's noise differ; the three shifts below are
  // one xorshift step per byte.
  uint32_t state = 0x9E3779B9u * uint32_t(n + 1);
  for (size_t i = 0; i < f.size(); ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    // Luma rises by 2 per column from 60, plus 50 where (x + 3n) / 5 is a multiple of 4, so the
    // bright band moves with the frame. Chroma is 128. At widths up to 48, the highest value is 60
    // + 94 + 50 + 4 = 208, within a byte.
    const int base = i < size_t(w) * h ? 60 + int(i % w) * 2 + ((int(i % w) + 3 * n) / 5 % 4 == 0 ? 50 : 0) : 128;
    // `state % 9 - 4` adds noise in -4 .. 4 to each byte.
    f[i] = uint8_t(base + int(state % 9) - 4);
  }
  return f;
}

// The element's settings in the tests: frame 1, nct-y `nctY`.
noctavel_settings SettingsWith(int nctY) {
  noctavel_settings settings;
  noctavel_settings_init(&settings);
  // Frame 1 matches the `frame=1` property the pipeline gives the element, so the library's stream
  // and the element agree.
  settings.frame = 1;
  settings.nct_y = nctY;
  return settings;
}

// libnoctavel's stream over `frames` with `settings`.
std::vector<Bytes> Expected(int w, int h, const std::vector<Bytes>& frames, const noctavel_settings& settings) {
  noctavel_format format;
  // YUV420P8 is the layout of the I420 caps used by SetCaps.
  noctavel_format_init(&format, w, h, NOCTAVEL_PIXEL_YUV420P8);
  noctavel_stream* stream = nullptr;
  EXPECT_EQ(noctavel_stream_create(&format, &settings, &stream), NOCTAVEL_OK) << noctavel_last_error();
  std::vector<Bytes> out;
  // Planes sit at 0, w * h and w * h * 5 / 4, with chroma rows w / 2 wide. For example, 32 x 16
  // puts Cb at 512 and Cr at 640.
  auto image = [&](Bytes& f) {
    noctavel_image i{};
    i.data[0] = f.data();
    i.data[1] = f.data() + w * h;
    i.data[2] = f.data() + w * h * 5 / 4;
    i.stride[0] = w;
    i.stride[1] = i.stride[2] = w / 2;
    return i;
  };
  // A single result buffer receives every frame, and each frame received is copied into `out`.
  Bytes result(size_t(w) * h * 3 / 2);
  noctavel_image resultImage = image(result);
  // Each frame is taken by value because the image holds non-const pointers into it.
  for (Bytes f : frames) {
    noctavel_image in = image(f);
    EXPECT_EQ(noctavel_stream_push(stream, &in), NOCTAVEL_OK);
    while (noctavel_stream_receive(stream, &resultImage, nullptr) == NOCTAVEL_OK) out.push_back(result);
  }
  // The stream may hold frames back after a push; flushing lets the last ones be received.
  noctavel_stream_flush(stream);
  while (noctavel_stream_receive(stream, &resultImage, nullptr) == NOCTAVEL_OK) out.push_back(result);
  noctavel_stream_destroy(stream);
  return out;
}

// Each output keeps the pixel bytes, the timestamps and the width read from the sample's caps,
// which shows where the frame size changed.
struct Output {
  Bytes bytes;
  GstClockTime pts, duration;
  int width;
};

class ElementTest : public ::testing::Test {
 protected:
  // With `format=time` the buffers' timestamps are used, and `sync=false` lets the sink take
  // samples without waiting on the clock.
  void SetUp() override {
    gst_init(nullptr, nullptr);
    GError* error = nullptr;
    pipeline_ = gst_parse_launch(
        "appsrc name=src format=time ! noctavel name=nv frame=1 ! appsink name=sink sync=false", &error);
    ASSERT_NE(pipeline_, nullptr) << (error ? error->message : "no pipeline");
    src_ = gst_bin_get_by_name(GST_BIN(pipeline_), "src");
    sink_ = gst_bin_get_by_name(GST_BIN(pipeline_), "sink");
    element_ = gst_bin_get_by_name(GST_BIN(pipeline_), "nv");
    // The element must be found on the plugin path, or every test stops here.
    ASSERT_NE(element_, nullptr) << "the noctavel element is not found (GST_PLUGIN_PATH)";
    ASSERT_NE(gst_element_set_state(pipeline_, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  }
  // The pipeline is set to NULL before the references taken by gst_bin_get_by_name and
  // gst_parse_launch are released.
  void TearDown() override {
    if (pipeline_ == nullptr) return;
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    for (GstElement* e : {src_, sink_, element_}) {
      if (e != nullptr) gst_object_unref(e);
    }
    gst_object_unref(pipeline_);
  }

  // Calling this again mid-stream gives later buffers new caps, which the frame-size test relies
  // on.
  void SetCaps(int w, int h) {
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width", G_TYPE_INT, w,
                                        "height", G_TYPE_INT, h, "framerate", GST_TYPE_FRACTION, 25, 1, nullptr);
    gst_app_src_set_caps(GST_APP_SRC(src_), caps);
    gst_caps_unref(caps);
  }
  void Push(const Bytes& frame, int n) {
    // Buffer n is stamped n * 40 ms with a 40 ms duration, matching the 25 fps caps. The push
    // takes the buffer.
    GstBuffer* b = gst_buffer_new_memdup(frame.data(), frame.size());
    GST_BUFFER_PTS(b) = GstClockTime(n) * 40 * GST_MSECOND;
    GST_BUFFER_DURATION(b) = 40 * GST_MSECOND;
    ASSERT_EQ(gst_app_src_push_buffer(GST_APP_SRC(src_), b), GST_FLOW_OK);
  }
  std::vector<Output> Finish() {
    // End of stream makes the element release its held frames. Pulling stops when no sample comes,
    // at the end or after 20 s.
    gst_app_src_end_of_stream(GST_APP_SRC(src_));
    std::vector<Output> out;
    while (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), 20 * GST_SECOND)) {
      GstBuffer* b = gst_sample_get_buffer(sample);
      GstVideoInfo info;
      gst_video_info_from_caps(&info, gst_sample_get_caps(sample));
      Output o;
      o.bytes.resize(gst_buffer_get_size(b));
      gst_buffer_extract(b, 0, o.bytes.data(), o.bytes.size());
      o.pts = GST_BUFFER_PTS(b);
      o.duration = GST_BUFFER_DURATION(b);
      o.width = GST_VIDEO_INFO_WIDTH(&info);
      out.push_back(std::move(o));
      gst_sample_unref(sample);
    }
    GstBus* bus = gst_element_get_bus(pipeline_);
    // Error messages already on the bus are checked without waiting, so a pipeline error fails the
    // test even when frames came out.
    if (GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
      GError* error = nullptr;
      gchar* debug = nullptr;
      gst_message_parse_error(message, &error, &debug);
      ADD_FAILURE() << "the pipeline posted an error: " << error->message << " (" << (debug ? debug : "") << ")";
      g_error_free(error);
      g_free(debug);
      gst_message_unref(message);
    }
    gst_object_unref(bus);
    return out;
  }

  GstElement* pipeline_ = nullptr;
  GstElement* src_ = nullptr;
  GstElement* sink_ = nullptr;
  GstElement* element_ = nullptr;
};

std::vector<Bytes> Expected(int w, int h, const std::vector<Bytes>& frames, int nctY) {
  return Expected(w, h, frames, SettingsWith(nctY));
}

// Sets nct-y on the element just before the buffer of `pts` reaches it, in
// the streaming thread, so the change falls between two known frames.
struct PropertyAt {
  GstElement* element;
  GstClockTime pts;
  // This runs for every buffer reaching the element's sink pad. It sets nct-y to 12 when the
  // buffer stamped `pts` arrives, before the element handles that frame.
  static GstPadProbeReturn Probe(GstPad*, GstPadProbeInfo* info, gpointer user) {
    const PropertyAt& p = *static_cast<const PropertyAt*>(user);
    if (GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info)) == p.pts) g_object_set(p.element, "nct-y", 12, nullptr);
    return GST_PAD_PROBE_OK;
  }
};

TEST_F(ElementTest, PropertyChangeMidStream) {
  const int w = 32, h = 16;
  std::vector<Bytes> frames;
  for (int n = 0; n < 7; ++n) frames.push_back(MakeFrame(w, h, n));
  // The change is set for the buffer of frame 3 (3 * 40 ms).
  PropertyAt change{element_, 3 * 40 * GST_MSECOND};
  GstPad* pad = gst_element_get_static_pad(element_, "sink");
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, &PropertyAt::Probe, &change, nullptr);
  gst_object_unref(pad);
  SetCaps(w, h);
  for (int n = 0; n < 7; ++n) Push(frames[size_t(n)], n);
  const std::vector<Output> out = Finish();

  // Two separate library streams give the expected frames: frames 0 to 2 with nct-y 8, then 3 to 6
  // with nct-y 12.
  std::vector<Bytes> expected = Expected(w, h, {frames.begin(), frames.begin() + 3}, 8);
  const std::vector<Bytes> after = Expected(w, h, {frames.begin() + 3, frames.end()}, 12);
  expected.insert(expected.end(), after.begin(), after.end());
  ASSERT_EQ(out.size(), 7u);
  for (size_t n = 0; n < out.size(); ++n) {
    EXPECT_EQ(out[n].pts, GstClockTime(n) * 40 * GST_MSECOND) << "frame " << n;
    EXPECT_EQ(out[n].duration, 40 * GST_MSECOND) << "frame " << n;
    EXPECT_TRUE(out[n].bytes == expected[n]) << "frame " << n;
  }
  // Frame 2 must differ from one uninterrupted nct-y 8 stream, so the first stretch really ended
  // at the change.
  EXPECT_FALSE(out[2].bytes == Expected(w, h, frames, 8)[2]) << "the change did not end the first stretch";
}

TEST_F(ElementTest, FrameSizeChangeMidStream) {
  std::vector<Bytes> small, large;
  for (int n = 0; n < 3; ++n) small.push_back(MakeFrame(32, 16, n));
  // The large frames are numbered from 3, so their pixels and timestamps continue the small ones.
  for (int n = 0; n < 4; ++n) large.push_back(MakeFrame(48, 24, n + 3));
  SetCaps(32, 16);
  for (int n = 0; n < 3; ++n) Push(small[size_t(n)], n);
  SetCaps(48, 24);
  for (int n = 0; n < 4; ++n) Push(large[size_t(n)], n + 3);
  const std::vector<Output> out = Finish();

  std::vector<Bytes> expected = Expected(32, 16, small, 8);
  const std::vector<Bytes> after = Expected(48, 24, large, 8);
  expected.insert(expected.end(), after.begin(), after.end());
  ASSERT_EQ(out.size(), 7u);
  for (size_t n = 0; n < out.size(); ++n) {
    EXPECT_EQ(out[n].pts, GstClockTime(n) * 40 * GST_MSECOND) << "frame " << n;
    // The width from each sample's caps shows the first three frames at 32 and the rest at 48.
    EXPECT_EQ(out[n].width, n < 3 ? 32 : 48) << "frame " << n;
    EXPECT_TRUE(out[n].bytes == expected[n]) << "frame " << n;
  }
}

// The adaptive mode through its properties: the library's adaptive stream,
// with the noise estimated and with the noise given.
TEST_F(ElementTest, AdaptiveModeProperties) {
  const int w = 48, h = 24;
  std::vector<Bytes> frames;
  for (int n = 0; n < 5; ++n) frames.push_back(MakeFrame(w, h, n));
  noctavel_settings adaptive = SettingsWith(8);
  adaptive.mode = NOCTAVEL_MODE_ADAPTIVE;
  noctavel_settings probe = adaptive;
  noctavel_stream* stream = nullptr;
  noctavel_format format;
  noctavel_format_init(&format, w, h, NOCTAVEL_PIXEL_YUV420P8);
  // A throwaway stream shows whether this build supports the adaptive mode. The test is skipped
  // when it does not.
  if (noctavel_stream_create(&format, &probe, &stream) == NOCTAVEL_ERROR_UNSUPPORTED) {
    GTEST_SKIP() << "this build has no adaptive mode";
  }
  noctavel_stream_destroy(stream);

  // The properties are set and read back before any caps or frames arrive.
  g_object_set(element_, "adaptive", TRUE, "noise", 6.0, nullptr);
  gboolean on = FALSE;
  double noise = 0;
  g_object_get(element_, "adaptive", &on, "noise", &noise, nullptr);
  EXPECT_TRUE(on);
  EXPECT_EQ(noise, 6.0);
  SetCaps(w, h);
  for (int n = 0; n < 5; ++n) Push(frames[size_t(n)], n);
  const std::vector<Output> out = Finish();
  // The element's frames must equal the library's adaptive stream with the given noise of 6.
  adaptive.noise = 6.0;
  const std::vector<Bytes> expected = Expected(w, h, frames, adaptive);
  ASSERT_EQ(out.size(), 5u);
  for (size_t n = 0; n < out.size(); ++n) EXPECT_TRUE(out[n].bytes == expected[n]) << "frame " << n;
  adaptive.noise = 0;
  // Frame 2 must differ from the stream with noise 0 and from the exact nct-y 8 stream. This shows
  // that both the given noise and the adaptive mode took effect.
  EXPECT_FALSE(expected[2] == Expected(w, h, frames, adaptive)[2]) << "the given noise was not used";
  EXPECT_FALSE(expected[2] == Expected(w, h, frames, 8)[2]) << "the exact mode ran";
}

}  // namespace
