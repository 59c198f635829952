// The stream: frames pushed in order, outputs received once their window is
// complete.
//
// The engine is served the frames pushed so far and told the clip has that
// many; frame t is filtered only once frames up to t + context have arrived
// (or the stream has ended), so the engine never reaches past what it was
// given and every output equals that of the whole clip. Frames older than the
// next output's window are let go.
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "api/filter_core.h"
#include "api/frame_io.h"
#include "api/settings.h"
#include "api/status.h"

namespace noctavel::api {
namespace {

// The frames an engine numbers as the clip have been pushed, the first
// `first` of them let go.
class HeldFrames final : public FrameSource {
 public:
  HeldFrames(int w, int h) : w_(w), h_(h) {}
  int Width() const override { return w_; }
  int Height() const override { return h_; }
  int FrameCount() const override { return static_cast<int>(first + static_cast<int64_t>(frames.size())); }
  bool Read(int index, YcPixel* dst, int stride) override {
    if (index < first || index >= FrameCount()) {
      missed = true;
      return false;
    }
    const std::vector<YcPixel>& f = frames[static_cast<size_t>(index - first)];
    for (int y = 0; y < h_; ++y) std::memcpy(dst + size_t(y) * stride, &f[size_t(y) * w_], sizeof(YcPixel) * w_);
    return true;
  }

  int64_t first = 0;
  std::deque<std::vector<YcPixel>> frames;
  bool missed = false;

 private:
  int w_, h_;
};

// Frame numbers stay below this, as the tool's.
constexpr int64_t kMaxFrames = INT32_MAX - 16;

}  // namespace
}  // namespace noctavel::api

using namespace noctavel;
using namespace noctavel::api;

struct noctavel_stream {
  noctavel_stream(const FrameLayout& layout, const EngineSettings& s)
      : converter(layout), settings(s), source(layout.width, layout.height), core(source, s) {}
  FrameConverter converter;
  EngineSettings settings;
  HeldFrames source;
  FilterCore core;
  int64_t next = 0;  // the next output frame
  bool flushed = false;
  std::vector<std::vector<YcPixel>> spare;  // let-go frames, for reuse
};

extern "C" {

noctavel_status noctavel_stream_create(const noctavel_format* format, const noctavel_settings* settings,
                                       noctavel_stream** stream) {
  return Guarded(__func__, [&] {
    Require(stream != nullptr, "stream is NULL");
    *stream = nullptr;
    const FrameLayout layout = CheckFormat(format);
    const EngineSettings checked = CheckSettings(settings);
    *stream = new noctavel_stream(layout, checked);
    return NOCTAVEL_OK;
  });
}

void noctavel_stream_destroy(noctavel_stream* stream) { delete stream; }

int32_t noctavel_stream_latency(const noctavel_stream* stream) {
  if (stream == nullptr) return Report(NOCTAVEL_ERROR_INVALID_ARGUMENT, __func__, "stream is NULL");
  return stream->settings.Context();
}

noctavel_status noctavel_stream_push(noctavel_stream* stream, const noctavel_image* frame) {
  return Guarded(__func__, [&] {
    Require(stream != nullptr, "stream is NULL");
    if (stream->flushed) Fail(NOCTAVEL_ERROR_STATE, "a frame pushed after the flush");
    stream->converter.CheckImage(frame, "frame");
    HeldFrames& source = stream->source;
    if (source.FrameCount() >= kMaxFrames) Fail(NOCTAVEL_ERROR_UNSUPPORTED, "the stream has more frames than the filter can number");
    const FrameLayout& layout = stream->converter.layout();
    std::vector<YcPixel> held;
    if (!stream->spare.empty()) {
      held.swap(stream->spare.back());
      stream->spare.pop_back();
    }
    held.resize(size_t(layout.width) * size_t(layout.height));
    stream->converter.Import(*frame, held.data(), layout.width);
    source.frames.push_back(std::move(held));
    return NOCTAVEL_OK;
  });
}

noctavel_status noctavel_stream_flush(noctavel_stream* stream) {
  return Guarded(__func__, [&] {
    Require(stream != nullptr, "stream is NULL");
    stream->flushed = true;
    return NOCTAVEL_OK;
  });
}

noctavel_status noctavel_stream_receive(noctavel_stream* stream, const noctavel_image* out, int64_t* frame_number) {
  return Guarded(__func__, [&] {
    Require(stream != nullptr, "stream is NULL");
    HeldFrames& source = stream->source;
    const int64_t pushed = source.FrameCount();
    const int64_t t = stream->next;
    if (t >= pushed && stream->flushed) return NOCTAVEL_END;
    if (t >= pushed || (!stream->flushed && t + stream->settings.Context() >= pushed)) return NOCTAVEL_AGAIN;
    stream->converter.CheckImage(out, "out");
    const std::vector<YcPixel> result = stream->core.Run(static_cast<int>(t));
    if (source.missed) Fail(NOCTAVEL_ERROR_INTERNAL, "the filter asked for a frame the stream no longer holds");
    stream->converter.Export(result.data(), *out);
    if (frame_number != nullptr) *frame_number = t;
    stream->next = t + 1;
    // Output t + 1 reaches back to frame t + 1 - context at the earliest.
    while (source.first < stream->next - stream->settings.Context() && !source.frames.empty()) {
      if (stream->spare.size() < 2) stream->spare.push_back(std::move(source.frames.front()));
      source.frames.pop_front();
      ++source.first;
    }
    return NOCTAVEL_OK;
  });
}

}
