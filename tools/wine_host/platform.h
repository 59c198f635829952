// What the host program does differently on Windows and on Linux: loading
// the module, and the settings window around the module's window callback.
#pragma once

#include <cstdint>
#include <string>

#include "plugin/host_records.h"

namespace noctavel::winehost {

struct LoadedModule {
  FilterDescriptor* descriptor = nullptr;  // from GetFilterTable
  void* instance = nullptr;                // the module's handle
};

// Loads the module by file name and asks it for its descriptor.
bool LoadModule(const char* fileName, LoadedModule& module, std::string& error);

// The host's main window and the settings window it owns, whose messages go
// to the module's window callback. On Windows these are real windows; on
// Linux there is no window system and the callback is called directly with
// made-up window handles.
class SettingsWindowHost {
 public:
  explicit SettingsWindowHost(FilterDescriptor* fp);
  ~SettingsWindowHost();
  SettingsWindowHost(const SettingsWindowHost&) = delete;
  SettingsWindowHost& operator=(const SettingsWindowHost&) = delete;

  // Creates the windows and sends the initialisation message.
  bool Open(std::string& error);
  // Checks the button the module added: a visible child of the settings
  // window with the caption "Cache Reset", id 40001, its place and size, and
  // a font set. Does nothing where there are no real windows.
  bool CheckButton(std::string& error);
  // Presses the button as a user would and returns the window callback's
  // answer to the command the button sent.
  bool ClickCacheReset(int32_t& answer, std::string& error);
  // Sends key and wheel messages to the settings window and checks that the
  // main window receives each with the same words.
  bool CheckKeyForwarding(std::string& error);
  // Sends the termination message and destroys the windows.
  void Close();

 private:
  FilterDescriptor* fp_;
  void* main_ = nullptr;
  void* settings_ = nullptr;
};

}  // namespace noctavel::winehost
