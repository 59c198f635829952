# 32-bit Windows (i686) with Debian's mingw-w64 cross compiler, win32 thread
# model: the plug-in needs no threads and so no pthread DLL.
#
# Everything not tagged with an instruction set (noctavel_isa) compiles for a
# plain i686 with x87 floating point, so the module loads and answers on a
# processor without SSE.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(NOCTAVEL_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${NOCTAVEL_MINGW_PREFIX}-gcc-win32)
set(CMAKE_CXX_COMPILER ${NOCTAVEL_MINGW_PREFIX}-g++-win32)
set(CMAKE_RC_COMPILER ${NOCTAVEL_MINGW_PREFIX}-windres)
set(CMAKE_AR ${NOCTAVEL_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${NOCTAVEL_MINGW_PREFIX}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${NOCTAVEL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(NOCTAVEL_I686_BASE_FLAGS "-march=i686 -mtune=generic -mfpmath=387 -mno-mmx -mno-sse")
set(CMAKE_C_FLAGS_INIT "${NOCTAVEL_I686_BASE_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${NOCTAVEL_I686_BASE_FLAGS}")
