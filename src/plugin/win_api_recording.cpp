// The recording stand-in for the Windows calls. Handles it returns are
// distinct made-up addresses that are never dereferenced.
#include "plugin/win_api.h"
#include "plugin/win_api_recording.h"

namespace noctavel::win {
namespace {

std::vector<RecordedCall>& Log() {
  static std::vector<RecordedCall> calls;
  return calls;
}

// Each call adds 0x10 before returning, so the first handle is 0x10010 and the next 0x10020.
// Clearing the log does not reset the counter, so handles stay distinct across tests in one
// process.
uintptr_t NewHandle() {
  static uintptr_t next = 0x10000;
  next += 0x10;
  return next;
}

// These overloads turn each argument into one word. Handles become their addresses. Signed values
// pass through intptr_t, so an int32_t of -1 becomes all ones.
uintptr_t Word(const void* handle) { return reinterpret_cast<uintptr_t>(handle); }
uintptr_t Word(int32_t value) { return static_cast<uintptr_t>(static_cast<intptr_t>(value)); }
uintptr_t Word(uint32_t value) { return value; }
// Where pointers are 32 bits wide the pointer-sized integers are the 32-bit
// ones above.
#if INTPTR_MAX != INT32_MAX
uintptr_t Word(intptr_t value) { return static_cast<uintptr_t>(value); }
uintptr_t Word(uintptr_t value) { return value; }
#endif

// A null string is recorded as empty, so the log cannot tell a null pointer from "".
std::string Text(const char* s) { return s ? std::string(s) : std::string(); }

uintptr_t Record(const char* function, std::vector<uintptr_t> words, std::vector<std::string> texts,
                 uintptr_t result) {
  Log().push_back({function, std::move(words), std::move(texts), result});
  return result;
}

}  // namespace

const std::vector<RecordedCall>& RecordedCalls() { return Log(); }
void ClearRecordedCalls() { Log().clear(); }

void* CreateWindowExA(uint32_t exStyle, const char* className, const char* windowName, uint32_t style, int32_t x,
                      int32_t y, int32_t width, int32_t height, void* parent, void* menu, void* instance,
                      void* param) {
  // The texts hold the class name, then the window name. The words follow the argument order
  // without those two strings.
  uintptr_t handle = Record("CreateWindowExA",
                            {Word(exStyle), Word(style), Word(x), Word(y), Word(width), Word(height), Word(parent),
                             Word(menu), Word(instance), Word(param)},
                            {Text(className), Text(windowName)}, NewHandle());
  return reinterpret_cast<void*>(handle);
}

intptr_t SendMessageA(void* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  Record("SendMessageA", {Word(window), Word(message), Word(wparam), Word(lparam)}, {}, 0);
  return 0;
}

void* GetWindow(void* window, uint32_t relation) {
  // The relation is ignored, and each call hands out a new handle. Two GetWindow calls on one
  // window therefore give different results.
  return reinterpret_cast<void*>(Record("GetWindow", {Word(window), Word(relation)}, {}, NewHandle()));
}

void* CreateFontA(int32_t height, int32_t width, int32_t escapement, int32_t orientation, int32_t weight,
                  uint32_t italic, uint32_t underline, uint32_t strikeOut, uint32_t charSet, uint32_t outPrecision,
                  uint32_t clipPrecision, uint32_t quality, uint32_t pitchAndFamily, const char* faceName) {
  uintptr_t handle = Record("CreateFontA",
                            {Word(height), Word(width), Word(escapement), Word(orientation), Word(weight),
                             Word(italic), Word(underline), Word(strikeOut), Word(charSet), Word(outPrecision),
                             Word(clipPrecision), Word(quality), Word(pitchAndFamily)},
                            {Text(faceName)}, NewHandle());
  return reinterpret_cast<void*>(handle);
}

int32_t DeleteObject(void* object) {
  Record("DeleteObject", {Word(object)}, {}, 1);
  return 1;
}

}  // namespace noctavel::win
