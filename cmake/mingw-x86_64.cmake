# Cross build of the 64-bit Windows console player with MinGW-w64. It runs
# where the 32-bit one cannot be tried: under Wine on a kernel that runs no
# 32-bit programs.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
