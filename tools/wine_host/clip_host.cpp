/*
 * Builds the frames of a reproducible test clip and hosts the plug-in module around them. The
 * constructor copies the module's descriptor into its own filter object, points the object's
 * service table at ClipHost's static callbacks and hides the host's own pointer in one spare word,
 * which Of reads back in each callback. RunFrame refills the padded edit and temp images, calls
 * the module's per-frame callback and copies the visible w x h pixels out. During that callback,
 * FetchFrame hands out padded copies of the generated frames from a ring of three buffers and logs
 * every frame number it is asked for.
 */
#include "clip_host.h"

#include <algorithm>
#include <cstring>

namespace noctavel::winehost {
namespace {

// Of reads this same word back; the constructor writes it after copying the descriptor, because
// the copy would otherwise overwrite it.
constexpr int kHostWordIndex = 7;  // unused_108[7]: the host behind a filter object

// Adds 15 and clears the low four bits: 200 gives 208, 120 gives 128, and 16 stays 16.
int RoundUp16(int v) { return (v + 15) & ~15; }

int16_t Clamp16(int v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

}  // namespace

std::vector<YcPixel> GenerateFrame(int w, int h, int index) {
  std::vector<YcPixel> frame(static_cast<size_t>(w) * h);
  // The seed depends only on the frame index, so a given index yields the same pixels on every
  // build and on every call.
  uint32_t state = 0x9E3779B9u ^ (static_cast<uint32_t>(index) * 2654435761u);
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<int>(state >> 16);  // 0 .. 65535
  };
  const int squareX = 10 + 7 * index, squareY = 8 + 3 * index;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int luma = 300 + (x * 3000) / w + (y * 500) / h + 40 * index;
      if (x >= squareX && x < squareX + 24 && y >= squareY && y < squareY + 16) luma = 3800;
      // Each pixel draws from the sequence four times in a fixed order (luma, cb, cr, outlier),
      // and reordering the draws shifts every later value. next() is never negative, so the luma
      // noise spans -200 .. 200 and the chroma noise -60 .. 60.
      luma += (next() % 401) - 200;
      int cb = (x * 2000) / w - 1000 + (next() % 121) - 60;
      int cr = 800 - (y * 1600) / h + (next() % 121) - 60;
      // Now and then a pixel beyond the nominal range, as real sources have.
      const int r = next();
      if (r % 97 == 0) luma = (r & 1) ? 4600 : -300;
      if (r % 89 == 0) cb = (r & 2) ? 2300 : -2300;
      YcPixel& p = frame[static_cast<size_t>(y) * w + x];
      p.y = Clamp16(luma);
      p.cb = Clamp16(cb);
      p.cr = Clamp16(cr);
    }
  }
  return frame;
}

ClipHost::ClipHost(const FilterDescriptor* module, void* instance, int w, int h, int frames)
    : w_(w), h_(h), maxW_(RoundUp16(w)), maxH_(RoundUp16(h)), frames_(frames) {
  std::memcpy(&object_, module, sizeof object_);
  services_.window_update = &ClipHost::WindowUpdate;
  services_.is_active = &ClipHost::IsActive;
  services_.set_frame_cache_size = &ClipHost::SetFrameCacheSize;
  services_.fetch_frame = &ClipHost::FetchFrame;
  for (int i = 0; i < module->track_count && i < 12; ++i) tracks_[i] = module->track_defaults[i];
  for (int i = 0; i < module->check_count && i < 4; ++i) checks_[i] = module->check_defaults[i];
  object_.track_values = tracks_;
  object_.check_values = checks_;
  object_.services = &services_;
  object_.module_instance = instance;
  object_.unused_108[kHostWordIndex] = this;

  for (int i = 0; i < frames; ++i) clip_.push_back(GenerateFrame(w, h, i));
  const size_t pixels = static_cast<size_t>(maxW_) * maxH_;
  edit_.resize(pixels);
  temp_.resize(pixels);
  for (std::vector<YcPixel>& f : fetched_) f.resize(pixels);
}

ClipHost* ClipHost::Of(FilterDescriptor* fp) { return static_cast<ClipHost*>(fp->unused_108[kHostWordIndex]); }

int32_t ClipHost::WindowUpdate(FilterDescriptor* fp) {
  ++Of(fp)->windowUpdates_;
  return 1;
}

int32_t ClipHost::IsActive(FilterDescriptor* fp) {
  ++Of(fp)->isActiveCalls_;
  return 1;
}

int32_t ClipHost::SetFrameCacheSize(FilterDescriptor*, int32_t, int32_t, int32_t, int32_t) { return 1; }

// Each fetch is a fresh copy of the pristine frame: the module's in-place
// changes to a fetched image never reach a later fetch. Beyond w x h the
// image holds a fixed fill.
YcPixel* ClipHost::FetchFrame(FilterDescriptor* fp, void*, int32_t frame) {
  ClipHost* host = Of(fp);
  host->fetches_.push_back(frame);
  // The request is logged before the range check, so fetches() also lists out-of-range frames, for
  // which null is returned.
  if (frame < 0 || frame >= host->frames_) return nullptr;
  std::vector<YcPixel>& image = host->fetched_[host->nextFetch_];
  // Rotates through three buffers, so the fourth fetch in a row overwrites the image the first one
  // returned.
  host->nextFetch_ = (host->nextFetch_ + 1) % 3;
  std::fill(image.begin(), image.end(), YcPixel{0x1111, 0x2222, 0x3333});
  const std::vector<YcPixel>& source = host->clip_[frame];
  // Rows are copied one at a time because the source has stride w and the image has stride maxW.
  // With w 200 and maxW 208, row y starts at y*208 and its last eight pixels keep the fill.
  for (int y = 0; y < host->h_; ++y)
    std::memcpy(image.data() + static_cast<size_t>(y) * host->maxW_, source.data() + static_cast<size_t>(y) * host->w_,
                static_cast<size_t>(host->w_) * sizeof(YcPixel));
  return image.data();
}

int32_t ClipHost::RunFrame(int t, std::vector<YcPixel>& out) {
  std::fill(edit_.begin(), edit_.end(), YcPixel{0x5555, 0x5555, 0x5555});
  std::fill(temp_.begin(), temp_.end(), YcPixel{-0x5556, -0x5556, -0x5556});
  info_ = FrameProcessInfo{};
  info_.edit = edit_.data();
  info_.temp = temp_.data();
  info_.w = w_;
  info_.h = h_;
  info_.max_w = maxW_;
  info_.max_h = maxH_;
  info_.frame = t;
  info_.frame_n = frames_;
  info_.edit_handle = this;
  const int32_t answer = object_.proc(&object_, &info_);
  // Only the first w pixels of each maxW-wide row are copied out, so whatever the module leaves in
  // the padding is dropped.
  out.resize(static_cast<size_t>(w_) * h_);
  for (int y = 0; y < h_; ++y)
    std::memcpy(out.data() + static_cast<size_t>(y) * w_, edit_.data() + static_cast<size_t>(y) * maxW_,
                static_cast<size_t>(w_) * sizeof(YcPixel));
  return answer;
}

}  // namespace noctavel::winehost
