# Decomposition into the cache, reconstruction and output.
noctavel_test(wavelet_transform_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/decompose_buffers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/decompose_integer_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/decompose_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/reconstruct_test.cpp
  LIBS noctavel_wavelet)
