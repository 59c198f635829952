// The clip: source frames read on demand through the caller's function,
// output frames asked for by number. This is the engine's own host model: the
// in-memory host fetches each frame of the window through the function.
#include <string>
#include <vector>

#include "api/filter_core.h"
#include "api/frame_io.h"
#include "api/settings.h"
#include "api/status.h"

namespace noctavel::api {
namespace {

constexpr int64_t kMaxFrames = INT32_MAX - 16;

class CallbackFrames final : public FrameSource {
 public:
  CallbackFrames(FrameConverter& converter, int64_t count, noctavel_read_fn read, void* user)
      : converter_(converter), count_(count), read_(read), user_(user) {}
  int Width() const override { return converter_.layout().width; }
  int Height() const override { return converter_.layout().height; }
  int FrameCount() const override { return static_cast<int>(count_); }
  bool Read(int index, YcPixel* dst, int stride) override {
    if (converter_.layout().pixel == NOCTAVEL_PIXEL_YC) {
      // The function writes straight into the host's image.
      noctavel_image image{};
      image.data[0] = dst;
      image.stride[0] = ptrdiff_t(stride) * ptrdiff_t(sizeof(YcPixel));
      if (read_(user_, index, &image) != 0) return Failed(index);
      return true;
    }
    const noctavel_image& staging = converter_.StagingImage();
    if (read_(user_, index, &staging) != 0) return Failed(index);
    converter_.Import(staging, dst, stride);
    return true;
  }

  int failedFrame = -1;

 private:
  bool Failed(int index) {
    failedFrame = index;
    return false;
  }
  FrameConverter& converter_;
  int64_t count_;
  noctavel_read_fn read_;
  void* user_;
};

}  // namespace
}  // namespace noctavel::api

using namespace noctavel;
using namespace noctavel::api;

struct noctavel_clip {
  noctavel_clip(const FrameLayout& layout, const EngineSettings& s, int64_t count, noctavel_read_fn read, void* user)
      : converter(layout), source(converter, count, read, user), core(source, s), count(count) {}
  FrameConverter converter;
  CallbackFrames source;
  FilterCore core;
  int64_t count;
};

extern "C" {

noctavel_status noctavel_clip_create(const noctavel_format* format, const noctavel_settings* settings,
                                     int64_t frame_count, noctavel_read_fn read, void* user, noctavel_clip** clip) {
  return Guarded(__func__, [&] {
    Require(clip != nullptr, "clip is NULL");
    *clip = nullptr;
    Require(read != nullptr, "read is NULL");
    const FrameLayout layout = CheckFormat(format);
    const EngineSettings checked = CheckSettings(settings);
    if (frame_count < 1) Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, "frame count " + std::to_string(frame_count) + " is not positive");
    if (frame_count > kMaxFrames) Fail(NOCTAVEL_ERROR_UNSUPPORTED, "frame count " + std::to_string(frame_count) + " is more than the filter can number");
    *clip = new noctavel_clip(layout, checked, frame_count, read, user);
    return NOCTAVEL_OK;
  });
}

void noctavel_clip_destroy(noctavel_clip* clip) { delete clip; }

noctavel_status noctavel_clip_get(noctavel_clip* clip, int64_t n, const noctavel_image* out) {
  return Guarded(__func__, [&] {
    Require(clip != nullptr, "clip is NULL");
    if (n < 0 || n >= clip->count) {
      Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, "frame " + std::to_string(n) + " is outside 0 .. " + std::to_string(clip->count - 1));
    }
    clip->converter.CheckImage(out, "out");
    clip->source.failedFrame = -1;
    const std::vector<YcPixel> result = clip->core.Run(static_cast<int>(n));
    if (clip->source.failedFrame >= 0) {
      Fail(NOCTAVEL_ERROR_SOURCE, "the read function failed for frame " + std::to_string(clip->source.failedFrame));
    }
    clip->converter.Export(result.data(), *out);
    return NOCTAVEL_OK;
  });
}

}
