# Decomposition into the cache, reconstruction and output.
noctavel_test(wavelet_transform_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/decompose_buffers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/decompose_integer_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/decompose_integer_chroma_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/decompose_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/reconstruct_test.cpp
  LIBS noctavel_wavelet)

# WriteOutput with the chroma tables of the parameter derivation.
noctavel_test(wavelet_output_gamma_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reconstruct_gamma_test.cpp
  LIBS noctavel_wavelet noctavel_pipeline)
