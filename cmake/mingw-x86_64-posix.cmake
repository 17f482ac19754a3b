# Cross-build for 64-bit Windows with MinGW-w64 in its posix thread model.
set(KORVAN_MINGW_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-posix.cmake)
