noctavel_test(wavelet_kernels_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/d4_kernels_test.cpp
  LIBS noctavel_wavelet_kernels)
