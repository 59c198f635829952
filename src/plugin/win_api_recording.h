// The stand-in for the Windows calls on other systems: the record of every
// call made through host/win_api.h since the last Clear.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace noctavel::win {

// One call: the function's name, its integer and handle arguments in order
// (handles as their addresses, signed values sign-extended), its string
// arguments in order (the bytes as passed), and what it returned.
struct RecordedCall {
  std::string function;
  std::vector<uintptr_t> words;
  std::vector<std::string> texts;
  uintptr_t result = 0;
};

// Every call since the last Clear, oldest first.
const std::vector<RecordedCall>& RecordedCalls();
void ClearRecordedCalls();

}  // namespace noctavel::win
