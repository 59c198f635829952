// The adaptive mode's frame: how the per-frame driver decomposes a frame into
// its slot and turns the cached window into an output frame when the engine
// runs in EngineMode::kAdaptive (design: thresholds from the clip's
// estimated noise, flat temporal weights, spatial shrinkage).
//
// Per frame t of a clip of n frames, with R the temporal radius:
//  1. every frame of the window is decomposed as in the exact mode, but with
//     the whole luma in its LumaPlane and the integer planes compacted to
//     their chroma; with it the estimator's statistics of the frame are kept
//     in the slot;
//  2. the noise of frame t: medians over the frames max(0, t-R) ..
//     min(n-1, t+R) of the frame statistics, and of the pairs of consecutive
//     frames among them (computed when first needed), or the given noise;
//  3. the luma: the patch-weighted temporal mean of the FrameWindow, then the
//     2-D shrinkage, reconstructed and written with gain 1 and offset 0.5;
//  4. the chroma: flat means of the low band and the residual over the
//     low-band filter's window, then the Lee filter, written straight into
//     the output and clamped as a neutral table clamps it when the luma
//     goes over it.
// The output is a function of the source frames of the window and the
// settings alone, like the exact mode's.
#pragma once

#include <cstddef>

#include "base/image_view.h"
#include "base/plane_geometry.h"
#include "pipeline/engine.h"

namespace noctavel {

// The adaptive buffers of an engine whose frames are at most maxWidth x
// maxHeight (0 where the mode is not built).
size_t AdaptiveBufferBytes(int maxWidth, int maxHeight, int cpuLevel);
// Allocates them through the engine's allocator; false on failure (or where
// the mode is not built). Release frees them; safe to call twice.
bool AllocateAdaptiveBuffers(Engine& engine);
void ReleaseAdaptiveBuffers(Engine& engine);

// Decomposes the extended frame `source` into cache slot `slot` and keeps
// its noise statistics there.
void DecomposeAdaptive(Engine& engine, const PlaneGeometry& g, int slot, ConstYcView source);

// Output frame t from the cached window (every frame t - R .. t + R of the
// clip's n frames in its slot) into edit (w' x h').
void RunAdaptiveFrame(Engine& engine, const PlaneGeometry& g, int t, int frameCount, YcView edit);

}  // namespace noctavel
