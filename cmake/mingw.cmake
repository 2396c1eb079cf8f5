# What the two MinGW-w64 cross builds of the player share. The including
# toolchain file sets MINGW_TRIPLE and CMAKE_SYSTEM_PROCESSOR first.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# SSE2 arithmetic, so that floats round exactly as on Linux x86-64 instead of
# through the x87's wider registers (x86-64's own; the 32-bit build needs it).
#
# Small programs: every function in a section of its own, so the linker
# keeps only what is reached. Not every datum: GCC then places zeroed arrays
# in sections of initialised data, which the file carries byte by byte, where
# .bss costs it nothing. Nothing built here throws or catches, so no
# exception tables either: the static C++ runtime then brings none of its
# exception machinery (nor the demangler its terminate handler prints with).
# None of this changes a computed bit.
set(size_flags "-ffunction-sections -fno-exceptions -fno-asynchronous-unwind-tables -fno-unwind-tables")
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse ${size_flags}")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse ${size_flags}")
# A self-contained executable: no MinGW runtime DLLs beside it, only what is
# used of the static runtimes, no symbol table.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--gc-sections -s")

include(${CMAKE_CURRENT_LIST_DIR}/compact.cmake)
