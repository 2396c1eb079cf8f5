# What the size-bound builds share: the Windows players (cmake/mingw.cmake)
# and the 32-bit Linux build that holds their engine to the goldens
# (cmake/linux-i686.cmake), so that it runs the very code they do. One copy
# of each render kernel, its modes read at run time, and a release build
# optimised for size (see CMakeLists.txt); a cache entry, so that a -D on the
# command line still decides.
set(TARVELUNE_COMPACT_KERNELS ON CACHE BOOL "One copy of each render kernel, taking its modes at run time")
