// The plug-in module: the descriptor the host reads and the callbacks it
// calls, over the module's one engine.
//
// The host calls every callback on its own thread, one at a time, so the
// module-wide engine needs no lock. No C++ exception leaves a callback.
#include "plugin/filter_settings.h"
#include "plugin/host_records.h"
#include "plugin/settings_window.h"
#include "pipeline/engine.h"
#include "plugin/frame_driver.h"

#if defined(_WIN32)
#define NOCTAVEL_EXPORT __declspec(dllexport)
#else
#define NOCTAVEL_EXPORT __attribute__((visibility("default")))
#endif

namespace {

noctavel::Engine g_engine;
noctavel::SettingsWindowHandles g_settingsWindow;

int32_t Proc(FilterDescriptor* fp, FrameProcessInfo* fpip) noexcept {
  try {
    return noctavel::ProcessFrame(g_engine, fp, fpip);
  } catch (...) {
    return 1;
  }
}

// Allocation failures leave the engine unusable (all-zero frames); the host
// still expects 1.
int32_t Init(FilterDescriptor*) noexcept {
  noctavel::InitializeEngine(g_engine);
  return 1;
}

int32_t Exit(FilterDescriptor*) noexcept {
  noctavel::ReleaseEngine(g_engine);
  return 1;
}

int32_t Update(FilterDescriptor* fp) noexcept {
  noctavel::UpdateEngine(g_engine, fp->track_values, fp->check_values);
  return 1;
}

int32_t WindowProc(void* window, uint32_t message, uintptr_t wparam, intptr_t lparam, void* editHandle,
                   FilterDescriptor* fp) noexcept {
  try {
    return noctavel::SettingsWindowProc(g_engine, g_settingsWindow, window, message, wparam, lparam, editHandle, fp);
  } catch (...) {
    return 0;
  }
}

// Every export starts from an empty cache and fetches each frame afresh.
int32_t SaveStart(FilterDescriptor*, int32_t, int32_t, void*) noexcept {
  noctavel::ResetFrameCache(g_engine);
  return 1;
}

FilterDescriptor g_descriptor = {
    noctavel::kFilterFlags,
    0,
    0,
    noctavel::kFilterName,
    noctavel::kTrackCount,
    noctavel::kTrackLabels,
    noctavel::kTrackDefaults,
    noctavel::kTrackMinima,
    noctavel::kTrackMaxima,
    noctavel::kCheckCount,
    noctavel::kCheckLabels,
    noctavel::kCheckDefaults,
    Proc,
    Init,
    Exit,
    Update,
    WindowProc,
    nullptr,
    nullptr,
    {nullptr, nullptr},
    noctavel::kFilterInformation,
    SaveStart,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    {},
};

}  // namespace

extern "C" NOCTAVEL_EXPORT FilterDescriptor* GetFilterTable(void) { return &g_descriptor; }
