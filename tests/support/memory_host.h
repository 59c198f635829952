// An in-memory host: serves the frames of a clip from memory to the filter
// through the host's records and services, as the editor would.
//
// Every fetch returns a fresh copy of the pristine source frame, so changes a
// pre-filter makes in place to a fetched image never reach a later fetch, and
// the output of frame t depends only on the source frames and the settings.
// Images are max_w x max_h with max_w and max_h the frame's width and height
// rounded up to multiples of 16 (unless a test asks for other sizes).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "plugin/host_records.h"
#include "pipeline/engine.h"

namespace noctavel {

// Where the host's frames come from.
class FrameSource {
 public:
  virtual ~FrameSource() = default;
  virtual int Width() const = 0;
  virtual int Height() const = 0;
  virtual int FrameCount() const = 0;
  // Copies frame `index` (0 <= index < FrameCount()) into dst, rows `stride`
  // pixels apart. Returns false when the frame cannot be delivered.
  virtual bool Read(int index, YcPixel* dst, int stride) = 0;
};

// A clip held in memory: frames of w x h pixels, row-major, stride w.
class VectorFrameSource : public FrameSource {
 public:
  VectorFrameSource(int w, int h, std::vector<std::vector<YcPixel>> frames);
  int Width() const override { return w_; }
  int Height() const override { return h_; }
  int FrameCount() const override { return static_cast<int>(frames_.size()); }
  bool Read(int index, YcPixel* dst, int stride) override;

 private:
  int w_, h_;
  std::vector<std::vector<YcPixel>> frames_;
};

class MemoryHost {
 public:
  // `module` is the descriptor the filter hands out (GetFilterTable); its
  // defaults fill the track and check values, its callbacks serve the module
  // path below. It may be null when only an engine is driven directly.
  explicit MemoryHost(FrameSource& source, const FilterDescriptor* module = nullptr);
  ~MemoryHost();
  MemoryHost(const MemoryHost&) = delete;
  MemoryHost& operator=(const MemoryHost&) = delete;

  int32_t* tracks() { return tracks_; }
  int32_t* checks() { return checks_; }
  // The filter object passed to every callback.
  FilterDescriptor* filter();
  // Image geometry; must be set before the first frame.
  void SetImageSize(int maxW, int maxH);
  // The memory of a host's images of maxW x maxH pixels (edit, temporary and
  // three fetched images).
  static size_t ImageBytes(int maxW, int maxH);
  int maxW() const { return maxW_; }
  int maxH() const { return maxH_; }

  // The module path: the descriptor's callbacks.
  int32_t CallInit();
  int32_t CallUpdate();
  int32_t CallExit();
  int32_t CallSaveStart();
  // Runs the module's per-frame callback for frame t and returns the output
  // frame, w x h pixels at stride w.
  std::vector<YcPixel> RunModule(int t);

  // The engine path: the driver with this host's records.
  std::vector<YcPixel> RunEngine(Engine& engine, int t);
  // Track and check values handed to UpdateEngine.
  void UpdateEngineSettings(Engine& engine);

  // The record of the last per-frame call, as the callback left it.
  const FrameProcessInfo& lastInfo() const { return info_; }
  // The edit image of the last call (max_w x max_h).
  const std::vector<YcPixel>& editImage() const { return edit_; }
  void SetEditFill(YcPixel fill) { editFill_ = fill; }

  // What the filter asked of the host.
  std::vector<int32_t> fetches;  // frame numbers, in order
  int cacheSizeCalls = 0;
  int windowUpdates = 0;
  int isActiveCalls = 0;
  bool active = true;
  int failFetchOf = -1;  // a frame whose fetch returns no image
  // Set while a per-frame call runs: the record's sizes seen by every fetch.
  std::vector<std::pair<int32_t, int32_t>> sizesSeenAtFetch;

 private:
  struct FilterObject;
  static FilterObject* Object(FilterDescriptor* fp);
  static int32_t WindowUpdate(FilterDescriptor* fp);
  static int32_t IsActive(FilterDescriptor* fp);
  static int32_t SetFrameCacheSize(FilterDescriptor* fp, int32_t w, int32_t h, int32_t depth, int32_t flag);
  static YcPixel* FetchFrame(FilterDescriptor* fp, void* editHandle, int32_t frame);
  void PrepareInfo(int t);
  std::vector<YcPixel> CollectOutput() const;

  FrameSource& source_;
  const FilterDescriptor* module_;
  std::unique_ptr<FilterObject> object_;
  HostServices services_{};
  int32_t tracks_[12] = {};
  int32_t checks_[4] = {};
  int maxW_ = 0, maxH_ = 0;
  FrameProcessInfo info_{};
  std::vector<YcPixel> edit_, temp_;
  YcPixel editFill_{0x5555, 0x5555, 0x5555};
  std::vector<YcPixel> fetched_[3];  // three images stay valid together
  int nextFetchBuffer_ = 0;
};

}  // namespace noctavel
