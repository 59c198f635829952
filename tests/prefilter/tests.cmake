noctavel_test(prefilter_ringing_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ringing_test.cpp
  LIBS noctavel_prefilter)
noctavel_test(prefilter_dot_interference_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/dot_interference_test.cpp
  LIBS noctavel_prefilter noctavel_wavelet_kernels)
