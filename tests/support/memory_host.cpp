/*
 * Serves an in-memory clip to a filter the way the editor would. VectorFrameSource holds the
 * frames, and MemoryHost builds the filter object: a descriptor copied from the module, with its
 * value and service pointers redirected to the host's own arrays and static callbacks. Each
 * per-frame run refills the edit image, resets the record, calls the module or the engine, and
 * strips the result back to w x h. FetchFrame logs every request and copies frames into three
 * rotating buffers, so the last three fetched images stay valid together.
 */
#include "support/memory_host.h"

#include <cstring>
#include <stdexcept>

#include "base/plane_geometry.h"
#include "plugin/frame_driver.h"

namespace noctavel {

// Rejects a frame whose pixel count is not w x h; for example, a 4 x 2 clip with a 7-pixel frame
// throws.
VectorFrameSource::VectorFrameSource(int w, int h, std::vector<std::vector<YcPixel>> frames)
    : w_(w), h_(h), frames_(std::move(frames)) {
  for (const auto& frame : frames_)
    if (frame.size() != size_t(w) * size_t(h)) throw std::invalid_argument("frame size does not match the clip");
}

bool VectorFrameSource::Read(int index, YcPixel* dst, int stride) {
  if (index < 0 || index >= FrameCount()) return false;
  const YcPixel* src = frames_[size_t(index)].data();
  // Copies row by row, because the destination rows lie `stride` pixels apart while the source
  // rows are packed at w_.
  for (int y = 0; y < h_; ++y) std::memcpy(dst + size_t(y) * stride, src + size_t(y) * w_, size_t(w_) * sizeof(YcPixel));
  return true;
}

// The filter object the host passes to the callbacks: the descriptor's layout
// followed by the host's own back pointer, which the service functions use to
// find the host.
struct MemoryHost::FilterObject {
  FilterDescriptor descriptor;
  MemoryHost* host;
};

// The module's descriptor is copied first, and the host's pointers are set afterwards so they
// replace the module's own. Without a module, the tracks are zeroed and the checks keep their zero
// initialisers. The default image size rounds the clip up to multiples of 16, so 1918 x 1078 gives
// 1920 x 1088.
MemoryHost::MemoryHost(FrameSource& source, const FilterDescriptor* module)
    : source_(source), module_(module), object_(std::make_unique<FilterObject>()) {
  FilterDescriptor& fd = object_->descriptor;
  if (module_ != nullptr) {
    fd = *module_;
    for (int i = 0; i < 12 && i < module_->track_count; ++i) tracks_[i] = module_->track_defaults[i];
    for (int i = 0; i < 4 && i < module_->check_count; ++i) checks_[i] = module_->check_defaults[i];
  } else {
    fd = FilterDescriptor{};
    for (int i = 0; i < 12; ++i) tracks_[i] = 0;
  }
  object_->host = this;
  fd.track_values = tracks_;
  fd.check_values = checks_;
  fd.services = &services_;
  services_.window_update = &MemoryHost::WindowUpdate;
  services_.is_active = &MemoryHost::IsActive;
  services_.set_frame_cache_size = &MemoryHost::SetFrameCacheSize;
  services_.fetch_frame = &MemoryHost::FetchFrame;
  SetImageSize(RoundUpTo16(source_.Width()), RoundUpTo16(source_.Height()));
}

MemoryHost::~MemoryHost() = default;

FilterDescriptor* MemoryHost::filter() { return &object_->descriptor; }

// Counts five images: edit, temporary and the three fetch buffers.
size_t MemoryHost::ImageBytes(int maxW, int maxH) { return 5 * size_t(maxW) * size_t(maxH) * sizeof(YcPixel); }

void MemoryHost::SetImageSize(int maxW, int maxH) {
  maxW_ = maxW;
  maxH_ = maxH;
  const size_t pixels = size_t(maxW) * size_t(maxH);
  edit_.assign(pixels, YcPixel{});
  temp_.assign(pixels, YcPixel{});
  for (auto& image : fetched_) image.assign(pixels, YcPixel{});
}

MemoryHost::FilterObject* MemoryHost::Object(FilterDescriptor* fp) {
  // The descriptor is the first member of a standard-layout FilterObject.
  return reinterpret_cast<FilterObject*>(fp);
}

int32_t MemoryHost::WindowUpdate(FilterDescriptor* fp) {
  ++Object(fp)->host->windowUpdates;
  return 1;
}

int32_t MemoryHost::IsActive(FilterDescriptor* fp) {
  MemoryHost* host = Object(fp)->host;
  ++host->isActiveCalls;
  return host->active ? 1 : 0;
}

int32_t MemoryHost::SetFrameCacheSize(FilterDescriptor* fp, int32_t, int32_t, int32_t, int32_t) {
  ++Object(fp)->host->cacheSizeCalls;
  return 1;
}

YcPixel* MemoryHost::FetchFrame(FilterDescriptor* fp, void* editHandle, int32_t frame) {
  MemoryHost* host = Object(fp)->host;
  // Only the handle PrepareInfo stored, this host, is served.
  if (editHandle != host) return nullptr;
  // Each request is logged before the failure checks, so refused and out-of-range fetches appear
  // in `fetches` too.
  host->fetches.push_back(frame);
  host->sizesSeenAtFetch.emplace_back(host->info_.w, host->info_.h);
  if (frame == host->failFetchOf || frame < 0 || frame >= host->source_.FrameCount()) return nullptr;
  std::vector<YcPixel>& image = host->fetched_[host->nextFetchBuffer_];
  // With the rotation, a fourth fetch reuses the first buffer.
  host->nextFetchBuffer_ = (host->nextFetchBuffer_ + 1) % 3;
  // Beyond the frame the image holds a fill that no correct filter reads.
  std::fill(image.begin(), image.end(), YcPixel{0x3333, 0x3333, 0x3333});
  // Rows land maxW_ apart, so the fill stays visible to the right of and below the frame.
  if (!host->source_.Read(frame, image.data(), host->maxW_)) return nullptr;
  return image.data();
}

void MemoryHost::PrepareInfo(int t) {
  // Refilling the edit image on every run means the collected output holds only what this run
  // wrote.
  std::fill(edit_.begin(), edit_.end(), editFill_);
  info_ = FrameProcessInfo{};
  info_.edit = edit_.data();
  info_.temp = temp_.data();
  info_.w = source_.Width();
  info_.h = source_.Height();
  info_.max_w = maxW_;
  info_.max_h = maxH_;
  info_.frame = t;
  info_.frame_n = source_.FrameCount();
  // FetchFrame checks this handle.
  info_.edit_handle = this;
}

std::vector<YcPixel> MemoryHost::CollectOutput() const {
  const int w = source_.Width(), h = source_.Height();
  std::vector<YcPixel> out(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    std::memcpy(out.data() + size_t(y) * w, edit_.data() + size_t(y) * maxW_, size_t(w) * sizeof(YcPixel));
  return out;
}

// These calls need a module; the host was built with module_ non-null.
int32_t MemoryHost::CallInit() { return module_->init(filter()); }
int32_t MemoryHost::CallUpdate() { return module_->update(filter()); }
int32_t MemoryHost::CallExit() { return module_->exit(filter()); }
// Asks the module to save frames 0 through the last one, with the host as the edit handle.
int32_t MemoryHost::CallSaveStart() { return module_->save_start(filter(), 0, source_.FrameCount() - 1, this); }

std::vector<YcPixel> MemoryHost::RunModule(int t) {
  PrepareInfo(t);
  module_->proc(filter(), &info_);
  return CollectOutput();
}

std::vector<YcPixel> MemoryHost::RunEngine(Engine& engine, int t) {
  PrepareInfo(t);
  ProcessFrame(engine, filter(), &info_);
  return CollectOutput();
}

void MemoryHost::UpdateEngineSettings(Engine& engine) { UpdateEngine(engine, tracks_, checks_); }

}  // namespace noctavel
