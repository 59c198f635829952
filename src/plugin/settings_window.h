// The settings window's extra "Cache Reset" button and the forwarding of key
// and wheel messages to the host's main window.
#pragma once

#include <cstdint>

#include "plugin/host_records.h"
#include "pipeline/engine.h"

namespace noctavel {

// The settings window's extra button and its font, from the host's
// initialisation message to its termination message. The plug-in keeps one
// beside its engine.
struct SettingsWindowHandles {
  void* button = nullptr;
  void* font = nullptr;
};

// Handles one message of the settings window (window, message, the two message
// words, edit handle, filter object); a click of the button empties the
// cache of `engine`. Returns 0, or after a click of the button the host's
// is-active answer.
int32_t SettingsWindowProc(Engine& engine, SettingsWindowHandles& handles, void* window, uint32_t message,
                           uintptr_t wparam, intptr_t lparam, void* editHandle, FilterDescriptor* fp);

}  // namespace noctavel
