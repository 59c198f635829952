# The settings window against the recording stand-in for the Windows calls.
if(NOT WIN32)
  noctavel_test(settings_window_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_window_test.cpp
    LIBS noctavel_memory_host noctavel_callbacks)
endif()
