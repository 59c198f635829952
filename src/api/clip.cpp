// The clip: noctavel_clip_* over one denoiser's random access. The caller's
// function reads each source frame the denoiser asks for into a frame held
// in the caller's format; the output goes the same way into the caller's
// image.
#include <memory>
#include <string>

#include "api/frame_io.h"
#include "api/settings.h"
#include "api/status.h"
#include "pipeline/denoiser.h"

namespace noctavel::api {
namespace {

class CallbackReader final : public FrameReader {
 public:
  CallbackReader(const FrameLayout& layout, noctavel_read_fn read, void* user)
      : layout_(layout), read_(read), user_(user) {}
  std::shared_ptr<const SourceFrame> Read(int n) override {
    auto frame = std::make_shared<HeldFrame>(layout_);
    if (read_(user_, n, &frame->Image()) != 0) {
      Fail(NOCTAVEL_ERROR_SOURCE, "the read function failed for frame " + std::to_string(n));
    }
    return frame;
  }

 private:
  FrameLayout layout_;
  noctavel_read_fn read_;
  void* user_;
};

class OneOutput final : public FrameSink {
 public:
  explicit OneOutput(const FrameLayout& layout) : frame(layout) {}
  void Columns(int, const YcPixel* src, int stride, int x0, int x1) override { frame.FromYc(src, stride, x0, x1); }
  HeldFrame frame;
};

std::unique_ptr<Denoiser> MakeDenoiser(const FrameLayout& layout, const CheckedSettings& s) {
  try {
    return std::make_unique<Denoiser>(s.engine, layout.width, layout.height);
  } catch (const std::bad_alloc&) {
    Fail(NOCTAVEL_ERROR_OUT_OF_MEMORY, "cannot allocate the filter's working memory");
  }
}

}  // namespace
}  // namespace noctavel::api

using namespace noctavel;
using namespace noctavel::api;

struct noctavel_clip {
  noctavel_clip(const FrameLayout& layout, const CheckedSettings& s, int64_t count, noctavel_read_fn read, void* user)
      : checker(layout), reader(layout, read, user), output(layout), denoiser(MakeDenoiser(layout, s)), count(count) {}
  FrameChecker checker;
  CallbackReader reader;
  OneOutput output;
  std::unique_ptr<Denoiser> denoiser;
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
    const CheckedSettings checked = CheckSettings(settings);
    if (frame_count < 1) Fail(NOCTAVEL_ERROR_INVALID_ARGUMENT, "frame count " + std::to_string(frame_count) + " is not positive");
    if (frame_count > kMaxClipFrames) Fail(NOCTAVEL_ERROR_UNSUPPORTED, "frame count " + std::to_string(frame_count) + " is more than the filter can number");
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
    clip->checker.CheckImage(out, "out");
    clip->denoiser->Get(static_cast<int>(n), static_cast<int>(clip->count), clip->reader, clip->output);
    clip->output.frame.CopyTo(*out);
    return NOCTAVEL_OK;
  });
}

}
