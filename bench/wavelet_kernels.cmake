noctavel_bench(wavelet_kernels_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wavelet_kernels_bench.cpp
  LIBS noctavel_wavelet_kernels noctavel_base)
