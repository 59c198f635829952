// Linux: the module is a shared object; there are no windows, so the window
// callback is called directly with made-up handles.
#include <dlfcn.h>

#include "platform.h"

namespace noctavel::winehost {
namespace {

// These are the message numbers for the start and end of the settings window, the same values the
// Windows side sends.
constexpr uint32_t kMsgSettingsInit = 1127;
constexpr uint32_t kMsgSettingsExit = 1128;
// This is the value <windows.h> gives WM_COMMAND, passed here by hand because there is no window
// to send it.
constexpr uint32_t kWmCommand = 0x0111;
constexpr uintptr_t kCacheResetId = 40001;

}  // namespace

bool LoadModule(const char* fileName, LoadedModule& module, std::string& error) {
  // RTLD_NOW resolves every symbol at load, so an unresolved import fails here and its text comes
  // from dlerror.
  void* handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    error = std::string("dlopen: ") + dlerror();
    return false;
  }
  using GetFilterTableFn = FilterDescriptor* (*)();
  auto get = reinterpret_cast<GetFilterTableFn>(dlsym(handle, "GetFilterTable"));
  if (get == nullptr) {
    error = "no GetFilterTable";
    return false;
  }
  module.instance = handle;
  module.descriptor = get();
  return true;
}

SettingsWindowHost::SettingsWindowHost(FilterDescriptor* fp) : fp_(fp) {}
SettingsWindowHost::~SettingsWindowHost() { Close(); }

bool SettingsWindowHost::Open(std::string&) {
  // These handles are made up and never dereferenced here. They are non-null so that Close knows
  // the window is open.
  main_ = reinterpret_cast<void*>(uintptr_t{0x1000});
  settings_ = reinterpret_cast<void*>(uintptr_t{0x2000});
  fp_->window_proc(settings_, kMsgSettingsInit, 0, 0, nullptr, fp_);
  return true;
}

bool SettingsWindowHost::CheckButton(std::string&) { return true; }

bool SettingsWindowHost::ClickCacheReset(int32_t& answer, std::string&) {
  answer = fp_->window_proc(settings_, kWmCommand, kCacheResetId, 0, nullptr, fp_);
  return true;
}

bool SettingsWindowHost::CheckKeyForwarding(std::string&) { return true; }

void SettingsWindowHost::Close() {
  // Returns at once when nothing is open, so the destructor that runs after an explicit Close
  // sends no second exit message.
  if (settings_ == nullptr) return;
  fp_->window_proc(settings_, kMsgSettingsExit, 0, 0, nullptr, fp_);
  settings_ = main_ = nullptr;
}

}  // namespace noctavel::winehost
