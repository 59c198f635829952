// The layer over the real system calls (Windows builds only).
#include <windows.h>

#include "plugin/win_api.h"

namespace noctavel::win {

// These asserts tie each constant in win_api.h to its windows.h value, so a wrong value stops the
// Windows build. The recording build has nothing to check them against.
static_assert(kWmKillFocus == WM_KILLFOCUS && kWmSetFont == WM_SETFONT && kWmKeyDown == WM_KEYDOWN &&
              kWmKeyUp == WM_KEYUP && kWmCommand == WM_COMMAND && kWmMouseWheel == WM_MOUSEWHEEL);
static_assert(kWsChild == WS_CHILD && kWsVisible == WS_VISIBLE && kWsExLeft == WS_EX_LEFT && kGwOwner == GW_OWNER);
static_assert(kFwMedium == FW_MEDIUM && kShiftJisCharset == SHIFTJIS_CHARSET && kOutDefaultPrecis == OUT_DEFAULT_PRECIS &&
              kClipDefaultPrecis == CLIP_DEFAULT_PRECIS && kProofQuality == PROOF_QUALITY &&
              kFfModern == (FF_MODERN | DEFAULT_PITCH));

// The opaque pointers are cast to the system handle types. For a child window, the menu argument
// carries the control id, which comes back in WM_COMMAND's low word.
void* CreateWindowExA(uint32_t exStyle, const char* className, const char* windowName, uint32_t style, int32_t x,
                      int32_t y, int32_t width, int32_t height, void* parent, void* menu, void* instance,
                      void* param) {
  return ::CreateWindowExA(exStyle, className, windowName, style, x, y, width, height, static_cast<HWND>(parent),
                           static_cast<HMENU>(menu), static_cast<HINSTANCE>(instance), param);
}

// The system's LRESULT is pointer-sized, so it is returned unchanged as intptr_t.
intptr_t SendMessageA(void* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  return ::SendMessageA(static_cast<HWND>(window), message, wparam, lparam);
}

void* GetWindow(void* window, uint32_t relation) { return ::GetWindow(static_cast<HWND>(window), relation); }

void* CreateFontA(int32_t height, int32_t width, int32_t escapement, int32_t orientation, int32_t weight,
                  uint32_t italic, uint32_t underline, uint32_t strikeOut, uint32_t charSet, uint32_t outPrecision,
                  uint32_t clipPrecision, uint32_t quality, uint32_t pitchAndFamily, const char* faceName) {
  // All arguments are forwarded unchanged. A null result means the system could not create the
  // font.
  return ::CreateFontA(height, width, escapement, orientation, weight, italic, underline, strikeOut, charSet,
                       outPrecision, clipPrecision, quality, pitchAndFamily, faceName);
}

// The system returns nonzero on success and zero on failure, for example when the handle is not a
// valid object.
int32_t DeleteObject(void* object) { return ::DeleteObject(static_cast<HGDIOBJ>(object)); }

}  // namespace noctavel::win
