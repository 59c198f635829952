// Windows: the module is a DLL; the settings window is a real window owned by
// the host's main window, and every message it receives goes to the module's
// window callback first, as in the editor.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform.h"

namespace noctavel::winehost {
namespace {

// These are the same message numbers as on Linux; they are sent to the settings window and reach
// the module through SettingsProc.
constexpr UINT kMsgSettingsInit = 1127;
constexpr UINT kMsgSettingsExit = 1128;
constexpr int kCacheResetId = 40001;

const char kMainClass[] = "NoctavelHostMain";
const char kSettingsClass[] = "NoctavelHostSettings";

// A message as the main window received it, compared word for word with what was sent.
struct Received {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};

// Window procedures have no room for a context pointer before creation;
// the program runs one settings window at a time.
FilterDescriptor* g_filter = nullptr;
// Each check clears these before its message or click, so it sees only the messages it caused.
std::vector<Received> g_mainReceived;      // key and wheel messages of the main window
std::vector<LRESULT> g_cacheResetAnswers;  // the callback's answers to the button's commands

bool IsKeyOrWheel(UINT message) {
  return message == WM_KEYDOWN || message == WM_KEYUP || message == WM_MOUSEWHEEL;
}

// Records key and wheel messages so CheckKeyForwarding can see what the module passed on, and
// swallows them; every other message gets default handling.
LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (IsKeyOrWheel(message)) {
    g_mainReceived.push_back({message, wparam, lparam});
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// While a filter is set, every message goes to the module first. Its answer is kept only for the
// button's command. For key and wheel messages the answer is ignored and 0 is returned, and all
// other messages then also get default handling.
LRESULT CALLBACK SettingsProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (g_filter != nullptr) {
    const int32_t answer = g_filter->window_proc(window, message, wparam, lparam, nullptr, g_filter);
    if (message == WM_COMMAND && LOWORD(wparam) == kCacheResetId) {
      g_cacheResetAnswers.push_back(answer);
      return 0;
    }
    // Handled by the module, which passes them on to the main window.
    if (IsKeyOrWheel(message)) return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

bool RegisterClasses(std::string& error) {
  // The classes are registered once per process, so a later Open after a Close reuses them.
  static bool registered = false;
  if (registered) return true;
  WNDCLASSA wc{};
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  // System colour brushes are given as the colour index plus one, as RegisterClass expects.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpfnWndProc = MainProc;
  wc.lpszClassName = kMainClass;
  if (RegisterClassA(&wc) == 0) {
    error = "RegisterClassA main failed: " + std::to_string(GetLastError());
    return false;
  }
  wc.lpfnWndProc = SettingsProc;
  wc.lpszClassName = kSettingsClass;
  if (RegisterClassA(&wc) == 0) {
    error = "RegisterClassA settings failed: " + std::to_string(GetLastError());
    return false;
  }
  registered = true;
  return true;
}

std::string Hex(const void* p) {
  char text[32];
  std::snprintf(text, sizeof text, "%p", p);
  return text;
}

}  // namespace

bool LoadModule(const char* fileName, LoadedModule& module, std::string& error) {
  HMODULE handle = LoadLibraryA(fileName);
  if (handle == nullptr) {
    error = "LoadLibraryA failed: " + std::to_string(GetLastError());
    return false;
  }
  using GetFilterTableFn = FilterDescriptor* (*)();
  // GetProcAddress returns FARPROC; casting through void* turns it into the descriptor function's
  // type.
  auto get = reinterpret_cast<GetFilterTableFn>(reinterpret_cast<void*>(GetProcAddress(handle, "GetFilterTable")));
  if (get == nullptr) {
    error = "no GetFilterTable export";
    return false;
  }
  module.instance = handle;
  module.descriptor = get();
  return true;
}

SettingsWindowHost::SettingsWindowHost(FilterDescriptor* fp) : fp_(fp) {}
SettingsWindowHost::~SettingsWindowHost() { Close(); }

bool SettingsWindowHost::Open(std::string& error) {
  if (!RegisterClasses(error)) return false;
  HINSTANCE instance = GetModuleHandleA(nullptr);
  HWND main = CreateWindowExA(0, kMainClass, "Noctavel host", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                              instance, nullptr);
  if (main == nullptr) {
    error = "CreateWindowExA main failed: " + std::to_string(GetLastError());
    return false;
  }
  main_ = main;
  // This is set before the settings window is created, so the messages sent during its creation
  // already reach the module.
  g_filter = fp_;
  // An owned top-level window, as the editor's filter windows are.
  HWND settings = CreateWindowExA(0, kSettingsClass, fp_->name, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 40, 40,
                                  400, 380, main, nullptr, instance, nullptr);
  if (settings == nullptr) {
    error = "CreateWindowExA settings failed: " + std::to_string(GetLastError());
    return false;
  }
  settings_ = settings;
  ShowWindow(main, SW_SHOWNORMAL);
  ShowWindow(settings, SW_SHOWNORMAL);
  UpdateWindow(settings);
  // SendMessageA runs SettingsProc synchronously, so the module's initialisation has finished when
  // Open returns.
  SendMessageA(settings, kMsgSettingsInit, 0, 0);
  return true;
}

bool SettingsWindowHost::CheckButton(std::string& error) {
  HWND settings = static_cast<HWND>(settings_);
  // Each check stops at the first mismatch and describes it in error. The checks run in order:
  // existence, caption, class, parent, visibility, owning instance, placement and font.
  HWND button = GetDlgItem(settings, kCacheResetId);
  if (button == nullptr) {
    error = "no child window with id 40001";
    return false;
  }
  char text[64] = {};
  GetWindowTextA(button, text, sizeof text);
  if (std::strcmp(text, "Cache Reset") != 0) {
    error = std::string("button caption is \"") + text + "\"";
    return false;
  }
  char className[64] = {};
  GetClassNameA(button, className, sizeof className);
  if (lstrcmpiA(className, "BUTTON") != 0) {
    error = std::string("button class is \"") + className + "\"";
    return false;
  }
  if (GetParent(button) != settings) {
    error = "button's parent is not the settings window";
    return false;
  }
  const LONG_PTR style = GetWindowLongPtrA(button, GWL_STYLE);
  if ((style & WS_CHILD) == 0 || !IsWindowVisible(button)) {
    error = "button is not a visible child window";
    return false;
  }
  // The button must record, as its instance, the module's handle that the host put in the filter
  // object.
  const HINSTANCE owner = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(button, GWLP_HINSTANCE));
  if (owner != static_cast<HINSTANCE>(fp_->module_instance)) {
    error = "button instance " + Hex(owner) + " is not the module's " + Hex(fp_->module_instance);
    return false;
  }
  RECT r{};
  GetWindowRect(button, &r);
  // GetWindowRect gives screen coordinates; mapping both corners into the settings window's client
  // area gives the position relative to that window.
  MapWindowPoints(HWND_DESKTOP, settings, reinterpret_cast<POINT*>(&r), 2);
  if (r.left != 230 || r.top != 301 || r.right - r.left != 80 || r.bottom - r.top != 18) {
    error = "button at " + std::to_string(r.left) + "," + std::to_string(r.top) + " size " +
            std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
    return false;
  }
  // WM_GETFONT answers 0 when the control still draws with the system font, that is, when no font
  // was set.
  if (SendMessageA(button, WM_GETFONT, 0, 0) == 0) {
    error = "button has no font set";
    return false;
  }
  return true;
}

bool SettingsWindowHost::ClickCacheReset(int32_t& answer, std::string& error) {
  HWND button = GetDlgItem(static_cast<HWND>(settings_), kCacheResetId);
  // BM_CLICK makes the button send WM_COMMAND to its parent synchronously, so SettingsProc has
  // appended the answer by the time SendMessageA returns; exactly one answer is required.
  g_cacheResetAnswers.clear();
  // The button presses itself and sends its command to the settings window.
  SendMessageA(button, BM_CLICK, 0, 0);
  if (g_cacheResetAnswers.size() != 1) {
    error = "the click produced " + std::to_string(g_cacheResetAnswers.size()) + " commands";
    return false;
  }
  answer = static_cast<int32_t>(g_cacheResetAnswers[0]);
  return true;
}

bool SettingsWindowHost::CheckKeyForwarding(std::string& error) {
  HWND settings = static_cast<HWND>(settings_);
  const Received sent[] = {
      {WM_KEYDOWN, VK_RIGHT, 0x014D0001},
      {WM_KEYUP, VK_RIGHT, static_cast<LPARAM>(static_cast<int32_t>(0xC14D0001u))},
      {WM_MOUSEWHEEL, static_cast<WPARAM>(0xFF880000u), MAKELPARAM(120, 90)},
  };
  // Each message is sent straight to the settings window. The module must forward it so that the
  // main window records it exactly once, with the message and both words unchanged.
  for (const Received& m : sent) {
    g_mainReceived.clear();
    SendMessageA(settings, m.message, m.wparam, m.lparam);
    if (g_mainReceived.size() != 1 || g_mainReceived[0].message != m.message || g_mainReceived[0].wparam != m.wparam ||
        g_mainReceived[0].lparam != m.lparam) {
      error = "message " + std::to_string(m.message) + " did not reach the main window unchanged (" +
              std::to_string(g_mainReceived.size()) + " received)";
      return false;
    }
  }
  return true;
}

void SettingsWindowHost::Close() {
  if (settings_ != nullptr) {
    // The exit message goes before DestroyWindow so the module handles it while the window still
    // exists. The filter stays set until the end, so messages raised while the settings window is
    // destroyed still reach the module.
    SendMessageA(static_cast<HWND>(settings_), kMsgSettingsExit, 0, 0);
    DestroyWindow(static_cast<HWND>(settings_));
    settings_ = nullptr;
  }
  if (main_ != nullptr) {
    DestroyWindow(static_cast<HWND>(main_));
    main_ = nullptr;
  }
  g_filter = nullptr;
}

}  // namespace noctavel::winehost
