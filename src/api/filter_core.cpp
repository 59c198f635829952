/*
 * Builds and owns one engine plus the in-memory host that feeds it frames from a FrameSource. The
 * constructor sizes and configures the engine, copies the track and check settings into the host,
 * then pushes them to the engine. Run asks the host for one output frame, and the destructor
 * releases the engine.
 */
#include "api/filter_core.h"

#include <algorithm>

#include "api/status.h"
#include "base/plane_geometry.h"

namespace noctavel::api {

FilterCore::FilterCore(FrameSource& source, const EngineSettings& settings) {
  EngineOptions options;
  options.forcedCpuLevel = settings.cpuLevel;
  // A frame smaller than kPluginMaxWidth x kPluginMaxHeight still gets an engine of that size; a
  // larger frame gets an engine of its own size.
  options.maxWidth = std::max(source.Width(), kPluginMaxWidth);
  options.maxHeight = std::max(source.Height(), kPluginMaxHeight);
  options.slotsKeyedBySize = true;
  options.mode = settings.mode;
  options.noiseCodes = settings.noiseCodes;
  InitializeEngine(engine_, options);
  // An unusable engine is still released before failing, since InitializeEngine may have acquired
  // part of its memory.
  if (!engine_.usable) {
    ReleaseEngine(engine_);
    Fail(NOCTAVEL_ERROR_OUT_OF_MEMORY, "cannot allocate the filter's working memory");
  }
  try {
    host_ = std::make_unique<MemoryHost>(source);
    std::copy(settings.tracks, settings.tracks + kTrackCount, host_->tracks());
    std::copy(settings.checks, settings.checks + kCheckCount, host_->checks());
    host_->UpdateEngineSettings(engine_);
  } catch (...) {
    ReleaseEngine(engine_);
    throw;
  }
}

FilterCore::~FilterCore() { ReleaseEngine(engine_); }

std::vector<YcPixel> FilterCore::Run(int t) { return host_->RunEngine(engine_, t); }

}  // namespace noctavel::api
