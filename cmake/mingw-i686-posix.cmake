# Cross-build for 32-bit Windows with MinGW-w64 in its posix thread model.
set(KORVAN_MINGW_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-posix.cmake)
