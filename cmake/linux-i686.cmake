# 32-bit Linux build with the multilib GCC (g++-multilib), compiled as the
# 32-bit Windows player is: SSE2 arithmetic and one SSE2 copy of the render
# kernels, no choice among copies at load. The release build makes
# golden_render this way, to hold the 32-bit engine to the goldens where no
# 32-bit Windows program can be run.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)

# As cmake/mingw.cmake: floats round as on x86-64, not through the x87.
set(CMAKE_C_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-m32 -msse2 -mfpmath=sse")
# Static, so that qemu-i386 runs it without a 32-bit C library installed.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -static")

include(${CMAKE_CURRENT_LIST_DIR}/compact.cmake)
