noctavel_test(prefilter_ringing_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ringing_test.cpp
  LIBS noctavel_prefilter)
