# One instruction set per translation unit.
#
#   noctavel_isa(<isa> <file>...)   isa: SCALAR, MMX, SSE, SSE2, SSE3, AVX2, SSE_SCALAR
#
# SCALAR   code outside the SIMD kernels. On i686 it stays on the x87 unit so the
#          module loads and answers on a processor without SSE.
# MMX      64-bit integer SIMD (the integer stage of the decomposition, the
#          low-band filter's integer part).
# SSE      the SSE variants: on x86-64 the SSE2 baseline, on i686 MMX and SSE only.
# SSE2     128-bit integer forms of the x86-64 build (its baseline); never in
#          the 32-bit build, whose processors need not have SSE2.
# SSE3     the SSE3 variants.
# AVX2     the AVX2 variants (processor level 3), x86-64 only. AVX2 implies
#          AVX and everything before; FMA is a separate extension and stays
#          off (-mno-fma), so no multiply and add can fuse, and nothing of
#          AVX-512 is enabled (its reciprocal estimate, vrcp14ps, is another
#          approximation than rcpps).
# SSE_SCALAR scalar float code that must round every float operation to single
#          precision (the scalar references): SSE scalar maths instead of x87.
#
# On x86-64 SSE2 is the baseline, so SCALAR, MMX, SSE, SSE2 and SSE_SCALAR
# compile the same way.
#
# On i686 (the 32-bit Windows module and the 32-bit Linux build):
# - Untagged files get the toolchain's flags, which are those of SCALAR.
# - SSE and SSE_SCALAR files do their float32 scalar maths on SSE as well
#   (-mfpmath=sse), so a float expression rounds after every operation exactly
#   as on x86-64; without SSE2, double maths stays on the x87 unit and needs
#   ScopedX87DoublePrecision to round as IEEE double.
# - GCC ties SSE3 to SSE2: -msse3 turns SSE2 on and -mno-sse2 turns SSE3 off
#   again, so an SSE3 file is compiled with SSE2 enabled. Nothing the compiler
#   chooses itself may then become an SSE2 instruction: scalar maths stays on
#   the x87 unit (-mfpmath=387; with SSE maths, double arithmetic would become
#   SSE2), and the vectorisers are off (their vectors could be SSE2 ones). So
#   double maths in an SSE3 file is x87 code exactly as in an SSE file, under
#   the same ScopedX87DoublePrecision; keep float maths in SSE3 files in
#   intrinsics. scripts/stages/31-i686-objects.sh disassembles every object
#   and fails on any SSE2 instruction.
# - -mtune=generic keeps instruction choice independent of the -march level.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(NOCTAVEL_I686 ON)
else()
  set(NOCTAVEL_I686 OFF)
endif()

function(noctavel_isa isa)
  if(NOCTAVEL_I686)
    if(isa STREQUAL "SCALAR")
      set(flags "-march=i686 -mtune=generic -mfpmath=387 -mno-mmx -mno-sse")
    elseif(isa STREQUAL "MMX")
      set(flags "-march=i686 -mtune=generic -mfpmath=387 -mmmx -mno-sse")
    elseif(isa STREQUAL "SSE")
      set(flags "-march=pentium3 -mtune=generic -mmmx -msse -mno-sse2 -mfpmath=sse")
    elseif(isa STREQUAL "SSE_SCALAR")
      set(flags "-march=pentium3 -mtune=generic -mmmx -msse -mno-sse2 -mfpmath=sse")
    elseif(isa STREQUAL "SSE3")
      set(flags "-march=pentium3 -mtune=generic -mmmx -msse -msse3 -mfpmath=387 -fno-tree-vectorize -fno-tree-slp-vectorize")
    elseif(isa STREQUAL "SSE2" OR isa STREQUAL "AVX2")
      message(FATAL_ERROR "${ARGN}: ${isa} files belong to the x86-64 build only")
    else()
      message(FATAL_ERROR "unknown instruction set ${isa}")
    endif()
  else()
    if(isa STREQUAL "SSE3")
      set(flags "-msse3")
    elseif(isa STREQUAL "AVX2")
      set(flags "-mavx2 -mno-fma")
    elseif(isa MATCHES "^(SCALAR|MMX|SSE|SSE2|SSE_SCALAR)$")
      set(flags "")
    else()
      message(FATAL_ERROR "unknown instruction set ${isa}")
    endif()
  endif()
  foreach(f IN LISTS ARGN)
    set_property(SOURCE ${f} APPEND_STRING PROPERTY COMPILE_FLAGS " ${flags}")
  endforeach()
endfunction()
