// One engine with an in-memory host serving it frames from a FrameSource:
// what a stream and a clip both drive. The engine is sized for the frame
// (at least 720 x 480, as the tool sizes its engines).
#pragma once

#include <memory>
#include <vector>

#include "api/settings.h"
#include "host/memory_host.h"
#include "pipeline/engine.h"

namespace noctavel::api {

class FilterCore {
 public:
  // Throws ApiError when the engine's memory cannot be had.
  FilterCore(FrameSource& source, const EngineSettings& settings);
  ~FilterCore();
  FilterCore(const FilterCore&) = delete;
  FilterCore& operator=(const FilterCore&) = delete;

  // Output frame t, width x height pixels at stride width.
  std::vector<YcPixel> Run(int t);

 private:
  Engine engine_;
  std::unique_ptr<MemoryHost> host_;
};

}  // namespace noctavel::api
