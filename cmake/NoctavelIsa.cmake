# One instruction set per translation unit.
#
#   noctavel_isa(<isa> <file>...)   isa: SCALAR, MMX, SSE, SSE3, SSE_SCALAR
#
# SCALAR   code outside the SIMD kernels. On i686 it stays on the x87 unit so the
#          module loads and answers on a processor without SSE.
# MMX      64-bit integer SIMD (the integer stage of the decomposition, the
#          low-band filter's integer part).
# SSE      the SSE variants: on x86-64 the SSE2 baseline, on i686 MMX and SSE only.
# SSE3     the SSE3 variants.
# SSE_SCALAR scalar float code that must round every float operation to single
#          precision (the scalar references): SSE scalar maths instead of x87.
#
# On x86-64 SSE2 is the baseline, so SCALAR, MMX, SSE and SSE_SCALAR compile
# the same way.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(NOCTAVEL_I686 ON)
else()
  set(NOCTAVEL_I686 OFF)
endif()

function(noctavel_isa isa)
  if(NOCTAVEL_I686)
    if(isa STREQUAL "SCALAR")
      set(flags "-march=i686 -mfpmath=387 -mno-mmx -mno-sse")
    elseif(isa STREQUAL "MMX")
      set(flags "-march=i686 -mfpmath=387 -mmmx -mno-sse")
    elseif(isa STREQUAL "SSE")
      set(flags "-march=pentium3 -mmmx -msse -mno-sse2")
    elseif(isa STREQUAL "SSE_SCALAR")
      set(flags "-march=pentium3 -mmmx -msse -mno-sse2 -mfpmath=sse")
    elseif(isa STREQUAL "SSE3")
      set(flags "-march=pentium3 -mmmx -msse -msse3")
    else()
      message(FATAL_ERROR "unknown instruction set ${isa}")
    endif()
  else()
    if(isa STREQUAL "SSE3")
      set(flags "-msse3")
    else()
      set(flags "")
    endif()
  endif()
  foreach(f IN LISTS ARGN)
    set_property(SOURCE ${f} APPEND_STRING PROPERTY COMPILE_FLAGS " ${flags}")
  endforeach()
endfunction()
