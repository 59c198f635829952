# Decomposition, reconstruction and output per 720 x 480 frame.
noctavel_bench(wavelet_transform_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/wavelet_transform_bench.cpp
  LIBS noctavel_wavelet noctavel_base)
