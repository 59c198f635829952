#include "plugin/settings_window.h"

#include "plugin/win_api.h"

namespace noctavel {
namespace {

// The host's own messages to the settings window.
constexpr uint32_t kMsgSettingsInit = 1127;  // 0x0467, the window has been built
constexpr uint32_t kMsgSettingsExit = 1128;  // 0x0468, the window is going away

constexpr uint32_t kCacheResetId = 40001;

// Button placement in the settings window's client area, below the host's
// track bars and check boxes.
constexpr int32_t kButtonX = 230;
constexpr int32_t kButtonY = 301;
constexpr int32_t kButtonWidth = 80;
constexpr int32_t kButtonHeight = 18;

// "ＭＳ Ｐゴシック" in Shift-JIS: full-width M, S, an ASCII space, full-width
// P, then katakana go, shi, small tsu, ku.
constexpr char kFontFace[] = "\x82\x6c\x82\x72\x20\x82\x6f\x83\x53\x83\x56\x83\x62\x83\x4e";

void CreateButton(SettingsWindowHandles& state, void* window, FilterDescriptor* fp) {
  state.button = win::CreateWindowExA(win::kWsExLeft, "BUTTON", "Cache Reset", win::kWsChild | win::kWsVisible,
                                      kButtonX, kButtonY, kButtonWidth, kButtonHeight, window,
                                      reinterpret_cast<void*>(uintptr_t{kCacheResetId}), fp->module_instance,
                                      nullptr);
  state.font = win::CreateFontA(12, 0, 0, 0, win::kFwMedium, 0, 0, 0, win::kShiftJisCharset, win::kOutDefaultPrecis,
                                win::kClipDefaultPrecis, win::kProofQuality, win::kFfModern, kFontFace);
  win::SendMessageA(state.button, win::kWmSetFont, reinterpret_cast<uintptr_t>(state.font), 0);
}

// A font handle is deleted once: a second termination message must not hand
// the system a handle it may since have given to someone else.
void DeleteFont(SettingsWindowHandles& state) {
  if (state.font == nullptr) return;
  win::DeleteObject(state.font);
  state.font = nullptr;
  state.button = nullptr;  // destroyed with its parent window
}

int32_t CacheResetClick(Engine& engine, SettingsWindowHandles& state, FilterDescriptor* fp) {
  win::SendMessageA(state.button, win::kWmKillFocus, 0, 0);
  if (fp->services->is_active(fp) == 1) ResetFrameCache(engine);
  fp->services->window_update(fp);
  return fp->services->is_active(fp);
}

}  // namespace

// Window messages arrive on the host's one thread.
int32_t SettingsWindowProc(Engine& engine, SettingsWindowHandles& handles, void* window, uint32_t message,
                           uintptr_t wparam, intptr_t lparam, void* /*editHandle*/, FilterDescriptor* fp) {
  switch (message) {
    case kMsgSettingsInit:
      CreateButton(handles, window, fp);
      return 0;
    case kMsgSettingsExit:
      DeleteFont(handles);
      return 0;
    case win::kWmCommand:
      if ((wparam & 0xFFFF) == kCacheResetId) return CacheResetClick(engine, handles, fp);
      return 0;
    case win::kWmKeyDown:
    case win::kWmKeyUp:
    case win::kWmMouseWheel:
      // Keys and the wheel belong to the host's main window (playback,
      // frame stepping), which owns the settings window.
      win::SendMessageA(win::GetWindow(window, win::kGwOwner), message, wparam, lparam);
      return 0;
    default:
      return 0;
  }
}

}  // namespace noctavel
