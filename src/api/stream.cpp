// The stream: noctavel_stream_* over a team of denoisers (one, on the
// caller's thread, unless the settings ask for more). Pushed frames are held
// as the caller gave them, and outputs are converted, a strip at a time, into
// frames of the caller's format that wait to be received.
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "api/frame_io.h"
#include "api/settings.h"
#include "api/status.h"
#include "pipeline/denoiser_team.h"

namespace noctavel::api {
namespace {

// The outputs as the denoisers write them, a strip at a time.
class HeldOutputs final : public FrameSink {
 public:
  explicit HeldOutputs(const FrameLayout& layout) : layout_(layout) {}
  // The lock covers only the lookup or insertion. The strip conversion runs outside it, so several
  // denoisers can write at once. A std::map node does not move when others are inserted, so
  // `frame` stays valid until TakeInto erases it.
  void Columns(int n, const YcPixel* src, int stride, int x0, int x1) override {
    HeldFrame* frame;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      std::unique_ptr<HeldFrame>& held = frames_[n];
      if (!held) held = std::make_unique<HeldFrame>(layout_);
      frame = held.get();
    }
    frame->FromYc(src, stride, x0, x1);
  }
  // Writes output n into `image` and lets it go.
  void TakeInto(int64_t n, const noctavel_image& image) {
    // The frame is moved out of the map under the lock, and the copy into the caller's image runs
    // after the lock is released.
    std::unique_ptr<HeldFrame> frame;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // The map is keyed by int; push refuses frames beyond kMaxClipFrames.
      auto it = frames_.find(static_cast<int>(n));
      if (it == frames_.end()) Fail(NOCTAVEL_ERROR_INTERNAL, "an output frame went missing");
      frame = std::move(it->second);
      frames_.erase(it);
    }
    frame->CopyTo(image);
  }

 private:
  FrameLayout layout_;
  std::mutex mutex_;
  std::map<int, std::unique_ptr<HeldFrame>> frames_;
};

// Only an allocation failure gets its own message here; any other exception passes on to Guarded.
std::unique_ptr<DenoiserTeam> MakeTeam(const FrameLayout& layout, const CheckedSettings& s, FrameSink& sink) {
  try {
    return std::make_unique<DenoiserTeam>(s.engine, layout.width, layout.height, s.threads, s.runFrames, sink);
  } catch (const std::bad_alloc&) {
    Fail(NOCTAVEL_ERROR_OUT_OF_MEMORY, "cannot allocate the filter's working memory");
  }
}

}  // namespace
}  // namespace noctavel::api

using namespace noctavel;
using namespace noctavel::api;

// outputs is declared before team, so it is built before team takes a reference to it and is
// destroyed after team.
struct noctavel_stream {
  noctavel_stream(const FrameLayout& layout, const CheckedSettings& s)
      : checker(layout), outputs(layout), team(MakeTeam(layout, s, outputs)) {}
  FrameChecker checker;
  HeldOutputs outputs;
  std::unique_ptr<DenoiserTeam> team;
  int64_t next = 0;  // the next output frame
  bool flushed = false;
};

extern "C" {

noctavel_status noctavel_stream_create(const noctavel_format* format, const noctavel_settings* settings,
                                       noctavel_stream** stream) {
  return Guarded(__func__, [&] {
    Require(stream != nullptr, "stream is NULL");
    *stream = nullptr;
    const FrameLayout layout = CheckFormat(format);
    const CheckedSettings checked = CheckSettings(settings);
    *stream = new noctavel_stream(layout, checked);
    return NOCTAVEL_OK;
  });
}

void noctavel_stream_destroy(noctavel_stream* stream) { delete stream; }

int32_t noctavel_stream_latency(const noctavel_stream* stream) {
  // Report returns the status, so a null stream gets that status code in place of a latency.
  if (stream == nullptr) return Report(NOCTAVEL_ERROR_INVALID_ARGUMENT, __func__, "stream is NULL");
  return stream->team->Latency();
}

int32_t noctavel_settings_latency(const noctavel_settings* settings) {
  int32_t latency = 0;
  const noctavel_status status = Guarded(__func__, [&] {
    const CheckedSettings checked = CheckSettings(settings);
    latency = DenoiserTeam::LatencyOf(checked.engine, checked.threads, checked.runFrames);
    return NOCTAVEL_OK;
  });
  // On failure, the status code is returned in place of a latency.
  return status == NOCTAVEL_OK ? latency : status;
}

noctavel_status noctavel_stream_push(noctavel_stream* stream, const noctavel_image* frame) {
  return Guarded(__func__, [&] {
    Require(stream != nullptr, "stream is NULL");
    if (stream->flushed) Fail(NOCTAVEL_ERROR_STATE, "a frame pushed after the flush");
    stream->checker.CheckImage(frame, "frame");
    // The limit is checked before the frame is copied, so a refused push allocates nothing.
    if (stream->team->Pushed() >= kMaxClipFrames) {
      Fail(NOCTAVEL_ERROR_UNSUPPORTED, "the stream has more frames than the filter can number");
    }
    auto held = std::make_shared<HeldFrame>(stream->checker.layout());
    held->Fill(*frame);
    stream->team->Push(std::move(held));
    return NOCTAVEL_OK;
  });
}

noctavel_status noctavel_stream_flush(noctavel_stream* stream) {
  return Guarded(__func__, [&] {
    Require(stream != nullptr, "stream is NULL");
    // Once flushed is set, every later push is refused.
    stream->flushed = true;
    stream->team->Flush();
    return NOCTAVEL_OK;
  });
}

noctavel_status noctavel_stream_receive(noctavel_stream* stream, const noctavel_image* out, int64_t* frame_number) {
  return Guarded(__func__, [&] {
    Require(stream != nullptr, "stream is NULL");
    const int64_t t = stream->next;
    // END comes only after the flush, once every pushed frame has been received. Before the flush,
    // a frame that is not ready gives AGAIN.
    if (t >= stream->team->Pushed() && stream->flushed) return NOCTAVEL_END;
    if (!stream->team->Take(t)) return NOCTAVEL_AGAIN;
    // `out` is checked only once a frame is ready, so a call that returns AGAIN or END may pass
    // null.
    stream->checker.CheckImage(out, "out");
    stream->outputs.TakeInto(t, *out);
    if (frame_number != nullptr) *frame_number = t;
    stream->next = t + 1;
    return NOCTAVEL_OK;
  });
}

}
