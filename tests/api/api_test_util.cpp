/*
 * Runs one clip through the engine directly, through a stream, or through a clip handle, so that
 * tests can compare the three outputs. EngineOutput fills an in-memory host with the settings,
 * initializes the engine and filters frame by frame. StreamOutput pushes each frame, drains what
 * is ready, then flushes and drains to the end. ClipOutput fetches the frames in a chosen order
 * through a read callback.
 */
#include "api_test_util.h"

#include <algorithm>
#include <cstring>

#include "plugin/filter_settings.h"
#include "support/memory_host.h"
#include "pipeline/engine.h"

namespace noctavel::api::test {

Clip EngineOutput(int w, int h, const Clip& clip, const noctavel_settings* settings) {
  noctavel_settings s;
  noctavel_settings_init(&s);
  if (settings != nullptr) s = *settings;
  VectorFrameSource source(w, h, clip);
  MemoryHost host(source);
  // Each slot of these arrays goes to the host's track or check at the same index, so the order of
  // the fields here decides which setting each slot carries.
  const int32_t tracks[kTrackCount] = {s.frame,   s.nct_y, s.nct_c,      s.gain_y,   s.ofs_y,   s.gain_cb,
                                       s.gain_cr, s.hue,   s.gamma_cbcr, s.ring_frq, s.ring_fw, s.ring_lv};
  const int32_t checks[kCheckCount] = {s.anime, s.dot_interference, s.ringing, s.colour_unevenness};
  std::copy(tracks, tracks + kTrackCount, host.tracks());
  std::copy(checks, checks + kCheckCount, host.checks());
  Engine engine;
  EngineOptions options;
  options.forcedCpuLevel = s.cpu_level;
  // The engine's size limits never fall below 720x480, even for smaller clips.
  options.maxWidth = std::max(w, 720);
  options.maxHeight = std::max(h, 480);
  InitializeEngine(engine, options);
  // Settings reach the engine only after it has been initialized.
  host.UpdateEngineSettings(engine);
  Clip out;
  for (int t = 0; t < static_cast<int>(clip.size()); ++t) out.push_back(host.RunEngine(engine, t));
  ReleaseEngine(engine);
  return out;
}

Clip StreamOutput(const noctavel_format& format, const noctavel_settings* settings, const Clip& clip) {
  noctavel_stream* stream = nullptr;
  const int created = noctavel_stream_create(&format, settings, &stream);
  EXPECT_EQ(created, NOCTAVEL_OK) << Describe(created);
  if (created != NOCTAVEL_OK) return {};
  Clip out;
  Frame frame(size_t(format.width) * format.height);
  // Returns the first status that is not OK. Each frame it receives must carry the next output
  // number, starting from 0.
  auto drain = [&] {
    for (;;) {
      int64_t number = -1;
      noctavel_image image = YcImage(frame, format.width);
      const int status = noctavel_stream_receive(stream, &image, &number);
      if (status != NOCTAVEL_OK) return status;
      EXPECT_EQ(number, static_cast<int64_t>(out.size()));
      out.push_back(frame);
    }
  };
  for (const Frame& f : clip) {
    // YcImage needs a mutable frame, so each frame of the const clip is copied first.
    Frame copy = f;
    noctavel_image image = YcImage(copy, format.width);
    EXPECT_STATUS(NOCTAVEL_OK, noctavel_stream_push(stream, &image));
    // After a push, draining should stop at AGAIN, meaning no further output is ready yet.
    EXPECT_STATUS(NOCTAVEL_AGAIN, drain());
  }
  EXPECT_STATUS(NOCTAVEL_OK, noctavel_stream_flush(stream));
  EXPECT_STATUS(NOCTAVEL_END, drain());
  noctavel_stream_destroy(stream);
  return out;
}

namespace {

struct Reader {
  const Clip* clip;
  int width;
  static int Read(void* user, int64_t n, const noctavel_image* dst) {
    const Reader& r = *static_cast<const Reader*>(user);
    const Frame& f = (*r.clip)[static_cast<size_t>(n)];
    // Copies row by row, because the destination's stride may be longer than a packed row.
    for (size_t y = 0; y < f.size() / r.width; ++y) {
      std::memcpy(static_cast<char*>(dst->data[0]) + y * dst->stride[0], &f[y * r.width], r.width * sizeof(YcPixel));
    }
    return 0;
  }
};

}  // namespace

Clip ClipOutput(const noctavel_format& format, const noctavel_settings* settings, const Clip& clip,
                const std::vector<int>& order) {
  // The handle reads through this reader, so it must stay alive until noctavel_clip_destroy.
  Reader reader{&clip, format.width};
  noctavel_clip* handle = nullptr;
  const int created = noctavel_clip_create(&format, settings, static_cast<int64_t>(clip.size()), &Reader::Read,
                                           &reader, &handle);
  EXPECT_EQ(created, NOCTAVEL_OK) << Describe(created);
  if (created != NOCTAVEL_OK) return {};
  // Frames that are not in `order` stay empty.
  Clip out(clip.size());
  for (int n : order) {
    out[size_t(n)].resize(size_t(format.width) * format.height);
    noctavel_image image = YcImage(out[size_t(n)], format.width);
    EXPECT_STATUS(NOCTAVEL_OK, noctavel_clip_get(handle, n, &image));
  }
  noctavel_clip_destroy(handle);
  return out;
}

}  // namespace noctavel::api::test
