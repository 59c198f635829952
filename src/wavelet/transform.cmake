# noctavel_wavelet: decomposition of a source frame into the cache planes,
# reconstruction of the output luma and the writing of the output image.
add_library(noctavel_wavelet STATIC
  ${CMAKE_CURRENT_LIST_DIR}/decompose.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decompose_integer_dispatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decompose_integer_ref.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reconstruct.cpp
  ${CMAKE_CURRENT_LIST_DIR}/x86/decompose_integer_mmx.cpp)
target_link_libraries(noctavel_wavelet PUBLIC noctavel_wavelet_kernels noctavel_headers)
# decompose.cpp runs only at processor level 1 or above and uses the SSE
# prefetch; it does no float arithmetic of its own.
noctavel_isa(SSE ${CMAKE_CURRENT_LIST_DIR}/decompose.cpp)
# reconstruct.cpp likewise runs at level 1 or above only and prefetches; its float
# arithmetic is in the kernels passed in. On x86-64 (SSE2) it clamps the
# output chroma with 128-bit integer vectors.
noctavel_isa(SSE ${CMAKE_CURRENT_LIST_DIR}/reconstruct.cpp)
noctavel_isa(SCALAR
  ${CMAKE_CURRENT_LIST_DIR}/decompose_integer_dispatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decompose_integer_ref.cpp)
noctavel_isa(MMX ${CMAKE_CURRENT_LIST_DIR}/x86/decompose_integer_mmx.cpp)
# The SSE2 and AVX2 forms are x86-64 ones; the 32-bit build's processors need
# not have SSE2 and use the MMX form.
if(NOT NOCTAVEL_I686)
  target_sources(noctavel_wavelet PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/x86/decompose_integer_sse2.cpp
    ${CMAKE_CURRENT_LIST_DIR}/x86/decompose_integer_avx2.cpp)
  noctavel_isa(SSE2 ${CMAKE_CURRENT_LIST_DIR}/x86/decompose_integer_sse2.cpp)
  noctavel_isa(AVX2 ${CMAKE_CURRENT_LIST_DIR}/x86/decompose_integer_avx2.cpp)
endif()
