// A host of our own for the plug-in module, in the role the video editor
// plays: it fills the filter object, serves the frames of a generated clip
// through the host services and calls the module's per-frame callback.
//
// The same code runs on Windows (under Wine, against the Windows build of the
// module) and on Linux (against the native build), so both sides feed the
// module the same bytes and their outputs can be compared file to file.
#pragma once

#include <cstdint>
#include <vector>

#include "plugin/host_records.h"

namespace noctavel::winehost {

// A deterministic clip: a moving gradient with a bright square, a chroma
// ramp, and pseudo-random noise from a fixed linear congruential sequence,
// with a few pixels beyond the nominal range.
std::vector<YcPixel> GenerateFrame(int w, int h, int index);

class ClipHost {
 public:
  // `module` is the descriptor from GetFilterTable; `instance` the module
  // handle the host places in the filter object.
  ClipHost(const FilterDescriptor* module, void* instance, int w, int h, int frames);
  ClipHost(const ClipHost&) = delete;
  ClipHost& operator=(const ClipHost&) = delete;

  // The filter object handed to every callback.
  FilterDescriptor* filter() { return &object_; }
  int32_t* tracks() { return tracks_; }
  int32_t* checks() { return checks_; }

  // Runs the per-frame callback for frame t; returns its answer and leaves
  // the edit image's w x h pixels (stride w) in `out`.
  int32_t RunFrame(int t, std::vector<YcPixel>& out);

  // Frame numbers fetched since the last ClearFetches, in order.
  const std::vector<int32_t>& fetches() const { return fetches_; }
  void ClearFetches() { fetches_.clear(); }
  // The per-frame record as the last callback left it.
  const FrameProcessInfo& lastInfo() const { return info_; }
  int windowUpdates() const { return windowUpdates_; }
  int isActiveCalls() const { return isActiveCalls_; }
  int w() const { return w_; }
  int h() const { return h_; }

 private:
  static ClipHost* Of(FilterDescriptor* fp);
  static int32_t WindowUpdate(FilterDescriptor* fp);
  static int32_t IsActive(FilterDescriptor* fp);
  static int32_t SetFrameCacheSize(FilterDescriptor* fp, int32_t w, int32_t h, int32_t depth, int32_t flag);
  static YcPixel* FetchFrame(FilterDescriptor* fp, void* editHandle, int32_t frame);

  // One of the filter object's words the module never reads leads a
  // callback's filter pointer back to its host.
  FilterDescriptor object_{};
  HostServices services_{};
  int32_t tracks_[12] = {};
  int32_t checks_[4] = {};
  int w_, h_, maxW_, maxH_, frames_;
  std::vector<std::vector<YcPixel>> clip_;
  std::vector<YcPixel> edit_, temp_;
  std::vector<YcPixel> fetched_[3];  // three fetched images stay valid together
  int nextFetch_ = 0;
  std::vector<int32_t> fetches_;
  int windowUpdates_ = 0;
  int isActiveCalls_ = 0;
  FrameProcessInfo info_{};
};

}  // namespace noctavel::winehost
