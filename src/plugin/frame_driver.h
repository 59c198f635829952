// The per-frame driver: one output frame from the host's frames.
#pragma once

#include <cstdint>

#include "plugin/host_records.h"
#include "pipeline/engine.h"

namespace noctavel {

// Processes frame fpip->frame into fpip->edit, fetching the frames of the
// temporal window through fp->services. Always returns 1.
int32_t ProcessFrame(Engine& engine, FilterDescriptor* fp, FrameProcessInfo* fpip);

}  // namespace noctavel
