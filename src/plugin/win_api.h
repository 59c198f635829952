// The five Windows user-interface and graphics calls the settings window
// needs, behind a layer of our own.
//
// On Windows each function forwards to the system call of the same name
// (win_api_windows.cpp). Elsewhere a stand-in records every call with its
// arguments and hands out made-up handles (win_api_recording.cpp,
// win_api_recording.h), so the settings window can be tested without a
// window system.
//
// Handles are opaque pointers; message words have the width of a pointer, as
// on the platform. The constants are the platform's documented values.
#pragma once

#include <cstdint>

namespace noctavel::win {

// Window messages.
inline constexpr uint32_t kWmKillFocus = 0x0008;
inline constexpr uint32_t kWmSetFont = 0x0030;
inline constexpr uint32_t kWmKeyDown = 0x0100;
inline constexpr uint32_t kWmKeyUp = 0x0101;
inline constexpr uint32_t kWmCommand = 0x0111;
inline constexpr uint32_t kWmMouseWheel = 0x020A;

// Window styles.
inline constexpr uint32_t kWsExLeft = 0x00000000;
inline constexpr uint32_t kWsVisible = 0x10000000;
inline constexpr uint32_t kWsChild = 0x40000000;

// GetWindow relations.
inline constexpr uint32_t kGwOwner = 4;

// CreateFontA values.
inline constexpr int32_t kFwMedium = 500;
inline constexpr uint32_t kShiftJisCharset = 128;
inline constexpr uint32_t kOutDefaultPrecis = 0;
inline constexpr uint32_t kClipDefaultPrecis = 0;
inline constexpr uint32_t kProofQuality = 2;
inline constexpr uint32_t kFfModern = 0x30;  // family in bits 4..7, pitch 0 (default)

void* CreateWindowExA(uint32_t exStyle, const char* className, const char* windowName, uint32_t style, int32_t x,
                      int32_t y, int32_t width, int32_t height, void* parent, void* menu, void* instance,
                      void* param);
intptr_t SendMessageA(void* window, uint32_t message, uintptr_t wparam, intptr_t lparam);
void* GetWindow(void* window, uint32_t relation);
void* CreateFontA(int32_t height, int32_t width, int32_t escapement, int32_t orientation, int32_t weight,
                  uint32_t italic, uint32_t underline, uint32_t strikeOut, uint32_t charSet, uint32_t outPrecision,
                  uint32_t clipPrecision, uint32_t quality, uint32_t pitchAndFamily, const char* faceName);
int32_t DeleteObject(void* object);

}  // namespace noctavel::win
