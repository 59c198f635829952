# noctavel_wavelet_kernels: the six D4 kernels in their SSE, SSE3 and AVX2 variants,
# their scalar references and the dispatch tables. Each instruction set has its
# own translation unit.
set(_d4 ${CMAKE_CURRENT_LIST_DIR})
add_library(noctavel_wavelet_kernels STATIC
  ${_d4}/d4_kernels_dispatch.cpp
  ${_d4}/d4_kernels_ref.cpp
  ${_d4}/x86/d4_kernels_sse.cpp
  ${_d4}/x86/d4_kernels_sse3.cpp)
noctavel_isa(SSE_SCALAR ${_d4}/d4_kernels_ref.cpp)
noctavel_isa(SSE ${_d4}/x86/d4_kernels_sse.cpp)
noctavel_isa(SSE3 ${_d4}/x86/d4_kernels_sse3.cpp)
# The kernels are written out in intrinsics; the compiler's own vectoriser
# would otherwise turn the double-precision end outputs into SSE2 packed code
# (on i686, -msse3 implies SSE2 although the variant is meant to need only SSE
# and SSE3 instructions).
set_property(SOURCE ${_d4}/x86/d4_kernels_sse.cpp ${_d4}/x86/d4_kernels_sse3.cpp
  APPEND PROPERTY COMPILE_OPTIONS -fno-tree-vectorize)
# The AVX2 variants (level 3) exist in the x86-64 build only.
if(NOT NOCTAVEL_I686)
  target_sources(noctavel_wavelet_kernels PRIVATE ${_d4}/x86/d4_kernels_avx2.cpp)
  noctavel_isa(AVX2 ${_d4}/x86/d4_kernels_avx2.cpp)
endif()
target_link_libraries(noctavel_wavelet_kernels PUBLIC noctavel_headers)
unset(_d4)
