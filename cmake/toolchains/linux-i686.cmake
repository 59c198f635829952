# 32-bit Linux (i686) with the host's gcc in -m32 mode (Debian's g++-multilib).
#
# The programs cannot run natively on an x86-64 host without 32-bit support,
# so CTest runs them through qemu-i386; the emulated processor is chosen at
# test time with the QEMU_CPU environment variable (pentium2, pentium3, ...).
#
# Everything not tagged with an instruction set (noctavel_isa) compiles for a
# plain i686 with x87 floating point and no MMX or SSE registers: the
# per-file flags added by noctavel_isa come later on the command line and
# override these.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

set(NOCTAVEL_I686_BASE_FLAGS "-m32 -march=i686 -mtune=generic -mfpmath=387 -mno-mmx -mno-sse")
set(CMAKE_C_FLAGS_INIT "${NOCTAVEL_I686_BASE_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${NOCTAVEL_I686_BASE_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")

find_program(NOCTAVEL_QEMU_I386 qemu-i386 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR "${NOCTAVEL_QEMU_I386}")
